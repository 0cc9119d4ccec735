#!/usr/bin/env python3
"""Summarises Google Benchmark JSON results: median times, the floors, the ratios, the growth
from 1x to 10x, and the memory counters."""
import json
import re
import sys
from collections import defaultdict


def load(paths):
    context, rows = None, []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        context = context or data["context"]
        rows.extend(data["benchmarks"])
    return context, rows


def main(paths):
    context, rows = load(paths)
    print(f"\nMachine: {context['num_cpus']} logical processors, {context['mhz_per_cpu']} MHz; "
          f"load average {', '.join(f'{x:.1f}' for x in context.get('load_avg', []))}")

    medians = [r for r in rows if r.get("aggregate_name") == "median"]
    print("\n| Benchmark | Manager (median) | Floor (median) | Ratio (median) | Processor-time ratio (median) |")
    print("|---|---|---|---|---|")
    families = defaultdict(dict)
    for r in medians:
        name = r["run_name"].split("/iterations")[0].replace("/manual_time", "")
        family, size = name.split("/")[0], int(name.split("/")[1])
        floor_key = next((k for k in r if k.startswith("floor_")), None)
        floor_unit = floor_key.split("_")[1] if floor_key else ""
        cpu = f"{r['cpu_ratio']:.3f}" if "cpu_ratio" in r else ""
        print(f"| `{name}` | {r['real_time']:.4g} {r['time_unit']} | {r[floor_key]:.4g} {floor_unit} | "
              f"{r.get('ratio', float('nan')):.3f} | {cpu} |")
        families[family][size] = (r["real_time"], r.get(floor_key))

    print("\n| Benchmark | Sizes | Manager growth | Floor growth |")
    print("|---|---|---|---|")
    for family, sizes in families.items():
        if len(sizes) != 2:
            continue
        small, large = sorted(sizes)
        (m1, f1), (m2, f2) = sizes[small], sizes[large]
        print(f"| `{family}` | {small} to {large} | {m2 / m1:.2f}x | {f2 / f1:.2f}x |")

    memory = [r for r in rows if r["run_name"].startswith("MemoryGrowth") and r.get("run_type") == "iteration"]
    if memory:
        print("\n| Memory | Heap growth | Resident growth |")
        print("|---|---|---|")
        for r in memory:
            name = re.sub(r"/iterations.*", "", r["run_name"])
            print(f"| `{name}` | {r['heap_growth_bytes'] / 1024:.1f} KiB | {r['rss_growth_bytes'] / 1024:.1f} KiB |")


if __name__ == "__main__":
    main(sys.argv[1:])
