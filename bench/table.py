#!/usr/bin/env python3
"""Turns bench/run.sh's results.tsv into Markdown tables (medians of the repetitions)."""
import collections
import re
import statistics
import sys

TOOLS = ["parvelio-get", "parvelio-get-alt", "parvelio-get-alt2", "parvelio-get-alt3", "curl", "wget", "aria2c", "axel"]
SINGLE = {"curl", "wget"}


def mib(case):
    m = re.match(r"(\d+) (GiB|MiB)", case)
    return int(m.group(1)) * (1024 if m.group(2) == "GiB" else 1)


def main(path):
    runs = collections.defaultdict(list)
    checks = {}
    cases = []
    for line in open(path):
        case, tool, n, rep, wall, cpu, rss, rc, ok = line.rstrip("\n").split("\t")
        if case not in cases:
            cases.append(case)
        if rc == "0":
            runs[case, tool, int(n)].append((float(wall), float(cpu), int(rss)))
        if ok != "-":
            checks[case, tool, int(n)] = ok

    def med(case, tool, n):
        r = runs.get((case, tool, n))
        if not r:
            return None
        return tuple(statistics.median(x[i] for x in r) for i in range(3))

    for case in cases:
        size = mib(case)
        limited = "MiB/s per connection" in case
        tools = [t for t in TOOLS if any(k[0] == case and k[1] == t for k in runs)]
        ns = sorted({k[2] for k in runs if k[0] == case})
        curl = med(case, "curl", 1)
        print(f"### {case}\n")
        if limited:
            print("MiB/s, and in brackets the speed over the same tool's single connection.\n")
        else:
            print("Wall s / CPU (user+sys) s / peak RSS MiB; median of the repetitions.\n")
        head = ["N"] + tools
        ours = [t for t in tools if t.startswith("parvelio-get")] if curl and not limited else []
        head += [f"{t} / curl: wall, CPU" for t in ours]
        print("| " + " | ".join(head) + " |")
        print("|" + "---|" * len(head))
        for n in ns:
            row = [str(n)]
            for t in tools:
                m = med(case, t, n)
                if t in SINGLE and n != 1 or m is None:
                    row.append("" if t in SINGLE and n != 1 else "failed")
                    continue
                bad = "" if checks.get((case, t, n), "yes") == "yes" else " **" + checks[case, t, n] + "**"
                if limited:
                    one = med(case, t, 1)
                    row.append(f"{size / m[0]:.2f} (x{one[0] / m[0]:.1f})" + bad if one else f"{size / m[0]:.2f}" + bad)
                else:
                    row.append(f"{m[0]:.2f} / {m[1]:.2f} / {m[2] / 1024:.1f}" + bad)
            for t in ours:
                p = med(case, t, n)
                row.append(f"{p[0] / curl[0]:.2f}, {p[1] / curl[1]:.2f}" if p else "")
            print("| " + " | ".join(row) + " |")
        if not limited and curl:
            print(f"\ncurl's single connection: {size / curl[0]:.0f} MiB/s.")
        if limited:
            print("\naria2c asks for many short ranges (1 MiB pieces), and nginx lets every request send its "
                  "first second's worth at once, so its figures here are not throttled like the others'.")
        print()


if __name__ == "__main__":
    main(sys.argv[1])
