# Builds with zig's clang, the libc++ it builds for the target and the C
# library headers it ships (macOS's, musl's), linked by zig's own linker:
#   cmake -S . -B build/zig/aarch64-macos --toolchain cmake/toolchains/zig.cmake \
#     -DKVT_ZIG=/path/to/zig -DKVT_ZIG_TARGET=aarch64-macos
# KVT_ZIG_TARGET is zig's name of a target (x86_64-macos, aarch64-macos,
# x86_64-linux-musl, ...). What zig builds for a target once (libc++, the
# C library) is kept in KVT_ZIG_CACHE, by default beside zig.
if(NOT KVT_ZIG OR NOT KVT_ZIG_TARGET)
  message(FATAL_ERROR "zig.cmake needs -DKVT_ZIG=ZIG -DKVT_ZIG_TARGET=TARGET")
endif()
if(NOT KVT_ZIG_CACHE)
  get_filename_component(KVT_ZIG_CACHE "${KVT_ZIG}" DIRECTORY)
  set(KVT_ZIG_CACHE "${KVT_ZIG_CACHE}/cache")
endif()
# The try_compile projects of the configure read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KVT_ZIG KVT_ZIG_TARGET KVT_ZIG_CACHE)

string(REGEX MATCH "^[^-]+" kvt_zig_cpu "${KVT_ZIG_TARGET}")
if(KVT_ZIG_TARGET MATCHES "-macos")
  set(CMAKE_SYSTEM_NAME Darwin)
else()
  set(CMAKE_SYSTEM_NAME Linux)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${kvt_zig_cpu})

# CMake wants one program for each tool: a script that starts zig's.
set(kvt_zig_tools "${CMAKE_BINARY_DIR}/zig-${KVT_ZIG_TARGET}")
foreach(tool c++ ar ranlib)
  set(args ${tool})
  if(tool STREQUAL "c++")
    set(args "c++ -target ${KVT_ZIG_TARGET}")
  endif()
  file(WRITE "${kvt_zig_tools}/${tool}.in"
    "#!/bin/sh\nZIG_GLOBAL_CACHE_DIR='${KVT_ZIG_CACHE}' ZIG_LOCAL_CACHE_DIR='${KVT_ZIG_CACHE}' exec '${KVT_ZIG}' ${args} \"$@\"\n")
  file(COPY_FILE "${kvt_zig_tools}/${tool}.in" "${kvt_zig_tools}/${tool}" ONLY_IF_DIFFERENT)
  file(CHMOD "${kvt_zig_tools}/${tool}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CMAKE_CXX_COMPILER "${kvt_zig_tools}/c++")
set(CMAKE_AR "${kvt_zig_tools}/ar" CACHE FILEPATH "")
set(CMAKE_RANLIB "${kvt_zig_tools}/ranlib" CACHE FILEPATH "")

# Nothing of the machine's own: headers and libraries are zig's.
set(CMAKE_FIND_ROOT_PATH "${KVT_ZIG_CACHE}/no-system")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Linux target of this machine's processor runs here as it is (the
# sample fonts are made at build time by a program of the build).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND kvt_zig_cpu STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR env)
endif()
