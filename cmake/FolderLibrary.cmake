# kbolt_folder_library(NAME source...)
#   A folder's code as the one library of the toolchain this build compiles for, which every
#   target of the build that needs the folder links instead of compiling its files again:
#   - the host build (and the fuzz and sanitizer builds): a static library, UEFI strings as
#     UTF-16 (-fshort-wchar) for whoever links it;
#   - an image build (KBOLT_IMAGE_BUILD): an object library compiled with the image's flags
#     (KBOLT_IMAGE_FLAGS, KBOLT_DRIVER_FLAGS), whose objects go straight to lld-link, LTO
#     bitcode included.
#   Another image toolchain (a 32-bit one, say) is another image build of the same folders:
#   its toolchain file sets KBOLT_IMAGE_BUILD and its flags, and every folder library
#   follows.
function(kbolt_folder_library name)
  if(KBOLT_IMAGE_BUILD)
    add_library(${name} OBJECT ${ARGN})
    target_include_directories(${name} PUBLIC ${KBOLT_DRIVER_INCLUDES})
    target_compile_options(${name} PRIVATE ${KBOLT_IMAGE_FLAGS}
      $<$<COMPILE_LANGUAGE:CXX>:${KBOLT_DRIVER_FLAGS}>)
  else()
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/Include)
    target_compile_features(${name} PUBLIC cxx_std_20)
    target_compile_options(${name} PUBLIC -fshort-wchar)
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wshadow)
  endif()
endfunction()
