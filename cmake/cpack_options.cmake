# Read by cpack for every package it builds. The time stamps inside a package
# are SOURCE_DATE_EPOCH when the builder sets it, and otherwise the date of
# the commit the sources come from, so that rebuilding a commit gives the
# same bytes. Sources outside git keep cpack's own time stamps.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(git_program git)
  if(git_program)
    execute_process(
      # safe.directory: a builder who does not own the checkout still reads
      # its date (git refuses other users' repositories otherwise).
      COMMAND ${git_program} -c safe.directory=* -C ${CMAKE_CURRENT_LIST_DIR}/..
              log -1 --format=%ct
      OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE git_status ERROR_QUIET)
    if(git_status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
    endif()
  endif()
endif()
