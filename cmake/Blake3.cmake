# BLAKE3 is built from the official C sources shipped by Debian's librust-blake3-dev,
# with the x86-64 assembly kernels and the library's own runtime CPU dispatch.
file(GLOB BK_BLAKE3_DIRS LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
list(SORT BK_BLAKE3_DIRS)
list(POP_BACK BK_BLAKE3_DIRS BK_BLAKE3_DIR)
if(NOT BK_BLAKE3_DIR OR NOT EXISTS "${BK_BLAKE3_DIR}/blake3.h")
  message(FATAL_ERROR "BLAKE3 C sources not found; install librust-blake3-dev")
endif()
message(STATUS "BLAKE3 sources: ${BK_BLAKE3_DIR}")
set(BK_BLAKE3_SOURCES
  ${BK_BLAKE3_DIR}/blake3.c
  ${BK_BLAKE3_DIR}/blake3_dispatch.c
  ${BK_BLAKE3_DIR}/blake3_portable.c)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  list(APPEND BK_BLAKE3_SOURCES
    ${BK_BLAKE3_DIR}/blake3_sse2_x86-64_unix.S
    ${BK_BLAKE3_DIR}/blake3_sse41_x86-64_unix.S
    ${BK_BLAKE3_DIR}/blake3_avx2_x86-64_unix.S
    ${BK_BLAKE3_DIR}/blake3_avx512_x86-64_unix.S)
  set(BK_BLAKE3_DEFS "")
else()
  set(BK_BLAKE3_DEFS BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()
add_library(blake3 STATIC ${BK_BLAKE3_SOURCES})
target_include_directories(blake3 SYSTEM PUBLIC ${BK_BLAKE3_DIR})
target_compile_definitions(blake3 PRIVATE ${BK_BLAKE3_DEFS})
set_target_properties(blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
target_compile_options(blake3 PRIVATE -O3)
