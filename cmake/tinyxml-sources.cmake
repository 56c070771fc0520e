# TinyXML built from Debian's source package (fetched by scripts/bootstrap.sh), with
# Debian's patches: for the Windows build, and instrumented for the fuzz build.
set(VXP_TINYXML_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/deps/tinyxml" CACHE PATH
    "TinyXML sources from Debian's source package (scripts/bootstrap.sh fetches them)")
if(NOT EXISTS ${VXP_TINYXML_SOURCE_DIR}/tinyxml.h)
  message(FATAL_ERROR "no TinyXML sources in ${VXP_TINYXML_SOURCE_DIR}: run scripts/bootstrap.sh")
endif()
add_library(tinyxml STATIC
  ${VXP_TINYXML_SOURCE_DIR}/tinyxml.cpp ${VXP_TINYXML_SOURCE_DIR}/tinyxmlparser.cpp
  ${VXP_TINYXML_SOURCE_DIR}/tinyxmlerror.cpp ${VXP_TINYXML_SOURCE_DIR}/tinystr.cpp)
# Built as Debian builds it: with the standard library's strings.
target_compile_definitions(tinyxml PUBLIC TIXML_USE_STL)
target_include_directories(tinyxml SYSTEM PUBLIC ${VXP_TINYXML_SOURCE_DIR})
