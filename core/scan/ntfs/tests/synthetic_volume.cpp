#include "core/scan/ntfs/tests/synthetic_volume.hpp"
