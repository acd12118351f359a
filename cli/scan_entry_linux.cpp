#include <unistd.h>

#include "cli/scan_entry.hpp"

bool stderr_is_terminal() { return ::isatty(2) != 0; }

int main(int argc, char** argv) { return scan_main(argc, argv); }
