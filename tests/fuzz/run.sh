#!/usr/bin/env bash
# One fuzz harness for a fixed number of executions, from the seed corpus in the repository: new
# inputs and any crash go to a fresh folder in the build tree, never into the seeds.
#   run.sh <harness> <seed folder> <dictionary> <work folder> <executions>
set -euo pipefail
harness=$1 seeds=$2 dictionary=$3 work=$4 runs=$5
rm -rf "$work"
mkdir -p "$work/corpus"
exec "$harness" -runs="$runs" -dict="$dictionary" -artifact_prefix="$work/" -print_final_stats=1 \
  "$work/corpus" "$seeds"
