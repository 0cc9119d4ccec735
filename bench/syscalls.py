#!/usr/bin/env python3
"""Counts the system calls each side of a side-by-side benchmark makes in its timed work, from a
trace of the run: strace -f -o trace.txt build/bench/bin/LoadingBench --benchmark_filter=... ;
then bench/syscalls.py trace.txt [items]. The sides mark their timed work with a failing
access("/zant-bench-side/begin/<side>") and ".../end/<side>"; with `items` (modules or
descriptors per repetition) the counts are given per item."""
import re
import sys
from collections import Counter, defaultdict

MARK = re.compile(r'access\("/zant-bench-side/(begin|end)/([^"]+)"')
CALL = re.compile(r'^(?:\d+\s+)?(?:<\.\.\. )?([a-z_0-9]+)[( ]')


def main(path, items):
    counts = defaultdict(Counter)
    passes = Counter()
    side = None
    with open(path, encoding="utf-8", errors="replace") as trace:
        for line in trace:
            mark = MARK.search(line)
            if mark:
                edge, name = mark.groups()
                side = name if edge == "begin" else None
                passes[name] += edge == "begin"
                continue
            call = CALL.match(line)
            if side and call and "resumed>" not in line:
                counts[side][call.group(1)] += 1
    for name, calls in counts.items():
        per = passes[name] * items
        total = sum(calls.values())
        listing = ", ".join(f"{call} {n / per:.2f}" for call, n in calls.most_common())
        print(f"{name}: {total / per:.2f} per item ({listing})")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 1)
