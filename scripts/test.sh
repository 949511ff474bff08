#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest:
# the unit tests under AddressSanitizer+UBSan and ThreadSanitizer first,
# then the whole suite (unit and end-to-end) of the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
failed=0

for san in address thread; do
  dir=build/san-$san
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DKORVELLA_SANITIZE=$san -DKORVELLA_E2E=OFF >/dev/null
  cmake --build "$dir" -j"$jobs" --target unit_tests
  # ThreadSanitizer needs the classic address-space layout on newer kernels.
  setarch "$(uname -m)" -R ctest --test-dir "$dir" -L unit --output-on-failure -j"$jobs" || failed=1
done

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" || failed=1
exit $failed
