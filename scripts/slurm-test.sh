#!/usr/bin/env bash
# Runs the example processing run through the example CPU files of a cluster:
# through srun on a one-node Slurm cluster started here (munged, slurmctld
# and slurmd on the loopback address) and through ssh to an sshd of its own
# on the loopback address. Each run must end as the same run on the local CPU
# does: same exit code, the same scripts each started and finished OK once,
# the same job counts in the statistics. Everything it starts lives in a
# scratch directory and is stopped at the end, also on failure.
# Usage: scripts/slurm-test.sh BUILD_DIR   (as root: it installs slurm-wlm,
# munge and openssh-server when missing; set MENU_CLUSTER_SSH=0 to leave
# out the ssh run)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: scripts/slurm-test.sh BUILD_DIR}" && pwd)"
started=$SECONDS
with_ssh="${MENU_CLUSTER_SSH:-1}"

[ "$(id -u)" -eq 0 ] || { echo "slurm-test: runs the daemons as root; run it as root" >&2; exit 2; }
for f in menu tools/menuaux/menuaux tools/scriptclient/scriptclient; do
  [ -x "$build/$f" ] || { echo "slurm-test: $build/$f is missing; build menu, menuaux and scriptclient" >&2; exit 2; }
done
pkgs=(slurm-wlm munge)
[ "$with_ssh" = 1 ] && pkgs+=(openssh-server)
"$here/scripts/deps.sh" --no-install-recommends "${pkgs[@]}"

# The templates of the CPU files split at blanks, so the scratch path must
# have none. munged wants every directory above its socket searchable by all.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/menu-cluster.XXXXXX")"
case "$scratch" in *[[:space:]]*) echo "slurm-test: no blanks in TMPDIR, please" >&2; exit 2 ;; esac
chmod 755 "$scratch"
mkdir -p "$scratch"/{munge,slurm/state,slurm/spool,slurm/log,slurm/run}
pids=()
made_sshd_dir=0
ctld_pid=""
run_pid=""
stepds_before="$(pgrep -x slurmstepd | sort || true)"

cleanup() {
  local rc=$?
  set +e
  if [ -n "$run_pid" ]; then
    kill "$run_pid" 2>/dev/null
    wait "$run_pid" 2>/dev/null
  fi
  # Jobs a failed run left on the cluster go first, while it still answers.
  if [ -n "$ctld_pid" ] && kill -0 "$ctld_pid" 2>/dev/null; then
    timeout 20 scancel --quiet --user="$(id -un)" >/dev/null 2>&1
    sleep 1
  fi
  # Last started, first stopped: sshd, slurmd, slurmctld, munged.
  for ((k = ${#pids[@]} - 1; k >= 0; k--)); do
    kill "${pids[k]}" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "${pids[k]}" 2>/dev/null || break; sleep 0.1; done
    kill -9 "${pids[k]}" 2>/dev/null
    wait "${pids[k]}" 2>/dev/null
  done
  [ "$made_sshd_dir" = 1 ] && rmdir /run/sshd 2>/dev/null
  local left
  left="$(comm -13 <(echo "$stepds_before") <(pgrep -x slurmstepd | sort || true))"
  if [ -n "$left" ]; then
    echo "slurm-test: slurmstepd left running: $left" >&2
    [ $rc -eq 0 ] && rc=1
  fi
  if [ $rc -eq 0 ]; then
    rm -rf "$scratch"
    echo "slurm-test: passed in $((SECONDS - started)) s"
  else
    for f in "$scratch"/slurm/log/*.log "$scratch"/ssh/sshd.log; do
      [ -f "$f" ] && { echo "== $f"; tail -n 20 "$f"; }
    done >&2
    echo "slurm-test: FAILED; the scratch directory stays: $scratch" >&2
  fi
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() { echo "slurm-test: $*" >&2; exit 1; }

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1; shift
  local t0=$SECONDS
  until "$@" >/dev/null 2>&1; do
    [ $((SECONDS - t0)) -lt "$limit" ] || return 1
    sleep 0.5
  done
}

# A port on the loopback address that nothing listens on and that this
# script has not handed out yet.
taken=" "
free_port() {
  local p
  for _ in $(seq 1 100); do
    p=$((20000 + RANDOM % 30000))
    case "$taken" in *" $p "*) continue ;; esac
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      taken="$taken$p "
      echo "$p"
      return 0
    fi
  done
  return 1
}
ctld_port="$(free_port)"; slurmd_port="$(free_port)"; ssh_port="$(free_port)"

# munge, with a key of its own.
mungekey --create --keyfile="$scratch/munge/munge.key"
socket="$scratch/munge/munge.socket"
munged -F --socket="$socket" --key-file="$scratch/munge/munge.key" \
  --pid-file="$scratch/munge/munged.pid" --log-file="$scratch/munge/munged.log" \
  --seed-file="$scratch/munge/munged.seed" >"$scratch/munge/munged.out" 2>&1 &
pids+=($!)
wait_for 30 munge -S "$socket" -n || fail "munged did not start (see $scratch/munge/munged.log)"

# A one-node cluster: this machine as the node "localhost" with all its
# CPUs; no cgroups, no accounting. Finished jobs are kept for an hour so
# that the check below can count them.
s="$scratch/slurm"
cat >"$s/slurm.conf" <<EOF
ClusterName=menutest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$s/state
SlurmdSpoolDir=$s/spool
SlurmctldPidFile=$s/run/slurmctld.pid
SlurmdPidFile=$s/run/slurmd.pid
SlurmctldLogFile=$s/log/slurmctld.log
SlurmdLogFile=$s/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MinJobAge=3600
NodeName=localhost NodeAddr=127.0.0.1 NodeHostname=localhost CPUs=$(nproc) State=UNKNOWN
PartitionName=menu Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$s/slurm.conf"
slurmctld -D -f "$SLURM_CONF" >"$s/log/slurmctld.out" 2>&1 &
ctld_pid=$!
pids+=($!)
wait_for 60 scontrol ping || fail "slurmctld did not answer"
slurmd -D -f "$SLURM_CONF" -N localhost >"$s/log/slurmd.out" 2>&1 &
pids+=($!)
node_idle() { [ "$(sinfo -h -n localhost -o %t)" = idle ]; }
wait_for 90 node_idle || fail "the node did not become idle: $(sinfo -h -n localhost -o '%t %E' 2>&1)"

# sshd on a port of its own, with host and user keys made here.
if [ "$with_ssh" = 1 ]; then
  k="$scratch/ssh"
  mkdir -m 700 "$k"
  ssh-keygen -q -t ed25519 -N '' -f "$k/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$k/user_key"
  cp "$k/user_key.pub" "$k/authorized_keys"
  echo "[localhost]:$ssh_port $(cat "$k/host_key.pub")" >"$k/known_hosts"
  cat >"$k/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $ssh_port
HostKey $k/host_key
PidFile $k/sshd.pid
AuthorizedKeysFile $k/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PrintMotd no
EOF
  cat >"$k/ssh_config" <<EOF
Host localhost
  Port $ssh_port
  IdentityFile $k/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $k/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  LogLevel ERROR
EOF
  # sshd's privilege separation directory is built in; it goes again at the end.
  if [ ! -d /run/sshd ]; then mkdir -m 755 /run/sshd; made_sshd_dir=1; fi
  /usr/sbin/sshd -D -f "$k/sshd_config" -E "$k/sshd.log" &
  pids+=($!)
  wait_for 30 ssh -F "$k/ssh_config" localhost true || fail "no login through the sshd on port $ssh_port"
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Runs the example with the CPU file $2 into the scratch directory $1.
run_example() {
  local dir="$1" cpu="$2" rc=0
  mkdir -p "$dir"
  sed "s|\${MENU_EXAMPLE}/GPSUSER/PAN/CPU_LOCAL.INP|$cpu|" \
    "$here/examples/GPSUSER/PAN/RUNVXM.INP" >"$dir/RUNVXM.INP"
  grep -q "^CPU_FILE 1  \"$cpu\"" "$dir/RUNVXM.INP" || fail "no CPU_FILE key to point at $cpu"
  local t0=$SECONDS
  # In the background, so that a signal to this script stops the run at once.
  MENU_SCRATCH="$dir" timeout 600 "$here/examples/run" "$build" "$dir/RUNVXM.INP" \
    >"$dir/run.out" 2>&1 &
  run_pid=$!
  wait "$run_pid" || rc=$?
  run_pid=""
  echo "slurm-test: $(basename "$dir"): exit code $rc after $((SECONDS - t0)) s"
  echo "$rc" >"$dir/exit-code"
}

# What the run log and the statistics say that depends neither on timing nor
# on the CPU: each script's events with their counts, the sessions' ends,
# the job counts per session and per script, the client logs.
shape() {
  local dir="$1" out="$1/CAMPAIGN/DEMO/OUT/RUNVXM.L00"
  [ -f "$out" ] || { echo "no run log"; return; }
  cat "$dir/exit-code"
  awk '
    /^ [0-9][0-9]-[A-Za-z][a-z][a-z]-[0-9][0-9][0-9][0-9] / {
      i = index($0, " : ")
      n = split(substr($0, 1, i - 1), f, " ")
      ev = substr($0, i + 3)
      sub(/ at [0-9]+$/, "", ev); gsub(/  +/, " ", ev); sub(/ +$/, "", ev)
      if (ev ~ /^Waiting for CPU/) next
      print "event", f[3], f[4], f[5], (n >= 6 ? f[6] : "-"), ":", ev
      next
    }
    /Sessions finished:/ { sub(/ *Total Time:.*/, ""); print "end", $0; next }
    /^PCF-related/ { part = "pcf" }
    /^CPU-related/ { part = "cpu" }
    /^(DM[0-9]+|Total) / && part == "" { print "session", $1, "jobs", $8, $9, $10, $11, $12; next }
    /^[0-9][0-9][0-9] +[A-Z]/ && part == "pcf" { print "script", $1, $2, $3, "rerun", $(NF - 1), "error", $NF; next }
    /^[A-Z][A-Z0-9_]* +[0-9]+ / && part == "cpu" { jobs += $2 }
    END { print "cpu jobs", jobs + 0 }
  ' "$out" | sort | uniq -c
  (cd "$dir/CAMPAIGN/DEMO/LOG" && ls)
}

run_example "$scratch/local" '${MENU_EXAMPLE}/GPSUSER/PAN/CPU_LOCAL.INP'
shape "$scratch/local" >"$scratch/local/shape"
# The reference itself must be sound: exit 0, both sessions OK, every event
# of a script once and no failure.
grep -qx '0' "$scratch/local/exit-code" || fail "the local run ended with $(cat "$scratch/local/exit-code")"
grep -q 'end  Sessions finished: OK: 2    Error: 0' "$scratch/local/shape" ||
  fail "the local run did not finish both sessions OK (see $scratch/local)"
if awk '$2 == "event" && $1 != 1' "$scratch/local/shape" | grep -q .; then
  fail "an event of the local run came more than once: $(awk '$2 == "event" && $1 != 1' "$scratch/local/shape")"
fi
if grep ' event ' "$scratch/local/shape" | grep -v -E ': (Server started|Client started|Script started|Script finished OK|Session finished OK)$' | grep -q .; then
  fail "the local run logged other events: $(grep ' event ' "$scratch/local/shape" | grep -v -E ': (Server started|Client started|Script started|Script finished OK|Session finished OK)$')"
fi
clients="$(grep -c ': Client started$' "$scratch/local/shape")"

# Compares a run with the local one and checks it left no CPU lock behind.
check_like_local() {
  local name="$1" lockdir="$2"
  shape "$scratch/$name" >"$scratch/$name/shape"
  if ! diff -u "$scratch/local/shape" "$scratch/$name/shape" >"$scratch/$name/shape.diff"; then
    cat "$scratch/$name/shape.diff" >&2
    fail "the $name run differs from the local one (see $scratch/$name)"
  fi
  if [ -n "$(ls -A "$scratch/$name/SCR/$lockdir" 2>/dev/null)" ]; then
    fail "the $name run left CPU locks: $(ls -A "$scratch/$name/SCR/$lockdir")"
  fi
}

run_example "$scratch/slurm" '${MENU_EXAMPLE}/GPSUSER/PAN/CPU_SLURM.INP'
check_like_local slurm CPU_CPU_SLURM
# Each client was a job step of the cluster, and each ended well there.
jobs_ok="$(scontrol show jobs -o | grep -c 'JobName=scriptclient .*JobState=COMPLETED .*ExitCode=0:0' || true)"
[ "$jobs_ok" -eq "$clients" ] ||
  fail "the cluster ran $jobs_ok client jobs to their end, the run started $clients: $(scontrol show jobs -o | cut -c1-200)"
echo "slurm-test: slurm: $jobs_ok client jobs on the cluster, run log and statistics as on the local CPU"

if [ "$with_ssh" = 1 ]; then
  # The shipped file, with only ssh's own configuration added to its rows.
  sed "s|\"ssh |\"ssh -F $k/ssh_config |" "$here/examples/GPSUSER/PAN/CPU_SSH.INP" >"$scratch/CPU_SSH.INP"
  grep -q "\"ssh -F $k/ssh_config " "$scratch/CPU_SSH.INP" || fail "no ssh row in CPU_SSH.INP"
  logins_before="$(grep -c 'Accepted publickey' "$k/sshd.log" || true)"
  run_example "$scratch/ssh" "$scratch/CPU_SSH.INP"
  check_like_local ssh CPU_CPU_SSH
  logins=$(($(grep -c 'Accepted publickey' "$k/sshd.log" || true) - logins_before))
  [ "$logins" -eq "$clients" ] || fail "sshd saw $logins logins, the run started $clients clients"
  echo "slurm-test: ssh: $logins logins, run log and statistics as on the local CPU"
fi
