# Build conventions: one package = one folder under src/ = one library.
# A package's target is named after its path: src/chainapi/common -> zelo_chainapi_common.

set(ZELO_SRC "${CMAKE_SOURCE_DIR}/src")

function(zelo_target_name out)
  file(RELATIVE_PATH rel "${ZELO_SRC}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "_" name "zelo_${rel}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# zelo_package(DEPS <libs...> TEST_DEPS <libs...> [FIRST <sources...>])
# The library is every .cpp/.c in the folder except *_test.cpp, *_fuzz.cpp and
# main.cpp; the folder's *_test.cpp files build into one GoogleTest binary under CTest.
# FIRST names the library's slowest sources, which the build then starts first.
function(zelo_package)
  cmake_parse_arguments(P "" "" "DEPS;TEST_DEPS;FIRST" ${ARGN})
  zelo_target_name(name)
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  file(GLOB fuzzers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp")
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  if(fuzzers)
    list(REMOVE_ITEM srcs ${fuzzers})
  endif()
  list(REMOVE_ITEM srcs "${CMAKE_CURRENT_SOURCE_DIR}/main.cpp")
  if(P_FIRST)
    list(TRANSFORM P_FIRST PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
    list(REMOVE_ITEM srcs ${P_FIRST})
    list(PREPEND srcs ${P_FIRST})
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC "${ZELO_SRC}")
    target_link_libraries(${name} PUBLIC ${P_DEPS})
    set_property(GLOBAL APPEND PROPERTY ZELO_PCH_LIBRARIES ${name})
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
  target_compile_options(${name} PRIVATE ${ZELO_TEST_OPTIMIZE})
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
    # The tests run the program: it is linked before them, while their sources
    # compile without waiting for it.
    set_property(TARGET ${lib}_test APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:${prog}>")
  endif()
endfunction()

# zelo_fuzzer(<name> SOURCES <file_fuzz.cpp> DEPS <libs...>)
# A coverage-guided fuzz harness: the source defines LLVMFuzzerTestOneInput.
# Its seed corpus lives in testdata/fuzz/<name>/. In every build the harness also
# links a plain driver that replays the corpus, run by CTest as fuzz_<name>; with
# -DZELO_FUZZ=ON it links libFuzzer's engine instead (scripts/fuzz runs it).
function(zelo_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;DEPS" ${ARGN})
  set(corpus "${CMAKE_SOURCE_DIR}/testdata/fuzz/${name}")
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_DEPS})
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
  if(ZELO_FUZZ)
    target_compile_options(fuzz_${name} PRIVATE ${ZELO_FUZZ_COVERAGE_FLAGS})
    target_link_libraries(fuzz_${name} PRIVATE zelo_fuzz_engine)
  else()
    target_compile_options(fuzz_${name} PRIVATE ${ZELO_TEST_OPTIMIZE})
    target_link_libraries(fuzz_${name} PRIVATE zelo_fuzz_replay)
    add_test(NAME fuzz_${name} COMMAND fuzz_${name} "${corpus}")
  endif()
endfunction()

# zelo_reaches_fmt(<target> <out>): whether the target links {fmt}, directly or
# through its dependencies, and so compiles with {fmt}'s definitions.
function(zelo_reaches_fmt target out)
  get_property(known GLOBAL PROPERTY "ZELO_REACHES_FMT_${target}" SET)
  if(known)
    get_property(reaches GLOBAL PROPERTY "ZELO_REACHES_FMT_${target}")
    set(${out} ${reaches} PARENT_SCOPE)
    return()
  endif()
  set(reaches FALSE)
  if(target STREQUAL "fmt::fmt")
    set(reaches TRUE)
  elseif(TARGET "${target}")
    get_target_property(libs "${target}" INTERFACE_LINK_LIBRARIES)
    get_target_property(type "${target}" TYPE)
    get_target_property(imported "${target}" IMPORTED)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
      get_target_property(own "${target}" LINK_LIBRARIES)
      list(APPEND libs ${own})
    endif()
    foreach(lib IN LISTS libs)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      if(lib AND NOT lib MATCHES "-NOTFOUND$")
        zelo_reaches_fmt("${lib}" sub)
        if(sub)
          set(reaches TRUE)
          break()
        endif()
      endif()
    endforeach()
  endif()
  set_property(GLOBAL PROPERTY "ZELO_REACHES_FMT_${target}" ${reaches})
  set(${out} ${reaches} PARENT_SCOPE)
endfunction()

# zelo_use_precompiled_headers(): with ZELO_PCH, every package library that links
# {fmt} compiles with cmake/pch/lib.h precompiled. Called once, after all packages
# are declared. A precompiled header holds only what it was built with, so it is
# built with the same options as the libraries that reuse it. Tests go without:
# GCC 12 drops the system-header standing of libstdc++'s internals that come from
# a precompiled header, and then reports its known false -Warray-bounds and
# -Wstringop-overflow for string operations inlined into test bodies.
function(zelo_use_precompiled_headers)
  if(NOT ZELO_PCH)
    return()
  endif()
  set(dir "${CMAKE_SOURCE_DIR}/cmake/pch")
  add_library(zelo_pch_lib OBJECT "${dir}/pch.cpp")
  target_link_libraries(zelo_pch_lib PRIVATE fmt::fmt)
  target_precompile_headers(zelo_pch_lib PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${dir}/lib.h>")

  get_property(libraries GLOBAL PROPERTY ZELO_PCH_LIBRARIES)
  foreach(lib IN LISTS libraries)
    zelo_reaches_fmt(${lib} uses_fmt)
    if(uses_fmt)
      target_precompile_headers(${lib} REUSE_FROM zelo_pch_lib)
    endif()
  endforeach()
endfunction()
