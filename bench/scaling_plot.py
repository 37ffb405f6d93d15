#!/usr/bin/env python3
"""Draw the parallel search's speed-ups against the process count.

Usage:
    bench/scaling_plot.py --series "Split in helpers on=on.csv" \\
                          [--series "Split in helpers off=off.csv" ...] \\
                          [--ceiling ceiling.csv] [--title TEXT] --out docs/scaling.png

Each series is a file written by `bench/parallel_speedup.py --csv`, the ceiling one written by
`bench/hardware_ceiling.py --csv`. The picture has two panels, the time-to-depth speed-up and
the node rate as a multiple of one process, each with the ideal line (N times one process) and
the hardware ceiling (N single-process benches side by side). Needs matplotlib (Debian:
python3-matplotlib).
"""
import argparse
import csv

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def read_rows(path):
    with open(path) as f:
        return list(csv.DictReader(f))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--series", action="append", required=True, help="LABEL=FILE, repeatable")
    ap.add_argument("--ceiling", default="", help="file from hardware_ceiling.py --csv")
    ap.add_argument("--title", default="")
    ap.add_argument("--out", required=True, help="picture to write (.png or .svg)")
    args = ap.parse_args()

    series = []
    for item in args.series:
        name, _, path = item.partition("=")
        series.append((name, read_rows(path)))
    ceiling = read_rows(args.ceiling) if args.ceiling else []
    top = max(int(r["threads"]) for _, rows in series for r in rows)
    if ceiling:
        top = max(top, max(int(r["threads"]) for r in ceiling))

    fig, panels = plt.subplots(1, 2, figsize=(10, 4.2), sharey=True)
    for panel, column, heading in ((panels[0], "speedup", "Time to depth"),
                                   (panels[1], "nps_ratio", "Node rate")):
        panel.plot([1, top], [1, top], color="grey", linestyle=":", label="ideal")
        if ceiling:
            panel.plot([int(r["threads"]) for r in ceiling], [float(r["ratio"]) for r in ceiling],
                       color="black", linestyle="--", label="hardware ceiling")
        for name, rows in series:
            panel.plot([int(r["threads"]) for r in rows], [float(r[column]) for r in rows],
                       marker="o", label=name)
        panel.set_title(heading)
        panel.set_xlabel("processes")
        panel.set_xlim(0, top + 1)
        panel.set_ylim(0, top + 1)
        panel.grid(alpha=0.3)
    panels[0].set_ylabel("times one process")
    panels[1].legend(loc="upper left", fontsize="small")
    if args.title:
        fig.suptitle(args.title)
    fig.tight_layout()
    fig.savefig(args.out, dpi=100)


if __name__ == "__main__":
    main()
