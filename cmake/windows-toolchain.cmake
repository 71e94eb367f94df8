# Cross-compiling for 64-bit Windows with Debian's mingw-w64, its posix thread
# model (std::thread): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUOX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUOX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUOX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QUOX_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUOX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
