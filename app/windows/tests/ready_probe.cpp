// ready_probe.exe good|wrong SECONDS PROGRAM [ARGUMENT...]: plays the copy
// that relaunched PROGRAM as administrator. It makes a ready event, starts
// PROGRAM with --ready-event=NAME before the other arguments and prints, one
// a line, `ready` when the event is set (and copies the stand-in's log, the
// file QUILLMOOR_WV2_LOG names, to that name plus `.at-ready`, so a checker
// sees what had happened by then), then `exited N` when PROGRAM ends, or
// `timeout` after SECONDS. `good` names the event as the program accepts it;
// `wrong` gives a name one step off the accepted pattern (upper-case hex),
// which the program must leave alone. Exit status: PROGRAM's, 2 on a usage
// or start failure, 3 on timeout.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct Handle {
  HANDLE raw = nullptr;
  explicit Handle(HANDLE h) : raw(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (raw != nullptr && raw != INVALID_HANDLE_VALUE) CloseHandle(raw);
  }
};

std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

void copy_log() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetEnvironmentVariableW(L"QUILLMOOR_WV2_LOG", path, MAX_PATH * 4);
  if (length == 0 || length >= MAX_PATH * 4) return;
  const std::wstring target = std::wstring(path) + L".at-ready";
  CopyFileW(path, target.c_str(), FALSE);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  const bool good = std::wcscmp(argv[1], L"good") == 0;
  if (!good && std::wcscmp(argv[1], L"wrong") != 0) return 2;
  const DWORD seconds = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));

  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  const wchar_t* digits = good ? L"0123456789abcdef" : L"0123456789ABCDEF";
  // Letters in it, so the wrong name differs from the good one.
  unsigned long long tag = static_cast<unsigned long long>(counter.QuadPart) | 0xA0000000ULL;
  std::wstring hex;
  for (; tag != 0; tag >>= 4) hex.insert(hex.begin(), digits[tag & 0xF]);
  const std::wstring name = L"Local\\Quillmoor-ready-" + std::to_wstring(GetCurrentProcessId()) + L"-" + hex;
  Handle event(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  if (event.raw == nullptr) return 2;

  std::wstring line = quoted(argv[3]) + L" " + quoted(std::wstring(L"--ready-event=") + name);
  for (int i = 4; i < argc; ++i) line += L" " + quoted(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[3], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return 2;
  }
  Handle program(process.hProcess);
  Handle thread(process.hThread);

  const ULONGLONG deadline = GetTickCount64() + seconds * 1000ULL;
  bool signalled = false;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    HANDLE both[2] = {program.raw, event.raw};
    const DWORD woke = WaitForMultipleObjects(signalled ? 1 : 2, both, FALSE, left);
    if (woke == WAIT_OBJECT_0 + 1) {
      copy_log();
      signalled = true;
      std::puts("ready");
      std::fflush(stdout);
      continue;
    }
    if (woke == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(program.raw, &code);
      // Set as the program ended, and so not seen in the wait above.
      if (!signalled && WaitForSingleObject(event.raw, 0) == WAIT_OBJECT_0) std::puts("ready");
      std::printf("exited %lu\n", static_cast<unsigned long>(code));
      std::fflush(stdout);
      return static_cast<int>(code);
    }
    std::puts("timeout");
    std::fflush(stdout);
    TerminateProcess(program.raw, 1);
    return 3;
  }
}
