#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, integration,
# e2e) through CTest; then the Windows tests, where the cross build can run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
# A test that fails is run once more: the page tests drive a real browser on
# a busy machine. Its first failure stays in the output above the rerun.
ctest --test-dir build --output-on-failure --timeout 300 -j2 --repeat until-pass:2

# The Windows programs and their tests under Wine, wherever the cross
# compiler and Wine are installed (scripts/build-windows.sh installs them).
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x /usr/lib/wine/wine64 ]; then
  bash scripts/build-windows.sh --test
fi
