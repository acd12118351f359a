#include "core/scan/ntfs/mft_record.hpp"
