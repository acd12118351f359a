// Windows: the temporary file is created new (CREATE_NEW) beside the
// target, and moved into place by MoveFileExW without
// MOVEFILE_REPLACE_EXISTING, which fails rather than replace an item there.
#include <windows.h>

#include <atomic>
#include <string>

#include "core/base/error_codes.hpp"
#include "core/base/utf8.hpp"
#include "core/scan/directory_listing_win.hpp"
#include "core/scan/new_file_sink.hpp"

namespace quillmoor {
namespace {

// Windows' wchar_t is 16 bits wide, so each UTF-16 unit is copied across unchanged; a character
// outside the basic plane stays a pair of units.
std::wstring wide(const std::string& wtf8) {
  std::u16string units = wtf8_to_utf16(wtf8);
  return std::wstring(units.begin(), units.end());
}

// Serves both creation and the final move, so a name taken in between is reported just like one
// taken at the start. Only that case puts the path in the message.
CommandError failure(DWORD err, const NativePath& path) {
  if (err == ERROR_WRITE_PROTECT) return CommandError{error_code::READ_ONLY};
  if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) return CommandError{error_code::ACCESS_DENIED};
  if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) {
    return CommandError{std::string(error_code::ALREADY_EXISTS) + " " + to_display(path.bytes())};
  }
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME) {
    return CommandError{error_code::NOT_FOUND};
  }
  return CommandError{"creating the file failed: error " + std::to_string(err)};
}

// Reads the thread's last error, so it must run before any other system call can overwrite it.
CommandError write_failure() { return CommandError{"writing failed: error " + std::to_string(GetLastError())}; }

// Hidden name beside the target, unique per process and call; CREATE_NEW
// settles any clash.
std::wstring temporary_path(const std::wstring& folder) {
  static std::atomic<unsigned long long> counter{0};
  const unsigned long long tag = (static_cast<unsigned long long>(GetTickCount64()) << 20) ^
                                 (static_cast<unsigned long long>(GetCurrentProcessId()) << 40) ^
                                 counter.fetch_add(1, std::memory_order_relaxed);
  wchar_t hex[17];
  // Highest nibble first, zero-padded to 16 digits: a tag of 0x2a ends in "002a".
  for (int i = 15; i >= 0; --i) hex[15 - i] = L"0123456789abcdef"[(tag >> (4 * i)) & 0xf];
  hex[16] = L'\0';
  return folder + L".quillmoor-" + hex + L".part";
}

class NewFileSink : public ByteSink {
 public:
  // Takes over the open handle and the duty to delete the temporary file.
  NewFileSink(HANDLE file, std::wstring temporary, std::wstring target, NativePath path)
      : file_(file), temporary_(std::move(temporary)), target_(std::move(target)), path_(std::move(path)) {}
  NewFileSink(const NewFileSink&) = delete;
  NewFileSink& operator=(const NewFileSink&) = delete;
  ~NewFileSink() override { discard(); }

  MaybeError write(std::string_view bytes) override {
    if (file_ == INVALID_HANDLE_VALUE) return CommandError{"writing failed: the file is closed"};
    while (!bytes.empty()) {
      // WriteFile counts in a 32-bit DWORD, so a larger view goes out in pieces of at most 1 GiB:
      // 2.5 GiB takes at least three calls.
      const DWORD want = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
      DWORD put = 0;
      if (!WriteFile(file_, bytes.data(), want, &put, nullptr)) return write_failure();
      bytes.remove_prefix(put);
    }
    return std::nullopt;
  }

  MaybeError finish() override {
    if (file_ == INVALID_HANDLE_VALUE) return CommandError{"writing failed: the file is closed"};
    // The contents are flushed before the move, so the target name does not appear ahead of its
    // data. In each failure branch the error is read as an argument, before the cleanup in `fail`
    // can change it.
    if (!FlushFileBuffers(file_)) return fail(write_failure());
    // The temporary was hidden while it was being written; the move keeps
    // attributes, and the finished export must be a plain, visible file.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(file_, FileBasicInfo, &basic, sizeof basic)) return fail(write_failure());
    HANDLE file = file_;
    // Given up before closing, so `discard` cannot close the handle a second time. The close must
    // precede the move, because the file was opened without sharing and could not be renamed while
    // open.
    file_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) return fail(write_failure());
    if (!MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return fail(failure(GetLastError(), path_));
    }
    // Disarms the destructor: nothing is left under the temporary name.
    temporary_.clear();
    return std::nullopt;
  }

 private:
  CommandError fail(CommandError error) {
    discard();
    return error;
  }
  // Closes first, since an unshared open file cannot be deleted. Both members are reset, so
  // repeated calls do nothing.
  void discard() noexcept {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
    temporary_.clear();
  }

  HANDLE file_;
  std::wstring temporary_;  // empty once nothing is left to remove
  std::wstring target_;
  NativePath path_;
};

}  // namespace

Fallible<std::unique_ptr<ByteSink>> create_new_file_sink(const NativePath& path) {
  // The extended form, so that "aux.txt" or "d." is written as that very
  // name, never to a device or to "d".
  const std::wstring target = listing::extended_form(wide(path.bytes()));
  if (target.empty()) return CommandError{error_code::NOT_FOUND};
  // The separator stays with the folder, so a name can be appended directly: `\a\b.txt` gives
  // `\a\`. Without one, the folder is empty.
  const std::size_t cut = target.find_last_of(L"\\/:");
  const std::wstring folder = cut == std::wstring::npos ? std::wstring() : target.substr(0, cut + 1);
  // An early refusal only; a name taken later is caught by the move in `finish`. A missing folder
  // passes here and is reported by CreateFileW.
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) return failure(ERROR_FILE_EXISTS, path);
  // Only a clash of temporary names is retried, each time with a fresh counter value; other errors
  // return at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring temporary = temporary_path(folder);
    // Share mode 0 keeps others from opening the file for reading or writing until it is closed.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      return std::unique_ptr<ByteSink>(std::make_unique<NewFileSink>(file, std::move(temporary), target, path));
    }
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return failure(err, path);
  }
  return failure(ERROR_FILE_EXISTS, path);
}

}  // namespace quillmoor
