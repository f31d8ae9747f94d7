#!/usr/bin/env bash
# Runs one case of a test binary in a user namespace of its own (unshare -r), whose keyrings are
# private: nothing the case does can reach the user's real keys.
#   private_keyring.sh BINARY ARGS...
# Listing the cases (--gtest_list_tests) reaches no keyring and runs the binary as it is, so test
# discovery works where namespaces are not allowed. There the case is skipped (exit 77) with one
# line saying why. Otherwise the case must really run: a filter that selects nothing fails.
set -uo pipefail

binary=$1
shift
for arg in "$@"; do
    [[ $arg == --gtest_list_tests ]] && exec "$binary" "$@"
done

if ! why=$(unshare -r true 2>&1); then
    echo "SKIPPED: this test needs private keyrings, but user namespaces are not allowed here (unshare -r: ${why:-refused})"
    exit 77
fi

output=$(unshare -r "$binary" "$@" 2>&1)
status=$?
printf '%s\n' "$output"
[[ $status -eq 0 ]] || exit "$status"
if ! grep -q '^\[  PASSED  \] 1 test\.$' <<<"$output"; then
    echo "FAILED: expected exactly one test case to run and pass in the private namespace"
    exit 1
fi
