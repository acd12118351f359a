# Reading an NTFS volume's master file table into a scan tree. Part of the
# scan layer: the scan runs choose it on Windows, the scanner offers it
# everywhere. Included by core/scan/CMakeLists.txt.
target_sources(quillmoor_scan PRIVATE
  ntfs/ntfs_boot.cpp
  ntfs/data_runs.cpp
  ntfs/mft_record.cpp
  ntfs/memory_volume.cpp
  ntfs/upcase_table.cpp
  ntfs/mft_reader.cpp
  ntfs/tree_builder.cpp
  ntfs/ntfs_scan.cpp
  ntfs/volume_scan_runs.cpp)
if(WIN32)
  target_sources(quillmoor_scan PRIVATE ntfs/volume_source_win.cpp ntfs/volume_choice_win.cpp)
else()
  target_sources(quillmoor_scan PRIVATE ntfs/volume_source_linux.cpp ntfs/volume_choice_linux.cpp)
endif()

if(QUILLMOOR_TESTS)
  # Volumes laid out byte by byte in memory, for the reader's own tests,
  # the damaged-volume cases and the fuzz target's seeds.
  add_library(quillmoor_ntfs_synthetic STATIC ntfs/tests/synthetic_volume.cpp)
  target_link_libraries(quillmoor_ntfs_synthetic PUBLIC quillmoor_scan)
  quillmoor_warnings(quillmoor_ntfs_synthetic)

  add_executable(ntfs_tests
    ntfs/tests/ntfs_boot_test.cpp
    ntfs/tests/data_runs_test.cpp
    ntfs/tests/mft_record_test.cpp
    ntfs/tests/ntfs_scan_test.cpp
    ntfs/tests/corrupt_volume_test.cpp
    ntfs/tests/allocation_budget.cpp
    ntfs/tests/synthetic_volume_test.cpp)
  target_link_libraries(ntfs_tests PRIVATE quillmoor_ntfs_synthetic quillmoor_test_env GTest::gtest_main)
  quillmoor_warnings(ntfs_tests)
  gtest_discover_tests(ntfs_tests PROPERTIES LABELS core DISCOVERY_TIMEOUT 60)

  # Real NTFS images made with ntfs-3g, read raw and compared with a walk
  # of the same image mounted.
  include(${CMAKE_CURRENT_LIST_DIR}/tests/images.cmake)
endif()
