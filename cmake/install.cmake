# Installing QUOX as a desktop program, and its Debian package (CPack).
include(GNUInstallDirs)

set(QUOX_RELEASE_DATE 2026-12-25)
set(QUOX_MAINTAINER "QUOX developers <quox@example.org>" CACHE STRING "Maintainer named in the package")

set(DESKTOP_SOURCE_DIR ${CMAKE_SOURCE_DIR}/program/desktop)
set(DESKTOP_BUILD_DIR ${CMAKE_BINARY_DIR}/desktop)
configure_file(${DESKTOP_SOURCE_DIR}/quox.metainfo.xml.in ${DESKTOP_BUILD_DIR}/quox.metainfo.xml @ONLY)
configure_file(${DESKTOP_SOURCE_DIR}/quox.6.in ${DESKTOP_BUILD_DIR}/quox.6 @ONLY)
configure_file(${DESKTOP_SOURCE_DIR}/quox-capture.6.in ${DESKTOP_BUILD_DIR}/quox-capture.6 @ONLY)
# quox-capture is the same image under another name.
file(CREATE_LINK quox ${DESKTOP_BUILD_DIR}/quox-capture SYMBOLIC)

if(DEFINED QUOX_EXE)
  # The packed image, whose block holds the songs: never stripped, since the
  # block's place is the image's size.
  install(PROGRAMS ${QUOX_EXE} DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quox)
  install(FILES ${DESKTOP_BUILD_DIR}/quox-capture DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${DESKTOP_SOURCE_DIR}/quox.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${DESKTOP_BUILD_DIR}/quox.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 32x32 256x256)
  install(FILES ${ICON_DIR}/${size}/quox.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()
install(FILES ${DESKTOP_BUILD_DIR}/quox.6 ${DESKTOP_BUILD_DIR}/quox-capture.6
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The Debian package: `cpack -G DEB` in the build folder (./quox.sh package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUOX_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PC intro of 1997, ported to the desktop")
set(CPACK_PACKAGE_DESCRIPTION "QUOX is a short demoscene intro made for DOS with VGA graphics and a Gravis
UltraSound or Sound Blaster card: two songs and a chain of effects in time
with them. The port keeps its 1990s pace on any machine with a virtual clock
of a mid-1990s PC. quox-capture records the show headless: frames, audio,
video and a timeline.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: the shared libraries the image links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# quox-capture --video runs ffmpeg.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
set(CPACK_STRIP_FILES OFF)
include(CPack)
