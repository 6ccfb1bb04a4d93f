# Cross build for i686 Linux with Debian's cross compilers (g++-i686-linux-gnu);
# programs, the tests among them, run under qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELK_CROSS_TRIPLET i686-linux-gnu)
set(VELK_CROSS_QEMU qemu-i386)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu-common.cmake")
