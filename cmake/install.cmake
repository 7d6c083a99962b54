# Install rules, the CMake package, pkg-config's fringe.pc and the Debian package.
#
#   <prefix>/include/fringe/...                    the public headers (and detail/)
#   <prefix>/lib/libfringe_{optimizer,objectives,algorithms}.a
#   <prefix>/lib/cmake/fringe/fringeConfig.cmake   find_package(fringe CONFIG)
#   <prefix>/lib/pkgconfig/fringe.pc               pkg-config --cflags --libs fringe
#   <prefix>/bin/fringe_bench, fringe_init, fringe
include(CMakePackageConfigHelpers)

set(FRINGE_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/fringe")

install(TARGETS fringe_optimizer fringe_objectives fringe_algorithms
        EXPORT fringeTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/fringe"
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.hpp")

set(fringe_programs fringe_bench fringe_init)
if(TARGET fringe)
  list(APPEND fringe_programs fringe)
endif()
install(TARGETS ${fringe_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT fringeTargets NAMESPACE fringe:: DESTINATION ${FRINGE_CMAKE_DIR}
        FILE fringeTargets.cmake)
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
        DESTINATION ${FRINGE_CMAKE_DIR})

# pkg-config: the same flags the CMake targets carry, -ffp-contract=off included. The prefix
# is found from where fringe.pc lies, so the file holds wherever the tree is installed or
# unpacked.
file(RELATIVE_PATH FRINGE_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file("${PROJECT_SOURCE_DIR}/cmake/fringe.pc.in" "${PROJECT_BINARY_DIR}/fringe.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/fringe.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# cpack -G DEB: the same content as a Debian package.
set(CPACK_PACKAGE_NAME "fringe")
set(CPACK_PACKAGE_VENDOR "fringe developers")
set(CPACK_PACKAGE_CONTACT "fringe developers <fringe@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
# The programs need the C and C++ runtimes; gnuplot draws the tool's plots.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cmake, pkg-config, g++")
# fringe::algorithms links pagmo2 where the build found it: a consumer then needs its package.
if(pagmo_FOUND)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpagmo-dev")
endif()
set(CPACK_GENERATOR "DEB")
include(CPack)
