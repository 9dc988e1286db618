# Installation and packages. On Linux: the programs in bin/, their manual
# pages in share/man/man1/ (compressed, as Debian's policy asks), the
# copyright and changelog in share/doc/rollnodes-seekten/, and a Debian
# package by `cpack -G DEB`, which adds lintian's overrides in
# share/lintian/overrides/. For Windows: a ZIP with the two .exe files, the
# license and a README for Windows users, by `cpack -G ZIP`.
#
# Packages are built with stripped programs (CPACK_STRIP_FILES), and their
# timestamps are SOURCE_DATE_EPOCH or else the date of the commit built (see
# source_date.cmake), so that two builds of one commit are the same bytes.
# The ZIP is rewritten after cpack made it (cpack_zip_for_everyone.cmake), so
# that it is the same from any time zone and user too.

set(package_name rollnodes-seekten)
include(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake)
rollnodes_source_date(${PROJECT_SOURCE_DIR} source_date)
if(NOT source_date)
  find_program(git_program git)
  if(git_program)
    set(undated "neither SOURCE_DATE_EPOCH nor git dates these sources")
  else()
    string(CONCAT undated "SOURCE_DATE_EPOCH is not set, and git, which dates a checkout "
      "by its commit, is not installed (on Debian or Ubuntu: apt-get install -y git)")
  endif()
  message(NOTICE "Packages built here will carry build times: ${undated}. Set "
    "SOURCE_DATE_EPOCH (seconds since 1970) for the same bytes every time.")
endif()
set(ROLLNODES_MAINTAINER "the rollnodes and seekten authors <${package_name}@localhost>"
    CACHE STRING "Maintainer of the Debian package: \"Full Name <address>\"")

set(CPACK_PACKAGE_NAME ${package_name})
set(CPACK_PACKAGE_VENDOR "the rollnodes and seekten authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "interactive console programs: a list of roll numbers, a ten-number search")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_options.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_file_times.cmake)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

if(WIN32)
  # Windows users open text files with Notepad: CRLF line ends and a .txt name.
  set(windows_files ${CMAKE_BINARY_DIR}/windows)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${windows_files}/LICENSE.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${packaging_dir}/README-windows.txt ${windows_files}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS rollnodes seekten RUNTIME DESTINATION .)
  install(FILES ${windows_files}/LICENSE.txt ${windows_files}/README.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${package_name}-${PROJECT_VERSION}-win64)
  # Explorer's "Extract All" proposes a folder named after the ZIP: a folder
  # of that name inside it would put the programs one folder deeper than
  # README.txt says.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  find_package(Python3 COMPONENTS Interpreter)
  set(CPACK_ROLLNODES_PYTHON "${Python3_EXECUTABLE}")
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_zip_for_everyone.cmake)
  include(CPack)
  return()
endif()

set(CMAKE_INSTALL_DOCDIR share/doc/${package_name}
    CACHE PATH "Documentation: copyright and changelog")
include(GNUInstallDirs)
install(TARGETS rollnodes seekten RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Stripped programs lose the compilers' names and versions too (.comment),
# as Debian's dh_strip does it.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    set(bin_dir [[${CMAKE_INSTALL_BINDIR}]])
    if(NOT IS_ABSOLUTE \"\${bin_dir}\")
      set(bin_dir \"\${CMAKE_INSTALL_PREFIX}/\${bin_dir}\")
    endif()
    foreach(program $<TARGET_FILE_NAME:rollnodes> $<TARGET_FILE_NAME:seekten>)
      execute_process(COMMAND [[${CMAKE_OBJCOPY}]] --remove-section=.comment
                              \"\$ENV{DESTDIR}\${bin_dir}/\${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

find_program(GZIP gzip REQUIRED)

# gzip -n: no name and no time stamp in the file, so the bytes depend on the
# text alone.
function(rollnodes_compressed source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP} -9 -n -c ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

# The text both manual pages carry is written once, in man/, and each page
# takes it in by `.so man/...` lines, which groff, mandoc and `man -l` read
# from the top of the sources. An installed page has no sources beside it:
# it is installed with each such line replaced by that file, less the file's
# leading comments.
set(assembled_dir ${CMAKE_BINARY_DIR}/man)
set(compressed_dir ${CMAKE_BINARY_DIR}/compressed)
file(MAKE_DIRECTORY ${compressed_dir})
set(compressed_pages)
foreach(page rollnodes/rollnodes.1 seekten/seekten.1)
  get_filename_component(name ${page} NAME)
  file(READ ${PROJECT_SOURCE_DIR}/${page} text)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${page})
  string(REGEX MATCHALL "\n\\.so [^\n]+" includes "\n${text}")
  foreach(include ${includes})
    string(REGEX REPLACE "^\n\\.so " "" included ${include})
    if(NOT included MATCHES "^man/[^/]+\\.roff$")
      message(FATAL_ERROR "${page}: `.so ${included}` names no file of man/")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/${included})
    file(READ ${PROJECT_SOURCE_DIR}/${included} part)
    string(REGEX REPLACE "^(\\.\\\\\"[^\n]*\n)+" "" part "${part}")
    string(REPLACE ".so ${included}\n" "${part}" text "${text}")
  endforeach()
  set(old_text)
  if(EXISTS ${assembled_dir}/${name})
    file(READ ${assembled_dir}/${name} old_text)
  endif()
  if(NOT text STREQUAL old_text)
    file(WRITE ${assembled_dir}/${name} "${text}")
  endif()
  rollnodes_compressed(${assembled_dir}/${name} ${compressed_dir}/${name}.gz)
  list(APPEND compressed_pages ${compressed_dir}/${name}.gz)
endforeach()

# Debian's machine-readable copyright file, its text taken from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c)\" line followed by the license text")
endif()
set(COPYRIGHT_HOLDERS ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " LICENSE_TEXT " ${license_text}")
configure_file(${packaging_dir}/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)

configure_file(${packaging_dir}/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
rollnodes_compressed(${CMAKE_BINARY_DIR}/doc/changelog ${compressed_dir}/changelog.gz)

add_custom_target(compressed_documents ALL
  DEPENDS ${compressed_pages} ${compressed_dir}/changelog.gz)
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright ${compressed_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian reports of the package on purpose, each with its reason: for
# the package alone (cpack installs this component too), as the overrides
# mean nothing outside one.
install(FILES ${packaging_dir}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package_name}
        COMPONENT debian_package EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian_package;/")

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ROLLNODES_MAINTAINER})
# The long description: Debian shows the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "rollnodes keeps a doubly linked list of roll numbers behind a numbered\nmenu: build, insert at a position, delete at a position, print.\nseekten reads ten numbers and reports where the first equal to an\neleventh stands. Both work on a terminal and through pipes.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
