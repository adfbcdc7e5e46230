#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, integration,
# e2e) through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
ctest --test-dir build --output-on-failure --timeout 300 -j2
