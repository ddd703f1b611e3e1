# cmake -DCOMPILER=c++ -DSOURCE=file.cpp -DHEADER=x/y.h -DEXPECT=reaches|refuses
#       "-DINCLUDES=dir;dir" -P include_check.cmake
# Compiles SOURCE (one include of HEADER) with only the include directories INCLUDES. "reaches":
# it must compile. "refuses": it must fail because HEADER is not found, not for any other reason.
set(flags)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags -I${dir})
endforeach()
execute_process(
  COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${SOURCE}
  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
string(REPLACE "." "\\." header_pattern "${HEADER}")
if(EXPECT STREQUAL "reaches")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} is out of reach with ${INCLUDES}:\n${errors}")
  endif()
elseif(EXPECT STREQUAL "refuses")
  if(result EQUAL 0)
    message(FATAL_ERROR "${HEADER} compiles with ${INCLUDES}, across the layers")
  elseif(NOT errors MATCHES "${header_pattern}(: No such file or directory|' file not found)")
    message(FATAL_ERROR "${HEADER} failed for another reason than not being found:\n${errors}")
  endif()
  message(STATUS "${HEADER} refused: not found with ${INCLUDES}")
else()
  message(FATAL_ERROR "EXPECT must be reaches or refuses")
endif()
