# Helpers that keep each area's CMake short: a library is every .cpp file of its
# folder (not of sub-folders), and a test program is every *_test.cpp of its folder.
set(BK_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# Every library shares one precompiled header of nlohmann-json, fmt and the common
# standard headers (src/pch); a library's own includes still say what it uses.
function(bk_library_precompiled_header)
  add_library(bk_engine_pch OBJECT ${PROJECT_SOURCE_DIR}/src/pch/engine_pch.cpp)
  target_compile_options(bk_engine_pch PRIVATE ${BK_WARNINGS})
  target_link_libraries(bk_engine_pch PRIVATE nlohmann_json::nlohmann_json fmt::fmt)
  target_precompile_headers(bk_engine_pch PRIVATE ${PROJECT_SOURCE_DIR}/src/pch/engine_pch.hpp)
endfunction()

function(bk_library name dir)
  # OWN_FLAGS: the library compiles with flags of its own (a package's -pthread, say),
  # which the shared precompiled header was not built with.
  cmake_parse_arguments(ARG "OWN_FLAGS" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${BK_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} nlohmann_json::nlohmann_json fmt::fmt)
    if(NOT ARG_OWN_FLAGS)
      target_precompile_headers(${name} REUSE_FROM bk_engine_pch)
    endif()
    if(TARGET check_layers)
      add_dependencies(${name} check_layers)  # a layering fault is the first thing a build reports
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Test bodies are compiled for debugging rather than speed (the code under test is
# in the libraries, compiled as the build type says), and share one precompiled
# header of gtest, nlohmann-json, fmt and the common standard headers.
set(BK_TEST_OPTIONS ${BK_WARNINGS} -Og)

function(bk_test_precompiled_header)
  add_library(bk_test_pch OBJECT ${PROJECT_SOURCE_DIR}/tests/pch/test_pch.cpp)
  target_include_directories(bk_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(bk_test_pch PRIVATE ${BK_TEST_OPTIONS})
  target_link_libraries(bk_test_pch PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json fmt::fmt)
  target_precompile_headers(bk_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/tests/pch/test_pch.hpp)
endfunction()

function(bk_test name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/test_*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${BK_TEST_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} bk_test_support GTest::gtest GTest::gmock GTest::gtest_main
                                        nlohmann_json::nlohmann_json fmt::fmt)
  target_precompile_headers(${name} REUSE_FROM bk_test_pch)
  # Suites named "...Session" run only inside an environment that another test
  # prepares (a private session bus with a keyring daemon) and starts them in.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Session.*" PROPERTIES TIMEOUT 300)
endfunction()
