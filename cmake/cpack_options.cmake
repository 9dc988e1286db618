# Read by cpack for every package it builds: the time stamps inside a
# package are the sources' date (source_date.cmake). Sources without one
# keep cpack's own time stamps, as configure said.
include(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake)
rollnodes_source_date(${CMAKE_CURRENT_LIST_DIR}/.. source_date)
if(source_date)
  set(ENV{SOURCE_DATE_EPOCH} ${source_date})
endif()
