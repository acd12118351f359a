// The native window that the shell's own dialogs (a confirmation, the
// elevation prompt) should sit on. The window host sets it once its main
// window exists and clears it before the window goes; commands read it from
// their worker threads, hence the atomic.
#pragma once

namespace quillmoor {

// An HWND on Windows; null where there is no native window (the browser host,
// tests, before the window exists).
void set_owner_window(void* window);
void* owner_window();

}  // namespace quillmoor
