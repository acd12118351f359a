// Filled in with the scanner.
