# Writes the tool's completion scripts and manual page by running the tool itself, so that
# they list the commands and options of the build that installs them:
#
#   cmake -DTOOL=<fringe> -DOUT=<folder> [-DEMULATOR=<runner>] [-DGZIP=<gzip>]
#         -P tool_description.cmake
#
#   OUT/bash-completion/completions/fringe   fringe completion bash
#   OUT/zsh/site-functions/_fringe           fringe completion zsh
#   OUT/man/man1/fringe.1                    fringe manual
#   OUT/man/man1/fringe.1.gz                 the same, gzip -9n, where GZIP is given
#
# OUT mirrors <prefix>/share, where cmake/install.cmake puts them. Each file is written whole
# or not at all: the tool's output goes to a temporary beside it, renamed once the tool has
# succeeded.
cmake_minimum_required(VERSION 3.25)

foreach(var TOOL OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "tool_description: -D${var}= is required")
  endif()
endforeach()

# Runs the tool with `arguments` (a list) into `file`.
function(write_from_tool file arguments)
  get_filename_component(folder "${file}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  execute_process(COMMAND ${EMULATOR} "${TOOL}" ${arguments}
                  OUTPUT_FILE "${file}.tmp" ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE "${file}.tmp")
    list(JOIN arguments " " said)
    message(FATAL_ERROR "tool_description: '${TOOL} ${said}' failed (${rc}): ${err}")
  endif()
  file(RENAME "${file}.tmp" "${file}")
endfunction()

write_from_tool("${OUT}/bash-completion/completions/fringe" "completion;bash")
write_from_tool("${OUT}/zsh/site-functions/_fringe" "completion;zsh")
write_from_tool("${OUT}/man/man1/fringe.1" "manual")
if(GZIP)
  set(page "${OUT}/man/man1/fringe.1")
  execute_process(COMMAND "${GZIP}" -9 -n -c "${page}" OUTPUT_FILE "${page}.gz.tmp"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE "${page}.gz.tmp")
    message(FATAL_ERROR "tool_description: ${GZIP} -9 -n ${page} failed (${rc})")
  endif()
  file(RENAME "${page}.gz.tmp" "${page}.gz")
endif()
