# What the cross toolchain files share: Debian's cross compilers for a
# target triplet (g++-<triplet>), and programs, the tests among them, run
# under qemu-user against the cross C library in /usr/<triplet>.  A
# toolchain file sets CMAKE_SYSTEM_PROCESSOR, VELK_CROSS_TRIPLET and
# VELK_CROSS_QEMU, then includes this one.
if(NOT VELK_CROSS_TRIPLET OR NOT VELK_CROSS_QEMU)
  message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE} is included by a toolchain file (such as "
                      "aarch64-linux-gnu.cmake beside it), not used as one")
endif()
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${VELK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VELK_CROSS_TRIPLET}-g++)
# The target's loader reads the host's /etc/ld.so.cache, which on a host with
# 32-bit multilib packages names /lib32's C library: an i686 program then
# runs the host's libc under the cross loader and hangs in its first
# pthread_create.  LD_LIBRARY_PATH (seen through -L as /usr/<triplet>/lib)
# is searched before the cache.
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELK_CROSS_QEMU} -L /usr/${VELK_CROSS_TRIPLET} -E LD_LIBRARY_PATH=/lib)

# Libraries and packages come from the target's tree only (and from trees
# given in CMAKE_FIND_ROOT_PATH, such as an installation of velk for the
# target), programs from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VELK_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
