# The date that packages carry in place of build times, so that rebuilding
# the same sources gives the same bytes: SOURCE_DATE_EPOCH when the builder
# sets it, and otherwise the date of the commit checked out in `source_dir`
# when that is the top of a git work tree (sources unpacked inside another
# repository are none of its commits). Empty when neither can be had.
function(rollnodes_source_date source_dir out)
  set(date "$ENV{SOURCE_DATE_EPOCH}")
  if(date STREQUAL "")
    find_program(git_program git)
    if(git_program)
      # safe.directory: a builder who does not own the checkout still reads
      # its date (git refuses other users' repositories otherwise).
      set(git ${git_program} -c safe.directory=* -C ${source_dir})
      execute_process(COMMAND ${git} rev-parse --show-prefix
                      OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE status ERROR_QUIET)
      if(status EQUAL 0 AND prefix STREQUAL "")
        execute_process(COMMAND ${git} log -1 --format=%ct
                        OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE status ERROR_QUIET)
        if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
          set(date ${commit_time})
        endif()
      endif()
    endif()
  endif()
  set(${out} "${date}" PARENT_SCOPE)
endfunction()

# Run as a script, `cmake -P cmake/source_date.cmake` prints the date of the
# sources it lies in (an empty line when they have none), for the checks
# outside CMake that need the same date.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  rollnodes_source_date(${CMAKE_CURRENT_LIST_DIR}/.. date)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${date}")
endif()
