#!/usr/bin/env bash
# Installs what is missing, builds the program (and nothing else), and starts
# ReliefView on the sample picture.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh program
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRELIEFVIEW_TESTS=OFF -DRELIEFVIEW_BENCH=OFF >/dev/null
cmake --build build --target reliefview -j "$(nproc)"
exec build/reliefview "${1:-samples/sample.png}"
