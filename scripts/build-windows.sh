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
  g++-mingw-w64-x86-64-posix wine64 dpkg-dev
  cmake ninja-build googletest
  nlohmann-json3-dev libcpp-httplib-dev libboost1.81-dev libspdlog-dev libfmt-dev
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

# The newest version of a source package that the archive offers.
source_version() {
  apt-cache showsrc --only-source "$1" | awk '/^Version:/ {print $2}' | sort -V | tail -n 1
}

# Unpacks source package $1 at version $2 into a fresh folder and prints the
# path of its tree.
fetch_source() {
  local name=$1 version=$2 work="$DEPS/src/$1-$2"
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && apt-get source -q --only-source "$name=$version" >/dev/null)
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

# Runs "$3 <source tree> <build folder> <prefix>" unless $1-$2 is cached.
# A prefix counts only once its stamp is written, so a build that broke off
# is started again from the beginning.
build_cached() {
  local name=$1 version=$2 recipe=$3 prefix="$DEPS/$1-$2"
  if [ -f "$prefix/.built" ]; then
    echo "$prefix"
    return
  fi
  log "building $name $version for Windows" >&2
  rm -rf "$prefix"
  local source
  if [ "$name" = googletest ]; then
    source=/usr/src/googletest
  else
    source=$(fetch_source "$name" "$version")
  fi
  "$recipe" "$source" "$DEPS/build/$name-$version" "$prefix" >&2
  touch "$prefix/.built"
  rm -rf "$DEPS/build/$name-$version" "$DEPS/src/$name-$version"
  echo "$prefix"
}

recipe_googletest() {
  cmake_install "$1" "$2" "$3" -Dgtest_force_shared_crt=OFF
}

recipe_yaml_cpp() {
  cmake_install "$1" "$2" "$3" -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
    -DYAML_CPP_BUILD_CONTRIB=OFF -DYAML_BUILD_SHARED_LIBS=OFF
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

install_packages
enable_sources
mkdir -p "$DEPS"

# One assignment each: a failed build inside $( ) then stops the script.
gtest_prefix=$(build_cached googletest "$(dpkg-query -W -f='${Version}' googletest)" recipe_googletest)
yaml_prefix=$(build_cached yaml-cpp "$(source_version yaml-cpp)" recipe_yaml_cpp)
prefix_path="$gtest_prefix;$yaml_prefix"

mkdir -p "$BUILD"
prepare_wine
log "configuring $BUILD"
cmake -S "$ROOT" -B "$BUILD" -G Ninja --toolchain "$TOOLCHAIN" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$prefix_path" >/dev/null
nice cmake --build "$BUILD" -j "$JOBS"

if ((RUN_TESTS)); then
  ctest --test-dir "$BUILD" -L windows --output-on-failure -j "$JOBS"
fi
