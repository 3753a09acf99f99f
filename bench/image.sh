#!/usr/bin/env bash
# Times halvo on a pair inside disk images against the same pair in host folders: a 64 MiB
# IBMBIO.COM (the program-like set's bytes) and small IBMDOS.COM and COMMAND.COM, in
#   fat32    a 160 MiB FAT32 image with 512-byte clusters, the longest chains there are;
#   32GiB    a sparse 32 GiB FAT32 image as mkfs.fat makes it (an 8 MiB FAT);
#   2TiB     a sparse FAT32 image of 2 TiB less 1 KiB (32 KiB clusters, a 256 MiB FAT);
#   formats  the 160 MiB image in each container format below, made from it with qemu-img and
#            timed against the raw image itself;
#   2TiB-formats  the 2 TiB image as a dynamic VDI and a qcow2 image, and a 2040 GiB one (the most
#            a VHD holds) as a dynamic VHD, each against its raw image.
# Each image's run also gives its peak memory (maximum resident set).
#
#   bench/image.sh              configures and builds build-release as Release, then times it
#   bench/image.sh BUILD_DIR    times the halvo already built there
#
# Each round runs every pair BENCH_RUNS times (default 5) side by side with hyperfine; BENCH_ROUNDS
# rounds (default 5). Prints the median of the rounds' ratios with the lowest and highest round.
# BENCH_DIR (default /tmp/halvo-bench) keeps the folders and the images (about 1 GiB on the disk).
# BENCH_SETS (default "fat32 32GiB 2TiB formats 2TiB-formats") picks the sets.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-release}
bench_dir=${BENCH_DIR:-/tmp/halvo-bench}
runs=${BENCH_RUNS:-5}
rounds=${BENCH_ROUNDS:-5}
sets=${BENCH_SETS:-fat32 32GiB 2TiB formats 2TiB-formats}
size=$((64 * 1024 * 1024))
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1

# The container formats timed against the raw image: a name, then qemu-img convert's options, or
# "overlay" for a qcow2 image over the raw image that holds nothing of its own.
formats=(
    "vhd-fixed|-O vpc -o subformat=fixed"
    "vhd-dynamic|-O vpc -o subformat=dynamic"
    "vdi-static|-O vdi -o static=on"
    "vdi-dynamic|-O vdi"
    "qcow2|-O qcow2"
    "qcow2-deflate|-O qcow2 -c"
    "vmdk-sparse|-O vmdk -o subformat=monolithicSparse"
    "vmdk-stream|-O vmdk -o subformat=streamOptimized"
    "vmdk-flat|-O vmdk -o subformat=monolithicFlat"
    "vmdk-2gb-sparse|-O vmdk -o subformat=twoGbMaxExtentSparse"
    "vmdk-2gb-flat|-O vmdk -o subformat=twoGbMaxExtentFlat"
    "qcow2-overlay|overlay"
)

for tool in hyperfine python3 c++ setsid mkfs.fat mcopy mmd /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "image.sh: $tool is missing" >&2; exit 1; }
done

source "$source_dir/bench/common.sh"
releaseHalvo image.sh $# -DHALVO_FREESTANDING_CHECK=OFF
benchProgram makeSet
maker=$bench_dir/makeSet

dir=$bench_dir/image
# fillImage IMAGE: the folders' pair and halvo.cfg copied into the image's root.
fillImage() {
    mmd -i "$1" ::A ::B
    mcopy -i "$1" "$dir/folders/halvo.cfg" ::HALVO.CFG
    for folder in A B; do
        for file in IBMBIO.COM IBMDOS.COM COMMAND.COM; do
            mcopy -i "$1" "$dir/folders/A/$file" "::$folder/$file"
        done
    done
}

# dropCached FILE...: the files' pages out of the page cache, so that the first run reads them in
# as any reader would. How a file was written decides how fast the host copies it out of the page
# cache afterwards (a file that mtools wrote in small pieces reads up to 60 % slower than the same
# bytes read in from the disk), so both sides of a pair start alike.
dropCached() {
    python3 - "$@" <<'PY'
import os, sys
for path in sys.argv[1:]:
    descriptor = os.open(path, os.O_RDONLY)
    os.fsync(descriptor)
    os.posix_fadvise(descriptor, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(descriptor)
PY
}

stamp="image 4 $size $(cksum <"$source_dir/bench/makeSet.cpp")"
if [[ ! -f $dir/stamp || $(cat "$dir/stamp") != "$stamp" ]]; then
    echo "making the image set in $dir" >&2
    rm -rf "$dir"
    mkdir -p "$dir/folders/A" "$dir/folders/B" "$dir/empty" "$dir/formats"
    "$maker" program 10 "$size" "$dir/folders/A/IBMBIO.COM"
    "$maker" program 11 1024 "$dir/folders/A/IBMDOS.COM"
    "$maker" program 12 1024 "$dir/folders/A/COMMAND.COM"
    cp "$dir/folders/A/"* "$dir/folders/B/"
    printf 'C:\\A\r\nC:\\B\r\n' >"$dir/folders/halvo.cfg"
    mkfs.fat -C -F 32 -s 1 "$dir/fat32.img" $((2 * size / 1024 + 32768)) >/dev/null
    fillImage "$dir/fat32.img"
    mkfs.fat -C -F 32 "$dir/32GiB.img" $((32 * 1024 * 1024)) >/dev/null
    fillImage "$dir/32GiB.img"
    mkfs.fat -C -F 32 -s 64 "$dir/2TiB.img" $((2 * 1024 * 1024 * 1024 - 1)) >/dev/null
    fillImage "$dir/2TiB.img"
    echo "$stamp" >"$dir/stamp"
fi

# The pairs: a name, the baseline's command and its working folder, the image timed against it.
pairs=()
run="setsid -w $halvo"
for set in $sets; do
    case $set in
        fat32 | 32GiB | 2TiB)
            pairs+=("$set|$run|$dir/folders|$dir/$set.img") ;;
        formats)
            if ! command -v qemu-img >/dev/null; then
                echo "image.sh: qemu-img is missing: no container formats timed" >&2
                continue
            fi
            for format in "${formats[@]}"; do
                name=${format%%|*}
                image=$dir/formats/$name.img
                if [[ ! -f $image ]]; then
                    if [[ ${format#*|} == overlay ]]; then
                        qemu-img create -q -f qcow2 -b "$dir/fat32.img" -F raw "$image"
                    else
                        # shellcheck disable=SC2086 # the options are words
                        qemu-img convert -f raw ${format#*|} "$dir/fat32.img" "$image"
                    fi
                fi
                pairs+=("$name|HALVO_DRIVE_C=$dir/fat32.img $run|$dir/empty|$image")
            done ;;
        2TiB-formats)
            command -v qemu-img >/dev/null || { echo "image.sh: qemu-img is missing" >&2; exit 1; }
            if [[ ! -f $dir/2040GiB.img ]]; then
                mkfs.fat -C -F 32 -s 64 "$dir/2040GiB.img" $((2040 * 1024 * 1024)) >/dev/null
                fillImage "$dir/2040GiB.img"
            fi
            [[ -f $dir/formats/2TiB.vdi ]] || qemu-img convert -f raw -O vdi "$dir/2TiB.img" "$dir/formats/2TiB.vdi"
            [[ -f $dir/formats/2TiB.qcow2 ]] || qemu-img convert -f raw -O qcow2 "$dir/2TiB.img" "$dir/formats/2TiB.qcow2"
            [[ -f $dir/formats/2040GiB.vhd ]] ||
                qemu-img convert -f raw -O vpc -o subformat=dynamic,force_size=on "$dir/2040GiB.img" "$dir/formats/2040GiB.vhd"
            pairs+=("2TiB-vdi|HALVO_DRIVE_C=$dir/2TiB.img $run|$dir/empty|$dir/formats/2TiB.vdi")
            pairs+=("2TiB-qcow2|HALVO_DRIVE_C=$dir/2TiB.img $run|$dir/empty|$dir/formats/2TiB.qcow2")
            pairs+=("2040GiB-vhd|HALVO_DRIVE_C=$dir/2040GiB.img $run|$dir/empty|$dir/formats/2040GiB.vhd") ;;
        *) echo "image.sh: no set $set" >&2; exit 1 ;;
    esac
done

for pair in "${pairs[@]}"; do
    IFS='|' read -r name baseline where image <<<"$pair"
    for command in "cd $where && $baseline" "cd $dir/empty && HALVO_DRIVE_C=$image $run"; do
        if ! sh -c "$command" </dev/null | grep -q 'No Viruses Detected!'; then
            echo "image.sh: $name: halvo does not find the pair the same: $command" >&2
            exit 1
        fi
    done
done

# Peak memory of one run on an image, in KiB: the largest resident set of halvo's process.
peak() {
    (cd "$dir/empty" && HALVO_DRIVE_C=$1 /usr/bin/time -f %M "$halvo" </dev/null 2>&1 >/dev/null | tail -1)
}

rm -f "$bench_dir"/image.*.json
index=0
for pair in "${pairs[@]}"; do
    IFS='|' read -r name baseline where image <<<"$pair"
    dropCached "$dir"/folders/*/* "$dir"/*.img "$dir"/formats/*
    memory=$(peak "$image")
    for round in $(seq "$rounds"); do
        # Each run in a shell of its own that enters the run's working folder.
        hyperfine --style none --warmup 1 --runs "$runs" --export-json "$bench_dir/image.$index.$round.json" \
            "cd $where && $baseline" "cd $dir/empty && HALVO_DRIVE_C=$image $run" >/dev/null 2>&1
    done
    echo "$index|$name|$memory" >>"$bench_dir/image.names"
    index=$((index + 1))
done

printf '%-14s %12s %12s %7s %11s %9s\n' set "baseline ms" "image ms" ratio rounds "peak KiB"
python3 - "$bench_dir" "$rounds" <<'PY'
import json, statistics, sys
folder, rounds = sys.argv[1], int(sys.argv[2])
for line in open(f"{folder}/image.names"):
    index, name, memory = line.strip().split("|")
    results = [json.load(open(f"{folder}/image.{index}.{r}.json"))["results"] for r in range(1, rounds + 1)]
    base = [r[0]["median"] * 1000 for r in results]
    image = [r[1]["median"] * 1000 for r in results]
    ratios = sorted(i / b for b, i in zip(base, image))
    print(f"{name:<14} {statistics.median(base):12.1f} {statistics.median(image):12.1f} "
          f"{statistics.median(ratios):7.2f} {ratios[0]:5.2f}-{ratios[-1]:.2f} {memory:>9}")
PY
rm -f "$bench_dir"/image.*.json "$bench_dir/image.names"
