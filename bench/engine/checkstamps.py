#!/usr/bin/env python3
"""Checks a run from the clients' own time stamps (noopclient --stamps):
every script started once, none before all its predecessors' finish lines
(END), and never more than SLOTS between START and END at once. Prints "ok",
the peak and the peak counted up to the client's exit (EXIT, after the QUIT
line: informative, the slot may be given back on the finish line already);
or the first fault, and exits 1.
Usage: checkstamps.py EDGES STAMPS SLOTS
"""
import sys


def main():
    edges, stamps, slots = sys.argv[1], sys.argv[2], int(sys.argv[3])
    preds = {}
    with open(edges) as f:
        for line in f:
            w = line.split()
            preds[w[0]] = w[1:]
    start, end, exits = {}, {}, {}
    with open(stamps) as f:
        for line in f:
            what, pid, t = line.split()
            table = {"START": start, "END": end, "EXIT": exits}[what]
            if pid in table:
                return fail("%s %s twice" % (what, pid))
            table[pid] = float(t)
    for pid in preds:
        if pid not in start or pid not in end:
            return fail("script %s has no START or END stamp" % pid)
    if len(start) != len(preds):
        return fail("%d scripts started, %d in the graph" % (len(start), len(preds)))
    for pid, ps in preds.items():
        for q in ps:
            if start[pid] < end[q]:
                return fail("%s started before its predecessor %s ended" % (pid, q))
    peak = overlap(start, end)
    if peak > slots:
        return fail("%d clients at once, %d slots" % (peak, slots))
    print("ok peak=%d to_exit=%d" % (peak, overlap(start, exits)))
    return 0


def overlap(start, stop):
    events = sorted([(t, 1) for t in start.values()] + [(t, -1) for t in stop.values()],
                    key=lambda e: (e[0], e[1]))
    running = peak = 0
    for _, d in events:
        running += d
        peak = max(peak, running)
    return peak


def fail(text):
    print(text)
    return 1


sys.exit(main())
