# Builds and runs the out-of-tree consumer against fringe as a user would get it, and
# compares what it prints with the in-tree build of the same program.
#
#   cmake -DMODE=<mode> -DBUILD_DIR=<fringe build> -DSOURCE_DIR=<fringe source>
#         -DWORK=<scratch folder> -DLIBDIR=<the build's CMAKE_INSTALL_LIBDIR>
#         -DEXPECTED=<in-tree consumer> [-DSOURCE=<program>] [-DWITH_PAGMO=ON|OFF]
#         [-DWITH_TOOL=ON|OFF] -P check_package.cmake
#
# MODE: cmake      install into a prefix, find_package(fringe CONFIG)
#       pkgconfig  install into a prefix, compile with pkg-config's flags
#       deb        cpack -G DEB: three packages (with the tool's library and -DPYTHON= up to five), each listed and checked (files, copyright,
#                  dependencies), unpacked with dpkg-deb -x, find_package from there
#       subdir     add_subdirectory of the source tree
#       version    find_package(fringe 99.0) must fail with CMake's version message
#       fastmath   a consumer compiled with -ffast-math must be refused
#       tool       install into a prefix, build SOURCE (docs/own-algorithms.md's program) with
#                  find_package(fringe COMPONENTS tool) and fringe::cli; EXPECTED is its
#                  in-tree build, whose campaign it must print byte for byte
#
# CXX_FLAGS and LINKER_FLAGS are the fringe build's own, so that a sanitizer build's
# consumer links against its instrumented libraries. WITH_TOOL: the build has the tool and
# the completion scripts and manual page it wrote, which an install must put in place.
cmake_minimum_required(VERSION 3.25)

foreach(var MODE BUILD_DIR SOURCE_DIR WORK LIBDIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_package: -D${var}= is required")
  endif()
endforeach()
set(consumer_dir "${SOURCE_DIR}/tests/package/consumer")
if(NOT DEFINED SOURCE)
  set(SOURCE "${consumer_dir}/main.cpp")
endif()
# What the tool brings, where bash-completion, zsh and man look (the page gzipped where the
# build found gzip); regular expressions, under the prefix.
set(tool_files "")
if(WITH_TOOL)
  set(tool_files bin/fringe share/bash-completion/completions/fringe
      share/zsh/site-functions/_fringe "share/man/man1/fringe\\.1(\\.gz)?")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "check_package: '${command}' failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(install_into prefix)
  run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
  foreach(f include/fringe/ydse.hpp include/fringe/detail/ydse_state.hpp
            ${LIBDIR}/cmake/fringe/fringeConfig.cmake
            ${LIBDIR}/cmake/fringe/fringeConfigVersion.cmake
            ${LIBDIR}/cmake/fringe/fringeAlgorithmsTargets.cmake
            ${LIBDIR}/pkgconfig/fringe.pc ${LIBDIR}/pkgconfig/fringe-algorithms.pc
            bin/fringe_bench bin/fringe_init)
    if(NOT EXISTS "${prefix}/${f}")
      message(FATAL_ERROR "check_package: ${f} is not installed")
    endif()
  endforeach()
  file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
  foreach(f IN LISTS tool_files)
    if(NOT installed MATCHES "(^|;)${f}(;|$)")
      message(FATAL_ERROR "check_package: ${f} is not installed")
    endif()
  endforeach()
  # Nothing but the public headers: no source-tree header may be installed.
  file(GLOB_RECURSE headers RELATIVE "${prefix}" "${prefix}/*.hpp" "${prefix}/*.h")
  foreach(h IN LISTS headers)
    if(NOT h MATCHES "^include/fringe/")
      message(FATAL_ERROR "check_package: ${h} is installed outside include/fringe/")
    endif()
  endforeach()
endfunction()

# Configures and builds the consumer; extra arguments go to the configure step.
function(build_consumer build)
  run(${CMAKE_COMMAND} -S "${consumer_dir}" -B "${build}" -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "-DCONSUMER_SOURCE=${SOURCE}"
      "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" ${ARGN})
  run(${CMAKE_COMMAND} --build "${build}")
  # The exactness flag reached the consumer's own translation unit.
  file(READ "${build}/compile_commands.json" commands)
  if(NOT commands MATCHES "-ffp-contract=off")
    message(FATAL_ERROR "check_package: the consumer was compiled without -ffp-contract=off")
  endif()
endfunction()

function(compare_with_expected program)
  run("${program}")
  set(got "${run_output}")
  if(DEFINED EXPECTED)
    run("${EXPECTED}")
    if(NOT got STREQUAL run_output)
      message(FATAL_ERROR "check_package: the consumer printed\n${got}\nwhere the in-tree "
                          "build prints\n${run_output}")
    endif()
  endif()
  message(STATUS "consumer output:\n${got}")
endfunction()

if(MODE STREQUAL "cmake")
  install_into("${WORK}/prefix")
  build_consumer("${WORK}/build" "-DCMAKE_PREFIX_PATH=${WORK}/prefix")
  compare_with_expected("${WORK}/build/consumer")

elseif(MODE STREQUAL "pkgconfig")
  install_into("${WORK}/prefix")
  set(ENV{PKG_CONFIG_PATH} "${WORK}/prefix/${LIBDIR}/pkgconfig")
  find_program(PKG_CONFIG pkg-config REQUIRED)
  # fringe alone names neither the algorithms nor pagmo2.
  run("${PKG_CONFIG}" --libs fringe)
  if(run_output MATCHES "algorithms|pagmo")
    message(FATAL_ERROR "check_package: fringe.pc links more than its own libraries: ${run_output}")
  endif()
  run("${PKG_CONFIG}" --cflags --libs fringe-algorithms)
  string(STRIP "${run_output}" flags)
  if(NOT flags MATCHES "-ffp-contract=off")
    message(FATAL_ERROR "check_package: fringe.pc's flags lack -ffp-contract=off: ${flags}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS} ${flags} ${LINKER_FLAGS}")
  find_program(CXX NAMES c++ g++ clang++ REQUIRED)
  run("${CXX}" -O2 "${SOURCE}" ${flags} -o "${WORK}/consumer")
  compare_with_expected("${WORK}/consumer")

elseif(MODE STREQUAL "deb")
  run(cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK}/package")
  # package: files it must hold; what its Depends must and must not name.
  set(libfringe-dev_files usr/include/fringe/ydse.hpp usr/${LIBDIR}/libfringe_optimizer.a
      usr/${LIBDIR}/libfringe_objectives.a usr/${LIBDIR}/cmake/fringe/fringeConfig.cmake
      usr/${LIBDIR}/pkgconfig/fringe.pc)
  set(libfringe-algorithms-dev_files usr/${LIBDIR}/libfringe_algorithms.a
      usr/${LIBDIR}/cmake/fringe/fringeAlgorithmsTargets.cmake
      usr/${LIBDIR}/pkgconfig/fringe-algorithms.pc)
  set(fringe_files usr/bin/fringe_bench usr/bin/fringe_init)
  # Under /usr, Debian's zsh reads the packages' completions from vendor-completions.
  foreach(f IN LISTS tool_files)
    if(LIBDIR MATCHES "^lib/.")
      string(REPLACE "zsh/site-functions" "zsh/vendor-completions" f "${f}")
    endif()
    list(APPEND fringe_files "usr/${f}")
  endforeach()
  set(packages libfringe-dev libfringe-algorithms-dev fringe)
  if(WITH_TOOL)  # the tool as a library beside the programs
    set(libfringe-tool-dev_files usr/${LIBDIR}/libfringe_cli.a
        usr/${LIBDIR}/cmake/fringe/fringeToolTargets.cmake)
    list(APPEND packages libfringe-tool-dev)
  endif()
  if(DEFINED PYTHON)
    set(python3-fringe_files usr/${PYTHON_DIR}/fringe/__init__.py
        usr/${PYTHON_DIR}/fringe/__init__.pyi usr/${PYTHON_DIR}/fringe/py.typed)
    list(APPEND packages python3-fringe)
  endif()
  foreach(package IN LISTS packages)
    file(GLOB deb "${WORK}/package/${package}_*.deb")
    list(LENGTH deb count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "check_package: cpack made ${count} packages named ${package}")
    endif()
    run(dpkg-deb --contents "${deb}")
    set(contents "${run_output}")
    foreach(f IN LISTS ${package}_files ITEMS usr/share/doc/${package}/copyright)
      if(NOT contents MATCHES "\\./${f}\n")
        message(FATAL_ERROR "check_package: ${package} lacks ${f}:\n${contents}")
      endif()
    endforeach()
    run(dpkg-deb --field "${deb}" Depends)
    set(${package}_depends "${run_output}")
    run(dpkg-deb -x "${deb}" "${WORK}/root")
  endforeach()
  if(NOT fringe_depends MATCHES "libc6" OR NOT fringe_depends MATCHES "libstdc\\+\\+6")
    message(FATAL_ERROR "check_package: the programs declare no runtime dependencies: ${fringe_depends}")
  endif()
  # The library package stands alone: neither MPI nor pagmo2.
  if(libfringe-dev_depends MATCHES "mpi|pagmo")
    message(FATAL_ERROR "check_package: libfringe-dev depends on ${libfringe-dev_depends}")
  endif()
  if(NOT libfringe-algorithms-dev_depends MATCHES "libfringe-dev"
     OR (WITH_PAGMO AND NOT libfringe-algorithms-dev_depends MATCHES "libpagmo-dev"))
    message(FATAL_ERROR "check_package: libfringe-algorithms-dev depends on "
                        "'${libfringe-algorithms-dev_depends}'")
  endif()
  if(WITH_TOOL AND (NOT libfringe-tool-dev_depends MATCHES "libfringe-algorithms-dev"
                    OR NOT libfringe-tool-dev_depends MATCHES "libcli11-dev"))
    message(FATAL_ERROR "check_package: libfringe-tool-dev depends on "
                        "'${libfringe-tool-dev_depends}'")
  endif()
  if(DEFINED PYTHON)
    if(NOT python3-fringe_depends MATCHES "python3-numpy")
      message(FATAL_ERROR "check_package: python3-fringe depends on '${python3-fringe_depends}'")
    endif()
    # The package from the unpacked tree, its compiled part found beside its Python files.
    set(ENV{PYTHONPATH} "${WORK}/root/usr/${PYTHON_DIR}")
    run("${PYTHON}" -c [=[
import fringe, fringe._core, os, sys
root = os.environ["PYTHONPATH"]
for m in (fringe, fringe._core):
    assert os.path.abspath(m.__file__).startswith(root), m.__file__
r = fringe.minimize(fringe.problem("sphere", 3), [(-5, 5)] * 3, budget=300)
assert r.nfev == 300, r.nfev
]=])
    unset(ENV{PYTHONPATH})
  endif()
  # Unpacked into a folder, never installed on this machine.
  build_consumer("${WORK}/build" "-DCMAKE_PREFIX_PATH=${WORK}/root/usr")
  compare_with_expected("${WORK}/build/consumer")

elseif(MODE STREQUAL "subdir")
  build_consumer("${WORK}/build" "-DFRINGE_SOURCE_DIR=${SOURCE_DIR}")
  compare_with_expected("${WORK}/build/consumer")

elseif(MODE STREQUAL "tool")
  # docs/own-algorithms.md's program (SOURCE), built against the installed package's
  # fringe::cli alone, is the tool with its es: the same records as the in-tree build of it
  # (EXPECTED).
  install_into("${WORK}/prefix")
  foreach(f ${LIBDIR}/cmake/fringe/fringeToolTargets.cmake include/fringe/tool.hpp)
    if(NOT EXISTS "${WORK}/prefix/${f}")
      message(FATAL_ERROR "check_package: ${f} is not installed")
    endif()
  endforeach()
  set(consumer_dir "${SOURCE_DIR}/tests/package/tool_consumer")
  build_consumer("${WORK}/build" "-DCMAKE_PREFIX_PATH=${WORK}/prefix")
  run("${WORK}/build/es" list --algorithms)
  if(NOT run_output MATCHES "\nes +this program: [(]1[+]1[)]-ES")
    message(FATAL_ERROR "check_package: the installed tool's es is not listed:\n${run_output}")
  endif()
  set(campaign campaign --objectives sphere,bbob_f8 --dims 2,3 --runs 2 --budget 300 -q
      --algorithm es,ydse --format csv)
  # The records are the same; the heading's wall time is each run's own.
  run("${WORK}/build/es" ${campaign})
  string(REGEX REPLACE "\n# wall_time_s,[^\n]*" "" got "${run_output}")
  run("${EXPECTED}" ${campaign})
  string(REGEX REPLACE "\n# wall_time_s,[^\n]*" "" run_output "${run_output}")
  if(NOT got STREQUAL run_output OR NOT got MATCHES "\nes,")
    message(FATAL_ERROR "check_package: the installed build's campaign printed\n${got}\nwhere "
                        "the in-tree build prints\n${run_output}")
  endif()

elseif(MODE STREQUAL "version")
  install_into("${WORK}/prefix")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${consumer_dir}" -B "${WORK}/build"
                          "-DCMAKE_PREFIX_PATH=${WORK}/prefix" -DFRINGE_REQUESTED_VERSION=99.0
                          "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT err MATCHES "with requested version \"99.0\"")
    message(FATAL_ERROR "check_package: asking for version 99.0 gave (${rc}):\n${err}")
  endif()

elseif(MODE STREQUAL "fastmath")
  install_into("${WORK}/prefix")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${consumer_dir}" -B "${WORK}/build"
                          "-DCMAKE_PREFIX_PATH=${WORK}/prefix" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS} -ffast-math"
                          "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
                  RESULT_VARIABLE rc)
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK}/build"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT "${out}${err}" MATCHES "must not be compiled with -ffast-math")
    message(FATAL_ERROR "check_package: a -ffast-math consumer was not refused (${rc}):\n${out}${err}")
  endif()

else()
  message(FATAL_ERROR "check_package: unknown MODE ${MODE}")
endif()
