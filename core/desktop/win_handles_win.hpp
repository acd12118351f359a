#pragma once
// Owning handles for the Win32 and COM resources the Windows desktop code
// uses, so each is released on every way out, COM objects before the
// apartment they live in.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>

#include <string>
#include <string_view>

#include "core/base/unique_handle_win.hpp"

namespace quillmoor::win {

// One COM initialisation (single-threaded apartment) for one operation; left
// again only if it succeeded (S_OK or S_FALSE).
class ComApartment {
 public:
  ComApartment() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (initialised_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised_;
};

// A COM interface pointer released when it goes. Declare these after the
// ComApartment and in order of creation: they are released in reverse.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (ptr_ != nullptr) ptr_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For creation calls: `IID_PPV_ARGS`-style output of `void**`.
  void** out() { return reinterpret_cast<void**>(&ptr_); }
  T** out_typed() { return &ptr_; }

 private:
  T* ptr_ = nullptr;
};

using Handle = UniqueHandle;

// A native path (WTF-8) to NUL-terminated UTF-16 for Win32 calls. Empty when
// the text holds a NUL (no Win32 path can) so callers fail it like a missing
// item.
std::wstring wide(std::string_view native);

// Whether a path names something, following links (a metadata query through
// an opened handle, as the system resolves it).
bool exists_following_links(const std::wstring& path, bool* is_directory = nullptr);

// The system's description of a Win32 error code, in UTF-8.
std::string describe_error(DWORD code);

}  // namespace quillmoor::win
