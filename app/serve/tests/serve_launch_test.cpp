// The start of quillmoor-serve: the command line, the folder it is given, the
// run's token and the redirect page the browser is started on (on a real
// temporary folder), and on Linux the two-step Ctrl+C in a child process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "app/serve/folder_argument.hpp"
#include "app/serve/random_token.hpp"
#include "app/serve/redirect_page.hpp"
#include "app/serve/serve_options.hpp"

#ifndef _WIN32
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "app/serve/stop_signals.hpp"
#include "app/session/end_process.hpp"
#endif
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h: these need its types.
#include <aclapi.h>
#endif

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// ---- the command line ----

struct ListenCase {
  // Handed to parse_serve_options as it stands: an option and its value are separate elements, so
  // a lone --listen tests the missing value.
  std::vector<std::string> arguments;
  // The addresses listened on besides loopback, when the line is accepted.
  std::vector<std::string> addresses;
  // A part of the refusal, when it is not.
  std::string refusal;
};

TEST(ServeOptions, ListenTakesOneNumericAddressOfThisMachine) {
  // Accepted rows also pin the normal form. Of two equally long runs of zeros the first is
  // shortened, so 2001:db8:0:0:1:0:0:1 becomes 2001:db8::1:0:0:1, and a single zero group stays
  // written out. A repeated address is kept once, in order of first appearance.
  const std::vector<ListenCase> cases = {
      {{"--listen", "192.168.1.5"}, {"192.168.1.5"}, ""},
      // IPv6 is kept the way a browser writes it in the Host header.
      {{"--listen", "[2001:DB8:0:0::1]"}, {"2001:db8::1"}, ""},
      {{"--listen", "2001:db8:0:0:1:0:0:1"}, {"2001:db8::1:0:0:1"}, ""},
      {{"--listen", "fe80:0:0:0:0:0:0:0"}, {"fe80::"}, ""},
      {{"--listen", "2001:db8:1:1:1:1:0:1"}, {"2001:db8:1:1:1:1:0:1"}, ""},
      {{"--listen", "10.0.0.2", "--listen", "10.0.0.2", "--listen", "10.0.0.3"}, {"10.0.0.2", "10.0.0.3"}, ""},
      // Wildcards answer on names the Host check cannot know.
      {{"--listen", "0.0.0.0"}, {}, "every address"},
      {{"--listen", "::"}, {}, "every address"},
      {{"--listen", "[::]"}, {}, "every address"},
      {{"--listen", "0:0:0::0"}, {}, "every address"},
      {{"--listen", "*"}, {}, "every address"},
      {{"--listen", ""}, {}, "every address"},
      {{"--listen", "[]"}, {}, "every address"},
      // Names may resolve elsewhere later.
      {{"--listen", "localhost"}, {}, "numeric"},
      {{"--listen", "example.org"}, {}, "numeric"},
      {{"--listen", "fe80::1%eth0"}, {}, "numeric"},
      {{"--listen", "10.1"}, {}, "numeric"},
      {{"--listen", "[10.0.0.1]"}, {}, "numeric"},
      {{"--listen", "[::1"}, {}, "numeric"},
      {{"--listen", "10.0.0.1:80"}, {}, "numeric"},
      // A browser reads 010 as octal 8: refused, whatever the system's
      // parser makes of it.
      {{"--listen", "010.0.0.1"}, {}, "\"010.0.0.1\""},
      // Loopback is always served; a second bind of it could only fail.
      {{"--listen", "127.0.0.1"}, {}, "always listened on"},
      {{"--listen", "[::1]"}, {}, "always listened on"},
      {{"--listen", "::ffff:10.0.0.1"}, {}, "IPv4 address in IPv6 form"},
      {{"--listen"}, {}, "needs a value"},
  };
  for (const ListenCase& c : cases) {
    std::ostringstream line;
    // Quoting each argument makes an empty one visible in the failure trace.
    for (const auto& argument : c.arguments) line << '"' << argument << "\" ";
    SCOPED_TRACE(line.str());
    auto parsed = parse_serve_options(c.arguments);
    if (c.refusal.empty()) {
      // The streamed std::get runs only when the assertion fails, which is when the variant holds
      // the refusal text; on success it would throw.
      ASSERT_TRUE(std::holds_alternative<ServeOptions>(parsed)) << std::get<std::string>(parsed);
      EXPECT_EQ(std::get<ServeOptions>(parsed).extra_addresses, c.addresses);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
      // Only a part of the message is compared, so its other wording can change without touching
      // the table.
      EXPECT_NE(std::get<std::string>(parsed).find(c.refusal), std::string::npos) << std::get<std::string>(parsed);
    }
  }
}

TEST(ServeOptions, TheRestOfTheLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::string refusal;  // empty: accepted
  };
  // The accepted branch below compares with fixed values (port 8411, no browser, /srv), so another
  // accepted row would have to carry the same ones or bring its own expectations. The port rows
  // sit at both edges of the range: 0 and 65536 are refused.
  const std::vector<Case> cases = {
      {{"--port", "8411", "--no-open", "/srv"}, ""},
      {{"--port", "0"}, "--port needs a number"},
      {{"--port", "65536"}, "--port needs a number"},
      {{"--port", "80x"}, "--port needs a number"},
      {{"--port"}, "needs a value"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"/a", "/b"}, "only one folder"},
  };
  for (const Case& c : cases) {
    // The trace takes the first argument, so no row may have an empty argument list.
    SCOPED_TRACE(c.arguments.front());
    auto parsed = parse_serve_options(c.arguments);
    if (c.refusal.empty()) {
      ASSERT_TRUE(std::holds_alternative<ServeOptions>(parsed));
      const auto& options = std::get<ServeOptions>(parsed);
      EXPECT_EQ(options.port, 8411);
      EXPECT_FALSE(options.open_browser);
      EXPECT_EQ(options.folder, std::optional<std::string>("/srv"));
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
      EXPECT_NE(std::get<std::string>(parsed).find(c.refusal), std::string::npos) << std::get<std::string>(parsed);
    }
  }
}

// ---- the folder argument ----

class ScratchFolder : public ::testing::Test {
 protected:
  // Each test gets a folder with a random number in its name, which keeps runs that overlap, or
  // remains of a crashed one, from getting in the way.
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("quillmoor-serve-launch-" + std::to_string(std::random_device{}()));
    fs::create_directories(base_);
  }
  void TearDown() override {
    std::error_code ignored;
    // A folder without permissions cannot be listed, so remove_all would leave it behind; access
    // is given back first. Most tests have no "locked" folder, and the error this gives is
    // dropped.
    fs::permissions(base_ / "locked", fs::perms::owner_all, ignored);
    fs::remove_all(base_, ignored);
  }
  fs::path base_;
};

using FolderArgument = ScratchFolder;

// Each row holds a path and a part of the expected message. The rows that need FIFOs, symbolic
// links or permission bits are added only where the system has them.
TEST_F(FolderArgument, SaysWhatIsWrongWithTheFolder) {
  fs::create_directories(base_ / "docs");
  // The unnamed stream is closed at the end of the statement, so the file is complete before
  // anything looks at it.
  std::ofstream(base_ / "file.txt") << "x";
  struct Case {
    fs::path path;
    std::string problem;  // empty: fine
  };
  std::vector<Case> cases = {
      {base_ / "docs", ""},
      {base_, ""},
      {base_ / "missing", "no such folder"},
      {base_ / "missing" / "deeper", "no such folder"},
      {base_ / "file.txt", "not a folder"},
      {"", "no such folder"},
  };
#ifndef _WIN32
  // A FIFO would block an open for reading until a writer came.
  ASSERT_EQ(::mkfifo((base_ / "fifo").c_str(), 0600), 0);
  fs::create_directory_symlink(base_ / "docs", base_ / "link-to-docs");
  fs::create_directory_symlink(base_ / "gone", base_ / "dangling");
  cases.push_back({base_ / "fifo", "not a folder"});
  // A path that leads through a regular file is reported as "not a folder", unlike one below a
  // missing folder, which is "no such folder".
  cases.push_back({base_ / "file.txt" / "inside", "not a folder"});
  cases.push_back({"/dev/null", "not a folder"});
  // The scan's root follows links, and so does the check.
  cases.push_back({base_ / "link-to-docs", ""});
  // The link itself exists but its target does not; since the check follows links, the answer is
  // the one for a missing folder.
  cases.push_back({base_ / "dangling", "no such folder"});
  if (::geteuid() != 0) {  // the superuser reads every folder
    fs::create_directories(base_ / "locked");
    fs::permissions(base_ / "locked", fs::perms::none);
    cases.push_back({base_ / "locked", "cannot be read"});
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto problem = folder_argument_problem(c.path.string());
    if (c.problem.empty()) {
      // The dereference is evaluated only when the comparison fails, and then there is a problem
      // text to print.
      EXPECT_EQ(problem, std::nullopt) << *problem;
    } else {
      ASSERT_TRUE(problem.has_value());
      EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    }
  }
}

// ---- the token ----

TEST(RandomToken, Is256BitsAsLowerCaseHexAndFreshEachTime) {
  // Collects the tokens of all four rounds; a repeated one would leave the set smaller than 4.
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    auto token = random_token();
    ASSERT_TRUE(std::holds_alternative<std::string>(token)) << std::get<RandomFailure>(token).reason;
    // 256 bits are 32 bytes, and two hex digits for each byte give the 64 characters expected
    // below.
    const std::string& text = std::get<std::string>(token);
    EXPECT_EQ(text.size(), 64u);
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    })) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 4u);
  // 0x00 and 0x0f would lose a digit if bytes were written without a leading zero; 0xa5 and 0xff
  // show that letters come out in lower case.
  const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(lower_hex(bytes), "000fa5ff");
}

// The generator may answer short or be interrupted; it is asked again until
// the buffer is full, and a failure is reported, never papered over.
TEST(RandomToken, FillsInPartsAndStopsAtAFailure) {
  // One scripted answer of the fake generator. The count matters only for give; the other kinds
  // ignore it.
  struct Step {
    enum Kind { give, interrupted, fail, overrun } kind;
    std::size_t count = 0;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool filled;
  };
  // The buffer has 8 bytes, so the parts of a filled row must add up to 8: in the interrupted row
  // 0 + 3 + 0 + 5. An answer of 0 means "ask again", not the end.
  const std::vector<Case> cases = {
      {"all at once", {{Step::give, 8}}, true},
      {"a byte at a time", std::vector<Step>(8, Step{Step::give, 1}), true},
      {"interrupted, then short, then the rest",
       {{Step::interrupted}, {Step::give, 3}, {Step::interrupted}, {Step::give, 5}},
       true},
      {"a failure after a part", {{Step::give, 4}, {Step::fail}}, false},
      {"more than asked for", {{Step::give, 2}, {Step::overrun}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> buffer(8, 0);
    // The fake generator keeps its place here between calls: next is the step to play, written is
    // the number of bytes delivered so far.
    std::size_t next = 0;
    std::size_t written = 0;
    auto failure =
        fill_in_parts(buffer, [&](unsigned char* into, std::size_t wanted) -> std::variant<std::size_t, RandomFailure> {
          // Once the script has run out, a failure is returned so that a loop which keeps asking
          // ends instead of hanging the test.
          if (next == c.steps.size()) {
            ADD_FAILURE() << "asked again after the buffer was full";
            return RandomFailure{"asked too often"};
          }
          // Each request must start right after the bytes already delivered and ask for just the
          // rest: after a part of 3, at offset 3 for 5 bytes.
          EXPECT_EQ(into, buffer.data() + written);
          EXPECT_EQ(wanted, buffer.size() - written);
          const Step step = c.steps[next++];
          switch (step.kind) {
            case Step::give:
              // Every byte is 0xa0 plus its position in the whole buffer, so the check at the end
              // notices a part that was misplaced, overwritten or skipped.
              for (std::size_t i = 0; i < step.count; ++i) into[i] = static_cast<unsigned char>(0xa0 + written + i);
              written += step.count;
              return step.count;
            case Step::interrupted:
              return std::size_t{0};
            case Step::fail:
              return RandomFailure{"generator broke"};
            case Step::overrun:
              // Claims one byte more than there was room for, without writing any. This has to
              // come back as a failure, since adding it up would run past the buffer's end.
              return wanted + 1;
          }
          return RandomFailure{"unreachable"};
        });
    // All steps must have been played: a smaller number means the filling stopped early, for
    // instance by taking an interruption for the end.
    EXPECT_EQ(next, c.steps.size());
    if (c.filled) {
      EXPECT_EQ(failure, std::nullopt);
      for (std::size_t i = 0; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xa0 + i) << i;
    } else {
      ASSERT_TRUE(failure.has_value());
      EXPECT_FALSE(failure->reason.empty());
    }
  }
}

// ---- the redirect page ----

TEST(RedirectPageText, SendsTheBrowserOnWithTheAddressEscaped) {
  // The address holds an ampersand, which must appear as &amp; in both the refresh and the link,
  // the two places that carry it.
  const std::string html = redirect_page_html("http://127.0.0.1:8411/#token=ab12&paths=posix");
  EXPECT_NE(
      html.find(R"(<meta http-equiv="refresh" content="0;url=http://127.0.0.1:8411/#token=ab12&amp;paths=posix">)"),
      std::string::npos)
      << html;
  EXPECT_NE(html.find(R"(<a href="http://127.0.0.1:8411/#token=ab12&amp;paths=posix">)"), std::string::npos) << html;
  EXPECT_NE(html.find(R"(<meta name="referrer" content="no-referrer">)"), std::string::npos) << html;

  // Whatever the address holds, it stays inside its attribute.
  const std::string hostile = redirect_page_html(R"(http://x/"><script>alert('1')</script>)");
  // The quote and bracket in the address would close the attribute and open a script element if
  // they were copied unescaped.
  EXPECT_EQ(hostile.find("<script"), std::string::npos) << hostile;
  EXPECT_NE(hostile.find("&quot;&gt;&lt;script&gt;alert(&#39;1&#39;)&lt;/script&gt;"), std::string::npos) << hostile;
}

using RedirectPageFile = ScratchFolder;

// Reads in binary so that line ends are compared as written. A file that cannot be opened gives an
// empty string, not an error.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

#ifndef _WIN32

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  // A null value removes the variable for the test, which is different from setting it to an empty
  // string.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because the pointer from getenv may no longer be
    // valid after setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // An empty old_ means the variable did not exist, so it is removed again rather than set to an
  // empty string.
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, perhaps in the middle of another test.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Uses lstat, so a symbolic link would be reported itself and not its target. The mask drops the
// file type and keeps the permission and special bits. If lstat fails, the test is marked failed
// and the result is 0.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(RedirectPageFile, OnlyAPrivateRuntimeFolderIsUsed) {
  fs::create_directories(base_ / "private");
  // The mode is set outright because the one create_directories leaves depends on the process's
  // umask.
  fs::permissions(base_ / "private", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(base_ / "shared");
  // This gives 0755: others can read and enter but not write, and that alone is enough to be
  // refused.
  fs::permissions(base_ / "shared",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  fs::perm_options::replace);
  fs::create_directories(base_ / "group-writable");
  fs::permissions(base_ / "group-writable", fs::perms::owner_all | fs::perms::group_write, fs::perm_options::replace);
  fs::create_directory_symlink(base_ / "private", base_ / "link-to-private");
  std::ofstream(base_ / "file") << "x";
  ::chmod((base_ / "file").c_str(), 0700);
  // Names the very folder that is accepted by its absolute path, so this row fails only for being
  // relative.
  const std::string relative = fs::relative(base_ / "private", fs::current_path()).string();

  struct Case {
    std::string path;
    bool is_private;
  };
  const std::vector<Case> cases = {
      {(base_ / "private").string(), true},
      {(base_ / "shared").string(), false},
      {(base_ / "group-writable").string(), false},
      {(base_ / "link-to-private").string(), false},
      {(base_ / "file").string(), false},
      {(base_ / "missing").string(), false},
      {relative, false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_private_folder(c.path.c_str()), c.is_private) << c.path;
  // getenv gives null for an unset variable, so the check has to answer for null too.
  EXPECT_FALSE(is_private_folder(nullptr));

  // Owned by someone else.
  if (::geteuid() == 0) {
    fs::create_directories(base_ / "foreign");
    ::chmod((base_ / "foreign").c_str(), 0700);
    // Only the superuser can give a folder away, hence this branch; the mode is 0700, which leaves
    // the owner as the only reason to refuse.
    ASSERT_EQ(::chown((base_ / "foreign").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(is_private_folder((base_ / "foreign").c_str()));
  } else {
    EXPECT_FALSE(is_private_folder("/"));
  }
}

TEST_F(RedirectPageFile, IsWrittenPrivatelyAndRemovedWithItsOwner) {
  const std::string address = "http://127.0.0.1:8411/#token=00ff&paths=posix";
  fs::create_directories(base_ / "runtime");
  fs::permissions(base_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(base_ / "open-runtime");
  fs::permissions(base_ / "open-runtime", fs::perms::all, fs::perm_options::replace);

  struct Case {
    const char* name;
    std::optional<std::string> runtime_dir;
    bool in_runtime_dir;
  };
  // When the runtime folder is unset or open to others, the page must still be written, but in a
  // folder of its own under /tmp.
  const std::vector<Case> cases = {
      {"private runtime folder", (base_ / "runtime").string(), true},
      {"runtime folder others can enter", (base_ / "open-runtime").string(), false},
      {"no runtime folder", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the page and in the outer scope, so the variable stays set while the page is
    // written and removed.
    ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime_dir ? c.runtime_dir->c_str() : nullptr);
    fs::path file;
    {
      // The inner scope ends the page's life, so that the checks after it see what its destructor
      // left on disk.
      RedirectPage page;
      EXPECT_EQ(page.location(), "");
      ASSERT_EQ(page.write(address), std::nullopt);
      // A second write must fail, as the owner keeps one location and would otherwise lose track
      // of the first file.
      EXPECT_NE(page.write(address), std::nullopt) << "a second page from one owner";
      file = page.location();
      ASSERT_TRUE(file.is_absolute()) << file;
      EXPECT_TRUE(file.filename().string().starts_with("quillmoor-serve-")) << file;
      if (c.in_runtime_dir) {
        EXPECT_EQ(file.parent_path(), fs::path(*c.runtime_dir));
      } else {
        // The fallback puts a new folder directly in /tmp and the file in that, so the file's
        // grandparent is /tmp and the folder's 0700 keeps others out.
        EXPECT_EQ(file.parent_path().parent_path(), fs::path("/tmp")) << file;
        EXPECT_EQ(mode_of(file.parent_path()), 0700u);
      }
      EXPECT_EQ(mode_of(file), 0600u);
      EXPECT_EQ(read_all(file), redirect_page_html(address));
    }
    // Asks about the name itself without following links, so even a dangling link left there would
    // be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
    if (c.in_runtime_dir) {
      EXPECT_TRUE(fs::is_directory(*c.runtime_dir)) << "the runtime folder is not ours to remove";
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(file.parent_path()))) << file.parent_path();
    }
  }
}

TEST_F(RedirectPageFile, RemoveIsOnceAndTheOwnerForgetsThePage) {
  // Without a runtime folder the page gets its own folder, and removing the page takes that folder
  // away too.
  ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
  RedirectPage page;
  ASSERT_EQ(page.write("http://127.0.0.1:1/"), std::nullopt);
  const fs::path file = page.location();
  // Something else takes the name after the page is gone: a second removal
  // (the destructor after an explicit one) must leave it alone.
  page.remove();
  EXPECT_EQ(page.location(), "");
  // The page's folder went with it, so it is made again before another file can take the old name.
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "not ours";
  page.remove();
  EXPECT_EQ(read_all(file), "not ours");
  // The page has forgotten this path, so the test clears up what it put there itself.
  fs::remove_all(file.parent_path());
}

// The first interrupt (Ctrl+C, a termination request or a hang-up) hands
// the stop on; the second ends the process from the signal thread at once,
// whatever the main thread is doing. In a child process (a death test), so
// the signals reach no other test.
TEST(StopSignalsDeathTest, SecondInterruptEndsAtOnce) {
  // In this style the child runs the test program afresh up to this statement instead of going on
  // from a plain fork, which is unreliable once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int first : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(first);
    EXPECT_EXIT(
        {
          std::mutex mutex;
          std::condition_variable posted;
          int stops = 0;
          StopSignals signals(
              [&] {
                // This callback and the waiting main thread share the counter, so it is changed
                // under the mutex.
                std::lock_guard lock(mutex);
                // A second stop would mean that the second interrupt was handed on like the first.
                // Exit code 4 differs from the expected 3, so the test fails.
                if (++stops > 1) {
                  std::fprintf(stderr, "stop posted again\n");
                  end_process(4);
                }
                // Wakes the main thread, which sends the second interrupt only after seeing one
                // stop. Sent earlier, two equal signals could merge into one while pending, and
                // the child would wait forever.
                posted.notify_all();
              },
              [&] {
                // The count goes into the text the test matches, which shows that exactly one stop
                // was posted before the end.
                std::fprintf(stderr, "ended at once after %d stop\n", stops);
                end_process(3);
              });
          ::kill(::getpid(), first);
          {
            std::unique_lock lock(mutex);
            posted.wait(lock, [&] { return stops == 1; });
          }
          // The main thread stays busy, as a stuck stop would keep it.
          ::kill(::getpid(), SIGINT);
          for (;;) ::pause();
        },
        ::testing::ExitedWithCode(3), "ended at once after 1 stop");
  }
}

#else

TEST_F(RedirectPageFile, IsWrittenInAFolderOfItsOwnAndRemovedWithItsOwner) {
  const std::string address = "http://127.0.0.1:8411/#token=00ff&paths=windows";
  fs::path file;
  {
    RedirectPage page;
    ASSERT_EQ(page.write(address), std::nullopt);
    file = fs::path(page.location());
    ASSERT_TRUE(file.is_absolute()) << file;
    // Here the folder carries the recognisable name, not the file as in a private runtime folder
    // elsewhere.
    EXPECT_TRUE(file.parent_path().filename().string().starts_with("quillmoor-serve-")) << file;
    EXPECT_EQ(read_all(file), redirect_page_html(address));
    // TEMP may be a folder others can read: the page's folder inherits
    // nothing from it and lets in its owner alone.
    PACL dacl = nullptr;
    // The access list points into this block, so the block is freed once, after the last look at
    // the list.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(file.parent_path().wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    // (Wine keeps the list but not its "protected" mark, so the mark is not
    // asked for here.)
    ASSERT_NE(dacl, nullptr);
    // One entry leaves room for a single grant. The null check before it matters, because on
    // Windows a missing list lets everyone in.
    EXPECT_EQ(dacl->AceCount, 1);
    LocalFree(descriptor);
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(file.parent_path()));
}

#endif

}  // namespace
}  // namespace quillmoor
