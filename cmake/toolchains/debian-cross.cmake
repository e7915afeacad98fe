# Builds for another Debian architecture with Debian's cross compiler
# (g++-TRIPLET) and that architecture's libraries unpacked from Debian's
# packages into a folder (tools/foreign-libs.sh), the programs run under
# qemu-user wherever the build or the tests run them:
#   cmake -S . -B build/s390x --toolchain cmake/toolchains/debian-cross.cmake \
#     -DKVT_CROSS_ARCH=s390x -DKVT_CROSS_ROOT=$PWD/build/cross/s390x/root
# KVT_CROSS_ARCH is a Debian architecture name (s390x, armhf, arm64, ...).
if(NOT KVT_CROSS_ARCH OR NOT KVT_CROSS_ROOT)
  message(FATAL_ERROR "debian-cross.cmake needs -DKVT_CROSS_ARCH=ARCH and -DKVT_CROSS_ROOT=FOLDER")
endif()
# The try_compile projects of the configure read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KVT_CROSS_ARCH KVT_CROSS_ROOT)

foreach(what GNU_TYPE GNU_CPU MULTIARCH)
  execute_process(COMMAND dpkg-architecture -a ${KVT_CROSS_ARCH} -qDEB_HOST_${what}
    OUTPUT_VARIABLE kvt_cross_${what} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-architecture does not know the architecture ${KVT_CROSS_ARCH}")
  endif()
endforeach()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${kvt_cross_GNU_CPU})
set(CMAKE_LIBRARY_ARCHITECTURE ${kvt_cross_MULTIARCH})
set(CMAKE_C_COMPILER ${kvt_cross_GNU_TYPE}-gcc)
set(CMAKE_CXX_COMPILER ${kvt_cross_GNU_TYPE}-g++)

# Libraries, headers and packages from the unpacked folder and the cross
# compiler's own C library, programs from the machine that builds.
set(CMAKE_FIND_ROOT_PATH ${KVT_CROSS_ROOT} /usr/${kvt_cross_GNU_TYPE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR}
  "${KVT_CROSS_ROOT}/usr/lib/${kvt_cross_MULTIARCH}/pkgconfig:${KVT_CROSS_ROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${KVT_CROSS_ROOT})

# qemu-user names a few processors its own way.
set(qemu_cpu ${kvt_cross_GNU_CPU})
if(qemu_cpu MATCHES "^i[3-6]86$")
  set(qemu_cpu i386)
elseif(qemu_cpu STREQUAL "powerpc64le")
  set(qemu_cpu ppc64le)
elseif(qemu_cpu STREQUAL "powerpc")
  set(qemu_cpu ppc)
endif()
find_program(KVT_CROSS_QEMU qemu-${qemu_cpu} REQUIRED)
# -L: the dynamic loader and the libraries of the unpacked folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${KVT_CROSS_QEMU} -L ${KVT_CROSS_ROOT})
