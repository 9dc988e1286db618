# Run by cpack on the staged files before it archives them. Generators that
# keep each file's own time (ZIP) then store SOURCE_DATE_EPOCH instead of the
# time of the build.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
  if(staged)
    execute_process(COMMAND touch -h -d @$ENV{SOURCE_DATE_EPOCH} ${staged}
                    RESULT_VARIABLE touch_status)
    if(NOT touch_status EQUAL 0)
      message(FATAL_ERROR "could not set the time of the staged files")
    endif()
  endif()
endif()
