# The Linux build's libraries, from Debian's packages, and its linker.

# LLVM's linker links the large test programs in about half the time of the
# default one, which is most of a fresh build's last minutes.
find_program(LLD_LINKER ld.lld)
if(LLD_LINKER)
  add_link_options(-fuse-ld=lld)
endif()

find_package(PkgConfig REQUIRED)
# cpp-httplib for the loopback servers, their tests and the stand-in services.
# Idle connections wait unaccepted in the listen queue (the servers defer
# accepting until a request's first bytes arrive), so the queue must be far
# longer than the library's default of 5, or new callers wait for SYN
# retransmissions. Every user of the header sees the same value.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
set_property(TARGET PkgConfig::HTTPLIB APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CPPHTTPLIB_LISTEN_BACKLOG=1024)
# Tesseract reads the subtitles burned into a film's picture.
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET GLOBAL tesseract)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(GTest REQUIRED)
