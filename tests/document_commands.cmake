# Runs the shell example of a document as a user would type it: every line of the block
# after "<!-- shell-example -->", with `fringe` the built program, in a scratch folder; each
# must exit 0.
#
#   cmake -DDOCUMENT=<README.md> -DTOOL=<fringe> -DWORK=<scratch folder> -P document_commands.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var DOCUMENT TOOL WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "document_commands: -D${var}= is required")
  endif()
endforeach()
file(READ "${DOCUMENT}" text)
string(REGEX MATCH "<!-- shell-example -->\n```sh\n([^`]*)\n```" _ "${text}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "document_commands: ${DOCUMENT} has no shell example")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(tool_dir "${TOOL}" DIRECTORY)
string(REPLACE "\n" ";" commands "${CMAKE_MATCH_1}")
foreach(command IN LISTS commands)
  execute_process(COMMAND sh -c "PATH='${tool_dir}':\"$PATH\"; ${command}"
                  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc OUTPUT_QUIET
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "document_commands: '${command}' failed (${rc}):\n${err}")
  endif()
  message(STATUS "ok: ${command}")
endforeach()
