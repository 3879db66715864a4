# signal_tests/fuse.cmake: the loader on Fuse (signal_tests/fuse_test.py), a
# whole Spectrum written elsewhere, with Debian's free 48K ROM. Included from
# the top CMakeLists.txt inside the test block, after loader/loader.cmake,
# the corpus folder and GoogleTest. Without Fuse, its ROM or the tools its
# tests drive, ctest shows them as one skipped test, with what is missing.
#
# The tests, each a process of its own, safe side by side under ctest -j2
# (every X display is an Xvfb server of the test's own, numbered by itself):
#   Fuse.Loads.<mode>.<kind>    every block of the sample, the corpus tapes and
#                               the longest blocks, converted into csw, wav and
#                               tzxgen, loaded with Fuse's defaults and, with a
#                               smaller set of tapes, in real time
#   Fuse.CorpusLoadingScreen    a corpus tape's loading screen, in Fuse and as
#                               drawn from the tape's bytes: build/fuse/*.png
#   Fuse.ReadmeBasicProgram     the README's BASIC program, typed LOAD "" in
#                               Fuse: build/fuse/fuse-basic.png
#   Fuse.BootsTheCorpus         each corpus tape that -boot accepts, loaded
#                               with LOAD "" from itself and from its -boot
#                               WAV: the same files and the same way on
option(MORVANE_REQUIRE_FUSE "Fail to configure without Fuse and what its tests use" OFF)
set(MORVANE_FUSE_ROM ${MORVANE_SPECTRUM_ROM})  # signal_tests/rom_tests.cmake's

# Each program the tests run, with the Debian package that has it.
set(fuse_tools
  "fuse-sdl:fuse-emulator-sdl" "Xvfb:xvfb" "xdotool:xdotool" "import:imagemagick"
  "zmakebas:zmakebas" "tape2wav:fuse-emulator-utils" "stdbuf:coreutils" "python3:python3")
set(fuse_missing "")
if(CMAKE_CROSSCOMPILING)
  set(fuse_missing "a cross build's tests cannot run the host's Fuse")
else()
  foreach(tool_and_package IN LISTS fuse_tools)
    string(REPLACE ":" ";" pair "${tool_and_package}")
    list(GET pair 0 tool)
    list(GET pair 1 package)
    string(MAKE_C_IDENTIFIER "MORVANE_FUSE_TOOL_${tool}" tool_variable)
    find_program(${tool_variable} ${tool})
    if(NOT ${tool_variable})
      list(APPEND fuse_missing "${tool} (Debian: ${package})")
    endif()
  endforeach()
  if(NOT EXISTS ${MORVANE_FUSE_ROM})
    list(APPEND fuse_missing "${MORVANE_FUSE_ROM} (Debian: opense-basic)")
  endif()
  if(NOT PASMO_EXECUTABLE)
    list(APPEND fuse_missing "pasmo (Debian: pasmo)")
  endif()
endif()
list(JOIN fuse_missing ", " fuse_missing_text)

if(NOT fuse_missing)
  # The driver, assembled as the loader is: the program that calls the loader
  # for each block in Fuse, and its symbols, which the test reads.
  set(fuse_driver_dir ${PROJECT_BINARY_DIR}/signal_tests)
  set(fuse_driver_source ${CMAKE_CURRENT_LIST_DIR}/fuse_driver.asm)
  add_custom_command(
    OUTPUT ${fuse_driver_dir}/fuse_driver.bin ${fuse_driver_dir}/fuse_driver.sym
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fuse_driver_dir}
    COMMAND ${PASMO_EXECUTABLE} --bin ${fuse_driver_source} ${fuse_driver_dir}/fuse_driver.bin
            ${fuse_driver_dir}/fuse_driver.sym
    DEPENDS ${fuse_driver_source}
    COMMENT "Assembling the Fuse test's driver")
  add_custom_target(morvane_fuse_driver ALL
    DEPENDS ${fuse_driver_dir}/fuse_driver.bin ${fuse_driver_dir}/fuse_driver.sym)

  set(fuse_test ${MORVANE_FUSE_TOOL_python3} ${CMAKE_CURRENT_LIST_DIR}/fuse_test.py
    --morvane $<TARGET_FILE:morvane> --loader ${MORVANE_LOADER_DIR} --driver ${fuse_driver_dir}
    --out ${PROJECT_BINARY_DIR}/fuse)
  if(corpus_dir)
    list(APPEND fuse_test --corpus ${corpus_dir})
  endif()
  foreach(mode defaults real-time)
    foreach(kind csw wav tzxgen)
      add_test(NAME Fuse.Loads.${mode}.${kind} COMMAND ${fuse_test} loads --mode ${mode}
               --kind ${kind})
      set_tests_properties(Fuse.Loads.${mode}.${kind} PROPERTIES TIMEOUT 600)
    endforeach()
  endforeach()
  if(corpus_dir)
    add_test(NAME Fuse.CorpusLoadingScreen COMMAND ${fuse_test} screen)
    set_tests_properties(Fuse.CorpusLoadingScreen PROPERTIES TIMEOUT 300)
    add_test(NAME Fuse.BootsTheCorpus COMMAND ${fuse_test} boots)
    set_tests_properties(Fuse.BootsTheCorpus PROPERTIES TIMEOUT 600)
  else()
    morvane_add_skipped_test(Fuse.CorpusLoadingScreen
      "No MORVANE_CORPUS_DIR: the corpus loading screen in Fuse is skipped")
    morvane_add_skipped_test(Fuse.BootsTheCorpus
      "No MORVANE_CORPUS_DIR: the corpus tapes made to load themselves are skipped")
  endif()
  add_test(NAME Fuse.ReadmeBasicProgram COMMAND ${fuse_test} basic)
  set_tests_properties(Fuse.ReadmeBasicProgram PROPERTIES TIMEOUT 300)
elseif(MORVANE_REQUIRE_FUSE)
  message(FATAL_ERROR "Not found: ${fuse_missing_text}; MORVANE_REQUIRE_FUSE asks for "
                      "the Fuse tests")
else()
  morvane_add_skipped_test(Fuse.Skipped
    "Not found: ${fuse_missing_text}: the Fuse tests are skipped")
endif()
