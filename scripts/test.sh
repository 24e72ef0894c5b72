#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite under a
# virtual X server (the window and OpenGL tests need one); then builds the
# suite again with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# it once more, where any report fails the test that made it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
screen=(-a -s "-screen 0 1280x1024x24")

# The folder may hold a build made by run.sh, without the tests.
bash scripts/build.sh build -DRELIEFVIEW_TESTS=ON -DRELIEFVIEW_BENCH=ON
(cd build && xvfb-run "${screen[@]}" ctest --output-on-failure -j 2)

bash scripts/build.sh build-asan -DRELIEFVIEW_SANITIZE=ON -DRELIEFVIEW_TESTS=ON -DRELIEFVIEW_BENCH=OFF
# Mesa unloads its driver at exit, and with it the roots of what the driver
# still holds, which would then read as leaks from an unknown module: loading
# it up front keeps it mapped (the sanitizer's runtime has to come first).
preload="$(readlink -f "$(g++ -print-file-name=libasan.so)") $(find /usr/lib -path '*/dri/swrast_dri.so' | head -n 1)"
(cd build-asan && xvfb-run "${screen[@]}" env LD_PRELOAD="$preload" \
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/../scripts/lsan.supp:print_suppressions=0" \
  ctest --output-on-failure -j 2)
