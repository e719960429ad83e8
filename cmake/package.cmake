# The manual page, the copyright file and the Debian package (cpack -G DEB).

# SPDX-License-Identifier: MIT
# The project is released under the MIT licence (LICENSE); the package's
# copyright file (doc/copyright) says so in Debian's machine-readable format.
set(BORDERMASK_LICENSE MIT)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(BORDERMASK_MAINTAINER "bordermask developers <maintainers@bordermask.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

# The page carries the project's version and the month it was built in.
string(TIMESTAMP BORDERMASK_DATE "%B %Y" UTC)
configure_file(doc/bordermask.1.in ${CMAKE_BINARY_DIR}/bordermask.1 @ONLY)
# Installed compressed, as Debian's man pages are; man reads both.
find_program(GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/bordermask.1.gz
  COMMAND ${GZIP} -9nc ${CMAKE_BINARY_DIR}/bordermask.1 > ${CMAKE_BINARY_DIR}/bordermask.1.gz
  DEPENDS ${CMAKE_BINARY_DIR}/bordermask.1
  COMMENT "Compressing the manual page")
add_custom_target(manpage ALL DEPENDS ${CMAKE_BINARY_DIR}/bordermask.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/bordermask.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian keeps a package's copyright and changelog in its documentation folder.
file(WRITE ${CMAKE_BINARY_DIR}/changelog
     "bordermask (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${BORDERMASK_MAINTAINER}  "
     "Fri, 18 Dec 2026 12:00:00 +0000\n")
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP} -9nc ${CMAKE_BINARY_DIR}/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/changelog)
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES doc/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/bordermask)
if(BORDERMASK_PYTHON_BUILT)
  install(FILES doc/copyright ${CMAKE_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-bordermask COMPONENT python)
endif()
# The user's documentation beside them: the README, the full speed figures
# (which the README's table summarises) and the licence.
install(FILES README.md doc/speed.md LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/bordermask)

set(CPACK_GENERATOR DEB)
# Two packages: bordermask, the tool with its plugin and documentation, and
# python3-bordermask, the Python module, which needs Python and numpy.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME bordermask)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-bordermask)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
if(BORDERMASK_PYTHON_BUILT)
  # The module is built for one version of Python 3: its file name says which.
  math(EXPR next_minor "${Python_VERSION_MINOR} + 1")
  set(python_version ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${python_version}), python3 (<< ${Python_VERSION_MAJOR}.${next_minor}), python3-numpy")
endif()
string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
    "The Python module bordermask makes the mask of the bordermask tool in the\n"
    "process: bordermask.mask(image, expand=False) takes a 2-D numpy array of\n"
    "bool or integers (any non-zero pixel black) and returns a uint8 array, 0\n"
    "where the flood fill from the border reached the background, 1 elsewhere,\n"
    "equal to the tool's mask bit for bit.")
set(CPACK_PACKAGE_NAME bordermask)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${BORDERMASK_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BORDERMASK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The synopsis comes from the summary; this is the text below it.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "bordermask reads one black-and-white image in the PBM format (plain P1 or\n"
    "raw P4) and writes a mask of the background that touches its border: the\n"
    "background colour is decided by a vote of the border pixels and filled\n"
    "from the border; reached pixels are white in the mask, all others black.\n"
    "With -expand the mask grows by one pixel in all eight directions.")
include(CPack)
