#!/usr/bin/env python3
"""Soak run of the processing engine: one window-less run of SCRIPTS scripts
over SESSIONS sessions in which some clients fail (EXIT 1), some never
connect (--never-connect) and some die mid-run (KILL after START). Checks,
and exits 1 when one fails:
- the run ends within TIMEOUT seconds (else it is killed: "did not end");
- the run log and the statistics count every script of every session once;
- the failing, never-connecting and dying scripts are reported as failed,
  all others as finished;
- no lock file, restart file or scratch copy is left, and no client runs;
- the memory of `menu` stays flat: VmRSS sampled every SAMPLE seconds; the
  median of the last third of the run may exceed the median of the second
  third by at most MEM_LIMIT per cent.

Usage: soak.py BUILD_DIR [--scripts N] [--sessions S] [--parallel P] ...
Run by hand, never by CI (it takes minutes). See bench/README.md, "Soak run
of the processing engine".

A failed script ends its session as failed and no further script of that
session starts, so every session runs its good scripts first: they form a
layered graph (gengraph.py's, seed 1) closed by a barrier script that waits
for its sinks, so for all of them, and the bad scripts wait for the barrier alone and start
together in one scheduling pass, on CPU rows of their own that have a slot
for each of them.
"""
import argparse
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import gengraph  # noqa: E402

# Script files of the stand-in client (tools/scriptclient/README.md); the
# no-op client of the good scripts reads none.
SCRIPTS = {
    "NOOP": "",
    "FAIL": "SLEEP 0.1\nEXIT 1\n",
    "DIE": "SLEEP 0.2\nKILL\n",
    "NEVER": "",
}


def fail(text):
    print("soak: FAILED: " + text)
    sys.exit(1)


def plan(count, fail_pc, never_pc, die_pc, seed):
    """The rows of the process control file: (pid, script, request, waits)."""
    n_fail = count * fail_pc // 100
    n_never = count * never_pc // 100
    n_die = count * die_pc // 100
    n_good = count - n_fail - n_never - n_die
    if n_good < 2:
        fail("too few good scripts")
    preds = gengraph.layered(n_good - 1, random.Random(seed), 50)
    waited = {q for p in preds for q in p}
    rows = [(gengraph.pid(i), "NOOP", "LOCAL", [gengraph.pid(q) for q in p]) for i, p in enumerate(preds)]
    barrier = gengraph.pid(n_good - 1)
    sinks = [gengraph.pid(i) for i in range(n_good - 1) if i not in waited]
    rows.append((barrier, "NOOP", "LOCAL", sinks))
    bad = ["FAIL"] * n_fail + ["NEVER"] * n_never + ["DIE"] * n_die
    for k, script in enumerate(bad):
        rows.append((gengraph.pid(n_good + k), script, {"FAIL": "FAILING", "DIE": "FAILING"}.get(script, "NEVER"),
                     [barrier]))
    return rows


def setup(build, scratch, rows, a):
    env = dict(os.environ)
    env.update(MENU_INSTALL=os.path.join(SRC, "examples"), MENU_SCRATCH=scratch,
               MENU_EXAMPLE=os.path.join(scratch, "example"), MENU_TOOLS=os.path.join(build, "tools"),
               USER=os.environ.get("USER") or subprocess.run(["id", "-un"], capture_output=True,
                                                             text=True).stdout.strip(),
               VXM_SERVER_HOST=os.environ.get("VXM_SERVER_HOST", "localhost"))
    # The scratch installation, as examples/run and run.sh set it up.
    shutil.rmtree(scratch, ignore_errors=True)
    for d in ("SCR", "PAN", "OUT", "CAMPAIGN", "example"):
        os.makedirs(os.path.join(scratch, d))
    for c in os.listdir(os.path.join(SRC, "examples", "CAMPAIGN")):
        shutil.copytree(os.path.join(SRC, "examples", "CAMPAIGN", c), os.path.join(scratch, "CAMPAIGN", c))
    for part in ("GPSUSER", "GEN", "HLP"):
        shutil.copytree(os.path.join(SRC, "examples", part), os.path.join(scratch, "example", part))
    user = os.path.join(scratch, "example", "GPSUSER")
    pan = os.path.join(user, "PAN")
    shutil.copytree(os.path.join(pan, "OPT_PREP"), os.path.join(pan, "OPT_NOOP"))
    for name, text in SCRIPTS.items():
        with open(os.path.join(user, "SCRIPT", name), "w") as f:
            f.write(text)

    # VXM_CLIENT names the clients' directory, so that each row picks its
    # client: the no-op client for the good scripts (no Qt: the soak is
    # about the engine), the stand-in client for the bad ones.
    tools = os.path.join(build, "tools", "scriptclient") + os.sep
    n_bad = sum(1 for r in rows if r[2] != "LOCAL")
    cpus = [("LOCAL", "<COMMAND>noopclient <ARGV>", "LOCAL", a.slots),
            ("FAILING", "<COMMAND>scriptclient <ARGV> <LOG>", "FAILING", n_bad),
            ("NEVER", "<COMMAND>scriptclient --never-connect <ARGV> <LOG>", "NEVER", n_bad)]
    cpu_file = os.path.join(pan, "CPU_SOAK.INP")
    text = open(os.path.join(pan, "CPU_LOCAL.INP"), encoding="latin-1").read()
    block = "LIST_OF_CPUS %d\n" % len(cpus) + "".join(
        '  "%s" "%s" "%s" "%d" "" "60"\n' % c for c in cpus) + "  ## widget = uniline"
    text, n = re.subn(r"^LIST_OF_CPUS.*?## widget = uniline", lambda _m: block, text, flags=re.S | re.M)
    if n != 1:
        fail("no LIST_OF_CPUS in the example CPU file")
    with open(cpu_file, "w", encoding="latin-1") as f:
        f.write(text)

    pcf = os.path.join(user, "PCF", "SOAK.PCF")
    with open(pcf, "w", encoding="latin-1") as f:
        f.write("[SCRIPTS]\n")
        for pid, script, request, waits in rows:
            f.write("|".join([pid, script, "OPT_NOOP", "", request, ""] + waits) + "\n")

    keys = {"PCF_FILE": pcf, "CPU_FILE": cpu_file, "NUM_SESS": str(a.sessions), "SUPERVXM": "1", "RADIO_P": "1",
            "MAXSESS": str(a.parallel), "NEXTSESS": str(a.sessions), "CPUUPDRATE": "1",
            "VXM_CLIENT": tools, "STATUS": "SOAK.RUN", "SYSODEF": "0",
            "SYSOUT": "SOAK", "ERRMRG": "0", "SYSERR": "SOAKERR"}
    out = []
    for line in open(os.path.join(pan, "RUNVXM.INP"), encoding="latin-1").read().split("\n"):
        m = re.match(r"^(\w+) 1 ", line)
        if m and m.group(1) in keys:
            line = '%s 1  "%s"' % (m.group(1), keys.pop(m.group(1)))
        out.append(line)
    if keys:
        fail("keys missing in the example run input file: " + " ".join(keys))
    runinput = os.path.join(pan, "SOAK.INP")
    with open(runinput, "w", encoding="latin-1") as f:
        f.write("\n".join(out))
    mode = os.path.join(scratch, "SCR", "RUNVXM_MODE.INP")
    with open(mode, "w") as f:
        f.write('RUN_VXM 1  "%s"\n\nPRINT_PID 1  "1"\n' % runinput)
    return env, [os.path.join(build, "menu"), os.path.join(pan, "MENU.INP"), mode]


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
        return tuple(int(fields[k].split()[0]) for k in ("VmRSS", "VmHWM", "RssAnon", "RssFile"))
    except (OSError, KeyError, ValueError):
        return None


def run(command, env, a):
    """Runs the engine in a process group of its own; gives back (wall
    seconds, exit code, [(t, VmRSS, RssAnon, RssFile)] in kB, VmHWM, process group)."""
    t0 = time.monotonic()
    p = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=open(a.stderr, "w"),
                         start_new_session=True)
    samples, hwm = [], 0
    while True:
        now = time.monotonic() - t0
        # Ended (not reaped yet): the last sample is taken before this.
        if os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOWAIT | os.WNOHANG) is not None:
            break
        r = rss_kb(p.pid)
        if r and r[0] >= 1024:  # not before the program is loaded
            samples.append((now, r[0], r[2], r[3]))
            hwm = max(hwm, r[1])
        if now > a.timeout:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            fail("the run did not end within %d s (killed; raise --timeout on a slow machine)" % a.timeout)
        time.sleep(a.sample)
    wall = time.monotonic() - t0
    with open("/proc/%d/stat" % p.pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    a.own_cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    code = p.wait()
    return wall, code, samples, hwm, p.pid


ENTRY = re.compile(r"^ \d\d-\w{3}-\d{4} \d\d:\d\d:\d\d  (\S+) (\d+)_(\d+)  (\S+) +(\S+) +: (.*)$")
ERROR = re.compile(r"^ \*\*\* VXM ERROR: (.*)\n +PID: +(\d+)_(\d+)\n +Script: +(\S+)$", re.M)


def check_log(out_text, err_text, rows, n_sessions):
    """Per session and PID, from the output file and the error file."""
    kind = {pid: script for pid, script, _r, _w in rows}
    started, connected, ended, sessions = {}, {}, {}, set()
    for line in out_text.split("\n"):
        m = ENTRY.match(line)
        if not m:
            continue
        sess, pid, sub, text = m.group(1), m.group(2), m.group(3), m.group(6)
        if sub != "000":
            fail("unexpected SUB_PID in: " + line)
        sessions.add(sess)
        key = (sess, pid)
        if text == "Client started":
            started[key] = started.get(key, 0) + 1
        elif text == "Script started":
            connected[key] = connected.get(key, 0) + 1
        elif text.startswith("Script finished"):
            ended.setdefault(key, []).append(text)
    if len(sessions) != n_sessions:
        fail("%d sessions in the log, %d expected" % (len(sessions), n_sessions))
    errors = {}
    for m in ERROR.finditer(err_text):
        errors.setdefault(m.group(2), []).append(m.group(1))
    problems = []
    for sess in sorted(sessions):
        for pid, script in kind.items():
            key = (sess, pid)
            if started.get(key, 0) != 1:
                problems.append("%s %s started %d times" % (sess, pid, started.get(key, 0)))
            # The dying client had its START line; the other never came.
            if connected.get(key, 0) != (0 if script == "NEVER" else 1):
                problems.append("%s %s (%s) connected %d times" % (sess, pid, script, connected.get(key, 0)))
            want = {"NOOP": ["Script finished  OK"], "FAIL": ["Script finished  ERROR"]}.get(script, [])
            if ended.get(key, []) != want:
                problems.append("%s %s (%s) ended %s, expected %s" % (sess, pid, script, ended.get(key), want))
    for pid, script in kind.items():
        want = [] if script in ("NOOP", "FAIL") else [("NEVER" if script == "NEVER" else "FAILING")
                                                      + ": client ended without finishing"] * n_sessions
        if errors.get(pid, []) != want:
            problems.append("%s (%s): error blocks %s" % (pid, script, errors.get(pid)))
    if problems:
        fail("run log: %d problems, first: %s" % (len(problems), "; ".join(problems[:5])))
    return sorted(sessions)


def check_statistics(out_text, rows, sessions):
    n = len(rows)
    bad = sum(1 for r in rows if r[1] != "NOOP")
    m = re.search(r"Sessions finished: OK: (\d+) +Error: (\d+)", out_text)
    if not m or m.groups() != ("0", str(len(sessions))):
        fail("statistics: sessions finished line %s, expected OK 0, Error %d" % (m and m.group(0), len(sessions)))
    # Session table: label, six times, PID + SUB = OK + Error, Rerun, start, end.
    table = {}
    for line in out_text.split("\n"):
        w = line.split()
        if len(w) >= 12 and re.fullmatch(r"[A-Za-z]*\d{6}", w[0]) and all(re.fullmatch(r"-?\d+", x) for x in w[1:12]):
            if w[0] in table:
                fail("statistics: session %s twice" % w[0])
            table[w[0]] = [int(x) for x in w[7:12]]
    want = [n, 0, n - bad, bad, 0]
    labels = sorted(table)
    if len(labels) != len(sessions):
        fail("statistics: %d session lines, %d sessions" % (len(labels), len(sessions)))
    for label in labels:
        if table[label] != want:
            fail("statistics: session %s PID/SUB/OK/Error/Rerun %s, expected %s" % (label, table[label], want))
    # PID table: one line per PID, its errors over all sessions last.
    kind = {pid: script for pid, script, _r, _w in rows}
    seen = {}
    part = out_text.split("PCF-related VXM statistics:", 1)
    if len(part) != 2:
        fail("statistics: no PID table")
    for line in part[1].split("\n"):
        w = line.split()
        if len(w) >= 11 and w[0] in kind and w[1] == kind[w[0]]:
            if w[0] in seen:
                fail("statistics: PID %s twice" % w[0])
            seen[w[0]] = int(w[-1])
    for pid, script in kind.items():
        want_err = 0 if script == "NOOP" else len(sessions)
        if seen.get(pid) != want_err:
            fail("statistics: PID %s (%s) errors %s, expected %d" % (pid, script, seen.get(pid), want_err))
    # CPU table: the jobs each row ran.
    jobs = {}
    part = out_text.split("CPU-related VXM statistics:", 1)
    if len(part) != 2:
        fail("statistics: no CPU table")
    for line in part[1].split("\n"):
        w = line.split()
        if len(w) >= 2 and w[0] in ("LOCAL", "FAILING", "NEVER") and w[1].isdigit():
            jobs[w[0]] = int(w[1])
    per = {"LOCAL": 0, "FAILING": 0, "NEVER": 0}
    for _pid, _script, request, _w in rows:
        per[request] += len(sessions)
    if jobs != per:
        fail("statistics: jobs per CPU %s, expected %s" % (jobs, per))
    return table


def check_leftovers(scratch, pgid):
    left = []
    for root, _dirs, files in os.walk(scratch):
        for f in files:
            path = os.path.join(root, f)
            rel = os.path.relpath(path, scratch)
            # CPU locks (SCR/CPU_<file>/), lock files ("<name>_lk"), Qt lock
            # files, restart files and the run's scratch copies.
            if (rel.startswith("SCR" + os.sep + "CPU_") or f.endswith("_lk") or f.endswith(".lck")
                    or f.endswith(".JOB") or (rel.startswith("SCR" + os.sep) and "_" in f
                                              and not f.startswith("RUNVXM_MODE"))):
                left.append(rel)
    if left:
        fail("left behind: %d files, e.g. %s" % (len(left), " ".join(sorted(left)[:5])))
    try:
        os.killpg(pgid, 0)
        fail("client processes of the run still live")
    except ProcessLookupError:
        pass


def thirds(values):
    """Medians of the first, second and last third."""
    k = len(values) // 3
    return [statistics.median(values[:k]), statistics.median(values[k:2 * k]), statistics.median(values[2 * k:])]


def memory(samples, limit):
    """VmRSS judged; the anonymous (heap) and file-backed (library) parts
    shown beside it."""
    if len(samples) < 9:
        fail("only %d memory samples: the run was too short to judge" % len(samples))
    rss, anon, file_ = ([s[i] for s in samples] for i in (1, 2, 3))
    t = thirds(rss)
    growth = 100.0 * (t[2] - t[1]) / t[1]
    mb = lambda v: "%.1f" % (v / 1024)
    print("soak: VmRSS MB: min %s, max %s; medians of thirds %s; last against second %+.1f %% (limit %.1f %%)"
          % (mb(min(rss)), mb(max(rss)), ", ".join(mb(v) for v in t), growth, limit))
    print("soak: of it RssAnon MB, medians of thirds %s; RssFile MB %s"
          % (", ".join(mb(v) for v in thirds(anon)), ", ".join(mb(v) for v in thirds(file_))))
    return growth, growth <= limit


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("--scripts", type=int, default=1000)
    ap.add_argument("--sessions", type=int, default=10)
    ap.add_argument("--parallel", type=int, default=2, help="sessions at once (MAXSESS)")
    ap.add_argument("--fail", type=int, default=5, help="per cent of clients that fail")
    ap.add_argument("--never", type=int, default=2, help="per cent that never connect")
    ap.add_argument("--die", type=int, default=1, help="per cent that die mid-run")
    ap.add_argument("--slots", type=int, default=8)
    ap.add_argument("--timeout", type=int, default=1200, help="hard limit of the run, seconds")
    ap.add_argument("--sample", type=float, default=0.5, help="seconds between memory samples")
    ap.add_argument("--mem-limit", type=float, default=5.0, help="per cent")
    ap.add_argument("--scratch")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    for f in ("menu", "tools/scriptclient/noopclient", "tools/scriptclient/scriptclient", "tools/menuaux/menuaux"):
        if not os.access(os.path.join(build, f), os.X_OK):
            fail("%s is missing: build menu, noopclient, scriptclient and menuaux" % os.path.join(build, f))
    scratch = os.path.abspath(a.scratch or os.path.join(build, "bench-soak"))
    a.stderr = scratch + ".stderr"
    rows = plan(a.scripts, a.fail, a.never, a.die, 1)
    env, command = setup(build, scratch, rows, a)
    counts = {s: sum(1 for r in rows if r[1] == s) for s in SCRIPTS}
    print("soak: %d scripts x %d sessions (%d at once): %d good, %d failing, %d never connecting, %d dying; "
          "%d slots; load %s" % (a.scripts, a.sessions, a.parallel, counts["NOOP"], counts["FAIL"], counts["NEVER"],
                                 counts["DIE"], a.slots, open("/proc/loadavg").read().split()[0:3]))
    wall, code, samples, hwm, pgid = run(command, env, a)
    print("soak: run ended after %.1f s (engine's own CPU %.1f s), exit code %d, %d memory samples"
          % (wall, a.own_cpu, code, len(samples)))
    if code != 0:
        fail("exit code %d (stderr in %s)" % (code, a.stderr))
    out_dir = os.path.join(scratch, "CAMPAIGN", "DEMO", "OUT")
    try:
        out_text = open(os.path.join(out_dir, "SOAK.OUT"), encoding="latin-1").read()
        err_text = open(os.path.join(out_dir, "SOAKERR.ERR"), encoding="latin-1").read()
    except OSError as e:
        fail("no run log: %s" % e)
    sessions = check_log(out_text, err_text, rows, a.sessions)
    print("soak: run log: every script of the %d sessions started once; %d finished OK, %d ERROR, "
          "%d clients lost per session" % (len(sessions), counts["NOOP"], counts["FAIL"], counts["NEVER"] + counts["DIE"]))
    check_statistics(out_text, rows, sessions)
    print("soak: statistics: %d sessions failed; per session PID %d = OK %d + Error %d; "
          "PID table and jobs per CPU as planned" % (len(sessions), a.scripts, counts["NOOP"],
                                                     a.scripts - counts["NOOP"]))
    check_leftovers(scratch, pgid)
    print("soak: no lock, restart or scratch file left; no client process left")
    growth, ok = memory(samples, a.mem_limit)
    print("soak: VmHWM %.1f MB" % (hwm / 1024))
    with open(os.path.join(scratch, "rss.txt"), "w") as f:
        f.write("# seconds VmRSS RssAnon RssFile (kB)\n")
        f.writelines("%.2f %d %d %d\n" % s for s in samples)
    if not ok:
        fail("the engine's memory grew by %.1f %% from the second to the last third" % growth)
    print("soak: passed in %.1f s" % wall)


if __name__ == "__main__":
    main()
