// resource_check PROGRAM...: each program must carry an application manifest
// that names the four systems it was made for and asks for paths past 260
// characters, and a version record with the product's version. Prints one
// line per fault; exit status 1 when there is any.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Each entry is looked for as an exact, case-sensitive run of bytes in the manifest, so a GUID in
// upper case or the same element with other spacing counts as missing.
constexpr std::string_view REQUIRED[] = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
    "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>",
};

class Module {
 public:
  // Maps the file as data, so none of the program's code runs and its imports are not resolved. A
  // failed load leaves a null handle, which the caller must test through get().
  explicit Module(const wchar_t* path)
      : handle_(LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  // One owner per handle: a copy would free the same module twice.
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() {
    if (handle_ != nullptr) FreeLibrary(handle_);
  }
  HMODULE get() const { return handle_; }

 private:
  HMODULE handle_;
};

// For messages only. Each UTF-16 unit from 0x80 up becomes one '?', so a surrogate pair prints as
// two.
std::string narrow(const wchar_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

// The faults of one program, none when it is right.
std::vector<std::string> faults(const wchar_t* path, const std::wstring& version) {
  std::vector<std::string> found;
  Module module(path);
  if (module.get() == nullptr) return {"cannot be opened"};
  HRSRC resource = FindResourceW(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  if (resource == nullptr) {
    found.emplace_back("no application manifest (resource 1 of type 24)");
  } else {
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module.get(), resource)));
    // Resource data has no terminator, so its length must come from SizeofResource. The view
    // points into the mapping and holds only while module lives.
    const std::string_view manifest(bytes, SizeofResource(module.get(), resource));
    for (auto required : REQUIRED) {
      if (manifest.find(required) == std::string_view::npos) {
        found.push_back("the manifest lacks " + std::string(required));
      }
    }
  }
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  std::vector<unsigned char> info(size);
  void* value = nullptr;
  UINT length = 0;
  // The order matters: a size of 0 stops before the empty buffer is read, and value then points
  // into info. Only the 040904b0 table is asked for; a version under another one counts as
  // missing.
  if (size == 0 || !GetFileVersionInfoW(path, 0, size, info.data()) ||
      !VerQueryValueW(info.data(), L"\\StringFileInfo\\040904b0\\ProductVersion", &value, &length) || length == 0) {
    found.emplace_back("no version record with a product version");
  } else if (std::wstring(static_cast<const wchar_t*>(value)) != version) {
    found.push_back("the version record says " + narrow(static_cast<const wchar_t*>(value)) + ", not " +
                    narrow(version.c_str()));
  }
  return found;
}

}  // namespace

extern "C" int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: resource_check VERSION PROGRAM...\n");
    return 2;
  }
  bool ok = true;
  // argv[1] is the expected version, compared as exact text: "1.2" does not match "1.2.0". A fault
  // does not end the loop, so later programs are still reported.
  for (int i = 2; i < argc; ++i) {
    for (const auto& fault : faults(argv[i], argv[1])) {
      std::printf("%s: %s\n", narrow(argv[i]).c_str(), fault.c_str());
      ok = false;
    }
  }
  if (ok) std::printf("%d programs carry their manifest and version record\n", argc - 2);
  return ok ? 0 : 1;
}
