# Included before project(): a plain configure with a single-configuration
# generator builds optimised programs with debugging information, as a
# distribution builds them. A build type the builder chose wins, on the
# command line or in the CMAKE_BUILD_TYPE environment variable, and so does
# an empty one: CMake then adds no flags of its own to CMAKE_CXX_FLAGS, which
# is what a packager who gives every flag asks for.
get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(NOT multi_config AND NOT DEFINED CMAKE_BUILD_TYPE AND NOT DEFINED ENV{CMAKE_BUILD_TYPE})
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING
      "Debug, Release, RelWithDebInfo (the default), MinSizeRel, or empty for CMAKE_CXX_FLAGS alone")
endif()
