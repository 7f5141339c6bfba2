# Installation of the deliverables, laid out the way a Debian host developer
# expects: headers in include/, versioned shared libraries with their
# development links in the library directory, a pkg-config file and a CMake
# package per library. Everything goes below the install prefix through the
# GNUInstallDirs paths, so `cmake --install <build> --prefix <dir>` relocates
# the whole tree.
#
# Install components: Runtime (the libraries' versioned files, the programs
# and their data), Development (headers, development links, pkg-config files,
# CMake packages).
#
# No installed file carries an RPATH: no installed program or library links a
# library of this project, and the libraries need only system libraries. A
# host program linked against a prefix outside the loader's search path adds
# its own rpath (the CMake package does that in the host's build tree; see
# README.md).
include(CMakePackageConfigHelpers)

set(CORVIL_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# install_shared_library(target PACKAGE name HEADER header DESCRIPTION text
#                        [REQUIRES_PRIVATE module...] [LIBS_PRIVATE flag...])
#
# Gives the shared library `target` the soname lib<target>.so.<major> (file
# lib<target>.so.<version>, development link lib<target>.so) and installs it
# with its public header, the pkg-config file <target>.pc and the CMake
# package <PACKAGE> (find_package(<PACKAGE>) gives <PACKAGE>::<target>).
# REQUIRES_PRIVATE names pkg-config modules and LIBS_PRIVATE linker flags
# that a static link of the library would need.
function(install_shared_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PACKAGE;HEADER;DESCRIPTION"
                        "REQUIRES_PRIVATE;LIBS_PRIVATE")
  foreach(required PACKAGE HEADER DESCRIPTION)
    if(NOT arg_${required})
      message(FATAL_ERROR "install_shared_library(${target}): ${required} missing")
    endif()
  endforeach()
  set(package ${arg_PACKAGE})

  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})

  install(TARGETS ${target} EXPORT ${package}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
            COMPONENT Runtime
            NAMELINK_COMPONENT Development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${arg_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

  # The CMake package: targets file, config file and version file.
  set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${package})
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/package)
  install(EXPORT ${package}Targets
    NAMESPACE ${package}::
    FILE ${package}Targets.cmake
    DESTINATION ${cmake_dir}
    COMPONENT Development)
  set(PACKAGE_NAME ${package})
  set(PC_LIBRARY ${target})
  configure_package_config_file(${CORVIL_CMAKE_DIR}/PackageConfig.cmake.in
    ${generated}/${package}Config.cmake
    INSTALL_DESTINATION ${cmake_dir}
    NO_SET_AND_CHECK_MACRO)
  write_basic_package_version_file(${generated}/${package}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
  install(FILES ${generated}/${package}Config.cmake ${generated}/${package}ConfigVersion.cmake
    DESTINATION ${cmake_dir}
    COMPONENT Development)

  # The pkg-config file names the prefix the tree is installed to, which
  # `cmake --install --prefix` may change after configuring: it is written
  # at install time by a script that knows the final prefix.
  string(REPLACE ";" ", " PC_REQUIRES_PRIVATE "${arg_REQUIRES_PRIVATE}")
  string(REPLACE ";" " " PC_LIBS_PRIVATE "${arg_LIBS_PRIVATE}")
  set(PC_NAME ${package})
  set(PC_DESCRIPTION "${arg_DESCRIPTION}")
  set(PC_VERSION ${PROJECT_VERSION})
  set(PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  set(PC_STAGING ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${target}.pc)
  configure_file(${CORVIL_CMAKE_DIR}/install_pkgconfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/install_${target}_pkgconfig.cmake @ONLY)
  install(SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/install_${target}_pkgconfig.cmake
    COMPONENT Development)
endfunction()
