#include "app/linux/font_lists.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillmoor {
namespace {

struct FitCase {
  const char* css;
  std::set<std::string> missing;
  const char* fitted;
};

class FontListFit : public testing::TestWithParam<FitCase> {};

TEST_P(FontListFit, LeavesOutOnlyTheMissingFamilies) {
  EXPECT_EQ(without_font_families(GetParam().css, GetParam().missing), GetParam().fitted);
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, FontListFit,
    testing::Values(FitCase{"body{margin:0;font-family:Inter,sans-serif}.a{color:red}",
                            {"Inter"},
                            "body{margin:0;font-family:sans-serif}.a{color:red}"},
                    FitCase{"a{font-family:\"Segoe UI\",Inter,sans-serif;color:red}",
                            {"Segoe UI"},
                            "a{font-family:Inter,sans-serif;color:red}"},
                    // Every list of the sheet, however written.
                    FitCase{"a{font-family: Inter, 'Noto Sans', Sans-Serif !important}b{font-family:Inter}",
                            {"Inter", "Noto Sans"},
                            "a{font-family:Sans-Serif!important}b{font-family:Inter}"},
                    // A list nothing would be left of stays whole; a family the sheet
                    // does not name changes nothing; nothing missing, nothing changes.
                    FitCase{"a{font-family:Inter}", {"Inter"}, "a{font-family:Inter}"},
                    FitCase{"a{font-family:Inter,sans-serif}", {"Roboto"}, "a{font-family:Inter,sans-serif}"},
                    FitCase{"a{font-family:Inter,sans-serif}", {}, "a{font-family:Inter,sans-serif}"},
                    // A family whose name merely contains a missing one is another family.
                    FitCase{
                        "a{font-family:\"Inter Display\",serif}", {"Inter"}, "a{font-family:\"Inter Display\",serif}"},
                    FitCase{"", {"Inter"}, ""}));

TEST(FontLists, NamesTheFamiliesButNotTheGenericOnes) {
  const std::string css =
      "a{font-family:\"Segoe UI\",Inter,sans-serif}b{font-family:monospace}c{font-family:Inter,serif}";
  EXPECT_EQ(named_font_families(css), (std::set<std::string>{"Inter", "Segoe UI"}));
  const auto missing = missing_font_families(css, [](const std::string& family) { return family == "Inter"; });
  EXPECT_EQ(missing, (std::set<std::string>{"Segoe UI"}));
}

}  // namespace
}  // namespace quillmoor
