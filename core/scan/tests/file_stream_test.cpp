#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "core/base/unique_fd.hpp"
#include "core/scan/byte_stream.hpp"
#include "core/scan/scan_file_import.hpp"
#include "core/scan/tests/test_tree.hpp"

namespace quillmoor {
namespace {

// The code open_file_source answers, or "" when it opened.
std::string open_code(const std::string& path) {
  auto opened = open_file_source(NativePath(path));
  if (auto* err = std::get_if<CommandError>(&opened)) return err->text;
  return "";
}

// Only a regular file is read; anything else is refused at once, a FIFO
// without a writer included (it would wait forever in a blocking open), and
// a link is judged by what it reaches.
TEST(FileStream, OpensOnlyRegularFilesAndNeverWaits) {
  testing::TempTree t;
  t.file("scan.json", 10);
  t.dir("folder");
  ASSERT_EQ(::mkfifo(t.at("fifo").c_str(), 0600), 0);
  t.symlink(t.at("fifo"), "link-to-fifo");
  t.symlink(t.at("scan.json"), "link-to-file");
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listener.valid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = t.at("socket");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  const struct {
    std::string path;
    const char* code;
  } cases[] = {
      {t.at("scan.json"), ""},      {t.at("link-to-file"), ""},           {t.at("folder"), "NOT_A_FILE"},
      {t.at("fifo"), "NOT_A_FILE"}, {t.at("link-to-fifo"), "NOT_A_FILE"}, {socket_path, "NOT_A_FILE"},
      {"/dev/null", "NOT_A_FILE"},  {t.at("missing"), "NOT_FOUND"},       {t.at("scan.json/below"), "NOT_FOUND"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto answer = std::async(std::launch::async, [&] { return open_code(c.path); });
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the open waits";
      // Lets a blocked open of the FIFO return, so the test can end.
      UniqueFd writer(::open(t.at("fifo").c_str(), O_WRONLY | O_NONBLOCK));
    }
    EXPECT_EQ(answer.get(), c.code);
  }
}

// A FIFO given as a scan file is refused, not waited on.
TEST(FileStream, ImportOfAFifoIsRefusedAtOnce) {
  testing::TempTree t;
  ASSERT_EQ(::mkfifo(t.at("fifo").c_str(), 0600), 0);
  auto answer = std::async(std::launch::async, [&] {
    ScanControl control;
    return import_scan_file(NativePath(t.at("fifo")), control);
  });
  if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the import waits";
    UniqueFd writer(::open(t.at("fifo").c_str(), O_WRONLY | O_NONBLOCK));
  }
  auto got = answer.get();
  ASSERT_TRUE(std::holds_alternative<CommandError>(got));
  EXPECT_EQ(std::get<CommandError>(got).text, "NOT_A_FILE");
}

}  // namespace
}  // namespace quillmoor
