#include "core/scan/ntfs/volume_source.hpp"
