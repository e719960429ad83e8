# A toolchain for Debian's cross compilers, with qemu-user running what is
# built (the tests, and the test discovery):
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/cross.cmake \
#         -DCROSS_TRIPLE=aarch64-linux-gnu
# CROSS_TRIPLE is aarch64-linux-gnu or s390x-linux-gnu (any Debian triple
# whose g++ and qemu-user are installed works the same way).
set(CROSS_TRIPLE "" CACHE STRING "The Debian target triple, e.g. aarch64-linux-gnu")
# The compiler checks configure projects of their own: hand the triple on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_TRIPLE)
if(NOT CROSS_TRIPLE)
  message(FATAL_ERROR "set CROSS_TRIPLE, e.g. -DCROSS_TRIPLE=aarch64-linux-gnu")
endif()
string(REGEX REPLACE "-.*" "" CROSS_PROCESSOR "${CROSS_TRIPLE}")

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CROSS_PROCESSOR};-L;/usr/${CROSS_TRIPLE})

# Libraries and headers of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
