"""The exporter suite's Python checks: one line per check and the closing
"N passed, N failed" that tests/lib/suite.sh's tally reads."""

counts = {"passed": 0, "failed": 0}


def result(ok, what, detail=""):
    if ok:
        counts["passed"] += 1
        print("ok - " + what)
    else:
        counts["failed"] += 1
        print("FAIL - " + what + (": " + detail if detail else ""))


def finish():
    print("%d passed, %d failed" % (counts["passed"], counts["failed"]))
