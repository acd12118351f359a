# The product's identity, defined once. The version is the project's own
# (the top-level project() call); everything else is here. From these the
# build generates the C++ constants (product.hpp), the desktop entry and the
# Windows resource script, so none of them spells a value out again.
# Included once, from the top level, so the command-line programs and the
# package see the same values as the desktop program.
include_guard(GLOBAL)
set(QUILLMOOR_PRODUCT_NAME "Quillmoor")
set(QUILLMOOR_PRODUCT_IDENTIFIER "dev.tamsel.quillmoor")
set(QUILLMOOR_PRODUCT_DESCRIPTION "Quillmoor - visual disk space analyzer")
set(QUILLMOOR_PRODUCT_COMPANY "tamsel")
# The executable's name, also the window class the desktop entry matches.
set(QUILLMOOR_PROGRAM_NAME "quillmoor")
set(QUILLMOOR_PRODUCT_VERSION "${PROJECT_VERSION}")
set(QUILLMOOR_PRODUCT_VERSION_MAJOR "${PROJECT_VERSION_MAJOR}")
set(QUILLMOOR_PRODUCT_VERSION_MINOR "${PROJECT_VERSION_MINOR}")
set(QUILLMOOR_PRODUCT_VERSION_PATCH "${PROJECT_VERSION_PATCH}")

set(QUILLMOOR_PRODUCT_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/product.hpp.in ${QUILLMOOR_PRODUCT_GENERATED}/app/product.hpp @ONLY)
set(QUILLMOOR_DESKTOP_ENTRY ${QUILLMOOR_PRODUCT_GENERATED}/${QUILLMOOR_PRODUCT_IDENTIFIER}.desktop)
configure_file(${CMAKE_CURRENT_LIST_DIR}/desktop/quillmoor.desktop.in ${QUILLMOOR_DESKTOP_ENTRY} @ONLY)
set(QUILLMOOR_RESOURCE_SCRIPT ${QUILLMOOR_PRODUCT_GENERATED}/quillmoor.rc)
# The resource script names its icon and manifest beside this file, whichever
# directory includes it.
block()
  set(CMAKE_CURRENT_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/quillmoor.rc.in ${QUILLMOOR_RESOURCE_SCRIPT} @ONLY)
endblock()

# The generated header for every program that prints the version or the name.
add_library(quillmoor_product INTERFACE)
target_include_directories(quillmoor_product INTERFACE ${QUILLMOOR_PRODUCT_GENERATED})
