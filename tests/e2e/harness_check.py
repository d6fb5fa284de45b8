#!/usr/bin/env python3
"""Checks of the harness's own Wine helper, without Wine: a tool that Wine
refuses a few times (or that hangs) is run again until it succeeds, and one
that always fails fails."""

import subprocess
import sys

import run_case as rc


class Refusing:
    """Stands in for subprocess.run: exits with 1 the first `refusals` times."""

    def __init__(self, refusals, timeouts=0):
        self.refusals, self.timeouts, self.calls = refusals, timeouts, 0

    def __call__(self, argv, **kwargs):
        self.calls += 1
        if self.calls <= self.timeouts:
            raise subprocess.TimeoutExpired(argv, kwargs.get("timeout"))
        return subprocess.CompletedProcess(argv, 1 if self.calls <= self.refusals else 0)


def main():
    bad = 0

    def check(ok, what):
        nonlocal bad
        print(("ok:   " if ok else "FAIL: ") + what)
        bad += not ok

    for refusals, timeouts, want in ((0, 0, (0, 1)), (2, 0, (0, 3)), (2, 2, (0, 3)),
                                     (rc.WINE_TRIES, 0, (1, rc.WINE_TRIES))):
        run = Refusing(refusals, timeouts)
        got = rc.run_wine_tool(["reg", "add", "x"], {}, pause=0, run=run)
        check(got == want and run.calls == want[1],
              "refused %d times (%d timed out): %s after %d runs" % (refusals, timeouts, got, run.calls))

    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
