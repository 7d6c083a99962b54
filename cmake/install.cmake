# Install rules, the CMake package, pkg-config's files and the Debian packages.
#
#   <prefix>/include/fringe/...                        the public headers (and detail/)
#   <prefix>/<libdir>/libfringe_{optimizer,objectives}.a
#   <prefix>/<libdir>/libfringe_algorithms.a           the other optimizers (pagmo2's inside)
#   <prefix>/<libdir>/libfringe_{cli,...}.a            the tool as a library and its layers
#   <prefix>/<libdir>/cmake/fringe/fringeConfig.cmake  find_package(fringe CONFIG)
#   <prefix>/<libdir>/pkgconfig/fringe.pc              pkg-config --cflags --libs fringe
#   <prefix>/<libdir>/pkgconfig/fringe-algorithms.pc   ... fringe-algorithms (adds pagmo2)
#   <prefix>/bin/fringe_bench, fringe_init, fringe
#   <prefix>/share/bash-completion/completions/fringe  the tool's completion for bash,
#   <prefix>/share/zsh/site-functions/_fringe          for zsh (on Debian, /usr's in
#                                                      share/zsh/vendor-completions),
#   <prefix>/share/man/man1/fringe.1.gz                and its manual page (fringe.1 without
#                                                      gzip), all three written by the tool
#
# <libdir> is the multiarch folder on Debian (lib/x86_64-linux-gnu), lib elsewhere, unless
# CMAKE_INSTALL_LIBDIR is given (the top-level CMakeLists.txt chooses it before
# GNUInstallDirs). The install components make the Debian packages:
#   libfringe-dev             headers, fringe::optimizer, fringe::objectives: no dependency
#   libfringe-algorithms-dev  fringe::algorithms, which needs pagmo2's package where it was built
#   fringe                    the programs (their shared libraries, MPI's among them, found
#                             by dpkg-shlibdeps)
#   libfringe-tool-dev        fringe::cli and its layers, in a build that made the tool
include(CMakePackageConfigHelpers)

set(FRINGE_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/fringe")

install(TARGETS fringe_optimizer fringe_objectives
        EXPORT fringeTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libfringe-dev
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libfringe-dev)
install(TARGETS fringe_algorithms
        EXPORT fringeAlgorithmsTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libfringe-algorithms-dev
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libfringe-algorithms-dev)
# The tool's library and the layers under it, for a program of your own that is the tool
# with algorithms of its own (fringe::cli, <fringe/tool.hpp>): static libraries whose
# headers stay in the tree, reached through the public headers alone.
set(fringe_tool_libraries "")
if(TARGET fringe_cli)
  set(fringe_tool_libraries fringe_numbers fringe_distributed fringe_experiment fringe_formats
                            fringe_compare fringe_report fringe_cli)
  foreach(library IN LISTS fringe_tool_libraries)
    string(REPLACE "fringe_" "" export_name "${library}")
    set_target_properties(${library} PROPERTIES EXPORT_NAME ${export_name})
  endforeach()
  install(TARGETS ${fringe_tool_libraries}
          EXPORT fringeToolTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libfringe-tool-dev
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libfringe-tool-dev)
  install(EXPORT fringeToolTargets NAMESPACE fringe:: DESTINATION ${FRINGE_CMAKE_DIR}
          FILE fringeToolTargets.cmake COMPONENT libfringe-tool-dev)
endif()
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/fringe"
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT libfringe-dev
        FILES_MATCHING PATTERN "*.hpp")

set(fringe_programs fringe_bench fringe_init)
if(TARGET fringe)
  list(APPEND fringe_programs fringe)
endif()
install(TARGETS ${fringe_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT fringe)
# What the tool wrote of itself at build time (cli/CMakeLists.txt), where bash-completion, zsh
# and man look.
if(TARGET fringe_tool_description)
  set(fringe_share "${PROJECT_BINARY_DIR}/share")
  install(FILES "${fringe_share}/bash-completion/completions/fringe"
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions" COMPONENT fringe)
  # zsh reads share/zsh/site-functions under its own prefix. Debian's (the multiarch platform,
  # as for LIBDIR) reads it under /usr/local only, and the completions of packages from
  # /usr/share/zsh/vendor-completions: an install into /usr, the Debian package's among them,
  # goes there.
  if(CMAKE_LIBRARY_ARCHITECTURE)
    install(CODE "
      set(fringe_zsh_dir ${CMAKE_INSTALL_DATAROOTDIR}/zsh/site-functions)
      if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr/?$\")
        set(fringe_zsh_dir ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)
      endif()
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${fringe_zsh_dir}\" TYPE FILE
           FILES \"${fringe_share}/zsh/site-functions/_fringe\")"
            COMPONENT fringe)
  else()
    install(FILES "${fringe_share}/zsh/site-functions/_fringe"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/zsh/site-functions" COMPONENT fringe)
  endif()
  if(FRINGE_GZIP)
    set(fringe_page "${fringe_share}/man/man1/fringe.1.gz")
  else()
    set(fringe_page "${fringe_share}/man/man1/fringe.1")
  endif()
  install(FILES "${fringe_page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT fringe)
endif()

install(EXPORT fringeTargets NAMESPACE fringe:: DESTINATION ${FRINGE_CMAKE_DIR}
        FILE fringeTargets.cmake COMPONENT libfringe-dev)
install(EXPORT fringeAlgorithmsTargets NAMESPACE fringe:: DESTINATION ${FRINGE_CMAKE_DIR}
        FILE fringeAlgorithmsTargets.cmake COMPONENT libfringe-algorithms-dev)
# What the tool's libraries link, found again by the package (fringeConfig.cmake.in).
set(FRINGE_TOOL_WITH_ZLIB OFF)
if(TARGET fringe_formats)
  get_target_property(fringe_formats_links fringe_formats LINK_LIBRARIES)
  if("ZLIB::ZLIB" IN_LIST fringe_formats_links)
    set(FRINGE_TOOL_WITH_ZLIB ON)
  endif()
endif()
set(FRINGE_TOOL_WITH_MPI ${FRINGE_WITH_MPI})
if(NOT FRINGE_TOOL_WITH_MPI)
  set(FRINGE_TOOL_WITH_MPI OFF)
endif()
if(pagmo_FOUND)
  set(FRINGE_WITH_PAGMO ON)
  set(FRINGE_PC_PAGMO " -lpagmo")
else()
  set(FRINGE_WITH_PAGMO OFF)
  set(FRINGE_PC_PAGMO "")
endif()
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/fringeConfig.cmake.in"
                              "${PROJECT_BINARY_DIR}/fringeConfig.cmake"
                              INSTALL_DESTINATION ${FRINGE_CMAKE_DIR})
# A consumer asking for another major version gets CMake's version mismatch message.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/fringeConfigVersion.cmake"
                                 COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/fringeConfig.cmake"
              "${PROJECT_BINARY_DIR}/fringeConfigVersion.cmake"
        DESTINATION ${FRINGE_CMAKE_DIR} COMPONENT libfringe-dev)

# pkg-config: the same flags the CMake targets carry, -ffp-contract=off included. The prefix
# is found from where the file lies, so it holds wherever the tree is installed or unpacked.
file(RELATIVE_PATH FRINGE_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file("${PROJECT_SOURCE_DIR}/cmake/fringe.pc.in" "${PROJECT_BINARY_DIR}/fringe.pc" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/cmake/fringe-algorithms.pc.in"
               "${PROJECT_BINARY_DIR}/fringe-algorithms.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/fringe.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
        COMPONENT libfringe-dev)
install(FILES "${PROJECT_BINARY_DIR}/fringe-algorithms.pc"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT libfringe-algorithms-dev)

# Each Debian package carries the licence as its copyright file.
set(fringe_components libfringe-dev libfringe-algorithms-dev fringe)
if(TARGET fringe_cli)
  list(APPEND fringe_components libfringe-tool-dev)
endif()
if(TARGET fringe_python)
  list(APPEND fringe_components python3-fringe)
endif()
foreach(component IN LISTS fringe_components)
  install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian-copyright"
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${component}" RENAME copyright
          COMPONENT ${component})
endforeach()

# cpack -G DEB: one package per component above.
set(CPACK_PACKAGE_NAME "fringe")
set(CPACK_PACKAGE_VENDOR "fringe developers")
set(CPACK_PACKAGE_CONTACT "fringe developers <fringe@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${fringe_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_LIBFRINGE-DEV_PACKAGE_NAME "libfringe-dev")
set(CPACK_DEBIAN_LIBFRINGE-DEV_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_LIBFRINGE-DEV_PACKAGE_SUGGESTS "cmake, pkg-config, g++")
set(CPACK_COMPONENT_LIBFRINGE-DEV_DESCRIPTION
    "the optimizer, its random stream and operators, the test functions and suites")
set(CPACK_DEBIAN_LIBFRINGE-ALGORITHMS-DEV_PACKAGE_NAME "libfringe-algorithms-dev")
set(CPACK_DEBIAN_LIBFRINGE-ALGORITHMS-DEV_PACKAGE_SECTION "libdevel")
set(CPACK_COMPONENT_LIBFRINGE-ALGORITHMS-DEV_DESCRIPTION "other optimizers behind one call")
# fringe::algorithms links pagmo2 where the build found it: a consumer then needs its package.
set(fringe_algorithms_depends "libfringe-dev (= ${PROJECT_VERSION})")
if(pagmo_FOUND)
  string(APPEND fringe_algorithms_depends ", libpagmo-dev")
endif()
set(CPACK_DEBIAN_LIBFRINGE-ALGORITHMS-DEV_PACKAGE_DEPENDS "${fringe_algorithms_depends}")
set(CPACK_DEBIAN_LIBFRINGE-TOOL-DEV_PACKAGE_NAME "libfringe-tool-dev")
set(CPACK_DEBIAN_LIBFRINGE-TOOL-DEV_PACKAGE_SECTION "libdevel")
set(CPACK_COMPONENT_LIBFRINGE-TOOL-DEV_DESCRIPTION
    "the tool as a library (fringe::cli), for a program that adds algorithms of its own")
set(fringe_tool_depends "libfringe-algorithms-dev (= ${PROJECT_VERSION})")
string(APPEND fringe_tool_depends ", nlohmann-json3-dev, libcli11-dev, libboost-math-dev")
if(FRINGE_TOOL_WITH_ZLIB)
  string(APPEND fringe_tool_depends ", zlib1g-dev")
endif()
if(FRINGE_TOOL_WITH_MPI)
  string(APPEND fringe_tool_depends ", libopenmpi-dev")
endif()
set(CPACK_DEBIAN_LIBFRINGE-TOOL-DEV_PACKAGE_DEPENDS "${fringe_tool_depends}")
set(CPACK_DEBIAN_FRINGE_PACKAGE_NAME "fringe")
set(CPACK_COMPONENT_FRINGE_DESCRIPTION
    "the programs: fringe_bench, fringe_init and the fringe tool, with its completion and manual")
# gnuplot draws the tool's plots.
set(CPACK_DEBIAN_FRINGE_PACKAGE_RECOMMENDS "gnuplot-nox")
# The Python package, for the Python the build was made for.
set(CPACK_DEBIAN_PYTHON3-FRINGE_PACKAGE_NAME "python3-fringe")
set(CPACK_DEBIAN_PYTHON3-FRINGE_PACKAGE_SECTION "python")
set(CPACK_DEBIAN_PYTHON3-FRINGE_PACKAGE_DEPENDS "python3-numpy")
set(CPACK_DEBIAN_PYTHON3-FRINGE_PACKAGE_SUGGESTS "python3-pandas, python3-tqdm")
set(CPACK_COMPONENT_PYTHON3-FRINGE_DESCRIPTION
    "the Python package: minimize, Optimizer, the problems and the tool's experiments")
set(CPACK_GENERATOR "DEB")
include(CPack)
