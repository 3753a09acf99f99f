#!/usr/bin/env bash
# Times the disks library's container readers against the raw disk each was made from: a 64 MiB
# FAT32 disk nearly full of one file, as qemu-img writes it in each format, read end to end in
# 4 KiB pieces (a cluster at a time) and in 1 MiB pieces; an ImageDisk floppy against its raw
# 1.44 MB; and 2 TiB dynamic VHD and VDI disks opened and read at 4096 places, with the peak
# memory of the process.
#
#   bench/containerReads.sh             BENCH_ROUNDS (default 9) rounds per file, the median kept
#
# BENCH_DIR (default /tmp/halvo-bench) keeps the disks (in containerReads-disks) and the timing program.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
bench_dir=${BENCH_DIR:-/tmp/halvo-bench}
rounds=${BENCH_ROUNDS:-9}
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1

for tool in c++ mkfs.fat mcopy qemu-img dsktrans; do
    command -v "$tool" >/dev/null || { echo "containerReads.sh: $tool is missing" >&2; exit 1; }
done

dir=$bench_dir/containerReads-disks
mkdir -p "$dir"
program=$bench_dir/containerReads
sources=("$source_dir"/bench/containerReads.cpp "$source_dir"/disks/*.cpp)
if [[ ! -x $program ]] || [[ -n $(find "${sources[@]}" "$source_dir"/disks -newer "$program" -print -quit) ]]; then
    c++ -std=c++20 -O2 -DNDEBUG -I"$source_dir" -o "$program" "${sources[@]}" -lz
fi

cd "$dir"
if [[ ! -f raw.img ]]; then
    echo "making the disks in $dir" >&2
    rm -f ./*.img ./*.vhd ./*.vdi ./*.imd
    mkfs.fat -C -F 32 -s 1 raw.img 65536 >/dev/null
    head -c $((60 * 1024 * 1024)) /dev/urandom >file.bin
    mcopy -i raw.img file.bin ::FILE.BIN
    rm file.bin
    # Written anew in one go, as qemu-img writes its files: mtools' scattered writes leave a file
    # that reads a third slower even from memory.
    cp --sparse=always raw.img raw.new && mv raw.new raw.img
    # force_size: the same size as the raw disk, not rounded up to whole cylinders.
    qemu-img convert -O vpc -o subformat=fixed,force_size=on raw.img fixed.vhd
    qemu-img convert -O vpc -o subformat=dynamic,force_size=on raw.img dynamic.vhd
    qemu-img convert -O vdi -o static=on raw.img static.vdi
    qemu-img convert -O vdi raw.img dynamic.vdi
    mkfs.fat -C -f 2 -s 1 -r 224 -M 0xF0 floppy.img 1440 >/dev/null
    head -c $((1400 * 1024)) /dev/urandom >file.bin
    mcopy -i floppy.img file.bin ::FILE.BIN
    rm file.bin
    cp --sparse=always floppy.img floppy.new && mv floppy.new floppy.img
    dsktrans -otype imd floppy.img floppy.imd >/dev/null 2>&1
    qemu-img create -f vpc -o subformat=dynamic,force_size=on huge.vhd 2040G >/dev/null
    qemu-img create -f vdi huge.vdi 2T >/dev/null
fi

for piece in 4096 1048576; do
    echo "pieces of $piece bytes, median of $rounds:"
    "$program" "$rounds" "$piece" raw.img fixed.vhd dynamic.vhd static.vdi dynamic.vdi
    "$program" "$rounds" "$piece" floppy.img floppy.imd
done
echo "2 TiB disks, 4096 sectors read:"
"$program" --scattered raw.img
"$program" --scattered huge.vhd
"$program" --scattered huge.vdi
