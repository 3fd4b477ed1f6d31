# qm_add_resources(<target> <definition>)
#
# Compiles a resource definition with tools/rc and stores it in the target's
# built file after every link. The definition is a link dependency, so that
# editing it links the target again and the resources follow.
function(qm_add_resources target definition)
	get_filename_component(_definition "${definition}" ABSOLUTE
		BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
	add_dependencies(${target} rc)
	set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
		"${_definition}" "${CMAKE_BINARY_DIR}/tools/rc/rc")
	set(_objcopy)
	if(CMAKE_OBJCOPY)
		set(_objcopy --objcopy "${CMAKE_OBJCOPY}")
	endif()
	add_custom_command(TARGET ${target} POST_BUILD
		COMMAND $<TARGET_FILE:rc> --embed $<TARGET_FILE:${target}>
			${_objcopy} "${_definition}"
		COMMENT "Storing resources of ${target}"
		VERBATIM)
endfunction()
