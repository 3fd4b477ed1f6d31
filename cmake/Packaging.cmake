# The Debian package: cpack -G DEB in the build directory. It holds what
# an install into /usr holds (cmake/Install.cmake), the copyright and
# changelog among them; its dependencies are what dpkg-shlibdeps reads
# from the programs, and it has no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QM_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillmoss")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
	"memory meter for the desktop's system tray")
# The summary is the description's first line; CPack indents the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Quillmoss Dud2002 is a narrow bar in the panel's system tray that shows
how much of the machine's memory is in use, four times a second. Its
menu edits its colours and width live.

The package holds the tray service deskbar, which docks the meter into
the tray of any panel that has one (or shows a small window of its own)
and starts at login, the installer QMApp, which shows or hides the
meter, and the meter itself.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
	"Quillmoss meter maintainers <maintainers@quillmoss.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies come from dpkg-shlibdeps, run on the staged files by
# cmake/PackageDepends.cmake rather than by CPack (see there why).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/PackageDepends.cmake)
set(CPACK_STRIP_FILES ON)

# Installed with DESTDIR and the prefix /usr, so that the autostart entry
# lands in /etc inside the package, never on the building machine.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)

# The autostart entries are the administrator's to change: dpkg keeps
# edits to them, and removes them when the package is purged.
file(WRITE ${CMAKE_BINARY_DIR}/package/conffiles
	"/etc/xdg/autostart/deskbar.desktop\n"
	"/etc/xdg/autostart/quillmoss-meter.desktop\n")
# Menus, alerts and the preferences window draw text with it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-dejavu-core)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/conffiles)

include(CPack)
