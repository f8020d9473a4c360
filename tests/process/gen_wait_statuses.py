#!/usr/bin/env python3
"""Wait statuses classified by Python's os.W* functions, with the expected
text built from that classification and signal.Signals names: one line per
status, tab-separated: raw, exited, exit code, signaled, term signal, core
dump, stopped, stop signal, continued, display text."""
import os
import signal
import sys


def name_part(n):
    # Only the classic signals 1..31 have names in the text.
    return " (%s)" % signal.Signals(n).name if 1 <= n <= 31 else ""


def text(s):
    if os.WIFEXITED(s):
        return "exit status: %d" % os.WEXITSTATUS(s)
    if os.WIFSIGNALED(s):
        t = os.WTERMSIG(s)
        return "signal: %d%s%s" % (t, name_part(t), " (core dumped)" if os.WCOREDUMP(s) else "")
    if os.WIFSTOPPED(s):
        t = os.WSTOPSIG(s)
        return "stopped (not terminated) by signal: %d%s" % (t, name_part(t))
    if os.WIFCONTINUED(s):
        return "continued (WIFCONTINUED)"
    return "unrecognised wait status: %d %#x" % (s, s)


def main(path):
    with open(path, "w", encoding="utf-8") as f:
        for s in range(0x10000):
            row = [s, int(os.WIFEXITED(s)), os.WEXITSTATUS(s), int(os.WIFSIGNALED(s)), os.WTERMSIG(s),
                   int(os.WCOREDUMP(s)), int(os.WIFSTOPPED(s)), os.WSTOPSIG(s), int(os.WIFCONTINUED(s))]
            f.write("\t".join(str(x) for x in row) + "\t" + text(s) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
