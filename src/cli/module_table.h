// The borderless table of the list command: rows of three cells, every column as wide as its
// widest cell plus two blanks, cells left-aligned and filled with blanks to the column's width
// (so lines keep their trailing blanks), no header, rows joined by line breaks.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace cli {

class moduleTable {
 public:
  // Cells may hold escape sequences; widths count terminal cells only.
  void AddRow(std::string name, std::string middle, std::string note);
  // The rows without a line break after the last one; "" without rows.
  std::string Render() const;

 private:
  std::vector<std::array<std::string, 3>> rows_;
};

moduleTable newModuleTable();

}  // namespace cli
