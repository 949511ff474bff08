#!/usr/bin/env bash
# The steady-state benchmarks: server.log copying, the update download and
# idle CPU (see the README's "Benchmarks"). Arguments choose some of them:
# log, download, idle; without any, all three run.
set -euo pipefail
cd "$(dirname "$0")/.."
bench/build.sh
exec node bench/steady.mjs "$@"
