# The Windows programs go into a ZIP: the two programs and the README, to
# copy anywhere and run. cpack in the build folder makes it.
install(TARGETS vantrel-exports RUNTIME DESTINATION .)
if(VANTREL_GUI)
  install(TARGETS vantrel RUNTIME DESTINATION .)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)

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
