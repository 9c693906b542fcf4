# quenda_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per source folder's unit; the cases are listed for CTest
# when the tests run, so that building never has to start the binaries. Each case carries the
# label of its folder under tests/ ("server", "platform/data"), so `ctest -L` can pick folders,
# and the target tests_<folder> ("tests_server", "tests_platform_data") builds a folder's tests.
function(quenda_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}" TIMEOUT 300 LABELS "${folder}")
  string(REPLACE "/" "_" folder_target "tests_${folder}")
  if(NOT TARGET ${folder_target})
    add_custom_target(${folder_target})
  endif()
  add_dependencies(${folder_target} ${name})
endfunction()
