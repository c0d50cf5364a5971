option(KBOLT_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KBOLT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

# The tools an integrator takes (scripts/release) carry no path of the checkout or of the
# build tree, whatever the build type and however the build was configured: debug
# information and __FILE__ name files relative to the source tree.
function(kbolt_map_checkout_paths target)
  target_compile_options(${target} PRIVATE "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=")
  cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${CMAKE_BINARY_DIR}" NORMALIZE binary_in_source)
  if(NOT binary_in_source)
    target_compile_options(${target} PRIVATE "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/")
  endif()
endfunction()
