# What an install puts beside the three programs (man pages, docs, license),
# and the Debian package built from the same install rules with
# `cpack -G DEB`. Included from the top-level CMakeLists.txt.

set(KVT_PACKAGE_MAINTAINER "The kvtgen and kvtview authors <dev@kvt.example>"
  CACHE STRING "Maintainer field of the Debian package: a name and an address")

# Installed directories get 0755 whatever the umask of whoever builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Man pages are installed compressed, as distributions keep them; -n leaves
# the name and time out of the gzip header so that packages are reproducible.
find_program(KVT_GZIP gzip REQUIRED)
set(kvt_man_pages)
foreach(page kvtgen.1 kvtview.1 kvtconv.1 kvt.5)
  set(src ${PROJECT_SOURCE_DIR}/docs/${page})
  set(out ${PROJECT_BINARY_DIR}/man/${page})
  add_custom_command(OUTPUT ${out}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${src} ${out}
    COMMAND ${KVT_GZIP} -9nf ${out}
    DEPENDS ${src}
    COMMENT "Compressing the man page ${page}"
    VERBATIM)
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND kvt_man_pages ${out}.gz)
endforeach()

# Used from another project, only the tools and their man pages: the docs,
# which would go to that project's folder, and the Debian package are this
# project's own.
if(NOT PROJECT_IS_TOP_LEVEL)
  add_custom_target(kvt_docs ALL DEPENDS ${kvt_man_pages})
  return()
endif()

# The Debian changelog, compressed the same way (lintian asks for one).
set(kvt_deb_changelog ${PROJECT_BINARY_DIR}/deb/changelog)
add_custom_command(OUTPUT ${kvt_deb_changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/deb/changelog ${kvt_deb_changelog}
  COMMAND ${KVT_GZIP} -9nf ${kvt_deb_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/deb/changelog
  VERBATIM)
add_custom_target(kvt_docs ALL DEPENDS ${kvt_man_pages} ${kvt_deb_changelog}.gz)

install(FILES README.md docs/font-format.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The pages the README links, where its links find them.
install(FILES docs/converting.md docs/layout.md docs/making-fonts.md docs/performance.md
  docs/portability.md docs/small-windows.md docs/terminals.md docs/troubleshooting.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# A plain install carries the license as it is; the Debian package carries it
# in its copyright file instead (a second copy would be an extra license file).
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)

# The machine-readable Debian copyright file, made from LICENSE so that the
# two never differ: the holders from its copyright line, and its text as the
# license paragraph (lines indented by one space, empty lines as " .").
file(READ ${PROJECT_SOURCE_DIR}/LICENSE kvt_license)
if(NOT kvt_license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE has no copyright line followed by the license text")
endif()
set(kvt_copyright_holders ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" kvt_license_body)
string(REPLACE "\n\n" "\n.\n" kvt_license_body "${kvt_license_body}")
string(REPLACE "\n" "\n " kvt_license_body " ${kvt_license_body}")
configure_file(packaging/deb/copyright.in ${PROJECT_BINARY_DIR}/deb/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
install(FILES ${PROJECT_BINARY_DIR}/deb/copyright ${kvt_deb_changelog}.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)

# cpack -G DEB (from the build folder). The package installs under /usr with
# the programs stripped, and depends on the shared libraries the programs
# link, as dpkg-shlibdeps finds them (libc6, and whatever else they come to
# link).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the kvtgen and kvtview authors")
set(CPACK_PACKAGE_CONTACT "${KVT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "kvtgen turns a raw bitmap font (glyph bitmaps without a header) into a KVT
font file: it asks for the glyph width, the glyph height, the number of
characters and the first character code, then replaces the file without
ever losing it. kvtview shows characters 32 to 131 of a KVT font as a chart
drawn in the terminal, waits for a key and gives the terminal back as it
was. kvtconv converts Linux console fonts (PSF) and X fonts (BDF) into KVT
fonts, and KVT fonts into console fonts, X fonts, raw fonts or PNG charts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
# Everything but the plain LICENSE, plus the Debian-only files.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};deb;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KVT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Read by cpack before it packages (its own variables and environment).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/deb/cpack-config.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "")
# Packed relocations need a C library that reads them (glibc 2.36), which
# dpkg-shlibdeps cannot tell: it looks at the symbols a program takes, and
# this version has none. Added to Depends beside what dpkg-shlibdeps found,
# libc6 would be named twice; so CPack runs it through a script that
# raises the libc6 it names to that version where it is lower.
if(KVT_LINKER_PACKS_RELOCATIONS)
  file(APPEND ${CPACK_PROJECT_CONFIG_FILE}
    "set(SHLIBDEPS_EXECUTABLE [[${PROJECT_SOURCE_DIR}/packaging/deb/shlibdeps.sh]])\n"
    "set(ENV{KVT_LIBC6_AT_LEAST} 2.36)\n")
endif()
# kvtgen and kvtconv load libacl and libattr when they rewrite a file
# (dlopen, so that no start pays for them), which dpkg-shlibdeps cannot see.
set(kvt_loaded_libraries)
if(KVT_HAVE_LIBACL)
  list(APPEND kvt_loaded_libraries libacl1)
endif()
if(KVT_HAVE_LIBATTR)
  list(APPEND kvt_loaded_libraries libattr1)
endif()
if(kvt_loaded_libraries)
  list(PREPEND kvt_loaded_libraries ${CPACK_DEBIAN_PACKAGE_DEPENDS})
  list(JOIN kvt_loaded_libraries ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()
# The package is for the machine the programs are built for, not the one
# that builds them: its architecture is the target's (CPack would take
# dpkg's own), and in a cross build the dependencies are looked up among the
# target's libraries, in the folder tools/foreign-libs.sh made, whose dpkg
# records dpkg-shlibdeps reads.
find_program(KVT_DPKG_ARCHITECTURE dpkg-architecture)
if(CMAKE_LIBRARY_ARCHITECTURE AND KVT_DPKG_ARCHITECTURE)
  execute_process(COMMAND ${KVT_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE kvt_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(kvt_deb_arch)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${kvt_deb_arch})
  endif()
endif()
if(CMAKE_CROSSCOMPILING AND KVT_CROSS_ROOT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${KVT_CROSS_ROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} ${KVT_CROSS_ROOT}/usr/lib)
  # What dpkg-shlibdeps runs with.
  file(APPEND ${CPACK_PROJECT_CONFIG_FILE}
    "set(ENV{DPKG_ADMINDIR} [[${KVT_CROSS_ROOT}/var/lib/dpkg]])\n"
    "set(ENV{DEB_HOST_ARCH} [[${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}]])\n")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
