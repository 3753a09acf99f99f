#!/usr/bin/env bash
# The seeds of a container format's harness, made with the tools that make the format from a
# small FAT12 volume: those of VHD and VDI cut a little after their first data, so that a seed
# stays a few KiB (a cut file is itself a case the readers must refuse cleanly).   containerSeeds.sh <format> <folder>
# Without the tools it exits with 77 (skipped), except in CI, which insists on them.
set -euo pipefail
format=$1 folder=$2
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1
for tool in mkfs.fat mcopy qemu-img qemu-io dsktrans; do
  if ! command -v "$tool" >/dev/null; then
    echo "containerSeeds.sh: $tool is not installed" >&2
    [[ -n ${CI:-} ]] && exit 1
    exit 77
  fi
done
rm -rf "$folder"
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'C:\\ORIG\r\nC:\\originals\r\n' >"$work/cfg"
case $format in
  vhd)
    mkfs.fat -C -f 1 -r 16 -s 1 "$work/raw.img" 40 >/dev/null
    mcopy -i "$work/raw.img" "$work/cfg" ::HALVO.CFG
    qemu-img convert -O vpc -o subformat=fixed,force_size=on "$work/raw.img" "$folder/fixed.vhd"
    qemu-img convert -O vpc -o subformat=dynamic "$work/raw.img" "$work/dynamic.vhd"
    # The footer copy, the header, the table, the bitmap and the first data sectors.
    head -c 8192 "$work/dynamic.vhd" >"$folder/dynamic.vhd"
    # The same made a differencing disk over itself (the harness gives its parent as a dynamic
    # disk): the type, the parent's id, a W2ru locator naming "p" in the table's spare room, and
    # an odd last byte, which has the harness make the checksums right.
    seed=$folder/differencing.vhd
    cp "$folder/dynamic.vhd" "$seed"
    patch() { printf "$2" | dd of="$seed" bs=1 seek="$1" conv=notrunc status=none; }
    patch 63 '\x04'
    dd if="$folder/dynamic.vhd" of="$seed" bs=1 skip=68 seek=552 count=16 conv=notrunc status=none
    patch 1088 'W2ru\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x06\x40'
    patch 1600 'p\x00'
    printf '\x01' >>"$seed"
    ;;
  vdi)
    mkfs.fat -C -f 1 -r 16 -s 1 "$work/raw.img" 40 >/dev/null
    mcopy -i "$work/raw.img" "$work/cfg" ::HALVO.CFG
    qemu-img convert -O vdi "$work/raw.img" "$work/dynamic.vdi"
    head -c 8192 "$work/dynamic.vdi" >"$folder/dynamic.vdi"
    # The same made a differencing disk over itself (the harness gives its parent as a dynamic
    # disk): the type, and the parent's id its own.
    seed=$folder/differencing.vdi
    cp "$folder/dynamic.vdi" "$seed"
    printf '\x04' | dd of="$seed" bs=1 seek=76 conv=notrunc status=none
    dd if="$folder/dynamic.vdi" of="$seed" bs=1 skip=392 seek=424 count=16 conv=notrunc status=none
    ;;
  imd)
    mkfs.fat -C -f 2 -s 1 -r 64 -M 0xFE "$work/raw.img" 160 >/dev/null
    mcopy -i "$work/raw.img" "$work/cfg" ::HALVO.CFG
    dsktrans -otype imd "$work/raw.img" "$folder/floppy.imd" >/dev/null 2>&1
    ;;
  qcow2 | vmdk)
    # A disk with a few files, in each kind of the format, and a child over it with writes.
    mkfs.fat -C -f 1 -r 16 -s 1 "$work/disk.img" 64 >/dev/null
    printf 'MZ\r\nIBMBIO.COM\n\r\r\n%07000d' 0 >"$work/bio"
    mcopy -i "$work/disk.img" "$work/cfg" ::HALVO.CFG
    mcopy -i "$work/disk.img" "$work/bio" ::IBMBIO.COM
    cd "$work"
    if [[ $format == qcow2 ]]; then
      qemu-img convert -O qcow2 -o cluster_size=512 disk.img "$folder/plain.qcow2"
      qemu-img convert -c -O qcow2 -o cluster_size=4096 disk.img "$folder/compressed.qcow2"
      qemu-img convert -O qcow2 -o compat=0.10,cluster_size=512 disk.img "$folder/version2.qcow2"
      qemu-img convert -O qcow disk.img "$folder/version1.qcow"
      qemu-img create -q -f qcow2 -o cluster_size=512 -b disk.img -F raw overlay.qcow2
      qemu-io -c 'write -P 0xab 1k 2k' -c 'write -z 8k 1k' overlay.qcow2 >/dev/null
      cp overlay.qcow2 "$folder"
    else
      qemu-img convert -O vmdk -o subformat=monolithicSparse disk.img sparse.vmdk
      cp sparse.vmdk "$folder"
      qemu-img convert -O vmdk -o subformat=streamOptimized disk.img "$folder/stream.vmdk"
      # The descriptors alone, their NULs taken out.
      for kind in monolithicFlat twoGbMaxExtentSparse; do
        qemu-img convert -O vmdk -o subformat=$kind disk.img $kind.vmdk
        tr -d '\0' <$kind.vmdk >"$folder/$kind.vmdk"
      done
      qemu-img create -q -f vmdk -b sparse.vmdk -F vmdk child.vmdk
      qemu-io -c 'write -P 0xab 1k 2k' child.vmdk >/dev/null
      cp child.vmdk "$folder"
    fi
    ;;
  *) echo "containerSeeds.sh: no format $format" >&2; exit 2 ;;
esac
