# Cross build for s390x Linux with Debian's cross compilers (g++-s390x-linux-gnu);
# programs, the tests among them, run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VELK_CROSS_TRIPLET s390x-linux-gnu)
set(VELK_CROSS_QEMU qemu-s390x)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu-common.cmake")
