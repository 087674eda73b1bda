# The build checks the include layering (scripts/check-layers.py) whenever a
# source file, src/CMakeLists.txt or the layer table changes, and fails on a
# crossing that the layer table does not allow, an undeclared dependency, an
# operating-system header in the engine or one that a public platform header
# exposes, before any library is compiled.
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(WARNING "python3 not found: the include layering is not checked by this build")
  return()
endif()
file(GLOB_RECURSE BK_LAYER_INPUTS CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.hpp ${PROJECT_SOURCE_DIR}/src/*.h)
set(BK_LAYER_STAMP ${PROJECT_BINARY_DIR}/layers-checked.stamp)
add_custom_command(
  OUTPUT ${BK_LAYER_STAMP}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-layers.py --quiet --posix-strict
  COMMAND ${CMAKE_COMMAND} -E touch ${BK_LAYER_STAMP}
  DEPENDS ${BK_LAYER_INPUTS} ${PROJECT_SOURCE_DIR}/src/CMakeLists.txt ${PROJECT_SOURCE_DIR}/docs/ARCHITECTURE.md
          ${PROJECT_SOURCE_DIR}/scripts/check-layers.py
  COMMENT "Checking the include layering"
  VERBATIM)
add_custom_target(check_layers ALL DEPENDS ${BK_LAYER_STAMP})
