#include "core/scan/ntfs/data_runs.hpp"
