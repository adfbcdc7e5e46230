# The Windows cross build's libraries and settings, included from the
# top-level CMakeLists.txt when the toolchain in cmake/mingw-w64-x86_64.cmake
# is in use. The same folders as on Linux build both programs; the tests
# that run under Wine (CTest label "windows") are in tests/windows/.

# Built as Release at -O2, as on Linux, but without line tables: no debugger
# reads them on a user's machine, and without them the programs are a
# fraction of the size and link much faster.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

# Windows 10 is the oldest system the program runs on; the API sets and
# httplib's checks read this.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)
# 64-bit sizes and offsets in stat and friends: films are larger than 2 GiB.
add_compile_definitions(_FILE_OFFSET_BITS=64)
# localtime_r and gmtime_r, which MinGW-w64 gives over the runtime's own.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS)

# The header-only libraries come from the toolchain's header folder; these
# targets stand in for the host packages' own, under the same names.
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)
add_library(spdlog::spdlog INTERFACE IMPORTED)
set_target_properties(spdlog::spdlog PROPERTIES INTERFACE_LINK_LIBRARIES fmt::fmt)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
# Boost.Asio and Beast need Windows' sockets.
set(Boost_INCLUDE_DIR ${ZC_WINDOWS_HEADERS})
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_LINK_LIBRARIES "ws2_32;mswsock")

find_package(Threads REQUIRED)
# Cross-built from Debian's sources into the dependency cache.
find_package(GTest REQUIRED CONFIG)
find_package(yaml-cpp REQUIRED CONFIG)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
set(OPENSSL_USE_STATIC_LIBS ON)
find_package(OpenSSL REQUIRED)
# Static OpenSSL reads Windows' certificate store and sockets.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt)
find_package(CURL REQUIRED CONFIG)
find_package(SQLiteCpp REQUIRED CONFIG)
# cpp-httplib, compiled with the same listen backlog as the Linux build
# gives it (see the top-level CMakeLists.txt), under the Linux build's name.
find_package(httplib REQUIRED CONFIG)
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES
  INTERFACE_COMPILE_DEFINITIONS CPPHTTPLIB_LISTEN_BACKLOG=1024
  INTERFACE_LINK_LIBRARIES "httplib::httplib;ws2_32;crypt32")
find_path(QRENCODE_INCLUDE qrencode.h REQUIRED)
find_library(QRENCODE_LIBRARY qrencode REQUIRED)
add_library(PkgConfig::QRENCODE STATIC IMPORTED)
set_target_properties(PkgConfig::QRENCODE PROPERTIES
  IMPORTED_LOCATION ${QRENCODE_LIBRARY} INTERFACE_INCLUDE_DIRECTORIES ${QRENCODE_INCLUDE})

# Tests run under Wine in a prefix of this build folder's own, quietly, and
# without the offers to install Mono and Gecko that a new prefix makes.
set(ZC_WINE /usr/lib/wine/wine64)
set(CMAKE_CROSSCOMPILING_EMULATOR
  /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  ${ZC_WINE})

# Every program carries the manifest of src/platform/windows/program.rc:
# UTF-8 as the process code page, long paths, Windows 10 and later.
enable_language(RC)
add_library(zc_program_manifest OBJECT ${CMAKE_SOURCE_DIR}/src/common/platform/windows/program.rc)
function(zentacut_windows_program target)
  target_link_libraries(${target} PRIVATE zc_program_manifest)
endfunction()
