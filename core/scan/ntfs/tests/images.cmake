# Real NTFS images, made once per machine with mkntfs and ntfs-3g by
# make_images.sh (cached under /var/cache/quillmoor/ntfs-images when that is
# writable, else in this build tree), read by the scanner's MFT reader and
# compared with the walker over the same image mounted read-only. Making and
# mounting need root and FUSE: without them the tests skip and say why.
# Included by core/scan/ntfs/sources.cmake.
set(QUILLMOOR_NTFS_IMAGE_CACHE "${CMAKE_BINARY_DIR}/ntfs-images")
set(quillmoor_ntfs_images features big-folder fragmented geometry)

if(CMAKE_HOST_UNIX)
  add_test(NAME ntfs_images_made
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/make_images.sh ${QUILLMOOR_NTFS_IMAGE_CACHE})
  set_tests_properties(ntfs_images_made PROPERTIES LABELS core TIMEOUT 300 SKIP_RETURN_CODE 77
                       FIXTURES_SETUP ntfs_images)
endif()

if(NOT WIN32)
  # The harness proven first: a second walk in the reader's place agrees,
  # and doctored trees do not.
  add_test(NAME ntfs_oracle_harness
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/compare_with_mount.py $<TARGET_FILE:quillmoor-scan>
                   ${QUILLMOOR_NTFS_IMAGE_CACHE} features --walk)
  set_tests_properties(ntfs_oracle_harness PROPERTIES LABELS core TIMEOUT 120 SKIP_RETURN_CODE 77
                       FIXTURES_REQUIRED ntfs_images)
  foreach(image IN LISTS quillmoor_ntfs_images)
    add_test(NAME ntfs_oracle_${image}
             COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/compare_with_mount.py $<TARGET_FILE:quillmoor-scan>
                     ${QUILLMOOR_NTFS_IMAGE_CACHE} ${image})
    set_tests_properties(ntfs_oracle_${image} PROPERTIES LABELS core TIMEOUT 120 SKIP_RETURN_CODE 77
                         FIXTURES_REQUIRED ntfs_images)
  endforeach()
elseif(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  # The Windows scanner, under Wine, reads each image as the Linux one does.
  add_test(NAME ntfs_windows_agrees_with_linux
           COMMAND ${PROJECT_SOURCE_DIR}/cli/tests/windows_agrees_on_ntfs.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                   $<TARGET_FILE:quillmoor-scan> "${QUILLMOOR_LINUX_SCAN}" ${QUILLMOOR_NTFS_IMAGE_CACHE}
                   ${quillmoor_ntfs_images})
  set_tests_properties(ntfs_windows_agrees_with_linux PROPERTIES LABELS core TIMEOUT 300 SKIP_RETURN_CODE 77
                       FIXTURES_REQUIRED ntfs_images)
endif()
