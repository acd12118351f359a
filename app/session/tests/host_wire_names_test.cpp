// The names the host side spells on the wire (the injected script's message
// kinds and window operations, the permissions' lists, the resize
// directions) are the contract's: a renamed or misspelt one fails here
// instead of being refused at run time by the other side.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <string_view>

#include "app/session/app_config.hpp"
#include "app/session/host_script.hpp"
#include "app/session/window_ops.hpp"
#include "wire/wire_contract.hpp"

namespace quillmoor {
namespace {

template <class List>
bool listed(const List& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

TEST(HostWireNames, TheInjectedScriptPostsOnlyTheContractsKindsAndOperations) {
  const std::string script(host_script());
  const std::regex field(R"re(\b(kind|operation|type|direction)\s*:\s*'([^']*)')re");
  int seen = 0;
  for (auto it = std::sregex_iterator(script.begin(), script.end(), field); it != std::sregex_iterator(); ++it) {
    const std::string key = (*it)[1];
    const std::string value = (*it)[2];
    ++seen;
    if (key == "kind") {
      EXPECT_TRUE(listed(wire::ENVELOPE_KINDS, value)) << "kind '" << value << "'";
    } else if (key == "operation") {
      EXPECT_TRUE(listed(wire::WINDOW_ACTIONS, value) || listed(wire::WINDOW_QUERIES, value))
          << "operation '" << value << "'";
    } else if (key == "type") {
      EXPECT_TRUE(listed(wire::DIALOG_TYPES, value)) << "type '" << value << "'";
    } else {
      EXPECT_TRUE(listed(wire::RESIZE_DIRECTIONS, value)) << "direction '" << value << "'";
    }
  }
  EXPECT_GT(seen, 0) << "the script's messages were not found: the pattern no longer matches how it posts";
}

TEST(HostWireNames, PermissionsAndDirectionsAreTheContracts) {
  const HostPermissions permissions;
  for (const auto& name : permissions.window_queries) EXPECT_TRUE(listed(wire::WINDOW_QUERIES, name)) << name;
  for (const auto& name : permissions.window_actions) EXPECT_TRUE(listed(wire::WINDOW_ACTIONS, name)) << name;
  for (const auto& name : permissions.dialogs) EXPECT_TRUE(listed(wire::DIALOG_TYPES, name)) << name;
  for (std::string_view name : wire::RESIZE_DIRECTIONS) {
    EXPECT_TRUE(parse_resize_direction(name).has_value()) << name;
  }
  EXPECT_FALSE(parse_resize_direction("Up").has_value());
}

}  // namespace
}  // namespace quillmoor
