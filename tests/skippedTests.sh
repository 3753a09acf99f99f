#!/usr/bin/env bash
# skippedTests.sh <build folder>: after a test run, says how many tests were skipped and why, from
# CTest's log of the run. A skipped test passes quietly otherwise, so a machine that lacks a tool
# would look as well tested as one that has it. Prints nothing when none was skipped.
# CTest writes the log of the run under a temporary name until after this has run.
log="$1/Testing/Temporary/LastTest.log.tmp"
[ -f "$log" ] || log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { reason = ""; afterSkipped = 0; next }
  afterSkipped { reason = $0; afterSkipped = 0; next }
  /: Skipped$/ { afterSkipped = 1; next }
  /^Skip regular expression found in output/ {
    if (reason == "") reason = "no reason given"
    if (!(reason in count)) order[++reasons] = reason
    ++count[reason]; ++total
  }
  END {
    if (total == 0) exit
    printf "\n%d test%s skipped:\n", total, total == 1 ? " was" : "s were"
    for (i = 1; i <= reasons; ++i) printf "  %4d  %s\n", count[order[i]], order[i]
    print "tools/install-deps --tests installs what they need."
  }' "$log"
exit 0
