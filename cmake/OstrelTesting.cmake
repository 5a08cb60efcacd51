# Test registration shared by every suite under tests/.
include(GoogleTest)

# Registers each case of the GoogleTest program TARGET with ctest as "TARGET.Suite.Case", so a
# failure names its case and `ctest -R` selects cases. The cases are listed when ctest runs, not
# at build time: listing starts the program, and some programs need the tests' environment (a
# display platform, hive variables) to start. ENVIRONMENT (NAME=VALUE items) and PROPERTIES apply
# to every case.
function(ostrel_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENVIRONMENT;PROPERTIES")
  gtest_discover_tests(${target}
    TEST_PREFIX "${target}."
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${arg_PROPERTIES})
  if(arg_ENVIRONMENT)
    # The discovery script would split a list-valued property into separate arguments, so the
    # environment is set by a script of its own that ctest reads after the discovered cases.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
    file(WRITE ${script}
      "set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${arg_ENVIRONMENT}]==])\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()
