#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs one for the
# given number of seconds, at low priority:
#   PictureIntake   picture bytes through decoding, resampling and the meshes,
#                   seeded from the picture corpus and the crashers found so far
#   SettingsReader  a damaged settings file through the store and the table,
#                   seeded from fuzz/seeds/settings and a file whose unknown key
#                   holds 32,000 nested lists (it overflowed the stack of a
#                   reader that decoded every value), made here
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
    seeds=(fuzz/seeds/settings build-fuzz/seeds/settings)
    options=(-max_len=262144 -timeout=60) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

bash scripts/setup.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DRELIEFVIEW_FUZZ=ON -DRELIEFVIEW_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${target}_fuzz"

mkdir -p "build-fuzz/corpus/$target" build-fuzz/crashes
if [ "$target" = SettingsReader ]; then
  # Each level is a list (type 9) of one element, as QSettings streams it.
  mkdir -p build-fuzz/seeds/settings
  {
    printf '[General]\nKQPV_TILT=0.3\nJUNK=@Variant('
    printf '\0\0\0\t\0\0\0\001%.0s' $(seq 32000)
    printf '\0\0\0\t\0\0\0\0)\n'
  } > build-fuzz/seeds/settings/nested-variant.conf
fi
existing=()
for dir in "${seeds[@]}"; do
  [ -d "$dir" ] && existing+=("$dir")
done
exec nice -n 10 "build-fuzz/fuzz/${target}_fuzz" "${options[@]}" -max_total_time="$seconds" \
  -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$target-" "build-fuzz/corpus/$target" "${existing[@]}"
