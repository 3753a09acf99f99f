#!/usr/bin/env bash
# The longest line HALVO.COM holds in DOSBox, for three pairs of prefixes: all three system files
# alike under both, each one line of that many bytes with no line end, so that both copies' lines
# are strings at once. The prefixes' full names take their room from the same string space.
#
#   bench/longestLine.sh              HALVO.COM of build/
#   bench/longestLine.sh BUILD_DIR    HALVO.COM of another build
#
# Needs dosbox; each pair takes about 15 runs of a second each (a search between 16,000 and 18,500).
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$source_dir/build}/HALVO.COM
[[ -f $program ]] || { echo "longestLine.sh: $program was not built" >&2; exit 1; }
command -v dosbox >/dev/null || { echo "longestLine.sh: dosbox is missing" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/Y"
cp "$program" "$scratch/Y/HALVO.COM"
printf '@ECHO OFF\r\nY:\\HALVO.COM > Y:\\OUT.TXT\r\n' >"$scratch/Y/RUNIT.BAT"
printf '[sdl]\noutput=surface\n[render]\nframeskip=10\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n' \
    >"$scratch/dosbox.conf"

# Whether a line of $3 bytes is held with the prefixes $1 and $2 (on C:).
holds() {
    local tree=$scratch/tree prefix folder name
    rm -rf "$tree"
    mkdir -p "$tree"
    printf '%s\r\n%s\r\n' "$1" "$2" >"$tree/halvo.cfg"
    for prefix in "$1" "$2"; do
        folder=$tree/$(printf '%s' "${prefix#C:}" | tr '\\' '/')
        mkdir -p "$folder"
        for name in IBMBIO.COM IBMDOS.COM COMMAND.COM; do head -c "$3" /dev/zero | tr '\0' x >"$folder/$name"; done
    done
    rm -f "$scratch/Y/OUT.TXT"
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=$scratch/home timeout 60 dosbox -conf "$scratch/dosbox.conf" \
        -c "mount c \"$tree\"" -c "mount y \"$scratch/Y\"" -c c: -c 'call y:\runit.bat' -c exit \
        </dev/null >/dev/null 2>&1 || true
    grep -q "No Viruses Detected!" "$scratch/Y/OUT.TXT" 2>/dev/null
}

longest() {
    local low=16000 high=18500 middle
    holds "$1" "$2" "$low" || { echo "not even $low bytes"; return; }
    ! holds "$1" "$2" "$high" || { echo "$high bytes or more"; return; }
    while ((high - low > 1)); do
        middle=$(((low + high) / 2))
        if holds "$1" "$2" "$middle"; then low=$middle; else high=$middle; fi
    done
    echo "$low bytes"
}

long='C:\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH'  # 56 characters
echo "empty prefixes:                   $(longest '' '')"
echo "C:\\SYSTEM and C:\\BACKUP:          $(longest 'C:\SYSTEM' 'C:\BACKUP')"
echo "56 characters and C:\\BACKUP:      $(longest "$long" 'C:\BACKUP')"
echo "two prefixes of 56 characters:    $(longest "$long" "$long")"
