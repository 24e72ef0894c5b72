#!/usr/bin/env bash
# Installs what is missing, builds, and starts ReliefView on the sample picture.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DRELIEFVIEW_BENCH=OFF
exec build/reliefview "${1:-samples/sample.png}"
