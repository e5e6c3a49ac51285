# Installation and the Debian package.
include(GNUInstallDirs)

install(TARGETS vantrel-exports RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The licence, in Debian's machine-readable form, where Debian looks for it.
install(FILES copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantrel)

# Manual pages, compressed as Debian installs them.
set(MAN_PAGES vantrel-exports)
if(VANTREL_GUI)
  list(APPEND MAN_PAGES vantrel)
endif()
set(MAN_GZ)
foreach(page ${MAN_PAGES})
  set(gz ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/docs/man/${page}.1 > ${gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page}.1)
  list(APPEND MAN_GZ ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${MAN_GZ})
if(VANTREL_GUI)
  install(TARGETS vantrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES vantrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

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
include(CPack)
