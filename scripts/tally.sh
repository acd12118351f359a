# Sourced by scripts/test.sh (and by scripts/package-check.sh through it): the
# run's tally, stage by stage. Every count enters through tally_add, so the
# totals, the per-stage lines and the exit status cannot disagree.
#
#   tally_add STAGE PASSED FAILED [SKIPPED]   adds one stage's counts
#   tally_ctest STAGE JUNIT_FILE CTEST_STATUS adds a CTest run, read from the
#                                             JUnit report ctest wrote
#                                             (--output-junit)
#   tally_report                              prints every stage and the
#                                             totals; non-zero when anything
#                                             failed

tally_passed=0
tally_failed=0
tally_skipped=0
tally_lines=()

tally_add() {
  local stage="$1" p="$2" f="$3" s="${4:-0}"
  tally_passed=$((tally_passed + p))
  tally_failed=$((tally_failed + f))
  tally_skipped=$((tally_skipped + s))
  tally_lines+=("$(printf '  %-22s %5d passed, %3d failed, %3d skipped' "$stage" "$p" "$f" "$s")")
}

# A report that cannot be read, or a CTest that failed without any failing
# test in its report (a crash, a timeout of the whole run, no tests found
# where it stops), counts as one failure: a stage is never silently empty.
tally_ctest() {
  local stage="$1" junit="$2" rc="$3" counts p f s
  echo "=== $stage: counted from $junit"
  if ! counts="$(python3 "$(dirname "${BASH_SOURCE[0]}")/junit-count.py" "$junit")"; then
    tally_add "$stage" 0 1 0
    return
  fi
  read -r p f s <<<"$counts"
  if ! [[ "$p $f $s" =~ ^[0-9]+\ [0-9]+\ [0-9]+$ ]]; then
    echo "=== $stage: unreadable counts from $junit: $counts"
    tally_add "$stage" 0 1 0
    return
  fi
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then
    echo "=== $stage: ctest ended with status $rc, though no test in its report failed"
    f=1
  fi
  tally_add "$stage" "$p" "$f" "$s"
}

tally_report() {
  local line
  echo "=== tally"
  for line in "${tally_lines[@]}"; do
    echo "$line"
  done
  echo "quillmoor tests: $tally_passed passed, $tally_failed failed, $tally_skipped skipped"
  [ "$tally_failed" -eq 0 ]
}
