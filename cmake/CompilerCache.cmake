# Compiles through ccache (Debian's ccache; scripts/install-deps installs it) when it is
# installed: the four configurations of scripts/test and a fresh clone of the same sources
# then take unchanged objects from the cache. scripts/test sets CCACHE_BASEDIR to the
# checkout, so paths below it do not split the cache between checkouts.
option(KBOLT_COMPILER_CACHE "Compile through ccache when it is installed" ON)
if(KBOLT_COMPILER_CACHE)
  find_program(KBOLT_CCACHE ccache)
  if(KBOLT_CCACHE)
    foreach(lang C CXX)
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${KBOLT_CCACHE})
    endforeach()
  endif()
endif()
