# What a user's installation gets besides the two programs and their data files (installed
# from app/ and sim/), and the Debian package built from it by CPack:
#   cmake --build build && cd build && cpack -G DEB

# Debian wants the licence terms of every package under /usr/share/doc/<package>/.
install(FILES ${PROJECT_SOURCE_DIR}/app/share/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(TQ6_PACKAGE_MAINTAINER "The tq6config developers <tq6config@example.org>"
    CACHE STRING "Maintainer field of the Debian package: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tq6config)
set(CPACK_PACKAGE_VENDOR "The tq6config developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure the TQ-6 Halvorn station controller")
# The long description; CPack puts the summary above it and marks the blank lines as dpkg
# wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The TQ-6 Halvorn is a station controller for amateur-radio operating
positions: for up to four radios and twelve bands it keeps default
antennas, patterns of the sixteen relays of a KZ-7 relay board, band
limits and radio setups.

tq6config talks to it over a serial port. In its window or from the
command line it loads and edits the whole configuration, backs
up and restores all of it, and flashes new firmware from an Intel HEX
file through the controller's boot loader, with read-back and verify.

The package also holds tq6-sim, a simulated controller on a
pseudo-terminal for trying the tool without the hardware.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TQ6_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt, C and C++ libraries the programs link, with the versions they need, from
# dpkg-shlibdeps (package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# A source tarball is of the tree, not of build folders inside it.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/" "/\\\\.cache/")

include(CPack)
