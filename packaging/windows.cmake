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

# The Windows Installer package, made by cpack after the ZIP, with wixl and
# msibuild (Debian's wixl and msitools). Program Files (x86) for the 32-bit
# one; each architecture's PATH entry is a component of its own.
find_program(WIXL wixl)
find_program(MSIBUILD msibuild)
if(VANTREL_GUI AND WIXL AND MSIBUILD)
  set(VANTREL_MSI_NAME ${CPACK_PACKAGE_FILE_NAME})
  set(VANTREL_ICON ${PROJECT_BINARY_DIR}/src/win32ui/pictures/vantrel.ico)
  if(VANTREL_WINDOWS_ARCH STREQUAL win64)
    set(VANTREL_MSI_ARCH x64)
    set(VANTREL_MSI_WIN64 yes)
    set(VANTREL_MSI_PROGRAM_FILES ProgramFiles64Folder)
    set(VANTREL_MSI_PATH_GUID DAB97354-881A-40BD-8519-8497F5ED3409)
  else()
    set(VANTREL_MSI_ARCH x86)
    set(VANTREL_MSI_WIN64 no)
    set(VANTREL_MSI_PROGRAM_FILES ProgramFilesFolder)
    set(VANTREL_MSI_PATH_GUID D7CB3980-D778-4DD1-B3C7-4E7802B4D45F)
  endif()
  configure_file(msi.cmake.in msi.cmake @ONLY)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/msi.cmake)
elseif(VANTREL_GUI)
  message(STATUS "wixl or msibuild not found (Debian: wixl, msitools): cpack makes the ZIP only")
endif()
include(CPack)
