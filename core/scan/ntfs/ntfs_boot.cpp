#include "core/scan/ntfs/ntfs_boot.hpp"
