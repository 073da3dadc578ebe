// Win32 error texts: the system's text in lower case without its period, and the inserts some
// texts carry ("%1 is not a valid Win32 application") filled with the subject, never shown raw.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/win32/os_error.h"

namespace platform::win32 {
namespace {

TEST(FillInsertsWin, ReplacesNumberedInsertsOnly) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"%1 is not a valid Win32 application", "C:\\m.exe is not a valid Win32 application"},
      {"bad EXE format for %1", "bad EXE format for C:\\m.exe"},
      {"cannot run %1!s! now", "cannot run C:\\m.exe now"},
      {"%1 and %2 and %12", "C:\\m.exe and C:\\m.exe and C:\\m.exe"},
      {"100% sure, %0 %a %", "100% sure, %0 %a %"},
      {"%1!s", "C:\\m.exe!s"},
      {"no inserts", "no inserts"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FillInserts(c.text, "C:\\m.exe"), c.want) << c.text;
}

TEST(ErrorTextWin, NamesTheSubjectWhereTheSystemsTextHasAnInsert) {
  const std::string subject = "Z:\\tmp\\vantrel-plovo.exe";
  const std::string text = ErrorText(ERROR_BAD_EXE_FORMAT, subject);
  EXPECT_EQ(text.find('%'), std::string::npos) << text;
  EXPECT_NE(text.find(subject), std::string::npos) << text;
  EXPECT_NE(text.back(), '.');

  const std::string without = ErrorText(ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(without.find('%'), std::string::npos) << without;
  EXPECT_NE(without.find("it"), std::string::npos) << without;

  // A text without an insert stays as the system has it, first letter in lower case.
  EXPECT_EQ(ErrorText(ERROR_FILE_NOT_FOUND, subject), ErrorText(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(ErrorText(ERROR_FILE_NOT_FOUND).find(subject), std::string::npos);
}

TEST(PathErrorWin, FillsTheInsertWithThePath) {
  const std::string message = PathError("open", "C:\\m.exe", ERROR_BAD_EXE_FORMAT).message();
  EXPECT_EQ(message.rfind("open C:\\m.exe: ", 0), 0u) << message;
  EXPECT_EQ(message.find('%'), std::string::npos) << message;
}

}  // namespace
}  // namespace platform::win32
#endif
