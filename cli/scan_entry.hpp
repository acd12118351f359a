#pragma once
// What the command-line scanner needs from the system it runs on: its
// arguments in the native spelling (Linux: the bytes given; Windows: the
// UTF-16 command line as WTF-8, so no name is lost to the ANSI code page).
// Bodies in scan_entry_linux.cpp and scan_entry_win.cpp, which also hold the
// program's entry point. Where its text goes, and whether a person watches,
// is console_writer.hpp's.

// The scanner itself, called by the entry point with native arguments.
int scan_main(int argc, char** argv);
