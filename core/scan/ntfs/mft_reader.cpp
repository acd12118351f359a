// Filled in with the reader.
