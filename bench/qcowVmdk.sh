#!/usr/bin/env bash
# Times reading a 64 MiB disk through qcow2 and VMDK images against the raw image, with the disks
# library alone (bench/readImage.cpp, 64 KiB at a time), and the peak memory of opening and reading
# 2 TiB images.
#
#   bench/qcowVmdk.sh            builds readImage, makes the images, times them
#
# Each format's image is made from the same raw disk by qemu-img (qemu-utils) and must give its
# checksum: a disk of program-like bytes, which deflate cannot shrink (qemu-img then keeps qcow2
# clusters uncompressed), and for the compressed formats also a disk of mostly NULs, which it
# can (the "nul-" ones, against their own raw disk). Each round's hyperfine run times them all
# side by side, BENCH_RUNS times each (default 10), BENCH_ROUNDS rounds (default 5); a ratio is
# the median over the rounds of a format's median over its raw disk's, with the lowest and
# highest round. BENCH_DIR (default /tmp/halvo-bench) keeps the images.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
bench_dir=${BENCH_DIR:-/tmp/halvo-bench}
runs=${BENCH_RUNS:-10}
rounds=${BENCH_ROUNDS:-5}
size=$((64 * 1024 * 1024))

for tool in hyperfine python3 c++ qemu-img; do
    command -v "$tool" >/dev/null || { echo "qcowVmdk.sh: $tool is missing" >&2; exit 1; }
done

source "$source_dir/bench/common.sh"
benchProgram makeSet
mkdir -p "$bench_dir"
reader=$bench_dir/readImage
sources=("$source_dir"/bench/readImage.cpp "$source_dir"/disks/*.cpp)
if [[ ! -x $reader ]] || [[ -n $(find "${sources[@]}" "$source_dir"/disks/*.h -newer "$reader") ]]; then
    c++ -O2 -std=c++20 -I"$source_dir" -o "$reader" "${sources[@]}" -lz
fi

dir=$bench_dir/qcowVmdk
formats=(raw qcow2 qcow2-v2 qcow2-compressed qcow2-overlay vmdk-monolithicSparse vmdk-streamOptimized
         vmdk-twoGbMaxExtentSparse vmdk-monolithicFlat vmdk-twoGbMaxExtentFlat
         nul-raw nul-qcow2-compressed nul-vmdk-streamOptimized)
stamp="formats copied ${formats[*]} $size $(cksum <"$source_dir/bench/makeSet.cpp") $(qemu-img --version | head -1)"
if [[ ! -f $dir/stamp || $(cat "$dir/stamp") != "$stamp" ]]; then
    echo "making the images in $dir" >&2
    rm -rf "$dir"
    mkdir -p "$dir"
    cd "$dir"
    "$bench_dir/makeSet" program 10 "$size" raw
    qemu-img convert -O qcow2 raw qcow2
    qemu-img convert -O qcow2 -o compat=0.10 raw qcow2-v2
    qemu-img convert -c -O qcow2 raw qcow2-compressed
    qemu-img create -q -f qcow2 -b raw -F raw qcow2-overlay
    for kind in monolithicSparse streamOptimized twoGbMaxExtentSparse monolithicFlat twoGbMaxExtentFlat; do
        qemu-img convert -O vmdk -o subformat=$kind raw vmdk-$kind
    done
    "$bench_dir/makeSet" nul 11 "$size" nul-raw
    qemu-img convert -c -O qcow2 nul-raw nul-qcow2-compressed
    qemu-img convert -O vmdk -o subformat=streamOptimized nul-raw nul-vmdk-streamOptimized
    # The files as qemu-img writes them read from the page cache with up to twice the kernel's
    # time of a copy of the same bytes: each is copied once, so that every format is read alike.
    for file in raw* qcow2* vmdk* nul-*; do
        cp --sparse=always "$file" "$file.copy" && mv "$file.copy" "$file"
    done
    qemu-img create -q -f qcow2 big-64k.qcow2 2T
    qemu-img create -q -f qcow2 -o cluster_size=4096 big-4k.qcow2 2T
    qemu-img create -q -f vmdk big.vmdk 2T
    echo "$stamp" >stamp
fi
cd "$dir"

for format in "${formats[@]}"; do
    [[ $format == nul-* ]] && raw=nul-raw || raw=raw
    expected=$("$reader" $raw | cut -d' ' -f1)
    got=$("$reader" "$format" | cut -d' ' -f1)
    [[ $got == "$expected" ]] || { echo "qcowVmdk.sh: $format does not read as the raw disk" >&2; exit 1; }
done

commands=()
for format in "${formats[@]}"; do commands+=("$reader $dir/$format"); done
for round in $(seq "$rounds"); do
    hyperfine --style none --warmup 2 --runs "$runs" --export-json "$bench_dir/qcowVmdk.$round.json" \
        "${commands[@]}" >/dev/null 2>&1
done
python3 - "${formats[@]}" -- "$bench_dir"/qcowVmdk.*.json <<'PY'
import json, statistics, sys
cut = sys.argv.index("--")
names, files = sys.argv[1:cut], sys.argv[cut + 1:]
rounds = [dict(zip(names, (r["median"] for r in json.load(open(f))["results"]))) for f in files]
print(f"{'format':<28} {'ms':>8} {'ratio':>7} {'rounds':>11}")
for name in names:
    raw = "nul-raw" if name.startswith("nul-") else "raw"
    ratios = sorted(r[name] / r[raw] for r in rounds)
    ms = statistics.median(r[name] for r in rounds) * 1000
    print(f"{name:<28} {ms:8.1f} {statistics.median(ratios):7.2f} {ratios[0]:5.2f}-{ratios[-1]:.2f}")
PY
rm -f "$bench_dir"/qcowVmdk.*.json

echo
printf '%-28s %8s %10s\n' "2 TiB, 64 MiB read spread" ms "peak KiB"
for image in big-64k.qcow2 big-4k.qcow2 big.vmdk; do
    start=$(date +%s%N)
    peak=$("$reader" "$image" spread | cut -d' ' -f3)
    printf '%-28s %8.1f %10s\n' "$image" "$((($(date +%s%N) - start) / 1000))e-3" "$peak"
done
