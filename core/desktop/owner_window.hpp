// The native window that the shell's own dialogs (a confirmation, the
// elevation prompt) should sit on. The program sets it once its main window
// exists and clears it when the window host returns; commands read it from
// their worker threads, hence the atomic. A command still running at the very
// end may pass a window already gone, which the shell takes as no owner.
#pragma once

namespace quillmoor {

// An HWND on Windows; null where there is no native window (the browser host,
// tests, before the window exists).
void set_owner_window(void* window);
void* owner_window();

}  // namespace quillmoor
