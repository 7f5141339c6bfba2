# Debian packages of the suite, built by CPack from the install components
# (cmake/Install.cmake): `cpack --config <build>/CPackConfig.cmake` or
# scripts/package.
#
#   lib<library><major>  the shared library (runtime package)
#   lib<library>-dev     its header, development link, pkg-config file,
#                        CMake package and manual page
#   <project>-programs   velmora, tessaly and the tools that draw its output
#   <project>-simulators the four simulators
#
# Depends of every package holding a binary come from dpkg-shlibdeps; each
# runtime package ships a shlibs file so that a host program's own package
# gets its Depends the same way. A -dev package depends on the runtime
# package of the same version.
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

set(package_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(packaged_components "")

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
endmacro()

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
    SUMMARY "${description} - development files\nHeader, pkg-config file (${library}), CMake package (${package}) and manual page."
    DEPENDS "${dev_package_depends}")
endforeach()

if(TARGET velmora OR TARGET tessaly)
  package_component(programs NAME ${CPACK_PACKAGE_NAME}-programs SECTION utils
    SUMMARY "Shutdown scheduler (velmora) and bitmap text printer (tessaly)\nvelmora shuts the computer down at a set time from the tray; tessaly prints\nGB2312/ASCII text as ESC/P bit images; tessaly_escp_png and\ntessaly_virtual_printer draw what a printer makes of such a stream.")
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
add_dependencies(packaged_files ${installed_targets})
if(TARGET man_pages)
  add_dependencies(packaged_files man_pages)
endif()

# Only these components become packages (tests and build tools install
# nothing, but a component left out here would silently be packaged).
set(CPACK_COMPONENTS_ALL ${packaged_components})

include(CPack)
