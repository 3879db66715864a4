# cmake/packaging.cmake: what `cmake --install` puts where, and the packages
# CPack makes of it. Included from the top CMakeLists.txt after the morvane
# target.
#
#   cpack -G DEB    (Linux build)    /usr/bin/morvane, its manual page, the license,
#                                    and the loader in /usr/share/morvane/
#   cpack -G ZIP    (Windows build)  morvane.exe, README.md, the manual as text,
#                                    LICENSE.txt and the loader, all at the top of
#                                    the zip
# The loader's files are installed by loader/loader.cmake.
include(GNUInstallDirs)

if(WIN32)
  # A zip is unpacked into a folder of its own and run from there.
  install(TARGETS morvane RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  # The manual page as plain text, rendered by the host's groff.
  find_program(MORVANE_GROFF groff)
  if(MORVANE_GROFF)
    set(manual_text ${PROJECT_BINARY_DIR}/morvane.txt)
    add_custom_command(
      OUTPUT ${manual_text}
      COMMAND ${MORVANE_GROFF} -man -Tascii -P-c -P-b -P-u ${PROJECT_SOURCE_DIR}/morvane.1
              > ${manual_text}
      DEPENDS ${PROJECT_SOURCE_DIR}/morvane.1
      COMMENT "Rendering the manual page as text")
    add_custom_target(manual_text ALL DEPENDS ${manual_text})
    install(FILES ${manual_text} DESTINATION .)
  else()
    message(STATUS "No groff: the Windows zip goes without the manual as text")
  endif()
  set(CPACK_SYSTEM_NAME win64)
else()
  install(TARGETS morvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES morvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
  # The name CPack would give, set here because the package's file name uses it.
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME})
endif()

set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VENDOR "the morvane authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "rewrite ZX Spectrum tapes as an 8b/10b signal in CSW, TZX or WAV files")
set(CPACK_PACKAGE_CONTACT "the morvane authors <morvane@users.noreply.github.com>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Debugging information stays in the build; the packages carry stripped programs.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
# The zip holds the files themselves, not a folder named after the package.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The dependencies are read off the binary: the C and C++ libraries only.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ZX Spectrum tapes rewritten as an 8b/10b signal\n\
 morvane reads a TZX or TAP tape image, or any raw file, and writes every\n\
 data block out again as a tape signal for an 8b/10b loader: a pilot, a sync,\n\
 then the bytes in the 8b/10b line code, each block closed by two check bytes\n\
 of its own. The output is a CSW 1.01 file, a TZX 1.20 file of generalized\n\
 data blocks (0x19) or CSW recording blocks (0x18), or a WAV file. The Z80\n\
 loader that reads the signal on a Spectrum comes with it, as a binary and a\n\
 TAP file in /usr/share/morvane/.")
include(CPack)
