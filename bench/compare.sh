#!/usr/bin/env bash
# Times halvo against cmp -s and against the floor (bench/floor.cpp: 64 KiB preads and memcmp,
# nothing else) on three sets of three identical 64 MiB pairs, and prints both ratios per set,
# halvo's peak memory and its host read calls.
#
#   bench/compare.sh              configures and builds build-release as Release, then times it
#   bench/compare.sh BUILD_DIR    times the halvo already built there
#
# The machine may be busy: each set is timed in BENCH_ROUNDS rounds (default 5) of BENCH_RUNS runs
# of each command (default 5), halvo, cmp and the floor side by side in every round; each ratio
# shown is the median of the rounds' ratios of median times, with the lowest and highest round
# beside it.
#
# BENCH_DIR (default /tmp/halvo-bench) holds the generated sets; BENCH_SEED (default 1) picks the
# bytes; BENCH_SETS (default "program nul long") picks the sets. The sets are made once and kept
# while their seed stays the same.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-release}
bench_dir=${BENCH_DIR:-/tmp/halvo-bench}
seed=${BENCH_SEED:-1}
runs=${BENCH_RUNS:-5}
rounds=${BENCH_ROUNDS:-5}
size=$((64 * 1024 * 1024))
files=(IBMBIO.COM IBMDOS.COM COMMAND.COM)
read -r -a sets <<<"${BENCH_SETS:-program nul long}"

for tool in hyperfine python3 c++ cmp setsid strace; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "compare.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

source "$source_dir/bench/common.sh"
releaseHalvo compare.sh $# -DHALVO_DOS=OFF
benchProgram makeSet
maker=$bench_dir/makeSet
benchProgram floor
floor=$bench_dir/floor

# Each set: a halvo.cfg naming A and B, and in each folder the same three files.
for set in "${sets[@]}"; do
    dir=$bench_dir/$set
    stamp="$set $seed $size $(cksum <"$source_dir/bench/makeSet.cpp")"
    if [[ -f $dir/stamp && $(cat "$dir/stamp") == "$stamp" ]]; then continue; fi
    echo "making the $set set in $dir" >&2
    rm -rf "$dir"
    mkdir -p "$dir/A" "$dir/B"
    for i in 0 1 2; do
        "$maker" "$set" $((seed * 10 + i)) "$size" "$dir/A/${files[i]}"
        cp "$dir/A/${files[i]}" "$dir/B/${files[i]}"
    done
    printf 'C:\\A\r\nC:\\B\r\n' >"$dir/halvo.cfg"
    echo "$stamp" >"$dir/stamp"
done

cmp_all='cmp -s A/IBMBIO.COM B/IBMBIO.COM && cmp -s A/IBMDOS.COM B/IBMDOS.COM && cmp -s A/COMMAND.COM B/COMMAND.COM'
floor_all="$floor A/IBMBIO.COM B/IBMBIO.COM A/IBMDOS.COM B/IBMDOS.COM A/COMMAND.COM B/COMMAND.COM"
printf '%-8s %9s %9s %9s %7s %11s %7s %11s %9s %9s\n' set "halvo ms" "cmp ms" "floor ms" "x cmp" "rounds" \
    "x floor" "rounds" "peak KiB" "KiB/read"
for set in "${sets[@]}"; do
    cd "$bench_dir/$set"
    # No controlling terminal: halvo would clear it; its output goes to /dev/null.
    if ! setsid -w "$halvo" </dev/null | grep -q 'No Viruses Detected!'; then
        echo "compare.sh: halvo does not find the $set set the same" >&2
        exit 1
    fi
    $floor_all || { echo "compare.sh: the floor does not find the $set set the same" >&2; exit 1; }
    for round in $(seq "$rounds"); do
        hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$bench_dir/$set.$round.json" \
            "setsid -w $halvo" "sh -c '$cmp_all'" "$floor_all" >/dev/null 2>&1
    done
    peak=$(setsid -w /usr/bin/time -f %M "$halvo" </dev/null 2>&1 >/dev/null | tail -1)
    strace -f -c -e trace=read,pread64 -o "$bench_dir/$set.strace" setsid -w "$halvo" </dev/null >/dev/null
    reads=$(awk '$NF == "pread64" || $NF == "read" { n += $(NF-1) } END { print n }' "$bench_dir/$set.strace")
    python3 - "$set" "$peak" "$reads" "$bench_dir/$set".*.json <<'PY'
import json, statistics, sys
name, peak, reads, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
rounds = [json.load(open(f))["results"] for f in files]
halvo = [r[0]["median"] * 1000 for r in rounds]
cmp = [r[1]["median"] * 1000 for r in rounds]
floor = [r[2]["median"] * 1000 for r in rounds]

def ratio(others):
    ratios = sorted(h / o for h, o in zip(halvo, others))
    return f"{statistics.median(ratios):7.2f} {f'{ratios[0]:.2f}-{ratios[-1]:.2f}':>11}"

# Six files of 64 MiB are read, in KiB.
print(f"{name:<8} {statistics.median(halvo):9.1f} {statistics.median(cmp):9.1f} {statistics.median(floor):9.1f} "
      f"{ratio(cmp)} {ratio(floor)} {peak:9d} {6 * 64 * 1024 / reads:9.1f}")
PY
    rm -f "$bench_dir/$set".*.json
done
