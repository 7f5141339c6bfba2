# Debian packages of the suite, built by CPack from the install components
# (cmake/Install.cmake): `cpack --config <build>/CPackConfig.cmake` or
# scripts/package.
#
#   lib<library><major>  the shared library (runtime package)
#   lib<library>-dev     its header, development link, pkg-config file,
#                        CMake package, manual page with a link page per
#                        export, and its demo as an example
#   <project>-programs   velmora, tessaly and the tools that draw its output
#   <project>-simulators the four simulators
#
# Depends of every package holding a binary come from dpkg-shlibdeps; each
# runtime package ships a shlibs file so that a host program's own package
# gets its Depends the same way. A -dev package depends on the runtime
# package of the same version.
#
# Every package carries in usr/share/doc/<package>/ the machine-readable
# copyright file (packaging/copyright/<component>, else
# packaging/copyright/suite) and the Debian changelog (packaging/changelog),
# and, where lintian is told of a deliberate choice, its overrides
# (packaging/lintian/all, then packaging/lintian/<component>, each with its
# reason). A -dev package also holds its library's demo host program as an
# example, with a Makefile that builds it through pkg-config.
#
# Expects SUITE_LIBRARIES (see the top-level CMakeLists.txt).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME catering-peripherals)
set(CPACK_PACKAGE_VENDOR "Catering peripherals developers")
set(CPACK_PACKAGE_CONTACT "Catering peripherals developers <developers@catering-peripherals.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Packages install to /usr whatever prefix the build was configured with.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# All packages come from one source, whose changelog they carry.
set(CPACK_DEBIAN_PACKAGE_SOURCE ${CPACK_PACKAGE_NAME})

set(package_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(packaged_components "")
set(runtime_components "")

set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_build_dir ${PROJECT_BINARY_DIR}/packaging)
# Compressed as Debian ships changelogs (gzip -9n: no name or time stamp).
set(changelog_gz ${packaging_build_dir}/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND sh -c "gzip -9n < \"$1\" > \"$2.new\" && mv \"$2.new\" \"$2\""
          gzip ${packaging_dir}/changelog ${changelog_gz}
  DEPENDS ${packaging_dir}/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog_gz})

# package_component(component NAME package SECTION section SUMMARY text
#                   [DEPENDS text])
macro(package_component component)
  cmake_parse_arguments(pkg "" "NAME;SECTION;SUMMARY;DEPENDS" "" ${ARGN})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${pkg_NAME})
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${pkg_SECTION})
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${pkg_SUMMARY}")
  if(pkg_DEPENDS)
    set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${pkg_DEPENDS}")
  endif()
  list(APPEND packaged_components ${component})

  set(pkg_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${pkg_NAME})
  set(pkg_copyright ${packaging_dir}/copyright/${component})
  if(NOT EXISTS ${pkg_copyright})
    set(pkg_copyright ${packaging_dir}/copyright/suite)
  endif()
  install(FILES ${pkg_copyright} DESTINATION ${pkg_doc_dir} RENAME copyright
          COMPONENT ${component})
  install(FILES ${changelog_gz} DESTINATION ${pkg_doc_dir} COMPONENT ${component})
  # lintian overrides: those of every package, then the package's own.
  set(pkg_overrides "")
  foreach(pkg_overrides_file all ${component})
    set(pkg_overrides_file ${packaging_dir}/lintian/${pkg_overrides_file})
    if(EXISTS ${pkg_overrides_file})
      file(READ ${pkg_overrides_file} pkg_overrides_text)
      string(APPEND pkg_overrides "${pkg_overrides_text}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pkg_overrides_file})
    endif()
  endforeach()
  if(pkg_overrides)
    file(WRITE ${packaging_build_dir}/lintian/${pkg_NAME} "${pkg_overrides}")
    install(FILES ${packaging_build_dir}/lintian/${pkg_NAME}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component})
  endif()
endmacro()

# The demo host program of each library, shipped as the example of its -dev
# package: library:source:extra compiler and linker flags.
set(SUITE_EXAMPLES
    corvil:demo/contact_reader/corvil_demo.c:
    ferrund:demo/contactless_reader/ferrund_demo.c:
    parleto:demo/sms_client/sms_demo.c:-pthread
    quillon:demo/terminal_link/quillon_demo.c:)

# install_example(library package)
function(install_example library package)
  foreach(entry ${SUITE_EXAMPLES})
    string(REPLACE ":" ";" fields "${entry}")
    list(GET fields 0 example_library)
    if(NOT example_library STREQUAL library)
      continue()
    endif()
    list(GET fields 1 source)
    list(LENGTH fields count)
    set(EXTRA_FLAGS "")
    if(count GREATER 2)
      list(GET fields 2 EXTRA_FLAGS)
    endif()
    get_filename_component(PROGRAM ${source} NAME_WE)
    set(MODULE ${library})
    set(makefile ${packaging_build_dir}/examples/${library}/Makefile)
    configure_file(${packaging_dir}/examples/Makefile.in ${makefile} @ONLY)
    set(destination ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}/examples)
    install(FILES ${PROJECT_SOURCE_DIR}/${source} ${makefile} DESTINATION ${destination}
            COMPONENT ${library}_dev)
    return()
  endforeach()
  message(FATAL_ERROR "no example of ${library} in SUITE_EXAMPLES")
endfunction()

foreach(entry ${SUITE_LIBRARIES})
  string(REPLACE ":" ";" fields "${entry}")
  list(GET fields 0 library)
  list(GET fields 1 package)
  if(NOT TARGET ${library})
    continue()
  endif()
  get_target_property(description ${library} SUITE_DESCRIPTION)
  get_target_property(dev_depends ${library} SUITE_DEV_DEPENDS)
  set(runtime_package lib${library}${PROJECT_VERSION_MAJOR})
  set(dev_package_depends "${runtime_package} (= ${package_version})")
  foreach(package ${dev_depends})
    string(APPEND dev_package_depends ", ${package}")
  endforeach()
  package_component(${library} NAME ${runtime_package} SECTION libs
    SUMMARY "${description}\nThe shared library, for host programs built against lib${library}-dev.")
  package_component(${library}_dev NAME lib${library}-dev SECTION libdevel
    SUMMARY "${description} - development files\nHeader, pkg-config file (${library}), CMake package (${package}), manual pages\nand an example host program."
    DEPENDS "${dev_package_depends}")
  install_example(${library} lib${library}-dev)
  list(APPEND runtime_components ${library})
endforeach()

set(programs_built FALSE)
foreach(program velmora tessaly ferrund-dump quillon-tool ferrund-tool parleto-tool corvil-tool)
  if(TARGET ${program})
    set(programs_built TRUE)
  endif()
endforeach()
# The command-line tools are hosts of the shared libraries: the programs
# package depends on the runtime package of each library a tool links.
# dpkg-shlibdeps finds those libraries in the build tree (they belong to no
# installed package yet, so it leaves them out of what it derives).
set(programs_depends "")
foreach(tool quillon-tool:quillon ferrund-tool:ferrund parleto-tool:parleto corvil-tool:corvil)
  string(REPLACE ":" ";" fields "${tool}")
  list(GET fields 0 tool_target)
  list(GET fields 1 library)
  if(TARGET ${tool_target} AND TARGET ${library})
    if(programs_depends)
      string(APPEND programs_depends ", ")
    endif()
    string(APPEND programs_depends "lib${library}${PROJECT_VERSION_MAJOR} (= ${package_version})")
    get_target_property(library_dir ${library} BINARY_DIR)
    list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${library_dir})
  endif()
endforeach()
if(programs_built)
  package_component(programs NAME ${CPACK_PACKAGE_NAME}-programs SECTION utils
    DEPENDS "${programs_depends}"
    SUMMARY "Shutdown scheduler, text printer and command-line tools\nvelmora shuts the computer down at a set time from the tray; tessaly prints\nGB2312/ASCII text as ESC/P bit images; tessaly_escp_png and\ntessaly_virtual_printer draw what a printer makes of such a stream.\nquillon lists, fetches, sends and deletes files on a handheld data terminal,\nruns its programs, sets its clock and collects its records, directly or\nthrough a modem; ferrund reads, writes and dumps contactless cards (ferrund-dump\ncopies a whole card to an image file and back); parleto sends and receives\nSMS through the SMS service.")
endif()
set(simulators_built FALSE)
foreach(simulator corvil-sim ferrund-sim parleto-sim quillon-sim)
  if(TARGET ${simulator})
    set(simulators_built TRUE)
  endif()
endforeach()
if(simulators_built)
  package_component(simulators NAME ${CPACK_PACKAGE_NAME}-simulators SECTION devel
    SUMMARY "Simulated readers, SMS service and data terminal\nFor developing and testing host programs of the four libraries without the\ndevices: corvil-sim, ferrund-sim, parleto-sim and quillon-sim.")
endif()

# Everything the packages hold, built without the tests (scripts/package).
get_property(installed_targets GLOBAL PROPERTY SUITE_INSTALLED_TARGETS)
add_custom_target(packaged_files)
add_dependencies(packaged_files ${installed_targets} package_changelog)
if(TARGET man_pages)
  add_dependencies(packaged_files man_pages)
endif()

# Control files beyond those CPack writes. A runtime package has the loader
# cache rebuilt through the ldconfig trigger, once for all packages of a dpkg
# run. CPack would add a postinst and postrm calling ldconfig to a package
# with libraries unless its control files include scripts of those names;
# they are named here without existing, so none is added and the package
# has no maintainer scripts, as Debian's library packages have none (cpack
# warns of each as a "missing file" of control/no-maintainer-scripts).
# Files installed to /etc (install_sysconf_file) are declared conffiles.
set(control_dir ${packaging_build_dir}/control)
file(WRITE ${control_dir}/triggers "activate-noawait ldconfig\n")
get_property(suite_conffiles GLOBAL PROPERTY SUITE_CONFFILES)
foreach(component ${packaged_components})
  string(TOUPPER ${component} upper)
  set(control_extra "")
  if(component IN_LIST runtime_components)
    list(APPEND control_extra ${control_dir}/triggers
         ${control_dir}/no-maintainer-scripts/postinst
         ${control_dir}/no-maintainer-scripts/postrm)
  endif()
  set(conffiles "")
  foreach(entry ${suite_conffiles})
    string(REPLACE ":" ";" fields "${entry}")
    list(GET fields 0 conffile_component)
    list(GET fields 1 conffile)
    if(conffile_component STREQUAL component)
      string(APPEND conffiles "${conffile}\n")
    endif()
  endforeach()
  if(conffiles)
    file(WRITE ${control_dir}/${component}/conffiles "${conffiles}")
    list(APPEND control_extra ${control_dir}/${component}/conffiles)
  endif()
  set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA "${control_extra}")
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Only these components become packages (tests and build tools install
# nothing, but a component left out here would silently be packaged).
set(CPACK_COMPONENTS_ALL ${packaged_components})

include(CPack)
