#!/usr/bin/env bash
# Installs what is missing and builds the bundle and the benchmark programs
# into build/ (the target `bench`, which the test command never builds).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target bench
