# Cross build for aarch64 Linux with Debian's cross compilers (g++-aarch64-linux-gnu);
# programs, the tests among them, run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VELK_CROSS_TRIPLET aarch64-linux-gnu)
set(VELK_CROSS_QEMU qemu-aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu-common.cmake")
