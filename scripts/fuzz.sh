#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs one for the
# given number of seconds, at low priority:
#   PictureIntake   picture bytes through decoding, resampling and the meshes,
#                   seeded from the picture corpus and the crashers found so far
#   SettingsReader  a damaged settings file through the store and the table
# Inputs found are kept in build-fuzz/corpus/TARGET for the next run; a
# failing input is written to build-fuzz/crashes/ and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/fuzz.sh PictureIntake|SettingsReader SECONDS"
target=${1:?$usage}
seconds=${2:?$usage}
case $target in
  PictureIntake)
    seeds=(tests/data/corpus tests/data/crashers)
    options=(-max_len=262144 -rss_limit_mb=4096 -timeout=120) ;;
  SettingsReader)
    seeds=(fuzz/seeds/settings)
    options=(-max_len=65536 -timeout=60) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

bash scripts/setup.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DRELIEFVIEW_FUZZ=ON -DRELIEFVIEW_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${target}_fuzz"

mkdir -p "build-fuzz/corpus/$target" build-fuzz/crashes
existing=()
for dir in "${seeds[@]}"; do
  [ -d "$dir" ] && existing+=("$dir")
done
exec nice -n 10 "build-fuzz/fuzz/${target}_fuzz" "${options[@]}" -max_total_time="$seconds" \
  -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$target-" "build-fuzz/corpus/$target" "${existing[@]}"
