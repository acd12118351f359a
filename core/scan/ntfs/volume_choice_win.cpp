// Filled in with the Windows choice.
