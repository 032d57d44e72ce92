# cmake -DBUILD_DIR=<build> -DALLOWED=<probe,...> -DREFUSED=<probe=header,...>
#       -P check_includes.cmake
# Builds each probe of cmake/tests_layers.cmake: the allowed ones must compile,
# the refused ones must fail because their header is not found (any other
# failure would prove nothing).
string(REPLACE "," ";" ALLOWED "${ALLOWED}")
string(REPLACE "," ";" REFUSED "${REFUSED}")
set(faults)
foreach(probe ${ALLOWED})
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${probe}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    list(APPEND faults "${probe} should compile but does not:\n${out}")
  endif()
endforeach()
foreach(pair ${REFUSED})
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 probe)
  list(GET pair 1 header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${probe}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(result EQUAL 0)
    list(APPEND faults "${probe} compiles, but its layer must not see ${header}")
  elseif(NOT out MATCHES "${header}: No such file or directory")
    list(APPEND faults "${probe} failed for another reason than the missing ${header}:\n${out}")
  else()
    message(STATUS "${probe}: ${header} is out of reach, as it should be")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
