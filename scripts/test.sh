#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite under a
# virtual X server (the window and OpenGL tests need one).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
cd build
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j 2
