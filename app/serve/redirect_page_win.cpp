// The redirect file on Windows: in a fresh folder of its own in the user's
// temporary folder (GetTempPathW), the folder and the file both created only
// if nothing is at their names yet. The folder gets an access list of its
// own that only its owner is on, protected from what it would inherit: TEMP
// may point at a folder other users can read (C:\Temp, a service's TEMP).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h: these need its types.
#include <sddl.h>

#include <array>
#include <memory>
#include <string>

#include "app/serve/random_token.hpp"
#include "app/serve/redirect_page.hpp"
#include "core/base/unique_handle_win.hpp"
#include "core/base/utf8.hpp"

namespace quillmoor {

struct RedirectPage::Files {
  std::wstring folder;  // made by us; empty when none
  std::wstring file;    // empty when none
};

namespace {

std::string last_error_text(const char* what) {
  return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

std::wstring wide(const std::string& text) {
  const std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(const std::wstring& text) { return utf16_to_wtf8(std::u16string(text.begin(), text.end())); }

// Full access for the folder's owner, and nothing inherited from above.
constexpr wchar_t OWNER_ONLY[] = L"D:P(A;OICI;FA;;;OW)";

struct LocalFreeDescriptor {
  void operator()(void* descriptor) const noexcept { LocalFree(descriptor); }
};

}  // namespace

RedirectPage::RedirectPage() : files_(std::make_unique<Files>()) {}

RedirectPage::~RedirectPage() { remove(); }

std::optional<std::string> RedirectPage::write(const std::string& address) {
  std::array<unsigned char, 12> random{};
  if (auto failure = fill_from_system(random)) return failure->reason;
  std::lock_guard lock(mutex_);
  if (!files_->file.empty()) return std::string("the page that opens the browser was already written");

  std::array<wchar_t, MAX_PATH + 1> temp{};
  const DWORD length = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
  if (length == 0 || length >= temp.size()) return last_error_text("cannot find the temporary folder");
  const std::wstring folder = std::wstring(temp.data(), length) + wide("quillmoor-serve-" + lower_hex(random));
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(OWNER_ONLY, SDDL_REVISION_1, &raw_descriptor, nullptr))
    return last_error_text("cannot describe a private folder");
  std::unique_ptr<void, LocalFreeDescriptor> descriptor(raw_descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  // Fails when anything (a folder, a file, a link) is already there.
  if (!CreateDirectoryW(folder.c_str(), &attributes))
    return last_error_text("cannot make a folder for the page that opens the browser");
  const std::wstring file = folder + L"\\open.html";
  UniqueHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    std::string why = last_error_text("cannot create the page that opens the browser");
    RemoveDirectoryW(folder.c_str());
    return why;
  }
  files_->folder = folder;
  files_->file = file;
  const std::string text = redirect_page_html(address);
  DWORD wrote = 0;
  const bool written =
      WriteFile(handle.get(), text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) && wrote == text.size();
  std::optional<std::string> failed;
  if (!written) failed = last_error_text("cannot write the page that opens the browser");
  handle.reset();
  if (failed) {
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
    *files_ = Files();
  }
  return failed;
}

std::string RedirectPage::location() const {
  std::lock_guard lock(mutex_);
  return narrow(files_->file);
}

void RedirectPage::remove() noexcept {
  std::lock_guard lock(mutex_);
  if (files_->file.empty()) return;
  DeleteFileW(files_->file.c_str());
  RemoveDirectoryW(files_->folder.c_str());
  *files_ = Files();
}

}  // namespace quillmoor
