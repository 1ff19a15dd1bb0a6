#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Plots each gate's reading error against the set frequency from the
results of scripts/bench.sh (sweep.txt, and the load runs when present).

  /usr/bin/python3 docs/plot_accuracy.py [RESULTS_DIR] [OUT_PNG]

Needs Debian's python3-matplotlib.
"""
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

RUNS = [
    ("sweep.txt", "no load, REALTIME on", "o", "tab:blue"),
    ("load-rt.txt", "2 busy processes, REALTIME on", "s", "tab:orange"),
    ("load-nort.txt", "2 busy processes, REALTIME no-op", "x", "tab:red"),
    ("sweep-unthrottled.txt", "no load, REALTIME on, rt_runtime -1", "D", "tab:purple"),
    ("load-rt-unthrottled.txt", "2 busy, REALTIME on, rt_runtime -1", "^", "tab:green"),
]


def readings(path):
    rows = []
    with open(path) as lines:
        for line in lines:
            if line.startswith("reading "):
                fields = dict(f.split("=") for f in line.split()[1:])
                rows.append((int(fields["hz"]), int(fields["count"])))
    return rows


def main(argv):
    results = argv[1] if len(argv) > 1 else "build/bench-results"
    out = argv[2] if len(argv) > 2 else os.path.join(os.path.dirname(__file__), "accuracy.png")
    fig, ax = plt.subplots(figsize=(8, 4.5), dpi=100)
    for name, label, marker, colour in RUNS:
        path = os.path.join(results, name)
        if not os.path.exists(path):
            continue
        rows = readings(path)
        # A count of f - 1 and one of f + 1 are both within the goal: plot
        # the error in counts over the count, as a share of f.
        ax.scatter([hz for hz, _ in rows], [100.0 * (count - hz) / hz for hz, count in rows],
                   marker=marker, color=colour, label=label, alpha=0.7, s=22)
    ax.set_xscale("log")
    ax.axhline(0, color="black", linewidth=0.6)
    ax.axvline(500_000, color="grey", linestyle=":", linewidth=0.8)
    ax.set_xlabel("set frequency (Hz)")
    ax.set_ylabel("reading error (% of f)")
    ax.set_title("plostera on the simulated Port library: one point per gate")
    ax.grid(True, which="both", linewidth=0.3)
    ax.legend(fontsize=8, loc="lower left")
    fig.tight_layout()
    fig.savefig(out)
    print(f"wrote {out}")


if __name__ == "__main__":
    main(sys.argv)
