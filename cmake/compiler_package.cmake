# Included before project(): a compiler named without its path (the clang
# preset's clang++) that this machine lacks stops the configure with the
# Debian package that has it, where project() would only say that it was
# not found.
if(CMAKE_CXX_COMPILER AND NOT IS_ABSOLUTE "${CMAKE_CXX_COMPILER}")
  find_program(named_compiler "${CMAKE_CXX_COMPILER}" NO_CACHE)
  if(NOT named_compiler)
    set(compiler_packages clang++=clang g++=g++)
    set(package "")
    foreach(pair IN LISTS compiler_packages)
      if(pair MATCHES "^(.+)=(.+)$" AND CMAKE_MATCH_1 STREQUAL CMAKE_CXX_COMPILER)
        set(package ${CMAKE_MATCH_2})
      endif()
    endforeach()
    if(package)
      message(FATAL_ERROR "The C++ compiler ${CMAKE_CXX_COMPILER} is not installed. On "
        "Debian or Ubuntu, as root: apt-get install -y ${package}")
    endif()
  endif()
endif()
