# Compiles every library source against the Windows headers of the mingw-w64 cross
# compiler (syntax only): the library must not lean on the stand-ins or on POSIX.
# Arguments: CXX, SOURCE_DIR, EXTRA_INCLUDE (holds the TinyXML header).
file(GLOB sources ${SOURCE_DIR}/*.cpp)
set(failed "")
foreach(source ${sources})
  execute_process(
    COMMAND ${CXX} -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I${SOURCE_DIR} -I${EXTRA_INCLUDE} ${source}
    RESULT_VARIABLE result
    ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message("${errors}")
    list(APPEND failed ${source})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "does not compile for Windows: ${failed}")
endif()
