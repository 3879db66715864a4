# signal_tests/rom_tests.cmake: an emulated 48K Spectrum that runs a ROM
# (Debian's free OpenSE BASIC, package opense-basic), loading tapes from
# LOAD "" as a person would: the corpus's and small made ones as the ROM
# loads them, and the same tapes made bootable by `morvane -boot`, compared.
# Included from the top CMakeLists.txt inside the test block, after
# signal_tests/loader_tests.cmake, whose libz80ex it uses. The made tapes'
# programs are tokenized by zmakebas (package zmakebas). Without libz80ex,
# the ROM or zmakebas, ctest shows these tests as one skipped test;
# MORVANE_REQUIRE_LOADER_TESTS makes that a configure error.
set(MORVANE_SPECTRUM_ROM /usr/share/spectrum-roms/opense.rom)
find_program(MORVANE_ZMAKEBAS zmakebas)

set(rom_tests_missing "")
if(NOT Z80EX_INCLUDE_DIR OR NOT Z80EX_LIBRARY)
  list(APPEND rom_tests_missing "libz80ex (Debian: libz80ex-dev)")
endif()
if(NOT EXISTS ${MORVANE_SPECTRUM_ROM})
  list(APPEND rom_tests_missing "${MORVANE_SPECTRUM_ROM} (Debian: opense-basic)")
endif()
if(NOT MORVANE_ZMAKEBAS)
  list(APPEND rom_tests_missing "zmakebas (Debian: zmakebas)")
endif()
list(JOIN rom_tests_missing ", " rom_tests_missing_text)

if(NOT rom_tests_missing)
  add_executable(morvane_rom_tests
    ${CMAKE_CURRENT_LIST_DIR}/rom_spectrum.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rom_spectrum_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/load_from_basic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/made_tapes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rom_reference_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/boot_comparison_test.cpp
    ${PROJECT_SOURCE_DIR}/test_support/timed_tape.cpp)
  target_include_directories(morvane_rom_tests PRIVATE ${Z80EX_INCLUDE_DIR})
  target_link_libraries(morvane_rom_tests PRIVATE morvane_test_support ${Z80EX_LIBRARY}
                        GTest::gtest GTest::gtest_main)
  target_compile_definitions(morvane_rom_tests PRIVATE
    MORVANE_SPECTRUM_ROM="${MORVANE_SPECTRUM_ROM}"
    MORVANE_ZMAKEBAS="${MORVANE_ZMAKEBAS}")
  # The bootable tapes are made by the built executable.
  add_dependencies(morvane_rom_tests morvane)
  # One test a tape, so that ctest -j spreads them, each named as gtest names it.
  gtest_discover_tests(morvane_rom_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 30
                       PROPERTIES TIMEOUT 300)
elseif(MORVANE_REQUIRE_LOADER_TESTS)
  message(FATAL_ERROR "Not found: ${rom_tests_missing_text}; MORVANE_REQUIRE_LOADER_TESTS asks "
                      "for the tests on the emulated Spectrum that runs a ROM")
else()
  morvane_add_skipped_test(RomOnEmulatedSpectrum.Skipped
    "Not found: ${rom_tests_missing_text}: the tests on a Spectrum that runs a ROM are skipped")
endif()
