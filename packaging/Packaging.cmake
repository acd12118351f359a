# The Debian package: `cpack` in the release build folder writes
# <program>_<version>_<arch>.deb into package/. Everything it says about the
# product (name, version, identifier, description) comes from
# product/product.cmake; this file adds only what a package needs beyond that.
#
# The programs themselves install from their own folders (app/program,
# app/serve, cli/) into bin; the desktop entry from app/linux and the icons
# from app/icons. Here: the AppStream
# metainfo, the manual pages, the copyright file and the changelog.
include(GNUInstallDirs)

# Every program the package ships. Each one installs itself into bin and has a
# manual page packaging/man/<name>.1.in; a new program is one more name here.
set(QUILLMOOR_PACKAGED_PROGRAMS
    quillmoor
    quillmoor-scan)
# The browser host is built where its HTTP library is present.
if(TARGET quillmoor-serve)
  list(APPEND QUILLMOOR_PACKAGED_PROGRAMS quillmoor-serve)
endif()

set(quillmoor_packaging_src ${CMAKE_CURRENT_LIST_DIR})
set(quillmoor_packaging_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${quillmoor_packaging_out}/man)

# Derived from the identity: the one-line summary is the description without
# the leading "<name> - ", and the contact points follow the identifier's
# domain (dev.tamsel.quillmoor -> quillmoor.tamsel.dev).
string(REGEX REPLACE "^${QUILLMOOR_PRODUCT_NAME} +- +" "" QUILLMOOR_PACKAGE_SYNOPSIS "${QUILLMOOR_PRODUCT_DESCRIPTION}")
string(SUBSTRING "${QUILLMOOR_PACKAGE_SYNOPSIS}" 0 1 first_letter)
string(SUBSTRING "${QUILLMOOR_PACKAGE_SYNOPSIS}" 1 -1 other_letters)
string(TOUPPER "${first_letter}" first_letter)
set(QUILLMOOR_PACKAGE_SUMMARY "${first_letter}${other_letters}")
string(REPLACE "." ";" identifier_parts "${QUILLMOOR_PRODUCT_IDENTIFIER}")
list(REVERSE identifier_parts)
list(JOIN identifier_parts "." QUILLMOOR_PACKAGE_HOST)
list(POP_FRONT identifier_parts)
list(JOIN identifier_parts "." QUILLMOOR_PACKAGE_MAIL_DOMAIN)
set(QUILLMOOR_PACKAGE_HOMEPAGE "https://${QUILLMOOR_PACKAGE_HOST}/")
set(QUILLMOOR_PACKAGE_MAINTAINER
    "${QUILLMOOR_PRODUCT_COMPANY} <${QUILLMOOR_PROGRAM_NAME}@${QUILLMOOR_PACKAGE_MAIL_DOMAIN}>")
set(QUILLMOOR_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${QUILLMOOR_PROGRAM_NAME})

# Dates of this build; SOURCE_DATE_EPOCH, when set, makes them reproducible.
string(TIMESTAMP QUILLMOOR_PACKAGE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP QUILLMOOR_PACKAGE_YEAR "%Y" UTC)
string(TIMESTAMP QUILLMOOR_PACKAGE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# --- AppStream metainfo ---------------------------------------------------------
set(QUILLMOOR_PACKAGE_PROVIDES "")
foreach(program IN LISTS QUILLMOOR_PACKAGED_PROGRAMS)
  string(APPEND QUILLMOOR_PACKAGE_PROVIDES "    <binary>${program}</binary>\n")
endforeach()
string(STRIP "${QUILLMOOR_PACKAGE_PROVIDES}" QUILLMOOR_PACKAGE_PROVIDES)
set(QUILLMOOR_METAINFO ${quillmoor_packaging_out}/${QUILLMOOR_PRODUCT_IDENTIFIER}.metainfo.xml)
configure_file(${quillmoor_packaging_src}/metainfo.xml.in ${QUILLMOOR_METAINFO} @ONLY)
install(FILES ${QUILLMOOR_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# --- Manual pages, gzipped without a time stamp as Debian wants -------------------
foreach(program IN LISTS QUILLMOOR_PACKAGED_PROGRAMS)
  if(NOT TARGET ${program})
    message(FATAL_ERROR "packaging: ${program} is listed but no such program is built")
  endif()
  set(page_in ${quillmoor_packaging_src}/man/${program}.1.in)
  if(NOT EXISTS ${page_in})
    message(FATAL_ERROR "packaging: ${program} has no manual page (${page_in})")
  endif()
  # SEE ALSO names the package's other programs.
  set(QUILLMOOR_MAN_SEE_ALSO "")
  foreach(other IN LISTS QUILLMOOR_PACKAGED_PROGRAMS)
    if(NOT other STREQUAL program)
      string(APPEND QUILLMOOR_MAN_SEE_ALSO ".BR ${other} (1)\n")
    endif()
  endforeach()
  string(STRIP "${QUILLMOOR_MAN_SEE_ALSO}" QUILLMOOR_MAN_SEE_ALSO)
  set(page ${quillmoor_packaging_out}/man/${program}.1)
  configure_file(${page_in} ${page} @ONLY)
  execute_process(COMMAND gzip -9 -n -c ${page} OUTPUT_FILE ${page}.gz RESULT_VARIABLE gzip_status)
  if(NOT gzip_status EQUAL 0)
    message(FATAL_ERROR "packaging: could not compress ${page}")
  endif()
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# --- Copyright and changelog ---------------------------------------------------------
configure_file(${quillmoor_packaging_src}/copyright.in ${quillmoor_packaging_out}/copyright @ONLY)
configure_file(${quillmoor_packaging_src}/changelog.in ${quillmoor_packaging_out}/changelog @ONLY)
execute_process(COMMAND gzip -9 -n -c ${quillmoor_packaging_out}/changelog
                OUTPUT_FILE ${quillmoor_packaging_out}/changelog.gz RESULT_VARIABLE gzip_status)
if(NOT gzip_status EQUAL 0)
  message(FATAL_ERROR "packaging: could not compress the changelog")
endif()
install(FILES ${quillmoor_packaging_out}/copyright ${quillmoor_packaging_out}/changelog.gz
        DESTINATION ${QUILLMOOR_PACKAGE_DOC_DIR})

# --- What the package must hold, for scripts/package-check.sh ----------------------
# Paths relative to the package's root, one a line, sorted.
set(expected "")
foreach(program IN LISTS QUILLMOOR_PACKAGED_PROGRAMS)
  list(APPEND expected usr/bin/${program} usr/share/man/man1/${program}.1.gz)
endforeach()
file(GLOB icon_pngs RELATIVE ${PROJECT_SOURCE_DIR}/app/icons/png ${PROJECT_SOURCE_DIR}/app/icons/png/*.png)
foreach(png IN LISTS icon_pngs)
  string(REGEX REPLACE "^.*-([0-9]+)\\.png$" "\\1" size "${png}")
  list(APPEND expected usr/share/icons/hicolor/${size}x${size}/apps/${QUILLMOOR_PRODUCT_IDENTIFIER}.png)
endforeach()
list(APPEND expected
     usr/share/icons/hicolor/scalable/apps/${QUILLMOOR_PRODUCT_IDENTIFIER}.svg
     usr/share/applications/${QUILLMOOR_PRODUCT_IDENTIFIER}.desktop
     usr/share/metainfo/${QUILLMOOR_PRODUCT_IDENTIFIER}.metainfo.xml
     usr/share/doc/${QUILLMOOR_PROGRAM_NAME}/copyright
     usr/share/doc/${QUILLMOOR_PROGRAM_NAME}/changelog.gz)
list(SORT expected)
list(JOIN expected "\n" expected)
file(WRITE ${quillmoor_packaging_out}/expected-files.txt "${expected}\n")
list(JOIN QUILLMOOR_PACKAGED_PROGRAMS "\n" programs)
file(WRITE ${quillmoor_packaging_out}/programs.txt "${programs}\n")

# --- CPack: the .deb ---------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME ${QUILLMOOR_PROGRAM_NAME})
set(CPACK_PACKAGE_VERSION ${QUILLMOOR_PRODUCT_VERSION})
set(CPACK_PACKAGE_VENDOR ${QUILLMOOR_PRODUCT_COMPANY})
set(CPACK_PACKAGE_CONTACT ${QUILLMOOR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUILLMOOR_PACKAGE_HOMEPAGE})
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Depends: computed by dpkg-shlibdeps from the libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The synopsis, and the extended description below it (CPack indents it and
# marks its blank lines).
file(READ ${quillmoor_packaging_src}/description.txt quillmoor_long_description)
string(STRIP "${quillmoor_long_description}" quillmoor_long_description)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${QUILLMOOR_PACKAGE_SYNOPSIS}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${quillmoor_long_description}")
include(CPack)
