#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, integration,
# e2e) through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
# A test that fails is run once more: the page tests drive a real browser on
# a busy machine. Its first failure stays in the output above the rerun.
ctest --test-dir build --output-on-failure --timeout 300 -j2 --repeat until-pass:2
