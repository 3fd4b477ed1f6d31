# Where an install puts things (cmake --install, and the package built
# from it). Every path is relative to the prefix, so the same tree works
# under any prefix and under DESTDIR:
#
#   bin/deskbar                    the tray service, on the PATH
#   bin/QMApp                      a link to the installer in the private
#                                  directory; the installer finds the add-on
#                                  beside its real file
#   lib/quillmoss-meter/           QMApp, QMView and libbe.so, which is
#                                  private to them (found through $ORIGIN),
#                                  with the modules libbe loads from beside
#                                  itself (libbe_fonts.so, libbe_png.so,
#                                  libbe_randr.so,
#                                  libbe_statusnotifier.so);
#                                  one path on every machine, as private
#                                  directories are
#   share/...                      launcher, icons, manuals
#   lib/systemd/user/              the user unit, and the autostart entries
#                                  in etc/xdg/autostart (/etc for /usr)
include(GNUInstallDirs)

set(QM_PACKAGE_NAME quillmoss-meter)
set(QM_PRIVATE_DIR lib/${QM_PACKAGE_NAME})

foreach(_dir IN ITEMS CMAKE_INSTALL_BINDIR CMAKE_INSTALL_SYSCONFDIR
		CMAKE_INSTALL_DATADIR CMAKE_INSTALL_MANDIR)
	if(IS_ABSOLUTE "${${_dir}}")
		message(FATAL_ERROR "${_dir} must be relative to the prefix for the "
			"installed programs to find each other")
	endif()
endforeach()

# From bin/ to the private directory, for the service's RPATH and the
# installer's link.
file(RELATIVE_PATH QM_BIN_TO_PRIVATE "/p/${CMAKE_INSTALL_BINDIR}"
	"/p/${QM_PRIVATE_DIR}")
file(RELATIVE_PATH QM_PRIVATE_TO_BIN "/p/${QM_PRIVATE_DIR}"
	"/p/${CMAKE_INSTALL_BINDIR}")

set_target_properties(deskbar PROPERTIES
	INSTALL_RPATH "$ORIGIN/${QM_BIN_TO_PRIVATE}")
install(TARGETS deskbar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS QMApp RUNTIME DESTINATION ${QM_PRIVATE_DIR})
install(TARGETS QMView be be_fonts be_png be_randr be_statusnotifier
	LIBRARY DESTINATION ${QM_PRIVATE_DIR})

file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/install-links")
file(CREATE_LINK "${QM_BIN_TO_PRIVATE}/QMApp"
	"${CMAKE_BINARY_DIR}/install-links/QMApp" SYMBOLIC)
install(PROGRAMS "${CMAKE_BINARY_DIR}/install-links/QMApp"
	DESTINATION ${CMAKE_INSTALL_BINDIR})
