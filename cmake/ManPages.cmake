# Manual pages, written in scdoc (Debian's scdoc) beside what they describe.
#
# tovik_add_man_page(<name>.<section>.scd [COMPONENT <component>])
#   Builds the page into the build tree as man/man<section>/<name>.<section>.gz
#   (part of the default build, and of the target tovik_man_pages) and
#   installs it with <component> ("tools" by default) into
#   share/man/man<section>/, as Debian lays pages out. The page joins the global property
#   TOVIK_MAN_PAGES (the built files), which the tests render with man.
find_program(TOVIK_SCDOC scdoc)
if(NOT TOVIK_SCDOC)
  message(FATAL_ERROR "scdoc, which builds the manual pages, is missing: run scripts/install-deps.sh "
                      "(or apt-get install scdoc)")
endif()
find_program(TOVIK_GZIP gzip REQUIRED)

set(TOVIK_MAN_DIR ${CMAKE_BINARY_DIR}/man)
add_custom_target(tovik_man_pages ALL)

function(tovik_add_man_page source)
  cmake_parse_arguments(P "" "COMPONENT" "" ${ARGN})
  if(NOT P_COMPONENT)
    set(P_COMPONENT tools)
  endif()
  get_filename_component(source ${source} ABSOLUTE)
  get_filename_component(file ${source} NAME)
  if(NOT file MATCHES "^(.+)\\.([1-9])\\.scd$")
    message(FATAL_ERROR "tovik_add_man_page: ${file} is not named <name>.<section>.scd")
  endif()
  set(section ${CMAKE_MATCH_2})
  set(page ${TOVIK_MAN_DIR}/man${section}/${CMAKE_MATCH_1}.${section})
  # gzip -n: no name or time stamp in the file, so a rebuild is the same file.
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVIK_MAN_DIR}/man${section}
    COMMAND sh -c "\"$0\" <\"$1\" >\"$2\" && \"$3\" -9nf \"$2\"" ${TOVIK_SCDOC} ${source} ${page} ${TOVIK_GZIP}
    DEPENDS ${source}
    COMMENT "Building the manual page ${CMAKE_MATCH_1}(${section})"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "man_${CMAKE_MATCH_1}_${section}" target)
  add_custom_target(${target} DEPENDS ${page}.gz)
  add_dependencies(tovik_man_pages ${target})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${P_COMPONENT})
  tovik_install_needs(${P_COMPONENT} ${page}.gz)
  set_property(GLOBAL APPEND PROPERTY TOVIK_MAN_PAGES ${page}.gz)
endfunction()
