# The Windows programs go into a ZIP: the two programs, the users' README,
# the licence and the notices of the runtime linked into them, to copy
# anywhere and run. cpack in the build folder makes it.
install(TARGETS vantrel-exports RUNTIME DESTINATION .)
if(VANTREL_GUI)
  install(TARGETS vantrel RUNTIME DESTINATION .)
endif()

# Text files with Windows line ends, which every Notepad shows as lines.
set(VANTREL_WINDOWS_TEXTS)
foreach(text README.txt:packaging/README.txt LICENSE.txt:LICENSE
             THIRD-PARTY-NOTICES.txt:packaging/THIRD-PARTY-NOTICES.txt)
  string(REPLACE ":" ";" text ${text})
  list(GET text 0 name)
  list(GET text 1 source)
  configure_file(${PROJECT_SOURCE_DIR}/${source} ${CMAKE_CURRENT_BINARY_DIR}/${name} @ONLY NEWLINE_STYLE CRLF)
  list(APPEND VANTREL_WINDOWS_TEXTS ${CMAKE_CURRENT_BINARY_DIR}/${name})
endforeach()
install(FILES ${VANTREL_WINDOWS_TEXTS} DESTINATION .)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VANTREL_WINDOWS_ARCH win64)
else()
  set(VANTREL_WINDOWS_ARCH win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME vantrel-${PROJECT_VERSION}-${VANTREL_WINDOWS_ARCH})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
