# loader/loader.cmake: the Z80 loader, assembled by pasmo (Debian package
# pasmo) at build time into build/loader/:
#   morvane_loader.bin  the code, to put at 63488 ($F800)
#   morvane_loader.tap  one CODE block "morvane" of it at 63488, for LOAD "" CODE
#   morvane_loader.sym  pasmo's listing of its labels and constants, which the
#                       tests read
#   morvane_loader.wav  the TAP as sound at standard speed, for a Spectrum with
#                       nothing loaded, where tape2wav (Debian package
#                       fuse-emulator-utils, a general tape tool) is found:
#                       the page offers it
# Included from the top CMakeLists.txt. Without pasmo the rest builds, and
# ships without the loader; the loader's tests then say so
# (signal_tests/loader_tests.cmake), and .ci/run, which checks the packages,
# asks for them.
include(GNUInstallDirs)
find_program(PASMO_EXECUTABLE pasmo)
find_program(TAPE2WAV_EXECUTABLE tape2wav)

if(PASMO_EXECUTABLE)
  set(MORVANE_LOADER_DIR ${PROJECT_BINARY_DIR}/loader)
  set(loader_source ${CMAKE_CURRENT_LIST_DIR}/morvane_loader.asm)
  set(MORVANE_LOADER_BIN ${MORVANE_LOADER_DIR}/morvane_loader.bin)
  set(MORVANE_LOADER_TAP ${MORVANE_LOADER_DIR}/morvane_loader.tap)
  set(MORVANE_LOADER_SYMBOLS ${MORVANE_LOADER_DIR}/morvane_loader.sym)
  add_custom_command(
    OUTPUT ${MORVANE_LOADER_BIN} ${MORVANE_LOADER_SYMBOLS}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MORVANE_LOADER_DIR}
    COMMAND ${PASMO_EXECUTABLE} --bin ${loader_source} ${MORVANE_LOADER_BIN}
            ${MORVANE_LOADER_SYMBOLS}
    DEPENDS ${loader_source}
    COMMENT "Assembling the loader")
  # The TAP's header names the block "morvane" and gives its address and
  # length, as SAVE "morvane" CODE 63488,length would.
  add_custom_command(
    OUTPUT ${MORVANE_LOADER_TAP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MORVANE_LOADER_DIR}
    COMMAND ${PASMO_EXECUTABLE} --tap --name morvane ${loader_source} ${MORVANE_LOADER_TAP}
    DEPENDS ${loader_source}
    COMMENT "Assembling the loader as a TAP")
  set(loader_files ${MORVANE_LOADER_BIN} ${MORVANE_LOADER_SYMBOLS} ${MORVANE_LOADER_TAP})
  if(TAPE2WAV_EXECUTABLE)
    set(MORVANE_LOADER_WAV ${MORVANE_LOADER_DIR}/morvane_loader.wav)
    add_custom_command(
      OUTPUT ${MORVANE_LOADER_WAV}
      COMMAND ${TAPE2WAV_EXECUTABLE} -r 44100 ${MORVANE_LOADER_TAP} ${MORVANE_LOADER_WAV}
      DEPENDS ${MORVANE_LOADER_TAP}
      COMMENT "The loader's TAP as sound")
    list(APPEND loader_files ${MORVANE_LOADER_WAV})
  else()
    message(STATUS "tape2wav not found (Debian: fuse-emulator-utils): no WAV of the loader")
  endif()
  add_custom_target(morvane_loader ALL DEPENDS ${loader_files})
  # Shipped beside the program: in share/morvane/ (and so in the Debian
  # package), at the top of the Windows zip.
  if(WIN32)
    set(loader_destination .)
  else()
    set(loader_destination ${CMAKE_INSTALL_DATADIR}/morvane)
  endif()
  install(FILES ${MORVANE_LOADER_BIN} ${MORVANE_LOADER_TAP} DESTINATION ${loader_destination})
else()
  message(STATUS "pasmo not found (Debian: pasmo): the loader is not assembled")
endif()
