# Cross-builds for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu). What the build runs, the tests' discovery and the
# tests themselves, goes through the user-mode emulator, so no binfmt_misc is
# needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(KESTRANE_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${KESTRANE_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The guest's loader and every library it loads come from the cross folder
# alone: -L gives the loader, LD_LIBRARY_PATH the libraries. Without it the
# loader reads the host's loader cache, and on a host that has the ARM C
# library installed as a foreign architecture (libc6:arm64) it maps that
# one, of another build than the loader: such a pair can spin forever, in a
# child between fork and exec. The tests start the program through the same
# words.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${KESTRANE_AARCH64_SYSROOT}
    -E LD_LIBRARY_PATH=${KESTRANE_AARCH64_SYSROOT}/lib)
