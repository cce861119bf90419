# `cmake --install`: one component per audience.
#   runtime      libtovik.so.1 (the library and its soname link)
#   development  the public headers, the libtovik.so link, tovik.pc and the
#                CMake package (find_package(tovik 1), target tovik::tovik)
#   errors       the error-description files, below the shared directory
#                (src/status/CMakeLists.txt)
#   simulator    the simulated generator plugins     lib/tovik/simulator
#   standins     the stand-in platform libraries     lib/tovik/standins
#   tools        tovik-error, tovik-plot, tovik-trace bin
#                their pages and tovik(7)            share/man
#   panel        tovik-panel                         bin
#                its server and page                 lib/tovik/panel
#                its page                            share/man
#   python       the tovik package                   lib/python3/dist-packages
#   share-dir    never part of a plain install: names this prefix's shared
#                directory in /etc/velmora/share/share.dir
#   server       tovik-server                        bin
#                its page                            share/man
#   remote       the GRPC and Remote plugin families lib/tovik/remote
# The plugins and stand-ins live in folders of their own so that they never
# take the place of a real platform by accident: a program that wants them
# puts their folder on its library path. Installed binaries carry no run
# path into the build tree. What a program links against libtovik.so needs
# to find the stand-ins at link time only is in tovik.pc and the CMake
# package. Every rule names what it copies with tovik_install_needs, so that
# an install from a tree built in part stops before copying anything
# (cmake/InstallHelpers.cmake).
include(CMakePackageConfigHelpers)

set(TOVIK_INSTALL_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/tovik)
set(TOVIK_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tovik)

install(TARGETS tovik EXPORT tovikTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                COMPONENT runtime NAMELINK_COMPONENT development)
list(TRANSFORM TOVIK_PUBLIC_HEADERS PREPEND ${TOVIK_PUBLIC_HEADER_DIR}/
     OUTPUT_VARIABLE tovik_public_header_files)
install(FILES ${tovik_public_header_files}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tovik COMPONENT development)
tovik_install_needs(runtime $<TARGET_FILE:tovik>)
tovik_install_needs(development ${tovik_public_header_files})

# pkg-config: the prefix is found from the file's own place, so an install
# with --prefix somewhere else is still right.
file(RELATIVE_PATH TOVIK_PC_PREFIX_FROM_PCFILEDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/tovik.pc.in ${CMAKE_BINARY_DIR}/tovik.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tovik.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

install(EXPORT tovikTargets NAMESPACE tovik:: FILE tovikTargets.cmake
        DESTINATION ${TOVIK_INSTALL_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/tovikConfig.cmake.in
  ${CMAKE_BINARY_DIR}/tovikConfig.cmake INSTALL_DESTINATION ${TOVIK_INSTALL_CMAKE_DIR}
  PATH_VARS TOVIK_INSTALL_PACKAGE_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tovikConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/tovikConfig.cmake ${CMAKE_BINARY_DIR}/tovikConfigVersion.cmake
        DESTINATION ${TOVIK_INSTALL_CMAKE_DIR} COMPONENT development)

set(tovik_simulators simulator_PAL simulator_Harbor)
install(TARGETS ${tovik_simulators}
        LIBRARY DESTINATION ${TOVIK_INSTALL_PACKAGE_DIR}/simulator COMPONENT simulator)
# With their soname links: the driver loads them by those names.
set(tovik_standins ivi_standin vosysapi SnooprLog vorelocations_standin voxlator_standin)
install(TARGETS ${tovik_standins}
        LIBRARY DESTINATION ${TOVIK_INSTALL_PACKAGE_DIR}/standins COMPONENT standins
                NAMELINK_SKIP)
foreach(target ${tovik_simulators})
  tovik_install_needs(simulator $<TARGET_FILE:${target}>)
endforeach()
foreach(target ${tovik_standins})
  tovik_install_needs(standins $<TARGET_FILE:${target}>)
endforeach()
tovik_install_needs(errors ${TOVIK_SHARE_DIR}/errors/English/tovik.err
                    ${TOVIK_SHARE_DIR}/mierrors/tovik/English/tovik.err)

# The library reads its error files from the shared directory that
# /etc/velmora/share/share.dir names, else from /usr/local/velmora/share. An
# install below another prefix therefore names its shared directory there,
# when asked: `cmake --install build --prefix PREFIX --component share-dir`.
# Never part of a plain install, since on a machine with the instrument
# platform that file is the platform's.
string(CONFIGURE [[
  set(tovik_shared "@TOVIK_INSTALL_SHARE_DIR@")
  if(NOT IS_ABSOLUTE "${tovik_shared}")
    set(tovik_shared "${CMAKE_INSTALL_PREFIX}/${tovik_shared}")
  endif()
  set(tovik_share_dir_file "$ENV{DESTDIR}/etc/velmora/share/share.dir")
  message(STATUS "Writing: ${tovik_share_dir_file} (the shared directory ${tovik_shared})")
  file(WRITE "${tovik_share_dir_file}" "${tovik_shared}\n")
]] tovik_share_dir_code @ONLY)
install(CODE "${tovik_share_dir_code}" COMPONENT share-dir EXCLUDE_FROM_ALL)

# The Python package as the build tree has it, with the _location.py that
# finds the library relative to the installed package.
install(DIRECTORY ${TOVIK_PYTHON_PACKAGE_DIR} DESTINATION ${TOVIK_INSTALL_PYTHONDIR}
        COMPONENT python PATTERN __pycache__ EXCLUDE PATTERN _location.py EXCLUDE)
install(FILES ${TOVIK_PYTHON_INSTALL_LOCATION} DESTINATION ${TOVIK_INSTALL_PYTHONDIR}/tovik
        COMPONENT python)
tovik_install_needs(python ${TOVIK_PYTHON_PACKAGE_DIR}/__init__.py ${TOVIK_PYTHON_INSTALL_LOCATION})
if(TOVIK_REMOTE)
  tovik_install_tool(tovik-server COMPONENT server)
  tovik_add_man_page(${CMAKE_SOURCE_DIR}/remote/server/tovik-server.1.scd COMPONENT server)
  install(TARGETS grpc_plugin remote_plugin
          LIBRARY DESTINATION ${TOVIK_INSTALL_PACKAGE_DIR}/remote COMPONENT remote)
  tovik_install_needs(remote $<TARGET_FILE:grpc_plugin> $<TARGET_FILE:remote_plugin>)
  set(tovik_remote_plugins grpc_plugin remote_plugin)
endif()

# `cmake --build build --target installable` builds everything above.
add_dependencies(installable tovik tovik_public_headers tovik_status_codes tovik_python tovik_man_pages
                 ${tovik_simulators} ${tovik_standins} ${tovik_remote_plugins})
tovik_install_check()
