# Installation of the deliverables, laid out the way a Debian host developer
# expects: headers in include/, versioned shared libraries with their
# development links in the library directory, a pkg-config file and a CMake
# package per library. Everything goes below the install prefix through the
# GNUInstallDirs paths, so `cmake --install <build> --prefix <dir>` relocates
# the whole tree.
#
# Install components, one per Debian package (cmake/Packaging.cmake):
#   <library>      the versioned library files (libcorvil.so.1, ...)
#   <library>_dev  its header, development link, pkg-config file, CMake
#                  package and manual page
#   programs       velmora and tessaly with their tools, data and pages
#   simulators     the four device and service simulators and their pages
#
# No installed file carries an RPATH: the libraries need only system
# libraries, and the command-line tools (hosts of the libraries, in the
# programs package) find them where the loader looks, as the packages put
# them (a prefix outside the loader's search path is put on it, e.g. with
# LD_LIBRARY_PATH). A host program linked against such a prefix adds its own
# rpath (the CMake package does that in the host's build tree; see README.md).
include(CMakePackageConfigHelpers)

set(CORVIL_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# install_shared_library(target PACKAGE name HEADER header DESCRIPTION text
#                        [REQUIRES_PRIVATE module...] [LIBS_PRIVATE flag...]
#                        [DEV_DEPENDS debian-package...])
#
# Gives the shared library `target` the soname lib<target>.so.<major> (file
# lib<target>.so.<version>, development link lib<target>.so) and installs it
# with its public header, the pkg-config file <target>.pc and the CMake
# package <PACKAGE> (find_package(<PACKAGE>) gives <PACKAGE>::<target>).
# REQUIRES_PRIVATE names pkg-config modules and LIBS_PRIVATE linker flags
# that a static link of the library would need. DEV_DEPENDS names the Debian
# packages that ship those modules: the -dev package depends on them, since
# pkg-config --cflags wants every required module installed, even for a
# dynamic link (read by cmake/Packaging.cmake).
function(install_shared_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PACKAGE;HEADER;DESCRIPTION"
                        "REQUIRES_PRIVATE;LIBS_PRIVATE;DEV_DEPENDS")
  foreach(required PACKAGE HEADER DESCRIPTION)
    if(NOT arg_${required})
      message(FATAL_ERROR "install_shared_library(${target}): ${required} missing")
    endif()
  endforeach()
  set(package ${arg_PACKAGE})

  # SUITE_DESCRIPTION is read by cmake/Packaging.cmake.
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    SUITE_DESCRIPTION "${arg_DESCRIPTION}"
    SUITE_DEV_DEPENDS "${arg_DEV_DEPENDS}")

  set_property(GLOBAL APPEND PROPERTY SUITE_INSTALLED_TARGETS ${target})
  install(TARGETS ${target} EXPORT ${package}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
            COMPONENT ${target}
            NAMELINK_COMPONENT ${target}_dev
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${arg_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT ${target}_dev)

  # The CMake package: targets file, config file and version file.
  set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${package})
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/package)
  install(EXPORT ${package}Targets
    NAMESPACE ${package}::
    FILE ${package}Targets.cmake
    DESTINATION ${cmake_dir}
    COMPONENT ${target}_dev)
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
    COMPONENT ${target}_dev)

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
    COMPONENT ${target}_dev)
endfunction()

# install_sysconf_file(source SUBDIR dir [RENAME name] COMPONENT component)
#
# Installs a configuration file to <sysconfdir>/<dir>. A relative
# CMAKE_INSTALL_SYSCONFDIR is resolved when installing, not when configuring,
# the way GNUInstallDirs resolves it for its FULL_ paths: the prefix /usr puts
# it in /etc (where a Debian package and the desktop look for it), any other
# prefix in <prefix>/etc. So `cmake --install --prefix`, DESTDIR and CPack
# all put the file where that prefix's programs look.
function(install_sysconf_file source)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SUBDIR;RENAME;COMPONENT" "")
  get_filename_component(source ${source} ABSOLUTE)
  if(NOT arg_RENAME)
    get_filename_component(arg_RENAME ${source} NAME)
  endif()
  # The file's path in a package (prefix /usr), which the package declares a
  # configuration file (cmake/Packaging.cmake): an upgrade keeps a change an
  # administrator made to it.
  if(IS_ABSOLUTE "${CMAKE_INSTALL_SYSCONFDIR}")
    set(packaged_path ${CMAKE_INSTALL_SYSCONFDIR}/${arg_SUBDIR}/${arg_RENAME})
  else()
    set(packaged_path /${CMAKE_INSTALL_SYSCONFDIR}/${arg_SUBDIR}/${arg_RENAME})
  endif()
  set_property(GLOBAL APPEND PROPERTY SUITE_CONFFILES "${arg_COMPONENT}:${packaged_path}")
  if(IS_ABSOLUTE "${CMAKE_INSTALL_SYSCONFDIR}")
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/${arg_SUBDIR}
            RENAME ${arg_RENAME} COMPONENT ${arg_COMPONENT})
    return()
  endif()
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(_sysconf_dir \"/${CMAKE_INSTALL_SYSCONFDIR}\")
    else()
      set(_sysconf_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}\")
    endif()
    file(INSTALL DESTINATION \"\${_sysconf_dir}/${arg_SUBDIR}\" TYPE FILE
         RENAME \"${arg_RENAME}\" FILES \"${source}\")
  " COMPONENT ${arg_COMPONENT})
endfunction()

# install_programs(target... COMPONENT component)
#
# Installs the executables to <bindir>. Like install_shared_library, it
# records the targets in SUITE_INSTALLED_TARGETS, from which
# cmake/Packaging.cmake builds target `packaged_files`: everything a package
# holds, without the tests.
function(install_programs)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "COMPONENT" "")
  install(TARGETS ${arg_UNPARSED_ARGUMENTS}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${arg_COMPONENT})
  set_property(GLOBAL APPEND PROPERTY SUITE_INSTALLED_TARGETS ${arg_UNPARSED_ARGUMENTS})
endfunction()
