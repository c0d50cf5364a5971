# Packaging PE32+ images for firmware volumes with tools/kbolt-ffs.
#
# kbolt_add_ffs(TARGET name GUID guid TYPE smm|driver|application|peim IMAGE path NAME text
#               [DEPEX true|guid;guid...] [VERSION text] [OUTPUT path] [DEPENDS target...])
#   Builds OUTPUT (default: IMAGE with the extension .ffs) as part of `all`. DEPEX is
#   required for smm, driver and peim files: `true`, or the GUIDs that must all be installed
#   (as a CMake list or comma-separated). IMAGE must be a file some rule of this build
#   makes (an ExternalProject's BUILD_BYPRODUCTS, say) or one that exists; DEPENDS names
#   the targets that make it. The target's KBOLT_FFS_FILE property holds OUTPUT.
#
# kbolt_add_fv(TARGET name OUTPUT path FILES target... [BLOCK_SIZE n] [SIZE n])
#   Builds a firmware volume of the FFS files of the kbolt_add_ffs targets FILES.
function(kbolt_add_ffs)
  cmake_parse_arguments(PARSE_ARGV 0 FFS "" "TARGET;GUID;TYPE;IMAGE;NAME;VERSION;OUTPUT"
                        "DEPEX;DEPENDS")
  foreach(required TARGET GUID TYPE IMAGE NAME)
    if(NOT FFS_${required})
      message(FATAL_ERROR "kbolt_add_ffs: ${required} is missing")
    endif()
  endforeach()
  if(NOT FFS_OUTPUT)
    get_filename_component(dir ${FFS_IMAGE} DIRECTORY)
    get_filename_component(stem ${FFS_IMAGE} NAME_WE)
    set(FFS_OUTPUT ${dir}/${stem}.ffs)
  endif()
  set(depex_args)
  if(FFS_DEPEX)
    string(REPLACE ";" "," depex "${FFS_DEPEX}")
    set(depex_args --depex ${depex})
  endif()
  set(version_args)
  if(FFS_VERSION)
    set(version_args --version ${FFS_VERSION})
  endif()
  add_custom_command(OUTPUT ${FFS_OUTPUT}
    COMMAND kbolt-ffs file --guid ${FFS_GUID} --type ${FFS_TYPE} ${depex_args}
            --pe32 ${FFS_IMAGE} --name ${FFS_NAME} ${version_args} -o ${FFS_OUTPUT}
    DEPENDS kbolt-ffs ${FFS_IMAGE} ${FFS_DEPENDS}
    COMMENT "Packing ${FFS_IMAGE} into ${FFS_OUTPUT}"
    VERBATIM)
  add_custom_target(${FFS_TARGET} ALL DEPENDS ${FFS_OUTPUT})
  set_target_properties(${FFS_TARGET} PROPERTIES KBOLT_FFS_FILE ${FFS_OUTPUT})
endfunction()

function(kbolt_add_fv)
  cmake_parse_arguments(PARSE_ARGV 0 FV "" "TARGET;OUTPUT;BLOCK_SIZE;SIZE" "FILES")
  foreach(required TARGET OUTPUT FILES)
    if(NOT FV_${required})
      message(FATAL_ERROR "kbolt_add_fv: ${required} is missing")
    endif()
  endforeach()
  set(files)
  foreach(target ${FV_FILES})
    list(APPEND files $<TARGET_PROPERTY:${target},KBOLT_FFS_FILE>)
  endforeach()
  set(options)
  if(FV_BLOCK_SIZE)
    list(APPEND options --block-size ${FV_BLOCK_SIZE})
  endif()
  if(FV_SIZE)
    list(APPEND options --size ${FV_SIZE})
  endif()
  add_custom_command(OUTPUT ${FV_OUTPUT}
    COMMAND kbolt-ffs volume ${options} -o ${FV_OUTPUT} ${files}
    DEPENDS kbolt-ffs ${FV_FILES} ${files}
    COMMENT "Building the firmware volume ${FV_OUTPUT}"
    VERBATIM)
  add_custom_target(${FV_TARGET} ALL DEPENDS ${FV_OUTPUT})
endfunction()
