# Run by cpack once the package's files are staged, before the package is
# made: its Depends, as dpkg-shlibdeps reads them from the programs and
# libraries. CPack's own dpkg-shlibdeps run would also add ldconfig calls
# to the package's scripts for any library under /usr/lib, where the
# private directory's libraries are no business of the linker cache; done
# here, the package has no maintainer scripts at all.
set(_root "${CPACK_TEMPORARY_DIRECTORY}")
find_program(_shlibdeps dpkg-shlibdeps)
if(NOT _shlibdeps)
	message(FATAL_ERROR "dpkg-shlibdeps is missing (Debian package dpkg-dev)")
endif()

file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${_root}"
	"${_root}/*")
set(_elf)
foreach(_file IN LISTS _files)
	if(NOT IS_SYMLINK "${_root}/${_file}")
		file(READ "${_root}/${_file}" _magic LIMIT 4 HEX)
		if(_magic STREQUAL "7f454c46")
			list(APPEND _elf "./${_file}")
		endif()
	endif()
endforeach()
if(NOT _elf)
	message(FATAL_ERROR "the package holds no programs")
endif()

# dpkg-shlibdeps wants the files of a source package around it, and the
# package's own directory to follow $ORIGIN into; neither is packaged.
file(MAKE_DIRECTORY "${_root}/debian" "${_root}/DEBIAN")
file(WRITE "${_root}/debian/control" "")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
		${_shlibdeps} -O ${_elf}
	WORKING_DIRECTORY "${_root}"
	OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _status
	OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${_root}/debian" "${_root}/DEBIAN")
if(NOT _status EQUAL 0 OR NOT _out MATCHES "shlibs:Depends=([^\n]*)")
	message(FATAL_ERROR "dpkg-shlibdeps failed (${_status}): ${_err}${_out}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
