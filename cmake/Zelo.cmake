# Build conventions: one package = one folder under src/ = one library.
# A package's target is named after its path: src/chainapi/common -> zelo_chainapi_common.

set(ZELO_SRC "${CMAKE_SOURCE_DIR}/src")

function(zelo_target_name out)
  file(RELATIVE_PATH rel "${ZELO_SRC}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "_" name "zelo_${rel}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# zelo_package(DEPS <libs...> TEST_DEPS <libs...>)
# The library is every .cpp/.c in the folder except *_test.cpp and main.cpp;
# the folder's *_test.cpp files build into one GoogleTest binary under CTest.
function(zelo_package)
  cmake_parse_arguments(P "" "" "DEPS;TEST_DEPS" ${ARGN})
  zelo_target_name(name)
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  list(REMOVE_ITEM srcs "${CMAKE_CURRENT_SOURCE_DIR}/main.cpp")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC "${ZELO_SRC}")
    target_link_libraries(${name} PUBLIC ${P_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${ZELO_SRC}")
    target_link_libraries(${name} INTERFACE ${P_DEPS})
  endif()
  if(tests)
    zelo_add_test(${name}_test SOURCES ${tests} DEPS ${name} ${P_TEST_DEPS})
  endif()
endfunction()

# zelo_add_test(<name> SOURCES <files...> DEPS <libs...>)
function(zelo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} zelo_testutil GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZELO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZELO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ZELO_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# zelo_program(<name> DEPS <libs...>): src/precompile/cmd/<name>/ -> build/bin/<name>.
# The folder's other .cpp files form a library zelo_cmd_<name> the tests link too.
function(zelo_program prog)
  cmake_parse_arguments(P "" "" "DEPS;TEST_DEPS" ${ARGN})
  zelo_package(DEPS ${P_DEPS} TEST_DEPS ${P_TEST_DEPS})
  zelo_target_name(lib)
  add_executable(${prog} "${CMAKE_CURRENT_SOURCE_DIR}/main.cpp")
  target_link_libraries(${prog} PRIVATE ${lib})
  set_target_properties(${prog} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  if(TARGET ${lib}_test)
    add_dependencies(${lib}_test ${prog})
  endif()
endfunction()
