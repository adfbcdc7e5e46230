# Cross build for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads
# flavour, whose libstdc++ has std::thread, std::jthread and std::mutex).
#
#   cmake -S . -B build-windows -G Ninja \
#     --toolchain cmake/mingw-w64-x86_64.cmake
#
# The libraries cross-built from Debian's source packages live in one cache
# folder outside the checkout (ZENTACUT_WINDOWS_DEPS, by default
# ~/.cache/zentacut/windows-deps), one prefix per package and version;
# scripts/build-windows.sh fills it.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZC_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZC_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZC_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZC_MINGW_TRIPLET}-windres)

# The cache folder: given on the command line, or from the environment as the
# build script sets it, or the user's cache folder.
if(NOT ZENTACUT_WINDOWS_DEPS)
  if(DEFINED ENV{ZENTACUT_WINDOWS_DEPS})
    set(ZENTACUT_WINDOWS_DEPS "$ENV{ZENTACUT_WINDOWS_DEPS}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(ZENTACUT_WINDOWS_DEPS "$ENV{XDG_CACHE_HOME}/zentacut/windows-deps")
  else()
    set(ZENTACUT_WINDOWS_DEPS "$ENV{HOME}/.cache/zentacut/windows-deps")
  endif()
endif()
# try_compile projects read this file again; hand the folder on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZENTACUT_WINDOWS_DEPS)

# Libraries and packages come only from the MinGW sysroot and the cache; the
# host's /usr/include and /usr/lib are for glibc and must never be seen.
set(CMAKE_FIND_ROOT_PATH /usr/${ZC_MINGW_TRIPLET} ${ZENTACUT_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The header-only libraries, each linked one by one into a folder of their
# own, so that the cross compiler sees them and nothing else of the host's.
set(ZC_WINDOWS_HEADERS "${ZENTACUT_WINDOWS_DEPS}/headers")
foreach(entry boost nlohmann spdlog fmt)
  if(EXISTS "/usr/include/${entry}" AND NOT EXISTS "${ZC_WINDOWS_HEADERS}/${entry}")
    file(MAKE_DIRECTORY "${ZC_WINDOWS_HEADERS}")
    file(CREATE_LINK "/usr/include/${entry}" "${ZC_WINDOWS_HEADERS}/${entry}" SYMBOLIC)
  endif()
endforeach()
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${ZC_WINDOWS_HEADERS}")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${ZC_WINDOWS_HEADERS}")

# One self-contained executable per program: libgcc, libstdc++ and
# winpthread are linked in, so nothing of MinGW's has to travel beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
