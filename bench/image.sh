#!/usr/bin/env bash
# Times halvo on a pair inside a FAT32 disk image against the same pair in host folders: a 64 MiB
# IBMBIO.COM (the program-like set's bytes) and small IBMDOS.COM and COMMAND.COM, the image made
# with 512-byte clusters, the longest chains there are.
#
#   bench/image.sh              configures and builds build-release as Release, then times it
#   bench/image.sh BUILD_DIR    times the halvo already built there
#
# Each round runs both BENCH_RUNS times (default 5) side by side with hyperfine; BENCH_ROUNDS
# rounds (default 5). Prints the median of the rounds' ratios (image / folders) with the lowest
# and highest round. BENCH_DIR (default /tmp/halvo-bench) keeps the folders and the image.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-release}
bench_dir=${BENCH_DIR:-/tmp/halvo-bench}
runs=${BENCH_RUNS:-5}
rounds=${BENCH_ROUNDS:-5}
size=$((64 * 1024 * 1024))
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1

for tool in hyperfine python3 c++ setsid mkfs.fat mcopy mmd; do
    command -v "$tool" >/dev/null || { echo "image.sh: $tool is missing" >&2; exit 1; }
done

source "$source_dir/bench/common.sh"
releaseHalvo image.sh $# -DHALVO_FREESTANDING_CHECK=OFF
benchProgram makeSet
maker=$bench_dir/makeSet

dir=$bench_dir/image
stamp="image $size $(cksum <"$source_dir/bench/makeSet.cpp")"
if [[ ! -f $dir/stamp || $(cat "$dir/stamp") != "$stamp" ]]; then
    echo "making the image set in $dir" >&2
    rm -rf "$dir"
    mkdir -p "$dir/folders/A" "$dir/folders/B" "$dir/empty"
    "$maker" program 10 "$size" "$dir/folders/A/IBMBIO.COM"
    "$maker" program 11 1024 "$dir/folders/A/IBMDOS.COM"
    "$maker" program 12 1024 "$dir/folders/A/COMMAND.COM"
    cp "$dir/folders/A/"* "$dir/folders/B/"
    printf 'C:\\A\r\nC:\\B\r\n' >"$dir/folders/halvo.cfg"
    mkfs.fat -C -F 32 -s 1 "$dir/disk.img" $((2 * size / 1024 + 32768)) >/dev/null
    mmd -i "$dir/disk.img" ::A ::B
    mcopy -i "$dir/disk.img" "$dir/folders/halvo.cfg" ::HALVO.CFG
    for folder in A B; do
        for file in IBMBIO.COM IBMDOS.COM COMMAND.COM; do
            mcopy -i "$dir/disk.img" "$dir/folders/A/$file" "::$folder/$file"
        done
    done
    echo "$stamp" >"$dir/stamp"
fi

folders="setsid -w $halvo"
image="HALVO_DRIVE_C=$dir/disk.img setsid -w $halvo"
for setting in folders image; do
    cd "$dir/$([[ $setting == folders ]] && echo folders || echo empty)"
    if ! sh -c "${!setting}" </dev/null | grep -q 'No Viruses Detected!'; then
        echo "image.sh: halvo does not find the pair in the $setting the same" >&2
        exit 1
    fi
done

printf '%-8s %12s %12s %7s %13s\n' set "folders ms" "image ms" ratio rounds
cd "$dir/empty"
for round in $(seq "$rounds"); do
    # Each run in a shell of its own that enters the run's working folder, the same for both.
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$bench_dir/image.$round.json" \
        "cd $dir/folders && $folders" "cd $dir/empty && $image" >/dev/null 2>&1
done
python3 - "$bench_dir"/image.*.json <<'PY'
import json, statistics, sys
rounds = [json.load(open(f))["results"] for f in sys.argv[1:]]
folders = [r[0]["median"] * 1000 for r in rounds]
image = [r[1]["median"] * 1000 for r in rounds]
ratios = sorted(i / f for f, i in zip(folders, image))
print(f"{'image':<8} {statistics.median(folders):12.1f} {statistics.median(image):12.1f} "
      f"{statistics.median(ratios):7.2f} {ratios[0]:.2f}-{ratios[-1]:.2f}".rjust(0))
PY
rm -f "$bench_dir"/image.*.json
