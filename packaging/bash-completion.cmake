# Writes the bash completion of vantrel-exports with the options its --help
# lists: each line of the option table starts with the option's names.
#   cmake -DPROGRAM=... [-DEMULATOR=...] -DTEMPLATE=... -DOUTPUT=... -P bash-completion.cmake
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --help
                OUTPUT_VARIABLE HELP RESULT_VARIABLE RESULT)
if(NOT RESULT EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${RESULT}")
endif()
string(REGEX MATCHALL "\n[ \t]+(-[A-Za-z0-9], )?--?[A-Za-z0-9][A-Za-z0-9-]*" NAMED "${HELP}")
string(REGEX MATCHALL "--?[A-Za-z0-9][A-Za-z0-9-]*" OPTIONS "${NAMED}")
if(NOT OPTIONS)
  message(FATAL_ERROR "${PROGRAM} --help lists no options")
endif()
list(REMOVE_DUPLICATES OPTIONS)
list(SORT OPTIONS)
list(JOIN OPTIONS " " OPTIONS)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
