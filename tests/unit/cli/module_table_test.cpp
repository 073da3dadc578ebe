// The list command's table: columns sized by what shows on the terminal, escape sequences not
// counted, every cell filled to its column's width plus two blanks.
#include "cli/module_table.h"

#include <gtest/gtest.h>

namespace {

TEST(ModuleTable, ColumnsIgnoreEscapeSequencesAndKeepTrailingBlanks) {
  cli::moduleTable table = cli::newModuleTable();
  table.AddRow("plovo", "\x1b[34m1.2.0\x1b[0m", "");
  table.AddRow("skelva", "0.4.10", "ü note");
  EXPECT_EQ(table.Render(),
            "plovo   \x1b[34m1.2.0\x1b[0m           \n"
            "skelva  0.4.10  ü note  ");
  EXPECT_EQ(cli::newModuleTable().Render(), "");
}

}  // namespace
