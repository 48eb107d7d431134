#!/usr/bin/env bash
# Runs the fuzz targets for longer than the smoke tests do, one after the other:
#
#   tests/fuzz/run-long.sh [seconds] [target...]
#
# seconds: per target, 600 unless given. Targets: fuzz_receive fuzz_hex fuzz_sim fuzz_ini
# unless given. Configures and builds the fuzz build folder when needed (build-fuzz at the top
# of the tree, or $TQ6_FUZZ_BUILD). Each target starts from a fresh copy of its seed corpus in
# <build>/tests/fuzz/long/<target>/, where its log, the corpus it grew and any reproducers stay.
# Prints a Markdown table of the figures; exits 1 when any target found something.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
if [ $# -gt 0 ]; then
    shift
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(fuzz_receive fuzz_hex fuzz_sim fuzz_ini)
fi
case $seconds in
'' | *[!0-9]*)
    echo "usage: $0 [seconds] [target...]" >&2
    exit 2
    ;;
esac
build=${TQ6_FUZZ_BUILD:-$root/build-fuzz}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DTQ6_FUZZ=ON \
        -DTQ6_WERROR=ON
fi
cmake --build "$build" --target "${targets[@]}"

rows=()
found_any=0
for target in "${targets[@]}"; do
    work=$build/tests/fuzz/long/$target
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp -R "$root/tests/fuzz/corpus/$target/." "$work/corpus/"
    echo "== $target for $seconds s (log: $work/fuzz.log)"
    status=0
    "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -dict="$root/tests/fuzz/$target.dict" -artifact_prefix="$work/artifacts/" \
        "$work/corpus" >"$work/fuzz.log" 2>&1 || status=$?

    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/fuzz.log" | tail -1)
    inputs=$(find "$work/corpus" -type f | wc -l)
    kib=$(find "$work/corpus" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f", s / 1024 }')
    mapfile -t artifacts < <(find "$work/artifacts" -type f -printf '%f\n' | sort)
    if [ ${#artifacts[@]} -gt 0 ] || [ "$status" -ne 0 ]; then
        found_any=1
        findings="${#artifacts[@]} (${artifacts[*]:-exit status $status}), see $work"
        grep -m1 -E "ERROR|invariant failed" "$work/fuzz.log" || true
    else
        findings="none"
    fi
    echo "   ${rate:-?} execs/s, ${execs:-?} execs, corpus $inputs inputs ($kib KiB), findings: $findings"
    rows+=("| \`$target\` | ${rate:-?} | ${execs:-?} | $inputs inputs, $kib KiB | $findings |")
done

echo
echo "| target | execs/s | total execs | corpus | findings |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
exit $found_any
