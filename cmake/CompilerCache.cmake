# Compiles through ccache (Debian's ccache; scripts/install-deps installs it) when it is
# installed: a second build of the same sources at the same path (a wiped build tree, a
# fresh clone where CI clones) takes unchanged objects from the cache. Paths stay absolute
# in the cache's keys: rewriting them (CCACHE_BASEDIR) would change the file names the
# driver's assertion records carry.
option(KBOLT_COMPILER_CACHE "Compile through ccache when it is installed" ON)
if(KBOLT_COMPILER_CACHE)
  find_program(KBOLT_CCACHE ccache)
  if(KBOLT_CCACHE)
    foreach(lang C CXX)
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${KBOLT_CCACHE})
    endforeach()
  endif()
endif()
