#!/usr/bin/env python3
"""Splits a perf record of the window (cpu-clock samples with call graphs)
between the refresh tick, the popup's map, the painting and the receive path,
in percent of one core: gui_perf.py PERF_DATA SECONDS."""
import re
import subprocess
import sys

# Name shown, and the function whose samples (itself and its callees) count.
PARTS = [
    ("refresh tick (Form1's Timer1)", "mainwindow::Form1Logic::Timer1_Timer"),
    ("popup map (Form2's DrawDownloadMap)", "popup::qt::Form2::DrawDownloadMap"),
    ("painting and flushing both windows", "QWidgetRepaintManager::paintAndFlush"),
    ("  of which the list's paint (bars included)", "listview::qt::QtListView::paintEvent"),
    ("  of which the bars", "listview::qt::cListViewProgress::PaintBars"),
    ("receive path (socket events)", "sockets::CSocketMaster::RouteMessage"),
]


def main(path, seconds):
    report = subprocess.run(
        ["perf", "report", "-i", path, "--children", "--stdio", "-g", "none", "--sort", "symbol"],
        capture_output=True, text=True, check=True).stdout
    count = re.search(r"^# Event count \(approx\.\): (\d+)", report, re.M)
    samples = re.search(r"^# Samples: (\d+)", report, re.M)
    total_ns = int(count.group(1)) if count else 0
    children = {}
    for line in report.splitlines():
        m = re.match(r"\s*([\d.]+)%\s+[\d.]+%\s+\[.\]\s+(.*?)\s*(?:-\s+-\s*)?$", line)
        if m and m.group(2) not in children:
            children[m.group(2)] = float(m.group(1))
    core = 100 * total_ns / 1e9 / seconds
    print(f"perf record, {samples.group(1) if samples else 0} samples at 1 kHz over {seconds:g} s: "
          f"the process used {core:.2f} % of one core, split as")
    print()
    print("| part | % of the process | % of one core |")
    print("|---|---:|---:|")
    for name, symbol in PARTS:
        share = children.get(symbol, 0.0)
        print(f"| {name} | {share:.1f} | {core * share / 100:.2f} |")
    gui = sum(children.get(s, 0.0) for _, s in PARTS[:3])
    print(f"| refresh + map + painting | {gui:.1f} | {core * gui / 100:.2f} |")
    rest = 100 - gui - children.get(PARTS[-1][1], 0.0)
    print(f"| the rest (event loops, timers, mouse) | {rest:.1f} | {core * rest / 100:.2f} |")


if __name__ == "__main__":
    main(sys.argv[1], float(sys.argv[2]))
