#!/usr/bin/env python3
"""Splits the steps of a chain run into the engine's and the client's parts,
from a trace of the run's system calls. Run by hand, never by CI.

A step goes from one client's finish line to the next one's. Its parts, by
the first system call that marks each point:

  finish line sent (client sendto "MESSAGE=FINISHED")
  -> QUIT written (engine write "COMMAND=QUIT")
  -> next client launched (engine clone)
  -> client program started (client execve)
  -> connected (client connect AF_INET)
  -> first line sent (client sendto "PID=")
  -> START line written (engine write "CAMPAIGN=...")
  -> START line read (client stamp "START", noopclient --stamps)
  -> next finish line sent

The trace, of a run set up by run.sh (its scratch installation kept; only
these calls are stopped, so the others run at full speed):

  strace -f --seccomp-bpf -ttt -o TRACE \\
    -e trace=execve,connect,accept4,sendto,write,clone,exit_group \\
    BUILD/menu MENU.INP RUNVXM_MODE.INP

Usage: stepsplit.py TRACE [SKIP]  (SKIP steps at either end are left out, 5)
"""
import re
import statistics
import sys

LINE = re.compile(r"(\d+)\s+(\d+\.\d+) (.*)")
POINTS = ["finish", "quit", "clone", "exec", "connect", "first", "start_written", "start_read"]
LABELS = {
    "finish": "finish line sent",
    "quit": "QUIT written",
    "clone": "next client launched",
    "exec": "client program started",
    "connect": "connected",
    "first": "first line sent",
    "start_written": "START written",
    "start_read": "START read",
    "next": "next finish line sent",
}


def point(engine, pid, call):
    """The point of the step a system call marks, or None."""
    if pid == engine:
        if call.startswith("clone("):
            return "clone"
        if re.match(r'write\(\d+, "CAMPAIGN=', call):
            return "start_written"
        if re.match(r'write\(\d+, "COMMAND=QUIT', call):
            return "quit"
        return None
    if call.startswith("execve(") and "noopclient" in call:
        return "exec"
    if call.startswith("connect(") and "AF_INET" in call:
        return "connect"
    if call.startswith("sendto(") and '"PID=' in call:
        return "first"
    if call.startswith("write(") and '"START ' in call:
        return "start_read"
    if call.startswith("sendto(") and "MESSAGE=FINISHED" in call:
        return "finish"
    return None


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    skip = int(sys.argv[2]) if len(sys.argv) == 3 else 5
    with open(sys.argv[1]) as f:
        lines = f.read().splitlines()
    if not lines:
        sys.exit("stepsplit.py: empty trace")
    engine = lines[0].split()[0]  # the traced command: menu execs the engine (menurun) in place
    events = []
    for line in lines:
        m = LINE.match(line)
        if not m:
            continue
        p = point(engine, m.group(1), m.group(3))
        if p:
            events.append((float(m.group(2)), p))
    events.sort()
    steps, current = [], None
    for t, p in events:
        if p == "finish":
            if current and all(k in current for k in POINTS):
                current["next"] = t
                steps.append(current)
            current = {"finish": t}
        elif current is not None and p not in current:
            current[p] = t
    steps = steps[skip:len(steps) - skip]
    if not steps:
        sys.exit("stepsplit.py: no complete step in the trace")
    print("%d steps, medians in ms" % len(steps))
    names = POINTS + ["next"]
    for a, b in zip(names, names[1:]):
        d = [(s[b] - s[a]) * 1000 for s in steps]
        print("  %-24s -> %-24s %8.3f" % (LABELS[a], LABELS[b], statistics.median(d)))
    print("  %-52s %8.3f" % ("whole step", statistics.median((s["next"] - s["finish"]) * 1000 for s in steps)))


if __name__ == "__main__":
    main()
