# Fails, naming what is missing, when the Linux build that the Windows tests
# compare with lacks a file they take from it.
#   cmake -DBUILD=<Linux build> -DFILES=<path,path,...> -P check_linux_build.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(MISSING)
foreach(FILE IN LISTS FILES)
  if(NOT EXISTS "${BUILD}/${FILE}")
    list(APPEND MISSING "${FILE}")
  endif()
endforeach()
if(MISSING)
  list(JOIN MISSING ", " MISSING)
  message(FATAL_ERROR "The Linux build at ${BUILD} (VANTREL_LINUX_BUILD) lacks ${MISSING}: build it there with "
                      "its tests (./test does), or configure this build with -DVANTREL_LINUX_BUILD=<a Linux build>.")
endif()
message(STATUS "The Linux build at ${BUILD} has ${FILES}")
