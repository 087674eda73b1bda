# BK_SANITIZE: builds everything (BLAKE3 and the tests too) under sanitizers.
# "address", "undefined" or both ("address,undefined"), or "thread" alone.
# Undefined behaviour stops the program at its first report; frame pointers
# are kept so that every report has a full stack.
set(BK_SANITIZE "" CACHE STRING "Sanitizers: address, undefined, address,undefined or thread")

if(BK_SANITIZE)
  string(REPLACE "," ";" bk_sanitizers "${BK_SANITIZE}")
  foreach(s IN LISTS bk_sanitizers)
    if(NOT s MATCHES "^(address|undefined|thread)$")
      message(FATAL_ERROR "BK_SANITIZE: unknown sanitizer \"${s}\" (address, undefined, thread)")
    endif()
  endforeach()
  if("thread" IN_LIST bk_sanitizers AND NOT bk_sanitizers STREQUAL "thread")
    message(FATAL_ERROR "BK_SANITIZE: thread cannot be combined with another sanitizer")
  endif()

  set(bk_sanitize_flags -fsanitize=${BK_SANITIZE} -fno-omit-frame-pointer)
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-mno-omit-leaf-frame-pointer BK_HAS_LEAF_FRAME_POINTER)
  if(BK_HAS_LEAF_FRAME_POINTER)
    list(APPEND bk_sanitize_flags -mno-omit-leaf-frame-pointer)
  endif()
  if("undefined" IN_LIST bk_sanitizers)
    list(APPEND bk_sanitize_flags -fno-sanitize-recover=undefined)
  endif()
  # The instrumentation makes GCC see uninitialised reads that are not there;
  # the plain build keeps that warning.
  list(APPEND bk_sanitize_flags -Wno-maybe-uninitialized)
  message(STATUS "Sanitizers: ${BK_SANITIZE}")
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${bk_sanitize_flags}>")
  add_link_options(-fsanitize=${BK_SANITIZE})
endif()
