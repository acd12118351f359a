// The Linux desktop entry says what the program itself says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "product/product.hpp"

namespace quillmoor {
namespace {

TEST(DesktopEntry, SaysWhatTheProgramSays) {
  std::ifstream file(QUILLMOOR_DESKTOP_ENTRY);
  ASSERT_TRUE(file) << QUILLMOOR_DESKTOP_ENTRY;
  std::stringstream text;
  text << file.rdbuf();
  const std::string entry = text.str();
  for (const std::string& line :
       {"Name=" + std::string(PRODUCT_NAME), "Comment=" + std::string(PRODUCT_DESCRIPTION),
        "Icon=" + std::string(PRODUCT_IDENTIFIER), "StartupWMClass=" + std::string(PROGRAM_NAME)}) {
    // The newlines on both sides demand a whole line: "Name=" cannot match inside "GenericName=",
    // nor a value that merely begins with the expected text.
    EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << line;
  }
  // Any '@' in the entry counts as an unfilled placeholder, so no field may contain one, not even
  // in an address.
  EXPECT_EQ(entry.find('@'), std::string::npos) << "a placeholder was left unfilled";
}

}  // namespace
}  // namespace quillmoor
