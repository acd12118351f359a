/*
 * Passes the arguments on untouched and returns the scanner's result as the exit status.
 */
#include "cli/scan_entry.hpp"

int main(int argc, char** argv) { return scan_main(argc, argv); }
