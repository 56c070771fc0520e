# The fuzz build (clang): every library of ours and TinyXML instrumented for libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer; the targets are in tests/fuzz.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
include(${CMAKE_CURRENT_LIST_DIR}/tinyxml-sources.cmake)
# The Linux build links Debian's TinyXML, which keeps its asserts: fuzz that.
target_compile_options(tinyxml PRIVATE -UNDEBUG)
