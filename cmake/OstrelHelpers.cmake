# ostrel_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2 [ENV "VAR=set:value"])
# ENV changes the environment of the test processes (CTest ENVIRONMENT_MODIFICATION).
# One GoogleTest executable registered with CTest, each test on its own and the program whole
# (<name>.whole). Tests run in their own temporary folders (ostrel/testing/privatehome.h points
# the user's folders there) and with Qt's offscreen platform, never on a display.
function(ostrel_add_test)
  cmake_parse_arguments(T "" "NAME;ENV" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(TARGET OstrelTestHome)
    target_link_libraries(${T_NAME} PRIVATE OstrelTestHome)   # ostrel/testing/privatehome.h
  endif()
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION "${T_ENV}")
  # The program once more as a whole, every test in one process: a test that leaves process-wide
  # state behind, or a crash at exit, fails here although each test passes on its own.
  add_test(NAME ${T_NAME}.whole COMMAND ${T_NAME})
  set_tests_properties(${T_NAME}.whole PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION "${T_ENV}" TIMEOUT 1800)
endfunction()
