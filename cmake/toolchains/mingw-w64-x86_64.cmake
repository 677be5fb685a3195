# Windows x86-64 executables from a Linux host with MinGW-w64 (Debian:
# g++-mingw-w64-x86-64-posix).  Run them with wine to check what they write.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GRAYPACK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GRAYPACK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GRAYPACK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${GRAYPACK_MINGW_PREFIX}-windres)
# The C++ runtime goes into the executables, so they run without its DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_FIND_ROOT_PATH /usr/${GRAYPACK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
