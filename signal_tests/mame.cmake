# signal_tests/mame.cmake: the playback tests in which castool, MAME's cassette
# tool (Debian package mame-tools), plays what the converter writes as 0x19
# blocks. Included from the top CMakeLists.txt inside the test block, after
# morvane_test_support and GoogleTest. Without castool the rest of the suite
# still builds, and ctest shows these tests as one skipped test.
option(MORVANE_REQUIRE_CASTOOL "Fail to configure without castool" OFF)
# A cross build's test programs cannot run the host's castool.
if(NOT CMAKE_CROSSCOMPILING)
  find_program(CASTOOL_EXECUTABLE castool)
endif()

if(CASTOOL_EXECUTABLE)
  add_executable(morvane_mame_tests ${CMAKE_CURRENT_LIST_DIR}/mame_playback_test.cpp)
  target_link_libraries(morvane_mame_tests PRIVATE morvane_test_support GTest::gtest
                        GTest::gtest_main)
  target_compile_definitions(morvane_mame_tests PRIVATE
                             MORVANE_CASTOOL="${CASTOOL_EXECUTABLE}")
  # The corpus tapes are converted by the built executable.
  add_dependencies(morvane_mame_tests morvane)
  gtest_discover_tests(morvane_mame_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
elseif(MORVANE_REQUIRE_CASTOOL)
  message(FATAL_ERROR "castool not found (Debian: mame-tools), and "
                      "MORVANE_REQUIRE_CASTOOL asks for its playback tests")
else()
  morvane_add_skipped_test(MamePlayback.Skipped
    "castool not found (Debian: mame-tools): the MAME playback tests are skipped")
endif()
