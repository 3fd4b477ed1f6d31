# The build stamp of libbe and its modules: a digest of the platform's
# sources and of how they are compiled, in the generated BuildStamp.h.
# libbe loads only modules that carry its own stamp (PlatformModule.h), so
# that a running program never loads a module of another build, such as
# one an upgrade put beside it. The same sources built the same way give
# the same stamp, so that rebuilding them changes nothing; any change to
# them gives another.
#
#   qm_stamp_build(<target>)   the target carries the stamp (modules) or
#                              reads it (libbe)
set(QM_BUILD_STAMP_DIR ${CMAKE_BINARY_DIR}/generated)
set(QM_BUILD_STAMP_HEADER ${QM_BUILD_STAMP_DIR}/BuildStamp.h)

# What libbe and its modules are built from; the service's own sources are
# no part of it.
file(GLOB_RECURSE _qm_stamp_sources CONFIGURE_DEPENDS
	${CMAKE_SOURCE_DIR}/platform/*.cpp ${CMAKE_SOURCE_DIR}/platform/*.h
	${CMAKE_SOURCE_DIR}/platform/*CMakeLists.txt)
list(FILTER _qm_stamp_sources EXCLUDE REGEX "/platform/deskbar/[^/]+$")
list(SORT _qm_stamp_sources)
string(TOUPPER "${CMAKE_BUILD_TYPE}" _qm_type)
set(_qm_stamp_config "${PROJECT_VERSION};${CMAKE_CXX_COMPILER_ID};${CMAKE_CXX_COMPILER_VERSION};${CMAKE_CXX_FLAGS};${CMAKE_CXX_FLAGS_${_qm_type}};${SANITIZE}")
string(REPLACE ";" "|" _qm_stamp_config "${_qm_stamp_config}")

add_custom_command(OUTPUT ${QM_BUILD_STAMP_HEADER}
	COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${QM_BUILD_STAMP_HEADER}"
		"-DCONFIG=${_qm_stamp_config}"
		"-DSOURCES=${_qm_stamp_sources}"
		-P ${CMAKE_SOURCE_DIR}/cmake/WriteBuildStamp.cmake
	DEPENDS ${_qm_stamp_sources} ${CMAKE_SOURCE_DIR}/cmake/WriteBuildStamp.cmake
	COMMENT "Stamping the platform's build"
	VERBATIM)
add_custom_target(build_stamp DEPENDS ${QM_BUILD_STAMP_HEADER})

function(qm_stamp_build target)
	add_dependencies(${target} build_stamp)
	target_include_directories(${target} PRIVATE ${QM_BUILD_STAMP_DIR})
	get_target_property(_type ${target} TYPE)
	if(_type STREQUAL "MODULE_LIBRARY")
		target_sources(${target} PRIVATE
			${CMAKE_SOURCE_DIR}/platform/modules/ModuleStamp.cpp)
	endif()
endfunction()
