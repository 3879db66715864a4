# signal_tests/loader_tests.cmake: the loader run on an emulated Spectrum, a
# Z80 from libz80ex (Debian package libz80ex-dev), reading the converter's
# outputs in real time. Included from the top CMakeLists.txt inside the test
# block, after loader/loader.cmake, morvane_test_support and GoogleTest.
# Without pasmo or libz80ex the rest of the suite still builds, and ctest
# shows these tests as one skipped test.
option(MORVANE_REQUIRE_LOADER_TESTS "Fail to configure without pasmo and libz80ex" OFF)
find_path(Z80EX_INCLUDE_DIR z80ex/z80ex.h)
# The static library: the tests need no shared z80ex at run time.
find_library(Z80EX_LIBRARY NAMES libz80ex.a z80ex)

if(PASMO_EXECUTABLE AND Z80EX_INCLUDE_DIR AND Z80EX_LIBRARY)
  add_executable(morvane_loader_tests
    ${CMAKE_CURRENT_LIST_DIR}/emulated_spectrum.cpp
    ${CMAKE_CURRENT_LIST_DIR}/loader_test.cpp
    ${PROJECT_SOURCE_DIR}/test_support/timed_tape.cpp
    ${PROJECT_SOURCE_DIR}/test_support/timed_tape_test.cpp)
  target_include_directories(morvane_loader_tests PRIVATE ${Z80EX_INCLUDE_DIR})
  target_link_libraries(morvane_loader_tests PRIVATE morvane_test_support ${Z80EX_LIBRARY}
                        GTest::gtest GTest::gtest_main)
  target_compile_definitions(morvane_loader_tests PRIVATE
    MORVANE_LOADER_BIN="${MORVANE_LOADER_BIN}"
    MORVANE_LOADER_TAP="${MORVANE_LOADER_TAP}"
    MORVANE_LOADER_SYMBOLS="${MORVANE_LOADER_SYMBOLS}")
  # The tapes are converted by the built executable; the loader is assembled.
  add_dependencies(morvane_loader_tests morvane morvane_loader)
  gtest_discover_tests(morvane_loader_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 600)
elseif(MORVANE_REQUIRE_LOADER_TESTS)
  message(FATAL_ERROR "pasmo or libz80ex not found (Debian: pasmo libz80ex-dev), and "
                      "MORVANE_REQUIRE_LOADER_TESTS asks for the loader's tests")
else()
  morvane_add_skipped_test(LoaderOnEmulatedSpectrum.Skipped
    "pasmo or libz80ex not found (Debian: pasmo libz80ex-dev): the loader's tests are skipped")
endif()
