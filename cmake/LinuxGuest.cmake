# The Linux guest (tests/qemu/linux, tools/qemu-run --linux): kbolt linked statically, and
# an initramfs holding it, busybox and qemu/linux/init, which tools/qemu-run boots with
# Debian's kernel on q35. Built in the host tree beside the image (KBOLT_IMAGE_DIR).
option(KBOLT_LINUX_GUEST "Build the static kbolt and the Linux guest's initramfs" ON)
find_program(KBOLT_BUSYBOX busybox PATHS /bin /usr/bin NO_DEFAULT_PATH)
if(NOT KBOLT_LINUX_GUEST OR NOT KBOLT_BUSYBOX)
  if(KBOLT_LINUX_GUEST)
    message(STATUS "Linux guest left out: no busybox (scripts/install-deps installs busybox-static)")
  endif()
  set(KBOLT_LINUX_GUEST_BUILT OFF)
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The same kbolt, with nothing to load at run time: the initramfs has no C library, and
# no libedit (kbolt shell reads the terminal's lines as they come).
add_executable(kbolt-static)
target_link_libraries(kbolt-static PRIVATE kbolt_main kbolt_cli_plain)
target_link_options(kbolt-static PRIVATE -static -s)

# The guest suite's helper that runs kbolt without a capability, or not as root.
add_executable(kbolt-guest-drop ${CMAKE_SOURCE_DIR}/qemu/linux/guest-drop.c)
target_link_options(kbolt-guest-drop PRIVATE -static -s)

set(KBOLT_GUEST_INITRAMFS ${KBOLT_IMAGE_DIR}/kbolt-guest.cpio.gz)
add_custom_command(OUTPUT ${KBOLT_GUEST_INITRAMFS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KBOLT_IMAGE_DIR}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/qemu/linux/make-initramfs
    --busybox ${KBOLT_BUSYBOX} --kbolt $<TARGET_FILE:kbolt-static>
    --drop $<TARGET_FILE:kbolt-guest-drop> -o ${KBOLT_GUEST_INITRAMFS}
  DEPENDS kbolt-static kbolt-guest-drop ${KBOLT_BUSYBOX} ${CMAKE_SOURCE_DIR}/qemu/linux/make-initramfs
    ${CMAKE_SOURCE_DIR}/qemu/linux/newc.py ${CMAKE_SOURCE_DIR}/qemu/linux/init
  COMMENT "Linux guest initramfs: busybox, static kbolt, init")
add_custom_target(kbolt_guest_initramfs ALL DEPENDS ${KBOLT_GUEST_INITRAMFS})
set(KBOLT_LINUX_GUEST_BUILT ON)
