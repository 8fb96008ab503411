# pd_test_program(<target> [SHARDS <n>] [ENV <VAR=value>...])
# Registers a GoogleTest program as a few CTest entries, each running one shard of its tests in
# one process (starting a sanitized program costs more than most of its tests). A failing shard
# prints the failing test's name; the environment reaches every shard.
function(pd_test_program target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SHARDS" "ENV")
  set(shards ${ARG_SHARDS})
  if(NOT shards)
    # One shard per few test files: enough to spread a large program over the cores, few
    # enough that process start-up stays small on a machine of two cores.
    get_target_property(sources ${target} SOURCES)
    list(LENGTH sources count)
    math(EXPR shards "(${count} + ${PD_TEST_FILES_PER_SHARD} - 1) / ${PD_TEST_FILES_PER_SHARD}")
    if(shards LESS 1)
      set(shards 1)
    endif()
  endif()
  if(PD_SANITIZE)
    # Test code gets AddressSanitizer alone: the libraries it drives keep both sanitizers, and the
    # undefined-behaviour checks of the assertion macros cost a third of a test program's build.
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    # A test program's own code is not shipped: the libraries it tests keep their optimisation,
    # and at -O1 it builds faster, without the false array-bounds warnings of the later passes.
    target_compile_options(${target} PRIVATE -O1)
  endif()
  # Test files share more headers than library files and are cheap to parse together.
  set_property(TARGET ${target} PROPERTY UNITY_BUILD_BATCH_SIZE ${PD_TEST_UNITY_BATCH_SIZE})
  set(env "TZ=UTC" "LC_ALL=C" "QT_QPA_PLATFORM=offscreen"
          "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp" ${ARG_ENV})
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(name "${target}/${index}")
    add_test(NAME ${name} COMMAND ${target} --gtest_brief=1)
    set_property(TEST ${name} PROPERTY ENVIRONMENT ${env}
      "GTEST_TOTAL_SHARDS=${shards}" "GTEST_SHARD_INDEX=${index}")
    set_property(TEST ${name} PROPERTY TIMEOUT 300)
    set_property(TEST ${name} PROPERTY LABELS ${target})
  endforeach()
endfunction()

# pd_layer(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [TEST_ENV <VAR=value>...] [TEST_SHARDS <n>])
# One static library from the *.cpp files of the calling folder (and host/), and one test
# program from the folder's tests/*.cpp when there are any.
function(pd_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TEST_SHARDS" "DEPS;TEST_DEPS;TEST_ENV;EXTRA_SOURCE_DIRS")
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir IN LISTS ARG_EXTRA_SOURCE_DIRS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${PD_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})

  if(PD_BUILD_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_compile_options(${name}_tests PRIVATE ${PD_WARNINGS})
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
        ${PROJECT_SOURCE_DIR}/platform/tests/support)
      # Whole archive: classes that register themselves must be linked even when no test names them.
      target_link_libraries(${name}_tests PRIVATE
        "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>" ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
      pd_test_program(${name}_tests SHARDS ${ARG_TEST_SHARDS}
        ENV "PD_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tests" ${ARG_TEST_ENV})
    endif()
  endif()
endfunction()
