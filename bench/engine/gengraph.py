#!/usr/bin/env python3
"""Writes one dependency graph two ways: a process control file in the raw
form the stand-in menu auxiliary program converts, and a Makefile of .PHONY
targets with the same prerequisites, whose recipes start the no-op client.

Usage: gengraph.py SHAPE COUNT OUT_PREFIX [--seed S] [--width W] [--protocol]
SHAPE: chain, fanout or layered. Writes OUT_PREFIX.PCF, OUT_PREFIX.mk and
OUT_PREFIX.edges (one line per script: PID and the PIDs it waits for).
With --protocol also OUT_PREFIX.protocol.mk: the same targets, whose recipes
start the client in its protocol form against $(HOST) $(PORT).
"""
import argparse
import random
import sys


def chain(count, _rng, _width):
    return [[] if i == 0 else [i - 1] for i in range(count)]


def fanout(count, _rng, _width):
    # One root, every other script waits for it alone.
    return [[] if i == 0 else [0] for i in range(count)]


def layered(count, rng, width):
    # Layers of WIDTH scripts; each script after the first layer waits for
    # one to three scripts of the layer before it.
    preds = []
    for i in range(count):
        layer = i // width
        if layer == 0:
            preds.append([])
            continue
        lo = (layer - 1) * width
        hi = layer * width
        k = rng.randint(1, 3)
        preds.append(sorted(rng.sample(range(lo, hi), k)))
    return preds


SHAPES = {"chain": chain, "fanout": fanout, "layered": layered}


def pid(i):
    return "%05d" % (i + 1)


def write_makefile(path, preds, defaults, args):
    with open(path, "w", encoding="latin-1") as f:
        names = " ".join("p" + pid(i) for i in range(len(preds)))
        f.write("NOOP ?= noopclient\nSTAMPS ?= /dev/null\n" + defaults)
        f.write(".PHONY: all %s\n" % names)
        f.write("all: %s\n" % names)
        for i, p in enumerate(preds):
            f.write("p%s:%s\n\t@$(NOOP) %s\n"
                    % (pid(i), "".join(" p" + pid(j) for j in p), args % pid(i)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("shape", choices=sorted(SHAPES))
    ap.add_argument("count", type=int)
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--width", type=int, default=50)
    ap.add_argument("--protocol", action="store_true")
    a = ap.parse_args()
    if a.count < 1 or a.count > 99999 or a.width < 1:
        sys.exit("gengraph.py: COUNT must be 1..99999 and WIDTH at least 1")
    preds = SHAPES[a.shape](a.count, random.Random(a.seed), a.width)

    with open(a.out + ".PCF", "w", encoding="latin-1") as f:
        f.write("[SCRIPTS]\n")
        for i, p in enumerate(preds):
            row = [pid(i), "NOOP", "OPT_NOOP", "", "", ""] + [pid(j) for j in p]
            while row and row[-1] == "":
                row.pop()
            f.write("|".join(row) + "\n")

    write_makefile(a.out + ".mk", preds, "", "--offline --stamps $(STAMPS) %s")
    if a.protocol:
        write_makefile(a.out + ".protocol.mk", preds, "HOST ?= 127.0.0.1\nPORT ?= 0\n",
                       "--stamps $(STAMPS) $(HOST) $(PORT) %s 000")

    with open(a.out + ".edges", "w") as f:
        for i, p in enumerate(preds):
            f.write(" ".join([pid(i)] + [pid(j) for j in p]) + "\n")


if __name__ == "__main__":
    main()
