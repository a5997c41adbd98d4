#!/usr/bin/env bash
# tools/skipped-tests reads ctest's JUnit report and lists each skipped
# test with its reason: a GoogleTest skip's (over more than one line, with
# the XML's escapes undone), a script's "SKIP:" line, and a skip that gave
# none; passed and failed tests are not listed, and a report without a skip
# gives no list at all. Usage: skipped_tests_test.sh SOURCE_DIR
set -euo pipefail
script=$1/tools/skipped-tests
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cat >"$work/junit.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="Linux-c++" tests="5" failures="1" disabled="0" skipped="3" hostname="vm" time="0">
	<testcase name="Passing.Case" classname="Passing.Case" time="0.1" status="run">
		<system-out>[ RUN      ] Passing.Case
: Skipped
SKIP: not this one
[       OK ] Passing.Case (0 ms)
</system-out>
	</testcase>
	<testcase name="Cases/GoogleTest.Skip/Row" classname="Cases/GoogleTest.Skip/Row" time="0.1" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>Note: Google Test filter = Cases/GoogleTest.Skip/Row
[ RUN      ] Cases/GoogleTest.Skip/Row
../tests/x_test.cpp:42: Skipped
needs &lt;root&gt; &amp; &quot;CAP_CHOWN&quot;
for chown
[  SKIPPED ] Cases/GoogleTest.Skip/Row (0 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Cases/GoogleTest.Skip/Row
</system-out>
	</testcase>
	<testcase name="Shell.Skip" classname="Shell.Skip" time="0.1" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>SKIP: Xvfb is not installed
</system-out>
	</testcase>
	<testcase name="Silent.Skip" classname="Silent.Skip" time="0.1" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>
</system-out>
	</testcase>
	<testcase name="Failing.Case" classname="Failing.Case" time="0.1" status="fail">
		<failure message="Failed"/>
		<system-out>SKIP: a failure is no skip
</system-out>
	</testcase>
</testsuite>
XML

expected='
3 tests were skipped, and why:
  Cases/GoogleTest.Skip/Row: needs <root> & "CAP_CHOWN" for chown
  Shell.Skip: Xvfb is not installed
  Silent.Skip: (no reason given: SKIP_RETURN_CODE=77)'
got=$("$script" "$work/junit.xml")
[ "$got" = "$expected" ] || fail "the list reads
$got
instead of
$expected"

sed -e '/status="notrun"/,/<\/testcase>/d' "$work/junit.xml" >"$work/none.xml"
got=$("$script" "$work/none.xml")
[ -z "$got" ] || fail "a report without a skip gives: $got"
got=$("$script" "$work/missing.xml")
[ -z "$got" ] || fail "a missing report gives: $got"
echo "the skips are listed with their reasons"
