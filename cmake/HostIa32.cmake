# The 32-bit host build: everything compiled and linked -m32; no image sub-build, no tools,
# no QEMU rigs and no Linux backend, only what the driver's suites need.
# -malign-double: UINT64 members on 8-byte boundaries, as IA32 firmware lays out its
# structures (the System V i386 ABI would put them on 4).
add_compile_options(-m32 -malign-double)
add_link_options(-m32)

set(KBOLT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (libgtest-dev)")
if(NOT EXISTS ${KBOLT_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "KBOLT_HOST_IA32: no GoogleTest sources at ${KBOLT_GTEST_SOURCE}; "
    "install libgtest-dev or set KBOLT_GTEST_SOURCE")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${KBOLT_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own code is not ours: its warnings are not errors here.
foreach(target gtest gtest_main gmock gmock_main)
  set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
endforeach()
foreach(target gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${target})
    add_library(GTest::${target} ALIAS ${target})
  endif()
endforeach()
include(GoogleTest)

# The host backend's SetJump is assembly for the architecture.
list(FILTER KBOLT_HOST_BACKEND_SOURCES EXCLUDE REGEX "/Platform/Host/SetJump\\.S$")
list(APPEND KBOLT_HOST_BACKEND_SOURCES ${CMAKE_SOURCE_DIR}/Platform/Host/Ia32/SetJump.S)
add_subdirectory(cmake/driver)
add_subdirectory(TextFormat)
add_subdirectory(HostPlatform/Hardware)
add_subdirectory(HostPlatform/Firmware)
foreach(dir
    Support
    Smbus/Controller Smbus/Smm Smbus/Dxe Smbus/Pei
    Library/TscTimerLib Library/PeiDxeDebugLibReportStatusCode Library/DebugMessageLevel
    Library/SmmReportStatusCodeLib
    Platform
    HostPlatform/Hardware HostPlatform/Firmware)
  if(EXISTS ${CMAKE_SOURCE_DIR}/tests/${dir}/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/${dir} ${CMAKE_BINARY_DIR}/tests/${dir})
  endif()
endforeach()
