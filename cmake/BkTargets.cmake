# Helpers that keep each area's CMake short: a library is every .cpp file of its
# folder (not of sub-folders), and a test program is every *_test.cpp of its folder.
set(BK_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

function(bk_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${BK_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    if(TARGET check_layers)
      add_dependencies(${name} check_layers)  # a layering fault is the first thing a build reports
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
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
  target_compile_options(${name} PRIVATE ${BK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} bk_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # Suites named "...Session" run only inside an environment that another test
  # prepares (a private session bus with a keyring daemon) and starts them in.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Session.*" PROPERTIES TIMEOUT 300)
endfunction()
