/*
 * Collects rows of three cells and renders them as aligned text: Render first measures every
 * column's widest cell in terminal cells, then writes each cell followed by blanks up to that
 * width plus two.
 */
#include "cli/module_table.h"

#include <algorithm>

#include "term/style.h"

namespace cli {
namespace {

// The padding every cell carries on its right.
constexpr int kCellPadding = 2;

}  // namespace

void moduleTable::AddRow(std::string name, std::string middle, std::string note) {
  rows_.push_back({std::move(name), std::move(middle), std::move(note)});
}

std::string moduleTable::Render() const {
  std::array<int, 3> widths{};
  for (const auto& row : rows_) {
    for (size_t col = 0; col < row.size(); ++col) {
      widths[col] = std::max(widths[col], term::CellWidth(row[col]));
    }
  }
  std::string out;
  for (size_t r = 0; r < rows_.size(); ++r) {
    if (r > 0) out += '\n';
    for (size_t col = 0; col < rows_[r].size(); ++col) {
      const std::string& cell = rows_[r][col];
      out += cell;
      // Example: in a column whose widest cell is 5, a cell of width 3 gets 5 + 2 - 3 = 4 blanks,
      // and the widest cell always gets exactly two.
      out.append(static_cast<size_t>(widths[col] + kCellPadding - term::CellWidth(cell)), ' ');
    }
  }
  return out;
}

moduleTable newModuleTable() { return moduleTable{}; }

}  // namespace cli
