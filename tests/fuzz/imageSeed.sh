#!/usr/bin/env bash
# The seed of the image harness, made with the tools DOS images are made with: a small FAT12
# volume with halvo.cfg, hidden and system files in a folder and a long-named folder, cut after
# its last sector in use.   imageSeed.sh <folder>
# Without the tools it exits with 77 (skipped), except in CI, which insists on them.
set -euo pipefail
folder=$1
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1
for tool in mkfs.fat mmd mcopy mattrib; do
  if ! command -v "$tool" >/dev/null; then
    echo "imageSeed.sh: $tool is not installed" >&2
    [[ -n ${CI:-} ]] && exit 1
    exit 77
  fi
done
rm -rf "$folder"
mkdir -p "$folder/files"
image=$folder/small.img
mkfs.fat -C -f 1 -r 16 -s 1 "$image" 40 >/dev/null
printf 'C:\\ORIG\r\nC:\\originals\r\n' >"$folder/files/cfg"
printf 'MZ\r\nIBMBIO.COM\n\r\r\n%0700d' 0 >"$folder/files/bio"
printf 'MZ\r\n\032IBMDOS\r\n' >"$folder/files/dos"
mmd -i "$image" ::ORIG ::originals
mcopy -i "$image" "$folder/files/cfg" ::HALVO.CFG
mcopy -i "$image" "$folder/files/bio" ::ORIG/IBMBIO.COM
mcopy -i "$image" "$folder/files/dos" ::ORIG/IBMDOS.COM
mcopy -i "$image" "$folder/files/bio" ::originals/COMMAND.COM
mattrib -i "$image" +h +s ::ORIG/IBMBIO.COM ::ORIG/IBMDOS.COM
rm -r "$folder/files"
# Only the sectors in use (the first 16: boot sector, FAT, root and eight clusters); the rest
# reads past the image's end.
truncate -s 8K "$image"
