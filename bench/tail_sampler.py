#!/usr/bin/env python3
"""tail_sampler.py PATH SIZE READY STOP: watches how much of PATH is on disk.

Every 20 ms it reads the file's allocated blocks (so a sparse or preallocated
file counts only what was written). It writes READY when it has started and
stops once STOP exists; then it prints the share of the time, from READY to
STOP, spent after the file first held 90 % of SIZE bytes (1.0 when it never
did)."""
import os
import sys
import time


def main(path, size, ready, stop):
    size = int(size)
    start = time.monotonic()
    open(ready, "w").close()
    at90 = None
    while not os.path.exists(stop):
        if at90 is None:
            try:
                if os.stat(path).st_blocks * 512 >= 0.9 * size:
                    at90 = time.monotonic()
            except FileNotFoundError:
                pass
        time.sleep(0.02)
    end = time.monotonic()
    share = 1.0 if at90 is None else (end - at90) / max(end - start, 1e-9)
    print(f"{share:.3f}")


if __name__ == "__main__":
    main(*sys.argv[1:5])
