# KestrelBolt.efi: the same driver sources with the image backend (real instructions).
# Built for size, as firmware is: -Oz with link-time optimisation gives the smallest image
# that passes every suite (-Os and -O2 are larger; scripts/stack-report reads the frames
# from the linked code, so inlining across files is accounted for). Source file names in
# assertion records are relative to the source root, so the bytes do not depend on where
# the tree was checked out.
set(KBOLT_IMAGE_FLAGS
  --target=x86_64-unknown-windows -ffreestanding -fno-exceptions -fno-rtti -mno-red-zone
  -fshort-wchar -mgeneral-regs-only
  -fno-stack-protector -fno-builtin -nostdinc -mno-stack-arg-probe -fno-threadsafe-statics
  -fno-use-cxa-atexit -Oz -flto -g0 -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
# /filealign:32 keeps the file small (OVMF's loader takes it; sections stay 4 KiB aligned
# in memory, which SMM page protection needs); /opt:icf folds identical functions;
# /timestamp:0 fixes the PE timestamp, so two builds give the same bytes (/Brepro would
# do the same by hashing the contents, but adds a debug directory entry to say so).
set(KBOLT_IMAGE_LINK_FLAGS /nodefaultlib /subsystem:efi_boot_service_driver /map:KestrelBolt.map
  /opt:ref /opt:icf /filealign:32 /debug:none /dynamicbase /timestamp:0)

# clang aimed at Windows passes for an MSVC look-alike, for which CMake knows no spelling of
# CMAKE_COMPILE_WARNING_AS_ERROR; this is clang's own.
foreach(lang C CXX ASM)
  set(CMAKE_${lang}_COMPILE_OPTIONS_WARNING_AS_ERROR -Werror)
endforeach()
# Nor does it give the look-alike a dependency file: without one Ninja never sees a header
# change, and an image links objects built against the header as it was.
foreach(lang C CXX ASM)
  set(CMAKE_DEPFILE_FLAGS_${lang} "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
endforeach()

set(CMAKE_CXX_LINK_EXECUTABLE
  "${KBOLT_LLD_LINK} <LINK_FLAGS> <OBJECTS> /out:<TARGET> <LINK_LIBRARIES>")
set(CMAKE_C_LINK_EXECUTABLE ${CMAKE_CXX_LINK_EXECUTABLE})
set(CMAKE_EXECUTABLE_SUFFIX .efi)

# The driver with the image backend, compiled once for every phase's image.
add_library(kbolt_driver_image OBJECT ${KBOLT_DRIVER_SOURCES} ${KBOLT_IMAGE_BACKEND_SOURCES})
target_include_directories(kbolt_driver_image PRIVATE ${KBOLT_DRIVER_INCLUDES}
  ${CMAKE_SOURCE_DIR}/Platform/Image)
target_compile_options(kbolt_driver_image PRIVATE ${KBOLT_IMAGE_FLAGS}
  $<$<COMPILE_LANGUAGE:CXX>:${KBOLT_DRIVER_FLAGS}>)

add_executable(KestrelBolt)
target_link_libraries(KestrelBolt PRIVATE kbolt_driver_image)
string(REPLACE ";" " " _kbolt_link "${KBOLT_IMAGE_LINK_FLAGS} /entry:SmbusImageEntry")
set_target_properties(KestrelBolt PROPERTIES LINK_FLAGS "${_kbolt_link}")

# The images of the other phases: the same objects with each phase's entry; the linker
# keeps only what that entry reaches. KestrelBoltDxe.efi is the DXE driver,
# KestrelBoltPei.efi the PEIM (x64: the PEI of OVMF's 2M images).
function(kbolt_phase_image name entry)
  add_executable(${name})
  target_link_libraries(${name} PRIVATE kbolt_driver_image)
  string(REPLACE "/map:KestrelBolt.map" "/map:${name}.map" link "${_kbolt_link}")
  string(REPLACE "/entry:SmbusImageEntry" "/entry:${entry}" link "${link}")
  set_target_properties(${name} PROPERTIES LINK_FLAGS "${link}")
endfunction()
kbolt_phase_image(KestrelBoltDxe SmbusDxeImageEntry)
kbolt_phase_image(KestrelBoltPei SmbusPeimEntry)

# The linker's DOS stub program and the ten data directories after the base relocations
# go: the drivers' headers take 416 bytes instead of 544 (cmake/trim-pe-headers).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(driver KestrelBolt KestrelBoltDxe KestrelBoltPei)
  add_custom_command(TARGET ${driver} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/trim-pe-headers $<TARGET_FILE:${driver}>
    VERBATIM)
endforeach()

add_subdirectory(TextFormat)
add_subdirectory(Soak)
if(EXISTS ${CMAKE_SOURCE_DIR}/qemu/CMakeLists.txt)
  add_subdirectory(qemu)
endif()
