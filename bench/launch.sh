#!/usr/bin/env bash
# The launch benchmark: prints the table of start times and memory (see the
# README's "Benchmarks"). BENCH_RUNS sets the runs of each program (default 7).
set -euo pipefail
cd "$(dirname "$0")/.."
bench/build.sh
exec node bench/launch.mjs
