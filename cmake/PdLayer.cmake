# pd_layer(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [TEST_ENV <VAR=value>...])
# One static library from the *.cpp files of the calling folder (and host/), and one test
# program from the folder's tests/*.cpp when there are any.
function(pd_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "DEPS;TEST_DEPS;TEST_ENV;EXTRA_SOURCE_DIRS")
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
      set(env "TZ=UTC" "LC_ALL=C" "QT_QPA_PLATFORM=offscreen"
              "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp"
              "PD_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tests" ${ARG_TEST_ENV})
      # The environment goes through the test launcher: a list-valued ENVIRONMENT property loses
      # all but its first entry on its way through test discovery.
      set_property(TARGET ${name}_tests PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${env})
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)
    endif()
  endif()
endfunction()
