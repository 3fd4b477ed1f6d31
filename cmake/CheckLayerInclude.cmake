# Compiles a file that includes HEADER with the include directories of a
# layer (INCLUDES, separated by "|") and checks the outcome against EXPECT:
# "found" when the header is the layer's own or below it, "missing" when it
# belongs to a layer above, which must then fail for want of the header and
# for no other reason.
#
#   cmake -DCOMPILER=<c++> -DINCLUDES=<dirs> -DHEADER=<name.h>
#         -DEXPECT=found|missing -DWORK=<dir> -P CheckLayerInclude.cmake
string(REPLACE "|" ";" _dirs "${INCLUDES}")
set(_flags "")
foreach(_dir IN LISTS _dirs)
	list(APPEND _flags "-I${_dir}")
endforeach()
file(MAKE_DIRECTORY ${WORK})
string(MAKE_C_IDENTIFIER "${HEADER}" _id)
set(_source ${WORK}/includes_${_id}.cpp)
file(WRITE ${_source} "#include <${HEADER}>\n")
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${_flags} ${_source}
	RESULT_VARIABLE _result ERROR_VARIABLE _errors OUTPUT_VARIABLE _out)
if(EXPECT STREQUAL "found")
	if(NOT _result EQUAL 0)
		message(FATAL_ERROR "${HEADER} should compile here:\n${_errors}")
	endif()
elseif(EXPECT STREQUAL "missing")
	if(_result EQUAL 0)
		message(FATAL_ERROR "${HEADER} is above this layer, yet it compiled")
	endif()
	if(NOT _errors MATCHES "${HEADER}: No such file|'${HEADER}' file not found")
		message(FATAL_ERROR "${HEADER} failed for another reason:\n${_errors}")
	endif()
else()
	message(FATAL_ERROR "EXPECT must be found or missing")
endif()
