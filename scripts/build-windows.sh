#!/usr/bin/env bash
# Cross-builds Zentacut for 64-bit Windows into build-windows/.
#
#   scripts/build-windows.sh          install what is missing, build
#   scripts/build-windows.sh --test   the same, then run the Windows tests
#                                     under Wine (CTest label "windows")
#
# Everything comes from Debian: the MinGW-w64 compiler and Wine as packages,
# the libraries as source packages (apt-get source) cross-built with
# cmake/mingw-w64-x86_64.cmake. Each library lands in a cache folder of its
# own outside the checkout, named by its source version, so a second run on
# the same machine builds none of them again.
set -euo pipefail
# A failed step inside $( ) fails the assignment that runs it.
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
ROOT=$(pwd)

RUN_TESTS=0
for arg in "$@"; do
  case "$arg" in
    --test) RUN_TESTS=1 ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
  esac
done

JOBS=${ZENTACUT_JOBS:-2}
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
BUILD="$ROOT/build-windows"
export ZENTACUT_WINDOWS_DEPS=${ZENTACUT_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/zentacut/windows-deps}
DEPS=$ZENTACUT_WINDOWS_DEPS
WINE=/usr/lib/wine/wine64

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

PACKAGES=(
  g++-mingw-w64-x86-64-posix wine64 dpkg-dev python3
  cmake ninja-build googletest
  nlohmann-json3-dev libboost1.81-dev libspdlog-dev libfmt-dev
)

log() { echo "build-windows: $*"; }

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

install_packages() {
  local missing=() pkg
  for pkg in "${PACKAGES[@]}"; do
    installed "$pkg" || missing+=("$pkg")
  done
  # The page is built with npm; Node.js may come from another source.
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
  if ((${#missing[@]})); then
    log "installing ${missing[*]}"
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# Source packages come from the archive the machine already uses: its deb
# stanzas, copied with the type changed, in a file of their own.
enable_sources() {
  local list=/etc/apt/sources.list.d/zentacut-deb-src.sources
  if [ -f "$list" ] || grep -qs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources; then
    return
  fi
  log "adding source package entries ($list)"
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$list" >/dev/null
  $SUDO apt-get update -q
}

# The versions of a source package that the archive offers, newest first.
source_versions() {
  apt-cache showsrc --only-source "$1" | awk '/^Version:/ {print $2}' | sort -Vru
}

# Unpacks source package $1 at version $2 into a fresh folder and prints the
# path of its tree; fails when the archive cannot give that version. When a
# mirror lacks only Debian's packaging part, the upstream tarball that apt
# fetched (and checked against the package's signed checksums) is unpacked
# as it is.
fetch_source() {
  local name=$1 version=$2 work="$DEPS/src/$1-$2" tarball
  rm -rf "$work"
  mkdir -p "$work"
  if ! (cd "$work" && apt-get source -q --only-source "$name=$version" >/dev/null 2>&1); then
    tarball=$(find "$work" -maxdepth 1 -name "${name}_*.orig.tar.*" | head -n 1)
    [ -n "$tarball" ] || return 1
    tar -xf "$tarball" -C "$work"
  fi
  find "$work" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n 1
}

# Configures, builds and installs a CMake project for Windows into $3.
cmake_install() {
  local source=$1 build=$2 prefix=$3
  shift 3
  cmake -S "$source" -B "$build" -G Ninja --toolchain "$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  nice cmake --build "$build" -j "$JOBS"
  cmake --install "$build" >/dev/null
}

# Builds $1 (version $2, source tree $3) with "$4 <tree> <build> <prefix>"
# and prints its prefix. A prefix counts only once its stamp is written, so
# a build that broke off is started again from the beginning.
build_into_cache() {
  local name=$1 version=$2 source=$3 recipe=$4 prefix="$DEPS/$1-$2"
  log "building $name $version for Windows" >&2
  rm -rf "$prefix"
  "$recipe" "$source" "$DEPS/build/$name-$version" "$prefix" >&2
  touch "$prefix/.built"
  rm -rf "$DEPS/build/$name-$version" "$DEPS/src/$name-$version"
  echo "$prefix"
}

# Prints the prefix of source package $1 built with recipe $2: a cached
# build of any version the archive offers, or else a build of the newest
# version whose source the archive can still give (a mirror may lack the
# newest files).
build_cached() {
  local name=$1 recipe=$2 version source
  local versions
  versions=$(source_versions "$name")
  for version in $versions; do
    if [ -f "$DEPS/$name-$version/.built" ]; then
      echo "$DEPS/$name-$version"
      return
    fi
  done
  for version in $versions; do
    if source=$(fetch_source "$name" "$version"); then
      build_into_cache "$name" "$version" "$source" "$recipe"
      return
    fi
    log "the source of $name $version cannot be fetched; trying an older one" >&2
  done
  log "no source of $name can be fetched" >&2
  return 1
}

# GoogleTest's source comes installed with Debian's googletest package.
build_googletest() {
  local version prefix
  version=$(dpkg-query -W -f='${Version}' googletest)
  prefix="$DEPS/googletest-$version"
  if [ -f "$prefix/.built" ]; then
    echo "$prefix"
    return
  fi
  build_into_cache googletest "$version" /usr/src/googletest recipe_googletest
}

recipe_googletest() {
  cmake_install "$1" "$2" "$3" -Dgtest_force_shared_crt=OFF
}

recipe_yaml_cpp() {
  cmake_install "$1" "$2" "$3" -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
    -DYAML_CPP_BUILD_CONTRIB=OFF -DYAML_BUILD_SHARED_LIBS=OFF
}

# zlib's library is its C files at the top of its tree (Debian's source
# leaves out the Windows makefiles), compiled and archived as libz.a.
recipe_zlib() {
  local source=$1 build=$2 prefix=$3 file
  mkdir -p "$build" "$prefix/include" "$prefix/lib"
  for file in "$source"/*.c; do
    nice x86_64-w64-mingw32-gcc -O2 -c "$file" -o "$build/$(basename "$file" .c).o"
  done
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libz.a" "$build"/*.o
  cp "$source/zlib.h" "$source/zconf.h" "$prefix/include/"
}

# OpenSSL's libraries only (no programs or tests are built), static.
recipe_openssl() {
  (cd "$1" && ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- --prefix="$3" --libdir=lib \
     no-shared no-module no-tests >/dev/null &&
   nice make -j "$JOBS" build_libs >/dev/null && make install_dev >/dev/null)
}

# libcurl over OpenSSL and zlib from the cache, HTTP(S) only, static.
recipe_curl() {
  cmake_install "$1" "$2" "$3" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_OPENSSL=ON -DOPENSSL_ROOT_DIR="$openssl_prefix" -DOPENSSL_USE_STATIC_LIBS=ON \
    -DCURL_ZLIB=ON -DZLIB_ROOT="$zlib_prefix" -DCMAKE_PREFIX_PATH="$zlib_prefix;$openssl_prefix" \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_UNIX_SOCKETS=OFF \
    -DHTTP_ONLY=ON -DCURL_CA_FALLBACK=OFF
}

# SQLiteCpp with the SQLite amalgamation its source carries.
recipe_sqlitecpp() {
  cmake_install "$1" "$2" "$3" -DSQLITECPP_INTERNAL_SQLITE=ON -DSQLITECPP_RUN_CPPLINT=OFF \
    -DSQLITECPP_RUN_CPPCHECK=OFF -DSQLITECPP_BUILD_TESTS=OFF -DSQLITECPP_BUILD_EXAMPLES=OFF \
    -DSQLITE_ENABLE_COLUMN_METADATA=OFF
}

# cpp-httplib compiled once into a library (its own split of the header),
# without TLS or compression, with the loopback servers' listen backlog.
recipe_cpp_httplib() {
  cmake_install "$1" "$2" "$3" -DHTTPLIB_COMPILE=ON -DHTTPLIB_REQUIRE_OPENSSL=OFF \
    -DHTTPLIB_USE_OPENSSL_IF_AVAILABLE=OFF -DHTTPLIB_USE_ZLIB_IF_AVAILABLE=OFF \
    -DHTTPLIB_USE_BROTLI_IF_AVAILABLE=OFF -DCMAKE_CXX_FLAGS="-DCPPHTTPLIB_LISTEN_BACKLOG=1024 -D_WIN32_WINNT=0x0A00"
}

recipe_qrencode() {
  cmake_install "$1" "$2" "$3" -DWITH_TOOLS=NO -DWITH_TESTS=NO -DBUILD_SHARED_LIBS=OFF
}

# A Wine prefix of the build folder's own, made once before anything runs in
# it, so that test discovery during the build never races to create it.
prepare_wine() {
  export WINEPREFIX="$BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    log "creating the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    "$WINE" wineboot --init >/dev/null 2>&1
    /usr/lib/wine/wineserver -w
  fi
}

# The whole run is one function, read in full before it starts: editing
# this file while a build runs cannot change what that run does.
main() {
  install_packages
  enable_sources
  mkdir -p "$DEPS"

  # One assignment each: a failed build inside $( ) then stops the script.
  gtest_prefix=$(build_googletest)
  yaml_prefix=$(build_cached yaml-cpp recipe_yaml_cpp)
  zlib_prefix=$(build_cached zlib recipe_zlib)
  openssl_prefix=$(build_cached openssl recipe_openssl)
  curl_prefix=$(build_cached curl recipe_curl)
  sqlitecpp_prefix=$(build_cached sqlitecpp recipe_sqlitecpp)
  qrencode_prefix=$(build_cached qrencode recipe_qrencode)
  httplib_prefix=$(build_cached cpp-httplib recipe_cpp_httplib)
  prefix_path="$gtest_prefix;$yaml_prefix;$zlib_prefix;$openssl_prefix;$curl_prefix;$sqlitecpp_prefix;$qrencode_prefix;$httplib_prefix"

  mkdir -p "$BUILD"
  prepare_wine
  log "configuring $BUILD"
  cmake -S "$ROOT" -B "$BUILD" -G Ninja --toolchain "$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix_path" >/dev/null
  nice cmake --build "$BUILD" -j "$JOBS"

  if ((RUN_TESTS)); then
    # As on Linux, a failing test runs once more, its first failure kept above.
    ctest --test-dir "$BUILD" -L windows --output-on-failure --timeout 300 -j "$JOBS" --repeat until-pass:2
  fi
}

main
