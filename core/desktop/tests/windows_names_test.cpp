#include "core/desktop/windows_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillmoor {
namespace {

TEST(WindowsNames, OnlyNamesAPlainPathReachesAsThemselvesAreForTheShell) {
  using enum NameReach;
  struct Case {
    std::string name;
    NameReach reach;
  };
  const std::vector<Case> cases = {
      {"d", plain},
      {"report.txt", plain},
      {".hidden", plain},
      {"..x", plain},
      {" leading blank", plain},
      {"\xd0\x94\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5", plain},
      // A lone surrogate (WTF-8) is a name like any other to the system.
      {"x\xed\xa0\x80", plain},
      {"CON\xed\xa0\x80", plain},
      // Near the device names without being one.
      {"CONSOLE", plain},
      {"con_notes.txt", plain},
      {"COM10", plain},
      {"LPTX", plain},
      {"COM", plain},
      {"xnul", plain},
      // Cut by Win32: the plain path names "d" or "e" beside them.
      {"d.", extended_only},
      {"e ", extended_only},
      {"...", extended_only},
      {"name. .", extended_only},
      // Devices, whatever the case and whatever follows the first dot.
      {"CON", extended_only},
      {"con", extended_only},
      {"aux.txt", extended_only},
      {"nul.txt", extended_only},
      {"NUL .tar.gz", extended_only},
      {"COM1", extended_only},
      {"com0.log", extended_only},
      {"Lpt9", extended_only},
      {"PRN", extended_only},
      {"CONIN$", extended_only},
      {"conout$.txt", extended_only},
      {"COM\xc2\xb9", extended_only},
      {"lpt\xc2\xb3.txt", extended_only},
      // Patterns and characters Win32 refuses in a name.
      {"a*b", extended_only},
      {"why?", extended_only},
      {"a|b", extended_only},
      {"tab\there", extended_only},
      // No single name.
      {"", not_a_name},
      {".", not_a_name},
      {"..", not_a_name},
      {"a\\b", not_a_name},
      {"a/b", not_a_name},
      {"file.txt:stream", not_a_name},
      {std::string("a\0b", 3), not_a_name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(windows_name_reach(c.name), c.reach);
  }
}

TEST(WindowsNames, APathReachesNoFurtherThanItsLeastReachableName) {
  using enum NameReach;
  struct Case {
    std::string path;
    std::optional<NameReach> reach;
  };
  const std::vector<Case> cases = {
      {"C:\\scan\\d", plain},
      {"C:\\", plain},
      {"\\\\server\\share\\x", plain},
      {"\\\\?\\C:\\scan\\d", plain},
      {"\\\\?\\UNC\\server\\share\\x", plain},
      // A folder on the way counts as much as the item.
      {"C:\\scan\\d.\\inner.txt", extended_only},
      {"C:\\scan\\CON\\inner.txt", extended_only},
      {"\\\\?\\C:\\scan\\e ", extended_only},
      {"\\\\server\\share\\aux.txt", extended_only},
      // No one place.
      {"scan\\d", std::nullopt},
      {"C:scan", std::nullopt},
      {"C:\\scan\\..\\x", std::nullopt},
      {"\\\\.\\C:\\scan", std::nullopt},
      {"\\\\?\\\\\\?\\C:\\x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(windows_path_reach(c.path), c.reach);
  }
}

TEST(WindowsNames, ThePlainFormIsWhatTheShellIsGiven) {
  EXPECT_EQ(plain_windows_form("\\\\?\\C:\\scan\\x"), "C:\\scan\\x");
  EXPECT_EQ(plain_windows_form("\\\\?\\UNC\\server\\share\\x"), "\\\\server\\share\\x");
  EXPECT_EQ(plain_windows_form("D:\\x"), "D:\\x");
  EXPECT_EQ(plain_windows_form("\\\\.\\PhysicalDrive0"), std::nullopt);
  EXPECT_EQ(plain_windows_form("\\\\?\\GLOBALROOT\\Device\\x"), std::nullopt);
  EXPECT_EQ(plain_windows_form("relative"), std::nullopt);
}

}  // namespace
}  // namespace quillmoor
