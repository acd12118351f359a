#include <windows.h>

#include <string>

#include "core/base/error_codes.hpp"
#include "core/base/utf8.hpp"
#include "core/scan/byte_stream.hpp"
#include "core/scan/directory_listing_win.hpp"

namespace quillmoor {
namespace {

// In the extended form where that names the same file, so that a scan file
// called "CON" or "aux.txt" is that file and not a device.
std::wstring wide(const NativePath& path) {
  std::u16string units = wtf8_to_utf16(path.bytes());
  return listing::extended_form(std::wstring(units.begin(), units.end()));
}

CommandError open_failure(DWORD err, const NativePath& path) {
  if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) return CommandError{error_code::ACCESS_DENIED};
  if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) {
    return CommandError{std::string(error_code::ALREADY_EXISTS) + " " + to_display(path.bytes())};
  }
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME ||
      err == ERROR_BAD_NETPATH || err == ERROR_BAD_NET_NAME) {
    return CommandError{error_code::NOT_FOUND};
  }
  // A pipe whose server is busy: it is there, but no file.
  if (err == ERROR_PIPE_BUSY) return CommandError{error_code::NOT_A_FILE};
  return CommandError{std::string("opening failed: error ") + std::to_string(err)};
}

std::string failure(const char* what) { return std::string(what) + " failed: error " + std::to_string(GetLastError()); }

class FileSource : public ByteSource {
 public:
  // Standard input is read but never closed here (`owned` false).
  FileSource(HANDLE file, bool owned) : file_(file), owned_(owned) {}
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override {
    if (owned_) CloseHandle(file_);
  }
  Fallible<std::size_t> read(char* buffer, std::size_t capacity) override {
    DWORD got = 0;
    const DWORD want = capacity > (1u << 30) ? (1u << 30) : static_cast<DWORD>(capacity);
    if (!ReadFile(file_, buffer, want, &got, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
      return CommandError{failure("reading")};
    }
    return static_cast<std::size_t>(got);
  }

 private:
  HANDLE file_;
  bool owned_;
};

class FileSink : public ByteSink {
 public:
  // Standard output is written but never closed here (`owned` false).
  FileSink(HANDLE file, bool owned) : file_(file), owned_(owned) {}
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink() override {
    if (owned_ && file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  MaybeError write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const DWORD want = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
      DWORD put = 0;
      if (!WriteFile(file_, bytes.data(), want, &put, nullptr)) return CommandError{failure("writing")};
      bytes.remove_prefix(put);
    }
    return std::nullopt;
  }
  MaybeError finish() override {
    if (!owned_ || file_ == INVALID_HANDLE_VALUE) return std::nullopt;
    HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) return CommandError{failure("writing")};
    return std::nullopt;
  }

 private:
  HANDLE file_;
  bool owned_;
};

}  // namespace

Fallible<std::unique_ptr<ByteSource>> open_file_source(const NativePath& path) {
  // Backup semantics open a folder too, so that it is refused below as what
  // it is; the kind is checked on the open handle, not on the name.
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return open_failure(GetLastError(), path);
  auto source = std::make_unique<FileSource>(file, true);
  // A pipe, a console or a device (CON, COM1, NUL) is no file to read a
  // scan from, and could wait forever.
  if (GetFileType(file) != FILE_TYPE_DISK) return CommandError{error_code::NOT_A_FILE};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return CommandError{failure("opening")};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return CommandError{error_code::NOT_A_FILE};
  return std::unique_ptr<ByteSource>(std::move(source));
}

std::unique_ptr<ByteSource> stdin_source() {
  return std::make_unique<FileSource>(GetStdHandle(STD_INPUT_HANDLE), false);
}

Fallible<std::unique_ptr<ByteSink>> create_file_sink(const NativePath& path) {
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return open_failure(GetLastError(), path);
  return std::unique_ptr<ByteSink>(std::make_unique<FileSink>(file, true));
}

std::unique_ptr<ByteSink> stdout_sink() { return std::make_unique<FileSink>(GetStdHandle(STD_OUTPUT_HANDLE), false); }

bool is_regular_file(const NativePath& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace quillmoor
