#!/usr/bin/env python3
"""Runs a command; prints "wall own_cpu all_cpu" in seconds: the wall time,
the CPU time of the process itself (without its children, read from /proc
while it is a zombie) and that of the process with every child it waited for.
Usage: measure.py COMMAND [ARG...]  (the command's output goes to /dev/null)
"""
import os
import subprocess
import sys
import time

t0 = time.monotonic()
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
# Wait without reaping, so that the process's own times can still be read.
os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOWAIT)
t1 = time.monotonic()
with open("/proc/%d/stat" % p.pid) as f:
    fields = f.read().rsplit(")", 1)[1].split()
tick = os.sysconf("SC_CLK_TCK")
own = (int(fields[11]) + int(fields[12])) / tick  # utime, stime
_, status, usage = os.wait4(p.pid, 0)
code = os.waitstatus_to_exitcode(status)
print("%.6f %.3f %.3f %d" % (t1 - t0, own, usage.ru_utime + usage.ru_stime, code))
