#!/usr/bin/env python3
"""Summarises Google Benchmark JSON results of one or more runs: for every benchmark the median of
the per-repetition ratios of the manager to its floors and of the peers to theirs, pooled over all
the runs given, with the 25th to 75th percentile as the spread; the loader's own share when the
LoaderShareBench results are among them; the growth from 1x to 10x; and the memory counters.
Each file's name up to its first '-' or '.' says which program made it (loader-share*.json for
LoaderShareBench)."""
import json
import os
import re
import statistics
import sys
from collections import defaultdict


def quantiles(values):
    values = sorted(values)
    if len(values) == 1:
        return values[0], values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[1], q[0], q[2]


def cell(values, digits=2):
    if not values:
        return ""
    median, low, high = quantiles(values)
    return f"{median:.{digits}f} ({low:.{digits}f}–{high:.{digits}f})"


def load(paths):
    context, rows = None, defaultdict(list)
    for path in paths:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        context = context or data["context"]
        program = "loader-share" if os.path.basename(path).startswith("loader-share") else "main"
        for r in data["benchmarks"]:
            if r.get("run_type") == "iteration" and "error_message" not in r:
                name = re.sub(r"/iterations:\d+|/manual_time", "", r["run_name"])
                rows[(program, name)].append(r)
    return context, rows


def label(name):
    parts = name.split("/")
    family, size = parts[0], int(parts[1])
    if family == "BatchLoading":
        return f"load {size:,} (`PATH` {int(parts[2]):,})"
    if family == "Unloading":
        return f"unload {size:,} {'reverse' if parts[2] == '1' else 'ascending'}"
    if family == "Discovery":
        return f"discovery {size:,}"
    if family == "UninitializeAddins":
        return f"`UninitializeAddins` {size:,}"
    return f"`{name}`"


def values(rows, key):
    return [r[key] for r in rows if key in r]


WARM_FAMILIES = ("WarmStart", "ChangedStart", "EmptyCacheStart")

# The warm-start goals: (benchmark, what, counter, goal); the side's time is "manager_ms" but for
# the damaged cache's row.
WARM_ROWS = [
    ("WarmStart/10000/0", "warm start / warm floor, page cache", "ratio", "≤ 1.10"),
    ("WarmStart/10000/0", "warm start / manager's cold start, page cache", "ratio_cold", "≤ 0.8"),
    ("WarmStart/10000/0", "warm start / fastest cold read, page cache", "ratio_fast_floor", "< 1"),
    ("WarmStart/10000/1", "warm start / fastest cold read, contents evicted", "ratio_fast_floor", "≤ 0.08"),
    ("WarmStart/10000/1", "warm start / warm floor, contents evicted", "ratio", ""),
    ("ChangedStart/10000/0", "1% changed just before / (warm + 1% of cold)", "ratio", "≤ 1.00"),
    ("ChangedStart/10000/1", "1% changed long before, cache rewritten / (warm + 1% of cold)", "ratio", "≤ 1.00"),
    ("EmptyCacheStart/10000", "cache missing / cold start without it", "ratio", "≤ 1.05"),
    ("EmptyCacheStart/10000", "cache damaged / cold start without it", "ratio_damaged", "≤ 1.05"),
]


def warm(rows):
    found = {name: rs for (program, name), rs in rows.items() if program == "main"}
    if not any(name.split("/")[0] in WARM_FAMILIES for name in found):
        return
    print("\nWarm start (WarmStartBench), median (25th–75th percentile) of the per-repetition ratios:\n")
    print("| | ratio | manager ms | goal |")
    print("|---|---|---|---|")
    for name, what, counter, goal in WARM_ROWS:
        rs = found.get(name)
        if rs:
            side = "damaged_ms" if counter == "ratio_damaged" else "manager_ms"
            print(f"| {what} | **{cell(values(rs, counter))}** | {cell(values(rs, side), 3)} | {goal} |")
    for name in ("WarmStart/10000/0", "WarmStart/10000/1"):
        rs = found.get(name)
        if rs:
            print(f"| {name}: ms of warm floor, walk floor, fastest cold read, cold start | "
                  f"{cell(values(rs, 'floor_ms'), 3)}, {cell(values(rs, 'walk_floor_ms'), 3)}, "
                  f"{cell(values(rs, 'fast_floor_ms'), 3)}, {cell(values(rs, 'cold_ms'), 3)} | | |")


def main(paths):
    context, rows = load(paths)
    runs = {len(v) for k, v in rows.items() if k[0] == "main" and "ratio" in v[0]}
    print(f"\nMachine: {context['num_cpus']} logical processors, {context['mhz_per_cpu']} MHz; "
          f"load average {', '.join(f'{x:.1f}' for x in context.get('load_avg', []))}; "
          f"repetitions pooled per benchmark: {', '.join(str(n) for n in sorted(runs))}")

    print("\nRatios, median (25th–75th percentile) of the per-repetition ratios:\n")
    print("| | manager ms | floor ms | manager / floor | manager / required-calls or fast floor | "
          "Poco SharedLibrary / floor | Boost.DLL / floor | Poco ClassLoader / its floor |")
    print("|---|---|---|---|---|---|---|---|")
    for (program, name), rs in rows.items():
        if program != "main" or "manager_ms" not in rs[0] or name.split("/")[0] in WARM_FAMILIES:
            continue
        second = values(rs, "ratio_checked_floor") or values(rs, "ratio_fast_floor")
        print(f"| {label(name)} | {cell(values(rs, 'manager_ms'), 3)} | {cell(values(rs, 'floor_ms'), 3)} | "
              f"**{cell(values(rs, 'ratio'))}** | {cell(second)} | {cell(values(rs, 'poco_shared_library_x'))} | "
              f"{cell(values(rs, 'boost_dll_x'))} | {cell(values(rs, 'poco_class_loader_x'))} |")
        own = values(rs, "manager_own_us_per_addin")
        if own:
            print(f"| ↳ manager's own part, µs per add-in | {cell(own)} | | | | | | |")

    share = [(name, rs) for (program, name), rs in rows.items() if program == "loader-share"]
    if share:
        print("\nInside dlopen and dlclose (LoaderShareBench), median (25th–75th percentile):\n")
        print("| | manager: in the loader, ms | floor: in the loader, ms | manager's loader / floor's | "
              "manager: outside the loader, µs per item | floor: outside the loader, µs per item |")
        print("|---|---|---|---|---|")
        for name, rs in share:
            rs = [r for r in rs if r.get("floor_loader_ms", 0) > 0]
            if not rs:
                continue
            items = int(name.split("/")[1])
            loader = [r["manager_loader_ms"] / r["floor_loader_ms"] for r in rs]
            manager_rest = [(r["manager_ms"] - r["manager_loader_ms"]) * 1e3 / items for r in rs]
            floor_rest = [(r["floor_ms"] - r["floor_loader_ms"]) * 1e3 / items for r in rs]
            print(f"| {label(name)} | {cell(values(rs, 'manager_loader_ms'), 3)} | "
                  f"{cell(values(rs, 'floor_loader_ms'), 3)} | {cell(loader)} | {cell(manager_rest, 1)} | "
                  f"{cell(floor_rest, 1)} |")

    events = [(name, rs) for (program, name), rs in rows.items() if program == "main" and "floor_us" in rs[0]]
    if events:
        print("\n| Event benchmark | Manager µs | Floor µs | Ratio |")
        print("|---|---|---|---|")
        for name, rs in events:
            manager = [r["real_time"] for r in rs]
            print(f"| `{name}` | {cell(manager)} | {cell(values(rs, 'floor_us'))} | {cell(values(rs, 'ratio'))} |")

    warm(rows)

    families = defaultdict(dict)
    for (program, name), rs in rows.items():
        parts = name.split("/")
        if program != "main" or "ratio" not in rs[0] or len(parts) < 2 or parts[0] in WARM_FAMILIES:
            continue
        key = (parts[0],) + tuple(parts[2:])
        manager = statistics.median(values(rs, "manager_ms") or [r["real_time"] for r in rs])
        floor = statistics.median(values(rs, "floor_ms") or values(rs, "floor_us"))
        families[key][int(parts[1])] = (manager, floor)
    print("\n| Benchmark | Sizes | Manager growth | Floor growth |")
    print("|---|---|---|---|")
    for key, sizes in families.items():
        if len(sizes) != 2:
            continue
        small, large = sorted(sizes)
        (m1, f1), (m2, f2) = sizes[small], sizes[large]
        print(f"| `{'/'.join(key)}` | {small} to {large} | {m2 / m1:.2f}x | {f2 / f1:.2f}x |")

    memory = [(name, rs) for (program, name), rs in rows.items() if name.startswith("MemoryGrowth")]
    if memory:
        print("\n| Memory | Heap growth | Resident growth |")
        print("|---|---|---|")
        for name, rs in memory:
            for r in rs:
                print(f"| `{name}` | {r['heap_growth_bytes'] / 1024:.1f} KiB | {r['rss_growth_bytes'] / 1024:.1f} KiB |")


if __name__ == "__main__":
    main(sys.argv[1:])
