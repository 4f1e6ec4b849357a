#!/usr/bin/env python3
"""Turns bench/link.sh's link-results.tsv into Markdown tables: medians of the
runs, each tool's wall against the best peer's, the last 10 % share,
the bytes fetched twice and the TCP connections opened."""
import collections
import statistics
import sys

PEERS = ["curl", "wget", "aria2c", "aria2c-dc0", "axel"]
OURS = ["parvelio-get", "parvelio-get-alt", "parvelio-get-alt2"]


def main(path):
    runs = collections.defaultdict(list)
    bad = collections.defaultdict(list)
    cases = []
    for line in open(path):
        fields = line.rstrip("\n").split("\t")
        # Results of older runs have no counts of bytes twice and connections.
        fields += ["-"] * (12 - len(fields))
        case, tool, n, run, wall, cpu, rss, rc, share, ok, twice, conns = fields
        if case not in cases:
            cases.append(case)
        key = (case, tool, int(n))
        if ok == "yes":
            runs[key].append((float(wall), None if cpu == "-" else float(cpu),
                              None if rss == "-" else int(rss), None if share == "-" else float(share),
                              None if twice == "-" else int(twice), None if conns == "-" else int(conns)))
        else:
            bad[key].append(ok)

    def med(key, i):
        values = [r[i] for r in runs.get(key, []) if r[i] is not None]
        return statistics.median(values) if values else None

    for case in cases:
        keys = sorted({k for k in list(runs) + list(bad) if k[0] == case},
                      key=lambda k: ((PEERS + OURS).index(k[1]) if k[1] in PEERS + OURS else 99, k[2]))
        peer_walls = [med(k, 0) for k in keys if k[1] in PEERS and med(k, 0) is not None]
        best = min(peer_walls) if peer_walls else None
        best_key = next((k for k in keys if k[1] in PEERS and med(k, 0) == best), None)
        print(f"### case {case}\n")
        print("Medians of the runs. Wall s / CPU s / peak RSS MiB; wall over the best peer's; "
              "share of the time on the last 10 % of the bytes; bytes fetched twice (KiB); TCP connections.\n")
        print("| tool | N | runs | wall | CPU | RSS | / best peer | last 10 % | twice KiB | conns |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for k in keys:
            wall, cpu, rss, share, twice, conns = (med(k, i) for i in range(6))
            n_ok = len(runs.get(k, []))
            failed = ", ".join(bad.get(k, []))
            cells = [k[1], str(k[2]), f"{n_ok}" + (f" (+{failed})" if failed else "")]
            cells.append(f"{wall:.2f}" if wall is not None else "-")
            cells.append(f"{cpu:.2f}" if cpu is not None else "-")
            cells.append(f"{rss / 1024:.1f}" if rss is not None else "-")
            cells.append(f"{wall / best:.2f}" if wall is not None and best else "-")
            cells.append(f"{share:.0%}" if share is not None else "-")
            cells.append(f"{twice / 1024:.0f}" if twice is not None else "-")
            cells.append(f"{conns:.0f}" if conns is not None else "-")
            print("| " + " | ".join(cells) + " |")
        if best_key:
            print(f"\nBest peer: {best_key[1]} at {best_key[2]} ({best:.2f} s).")
        print()


if __name__ == "__main__":
    main(sys.argv[1])
