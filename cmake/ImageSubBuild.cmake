# The host build also builds the image (its own toolchain, its own tree under image/),
# so that one configure and one build give the tests everything they need.
include(ExternalProject)
set(KBOLT_IMAGE_DIR ${CMAKE_BINARY_DIR}/image CACHE PATH "Build tree of the UEFI image")
set(KBOLT_EFI_IMAGE ${KBOLT_IMAGE_DIR}/KestrelBolt.efi CACHE FILEPATH "The built driver image")
ExternalProject_Add(kbolt_image
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${KBOLT_IMAGE_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/ImageToolchain.cmake
             -DCMAKE_BUILD_TYPE=Release -G Ninja
             -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
             -DKBOLT_COMPILER_CACHE=${KBOLT_COMPILER_CACHE}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  # Named so that rules of this build (the FFS packaging) may depend on the file itself.
  BUILD_BYPRODUCTS ${KBOLT_EFI_IMAGE} ${KBOLT_IMAGE_DIR}/KboltQ35Platform.efi
    ${KBOLT_IMAGE_DIR}/KboltSmiPlanClient.efi ${KBOLT_IMAGE_DIR}/KboltSmmBoot.efi
    ${KBOLT_IMAGE_DIR}/KestrelBoltDxe.efi ${KBOLT_IMAGE_DIR}/KboltQ35DxePlatform.efi
    ${KBOLT_IMAGE_DIR}/KboltDxeBoot.efi ${KBOLT_IMAGE_DIR}/KestrelBoltPei.efi
    ${KBOLT_IMAGE_DIR}/KboltQ35PeiPlatform.efi ${KBOLT_IMAGE_DIR}/KboltPeiPlanClient.efi
  USES_TERMINAL_BUILD ON)
