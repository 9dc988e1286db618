# Run by cpack once the ZIP is made, before it is copied to its place: the
# ZIP is rewritten so that every builder gets the same bytes, whatever the
# time zone, user or file system (see zip_for_everyone.py).
foreach(package ${CPACK_PACKAGE_FILES})
  if(package MATCHES "\\.zip$")
    if(NOT CPACK_ROLLNODES_PYTHON)
      message(FATAL_ERROR "The ZIP is made the same for every builder by "
        "Python 3, which CMake did not find (on Debian or Ubuntu: apt-get "
        "install -y python3, then configure again).")
    endif()
    execute_process(
      COMMAND ${CPACK_ROLLNODES_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/zip_for_everyone.py ${package}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
