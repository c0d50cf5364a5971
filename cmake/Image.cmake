# KestrelBolt.efi: the same driver sources with the image backend (real instructions).
set(KBOLT_IMAGE_FLAGS
  --target=x86_64-unknown-windows -ffreestanding -fno-exceptions -fno-rtti -mno-red-zone
  -fshort-wchar -mgeneral-regs-only
  -fno-stack-protector -fno-builtin -nostdinc -mno-stack-arg-probe -fno-threadsafe-statics
  -fno-use-cxa-atexit -fstack-usage -O2 -g0)
set(KBOLT_IMAGE_LINK_FLAGS /nodefaultlib /subsystem:efi_boot_service_driver /map:KestrelBolt.map
  /opt:ref /debug:none /dynamicbase)

set(CMAKE_CXX_LINK_EXECUTABLE
  "${KBOLT_LLD_LINK} <LINK_FLAGS> <OBJECTS> /out:<TARGET> <LINK_LIBRARIES>")
set(CMAKE_C_LINK_EXECUTABLE ${CMAKE_CXX_LINK_EXECUTABLE})
set(CMAKE_EXECUTABLE_SUFFIX .efi)

add_executable(KestrelBolt ${KBOLT_DRIVER_SOURCES} ${KBOLT_IMAGE_BACKEND_SOURCES})
target_include_directories(KestrelBolt PRIVATE ${KBOLT_DRIVER_INCLUDES})
target_compile_options(KestrelBolt PRIVATE ${KBOLT_IMAGE_FLAGS}
  $<$<COMPILE_LANGUAGE:CXX>:${KBOLT_DRIVER_FLAGS}>)
string(REPLACE ";" " " _kbolt_link "${KBOLT_IMAGE_LINK_FLAGS} /entry:SmbusImageEntry")
set_target_properties(KestrelBolt PROPERTIES LINK_FLAGS "${_kbolt_link}")

if(EXISTS ${CMAKE_SOURCE_DIR}/qemu/CMakeLists.txt)
  add_subdirectory(qemu)
endif()
