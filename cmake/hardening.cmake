# The hardening that Debian builds its packages with, each flag only where
# the compiler and linker take it: a stack protector on functions with local
# arrays or addresses taken (-fstack-protector-strong), the C library's
# checked string and I/O calls (_FORTIFY_SOURCE=2), relocations read-only and
# every symbol bound at start (-z relro -z now), and position-independent
# programs. MinGW's linker makes Windows programs relocatable and their data
# non-executable already (--dynamicbase, --nxcompat and --high-entropy-va are
# the defaults of binutils since 2.36); they get the stack protector and the
# checked calls from libssp, which -static links into each program.
#
# A distribution's own choice in CMAKE_CXX_FLAGS wins: neither the stack
# protector nor _FORTIFY_SOURCE is added where those flags already set it.
option(ROLLNODES_HARDENING
       "Build with the stack protector, checked C library calls, full RELRO and PIE" ON)
if(NOT ROLLNODES_HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

if(NOT CMAKE_CXX_FLAGS MATCHES "-f(no-)?stack-protector")
  check_cxx_compiler_flag(-fstack-protector-strong ROLLNODES_HAS_STACK_PROTECTOR)
  if(ROLLNODES_HAS_STACK_PROTECTOR)
    # At the link too: there GCC adds the library that holds the guard.
    add_compile_options(-fstack-protector-strong)
    add_link_options(-fstack-protector-strong)
  endif()
endif()

# The checked calls need optimisation (glibc warns without it, and the
# warning is an error in the presets), so they are for the optimised build
# types only, and stay out of the sanitizer builds, which check every memory
# access themselves. The test below also sees a _FORTIFY_SOURCE that the
# compiler defines on its own when it optimises.
if(NOT ROLLNODES_SANITIZE AND NOT ROLLNODES_FUZZ)
  set(CMAKE_REQUIRED_FLAGS -O2)
  check_cxx_source_compiles("
    #ifdef _FORTIFY_SOURCE
    #error the flags choose the level already
    #endif
    int main() { return 0; }" ROLLNODES_FORTIFY_UNSET)
  unset(CMAKE_REQUIRED_FLAGS)
  if(ROLLNODES_FORTIFY_UNSET)
    add_compile_definitions(
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  endif()
endif()

if(NOT WIN32)
  check_linker_flag(CXX LINKER:-z,relro,-z,now ROLLNODES_HAS_RELRO_NOW)
  if(ROLLNODES_HAS_RELRO_NOW)
    add_link_options(LINKER:-z,relro,-z,now)
  endif()
  check_pie_supported(LANGUAGES CXX)
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  endif()
endif()
