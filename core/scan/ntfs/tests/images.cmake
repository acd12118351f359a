# Filled in with the image tests.
