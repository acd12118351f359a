# The product's identity, defined once. The version is the project's own
# (the top-level project() call); everything else is here. From these the
# build generates the C++ constants (product/product.hpp), and the programs'
# own build files the desktop entry and the Windows resource script, so none
# of them spells a value out again. Included once, from the top level, so the
# command-line programs, the desktop programs and the package see the same
# values.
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

set(QUILLMOOR_PRODUCT_GENERATED ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/product.hpp.in ${QUILLMOOR_PRODUCT_GENERATED}/product/product.hpp @ONLY)

# The generated header for every program that prints the version or the name.
add_library(quillmoor_product INTERFACE)
target_include_directories(quillmoor_product INTERFACE ${QUILLMOOR_PRODUCT_GENERATED})
