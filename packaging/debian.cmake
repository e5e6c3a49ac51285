# Installation and the Debian package.
include(GNUInstallDirs)

# The programs. A stripped install (CPack's) leaves out the compilers'
# notes too, as Debian's dh_strip does.
set(PROGRAMS vantrel-exports)
if(VANTREL_GUI)
  list(APPEND PROGRAMS vantrel)
endif()
install(TARGETS ${PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(program ${PROGRAMS})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endforeach()

# The licence, in Debian's machine-readable form, where Debian looks for it.
install(FILES copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantrel)

# Compressed as Debian installs documentation: gzip -9n keeps no file name
# or time, so a rebuild gives the same bytes.
function(vantrel_gzip source output)
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source})
endfunction()

# Manual pages, and the changelog as a native package has it.
set(DOCS_GZ)
foreach(page ${PROGRAMS})
  set(gz ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1.gz)
  vantrel_gzip(${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${gz})
  list(APPEND DOCS_GZ ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
set(CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)
vantrel_gzip(${CMAKE_CURRENT_SOURCE_DIR}/changelog ${CHANGELOG_GZ})
list(APPEND DOCS_GZ ${CHANGELOG_GZ})
install(FILES ${CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantrel)
add_custom_target(man_pages ALL DEPENDS ${DOCS_GZ})

# Bash completion of the command, with the options its --help lists, where
# bash-completion loads it from when the command is first completed.
set(COMPLETION ${CMAKE_CURRENT_BINARY_DIR}/completions/vantrel-exports)
add_custom_command(OUTPUT ${COMPLETION}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:vantrel-exports> "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
          -DTEMPLATE=${CMAKE_CURRENT_SOURCE_DIR}/vantrel-exports.bash.in -DOUTPUT=${COMPLETION}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/bash-completion.cmake
  DEPENDS vantrel-exports ${CMAKE_CURRENT_SOURCE_DIR}/vantrel-exports.bash.in
          ${CMAKE_CURRENT_SOURCE_DIR}/bash-completion.cmake)
add_custom_target(bash_completion ALL DEPENDS ${COMPLETION})
install(FILES ${COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
set(VANTREL_BASH_COMPLETION ${COMPLETION} PARENT_SCOPE)

if(VANTREL_GUI)
  install(FILES vantrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # What software centres show of the window.
  install(FILES org.example.vantrel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The icon: the SVG itself, and PNGs drawn from it for the fixed sizes.
  set(ICON_SVG ${PROJECT_SOURCE_DIR}/src/resources/images/eye.svg)
  install(FILES ${ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME vantrel.svg)
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  set(ICON_PNGS)
  foreach(size 16 32 48 256)
    set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}/vantrel.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${ICON_SVG}
      DEPENDS ${ICON_SVG})
    list(APPEND ICON_PNGS ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(icons ALL DEPENDS ${ICON_PNGS})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vantrel developers <vantrel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Shows which functions a DLL exports by name")
set(CPACK_PACKAGE_DESCRIPTION "Vantrel reads the export directory of a PE/COFF file (32- or 64-bit)\nwithout loading it, and lists each named export with its address and\nordinal. Includes vantrel-exports, the same listing for scripts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded as plugins or with dlopen, so dpkg-shlibdeps cannot see them: the
# X11 platform, and nettle, which the command loads for its hash.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libnettle8")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped programs, as Debian ships them. (CPack's -dbgsym package lists
# its files' build paths in its md5sums and has no copyright, and no
# archive would serve it; the build folder keeps the symbols.)
set(CPACK_STRIP_FILES ON)
include(CPack)
