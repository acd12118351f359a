#include "core/scan/ntfs/ntfs_scan.hpp"
