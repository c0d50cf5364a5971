# The driver is one set of sources built twice; only the Platform backend differs.
# Globbing keeps a new library file from needing an edit here.
file(GLOB_RECURSE KBOLT_DRIVER_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/Platform/*.cpp
  ${CMAKE_SOURCE_DIR}/Smbus/*.cpp
  ${CMAKE_SOURCE_DIR}/Library/*.cpp)
list(FILTER KBOLT_DRIVER_SOURCES EXCLUDE REGEX "/Platform/(Host|Image)/")
file(GLOB KBOLT_HOST_BACKEND_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/Platform/Host/*.cpp ${CMAKE_SOURCE_DIR}/Platform/Host/*.S)
file(GLOB KBOLT_IMAGE_BACKEND_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/Platform/Image/*.cpp ${CMAKE_SOURCE_DIR}/Platform/Image/*.S)

set(KBOLT_DRIVER_INCLUDES ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/Include)

# Freestanding C++: no exceptions, RTTI, standard library or static constructors.
# Warnings are errors where the project checks itself: the presets and CI set
# CMAKE_COMPILE_WARNING_AS_ERROR, so a packager's plain build is not stopped by a new
# compiler's new warning. Assertion records name source files relative to the source root
# (Smbus/Smm/SmbusImageEntry.cpp) in both builds, whatever the checkout's path.
set(KBOLT_DRIVER_FLAGS
  -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
  -fshort-wchar -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=
  -Wall -Wextra -Wshadow -Wundef -Wcast-align -Wnon-virtual-dtor)
