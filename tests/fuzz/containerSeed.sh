#!/usr/bin/env bash
# The seeds of a container format's harness, made with qemu-img from a small FAT12 disk with a
# few files in it.   containerSeed.sh <qcow2|vmdk> <folder>
# Without the tools it exits with 77 (skipped), except in CI, which insists on them.
set -euo pipefail
format=$1 folder=$2
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1
for tool in mkfs.fat mcopy qemu-img qemu-io; do
  if ! command -v "$tool" >/dev/null; then
    echo "containerSeed.sh: $tool is not installed" >&2
    [[ -n ${CI:-} ]] && exit 1
    exit 77
  fi
done
rm -rf "$folder"
mkdir -p "$folder/work"
cd "$folder/work"
mkfs.fat -C -f 1 -r 16 -s 1 disk.img 64 >/dev/null
printf 'C:\\ORIG\r\nC:\\originals\r\n' >cfg
printf 'MZ\r\nIBMBIO.COM\n\r\r\n%07000d' 0 >bio
mcopy -i disk.img cfg ::HALVO.CFG
mcopy -i disk.img bio ::IBMBIO.COM
case $format in
  qcow2)
    qemu-img convert -O qcow2 -o cluster_size=512 disk.img ../plain.qcow2
    qemu-img convert -c -O qcow2 -o cluster_size=4096 disk.img ../compressed.qcow2
    qemu-img convert -O qcow2 -o compat=0.10,cluster_size=512 disk.img ../version2.qcow2
    qemu-img convert -O qcow disk.img ../version1.qcow
    qemu-img create -q -f qcow2 -o cluster_size=512 -b disk.img -F raw overlay.qcow2
    qemu-io -c 'write -P 0xab 1k 2k' -c 'write -z 8k 1k' overlay.qcow2 >/dev/null
    cp overlay.qcow2 ..
    ;;
  vmdk)
    qemu-img convert -O vmdk -o subformat=monolithicSparse disk.img ../sparse.vmdk
    qemu-img convert -O vmdk -o subformat=streamOptimized disk.img ../stream.vmdk
    for kind in monolithicFlat twoGbMaxExtentSparse; do
      qemu-img convert -O vmdk -o subformat=$kind disk.img $kind.vmdk
      tr -d '\0' <$kind.vmdk >../$kind.vmdk
    done
    qemu-img create -q -f vmdk -b ../sparse.vmdk -F vmdk child.vmdk
    qemu-io -c 'write -P 0xab 1k 2k' child.vmdk >/dev/null
    cp child.vmdk ../child.vmdk
    ;;
  *) echo "containerSeed.sh: no seeds for $format" >&2; exit 2 ;;
esac
cd .. && rm -r work
