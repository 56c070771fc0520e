# What the Windows build needs beyond the compiler, all from Debian: TinyXML from its
# source package (fetched by scripts/bootstrap.sh), GoogleTest from its sources in
# /usr/src/googletest, and the compiler's own run-time libraries beside the programmes.
# Included before the project's warning flags, so the code of others builds with its own.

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

if(VXP_BUILD_TESTS)
  set(VXP_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${VXP_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# The programmes and libraries use the compiler's shared run-time libraries; Windows
# looks for them in the folder of the programme first.
get_filename_component(vxp_compiler_dir ${CMAKE_CXX_COMPILER} DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE vxp_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
  OUTPUT_VARIABLE vxp_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
  OUTPUT_VARIABLE vxp_winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(dll ${vxp_libstdcxx} ${vxp_libgcc} ${vxp_winpthread})
  if(NOT IS_ABSOLUTE ${dll} OR NOT EXISTS ${dll})
    message(FATAL_ERROR "the compiler's run-time library ${dll} is missing")
  endif()
  file(COPY ${dll} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endforeach()

# Wide entry points and the Windows version the code is written for.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# nlohmann-json is header only: Debian's headers, without the rest of the build
# machine's include folder.
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann-json is missing: run scripts/bootstrap.sh")
endif()
set(vxp_json_includes ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${vxp_json_includes})
file(CREATE_LINK /usr/include/nlohmann ${vxp_json_includes}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${vxp_json_includes})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
