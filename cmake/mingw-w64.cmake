# 64-bit Windows through mingw-w64, for kestrelink.exe and for the third-party parts that
# scripts/windows builds. The posix compilers are the ones whose libstdc++ has std::thread and
# std::mutex; the win32 thread model has neither.
#
# KL_WIN_PREFIXES lists the install folders of the third-party parts (scripts/windows passes
# them); headers, libraries, CMake packages and pkg-config files are looked up there and in the
# mingw-w64 system folder only, never among the Linux ones.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KL_WIN_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KL_WIN_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KL_WIN_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KL_WIN_TRIPLE}-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KL_WIN_PREFIXES)
set(CMAKE_FIND_ROOT_PATH /usr/${KL_WIN_TRIPLE} ${KL_WIN_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(kl_pc_dirs "")
foreach(prefix IN LISTS KL_WIN_PREFIXES)
    list(APPEND kl_pc_dirs ${prefix}/lib/pkgconfig ${prefix}/share/pkgconfig)
endforeach()
string(REPLACE ";" ":" kl_pc_dirs "${kl_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${kl_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")

# mingw-w64's zlib comes with an import library (libz.dll.a) beside the archive; that one would
# tie the program to a zlib1.dll that Windows does not have.
set(ZLIB_USE_STATIC_LIBS ON)

# Everything links statically, so that the executables import only DLLs of the system and run
# from any folder (and under Wine) without a runtime beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Tests and test discovery run the executables under Wine. Debian keeps wine64 in Wine's own
# folder, off PATH.
find_program(KL_WINE64 wine64 PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine)
if(KL_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KL_WINE64})
endif()
