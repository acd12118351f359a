// What the core puts on the wire, held against the wire contract: the
// commands of the table, the events a scan sends, the keys of every record
// and the codes failures begin with. A name the code spells by hand instead
// of taking it from the contract shows up here as one the contract lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>

#include "commands/async_runtime.hpp"
#include "commands/command_table.hpp"
#include "commands/tests/dispatch.hpp"
#include "core/base/error_codes.hpp"
#include "core/scan/scan_file_export.hpp"
#include "core/scan/walker.hpp"
#include "core/desktop/hresult_error.hpp"
#include "core/views/tests/tree_fixture.hpp"
#include "wire/wire_contract.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using testing::RecordingApp;
using testing::test_home;

template <std::size_t N>
std::vector<std::string> names_of(const std::array<std::string_view, N>& names) {
  return {names.begin(), names.end()};
}

// The keys of `record` in the order written, each one of `keys` and in the
// contract's order (older readers rely on where the first keys are).
template <std::size_t N>
void expect_keys_of(const Json& record, const std::array<std::string_view, N>& keys, const std::string& what) {
  ASSERT_TRUE(record.is_object()) << what;
  std::size_t at = 0;
  for (const auto& [key, value] : record.items()) {
    auto found = std::find(keys.begin() + static_cast<std::ptrdiff_t>(at), keys.end(), key);
    EXPECT_NE(found, keys.end()) << what << ": key \"" << key << "\" is not the contract's, or out of its order";
    if (found != keys.end()) at = static_cast<std::size_t>(found - keys.begin()) + 1;
  }
}

void expect_view_keys(const Json& view, const std::string& what) {
  expect_keys_of(view, wire::VIEW_NODE_KEYS, what);
  if (view.contains(wire::key::view_node::children)) {
    for (const Json& child : view[wire::key::view_node::children]) expect_view_keys(child, what);
  }
}

// A failure's text is one of the contract's codes, exactly, or, for a code
// with a detail, the code and a detail after it.
::testing::AssertionResult follows_contract(const std::string& text) {
  for (const wire::ErrorCodeEntry& code : wire::ERROR_CODES) {
    if (!text.starts_with(code.prefix)) continue;
    if (code.has_detail ? text.size() > code.prefix.size() : text.size() == code.prefix.size()) {
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << "\"" << text << "\" begins with no code of the contract";
}

class WireContract : public ::testing::Test {
 protected:
  WireContract() : app_(std::make_shared<RecordingApp>()), runtime_(std::make_shared<AsyncRuntime>()) {
    root_ = test_home() + "/wire-contract";
    fs::remove_all(root_);
    fs::create_directories(root_ + "/tree/sub");
    std::ofstream(root_ + "/tree/big") << std::string(5000, 'x');
    std::ofstream(root_ + "/tree/sub/a") << std::string(300, 'x');
    state_ = std::make_shared<AppState>();
    dispatcher_.emplace(make_command_table(), CommandContext{state_, app_, {}}, runtime_);
  }

  CommandOutcome call(std::string_view name, const Json& args) {
    return testing::dispatch_async(*dispatcher_, name, args).get();
  }

  std::shared_ptr<RecordingApp> app_;
  std::shared_ptr<AsyncRuntime> runtime_;
  std::shared_ptr<AppState> state_;
  std::optional<CommandDispatcher> dispatcher_;
  std::string root_;
};

TEST_F(WireContract, TheTableHoldsExactlyTheContractsCommands) {
  std::vector<std::string> table = make_command_table().names();
  std::vector<std::string> contract = names_of(wire::COMMANDS);
  std::sort(table.begin(), table.end());
  std::sort(contract.begin(), contract.end());
  EXPECT_EQ(table, contract);
}

// A scan and the reading of the file it was exported to: every event and
// every answer the page gets is named and keyed as the contract says.
TEST_F(WireContract, EventsAndAnswersUseOnlyTheContractsNamesAndKeys) {
  ASSERT_TRUE(call(wire::command::start_scan, {{"path", root_ + "/tree"}, {"scan", 3}}).ok());
  app_->wait_for(wire::event::scan_done);

  const Json view = call(wire::command::get_view, {{"path", root_ + "/tree"}, {"depth", 6}}).value();
  expect_view_keys(view, "view");
  expect_view_keys(
      call(wire::command::get_view, {{"path", root_ + "/tree"}, {"depth", 1}, {"offset", 0}, {"limit", 5}}).value(),
      "folded page");
  const Json drives = call(wire::command::list_drives, Json::object()).value();
  for (const Json& drive : drives) {
    expect_keys_of(drive, wire::DRIVE_KEYS, "drive");
  }
#ifndef _WIN32
  // A move to the Trash answers what the page would otherwise ask for next.
  // (Wine's shell cannot recycle, and a real Windows run would fill the
  // user's Recycle Bin: Linux only, as the other real moves.)
  const Json recycled = call(wire::command::recycle, {{"path", root_ + "/tree/sub/a"},
                                                      {"view", {{"path", root_ + "/tree"}, {"depth", 6}}}})
                            .value();
  expect_keys_of(recycled, wire::RECYCLED_KEYS, "recycle's answer");
  expect_keys_of(recycled.at(wire::key::recycled::freed), wire::FREED_KEYS, "the freed bytes");
  expect_view_keys(recycled.at(wire::key::recycled::view), "the view after a move");
#endif

  {
    auto created = create_file_sink(NativePath(root_ + "/tree.json"));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ByteSink>>(created));
    auto& sink = *std::get<std::unique_ptr<ByteSink>>(created);
    auto failure = state_->with_last_result([&](std::optional<ScanResult>& r) {
      return export_scan_file(r->tree, r->root_path.bytes(), {"quillmoor", "1.0.0", 1}, sink);
    });
    ASSERT_FALSE(failure);
    ASSERT_FALSE(sink.finish());
  }
  const Json imported = call(wire::command::open_scan_file, {{"path", root_ + "/tree.json"}, {"scan", 4}}).value();
  expect_keys_of(imported, wire::SCAN_DONE_KEYS, "open_scan_file's answer");
  EXPECT_EQ(imported.value(wire::key::scan_done::imported, false), true);

  std::lock_guard lock(app_->mutex);
  std::set<std::string> seen;
  for (const auto& [event, payload] : app_->events) {
    seen.insert(event);
    if (event == wire::event::scan_progress) {
      expect_keys_of(payload, wire::SCAN_PROGRESS_KEYS, event);
    } else if (event == wire::event::scan_done) {
      expect_keys_of(payload, wire::SCAN_DONE_KEYS, event);
    } else {
      ADD_FAILURE() << "event \"" << event << "\" is not the contract's";
    }
  }
  EXPECT_TRUE(seen.contains(wire::event::scan_done));
}

// Failures from every layer that writes a code: each begins with the
// contract's spelling of it, with a detail exactly where the contract has one.
TEST_F(WireContract, FailuresBeginWithTheContractsCodes) {
  std::ofstream(root_ + "/bad.json") << R"([1,2,{},[{"name":"/r"},{"name":"a/b"}]])";
  struct Case {
    const char* command;
    Json args;
    const char* code;
  };
  const Case before_a_scan[] = {
      {wire::command::get_view, {{"path", root_ + "/tree"}, {"depth", 1}}, error_code::NOT_SCANNED},
      {wire::command::recycle, {{"path", "relative"}}, error_code::INVALID_PATH},
      {wire::command::open_scan_file, {{"path", root_ + "/bad.json"}}, error_code::BAD_SCAN_FILE},
      {wire::command::open_scan_file, {{"path", root_ + "/missing.json"}}, error_code::NOT_FOUND},
      {wire::command::open_scan_file, {{"path", root_ + "/tree"}}, error_code::NOT_A_FILE},
  };
  for (const Case& c : before_a_scan) {
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer.ok()) << c.command;
    EXPECT_TRUE(answer.error().text.starts_with(c.code)) << answer.error().text;
    EXPECT_TRUE(follows_contract(answer.error().text));
  }

  ASSERT_TRUE(call(wire::command::start_scan, {{"path", root_ + "/tree"}}).ok());
  app_->wait_for(wire::event::scan_done);
  const Case after_a_scan[] = {
      {wire::command::get_view, {{"path", root_ + "/tree/nothing"}, {"depth", 1}}, error_code::NO_NODE},
      {wire::command::recycle, {{"path", root_ + "/elsewhere"}}, error_code::OUTSIDE_SCAN},
  };
  for (const Case& c : after_a_scan) {
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer.ok()) << c.command;
    EXPECT_EQ(answer.error().text, c.code);
    EXPECT_TRUE(follows_contract(answer.error().text));
  }

  // The Windows shell's failures, mapped on every platform.
  const std::pair<std::uint32_t, std::string> shell[] = {
      {0x80070002u, error_code::NOT_FOUND},
      {0x80070005u, error_code::ACCESS_DENIED},
      {0x80070020u, error_code::BUSY},
      {0x8027000Fu, std::string(error_code::HRESULT) + "0x8027000F"},
      {0x00000000u, std::string(error_code::HRESULT) + "0x00000000"},
  };
  for (const auto& [hresult, text] : shell) {
    EXPECT_EQ(error_from_hresult(hresult).text, text);
    EXPECT_TRUE(follows_contract(error_from_hresult(hresult).text));
  }
}

}  // namespace
}  // namespace quillmoor
