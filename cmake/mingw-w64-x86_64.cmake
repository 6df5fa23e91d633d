# Cross build for 64-bit Windows with Debian's MinGW-w64 (the -posix compilers: the -win32 ones
# have no std::thread), run under Wine. Everything is linked statically so the executables need
# no MinGW runtime DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(PKG_CONFIG_EXECUTABLE ${_mingw}-pkg-config CACHE FILEPATH "pkg-config of the MinGW tree")

# Extra roots (for example cross-built test libraries) come in through MIROBE_WIN_DEPENDENCIES.
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${MIROBE_WIN_DEPENDENCIES})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MIROBE_WIN_DEPENDENCIES)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

find_program(MIROBE_WINE NAMES wine wine64)
if(MIROBE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MIROBE_WINE})
endif()
