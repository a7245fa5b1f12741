#!/usr/bin/env bash
# Runs the example processing run through the example CPU files of a cluster:
# through srun on a three-node Slurm cluster started here and through ssh to
# an sshd of its own on the loopback address. The three nodes are network
# namespaces made here, each with a slurmd and an address of its own from a
# test range (198.18.0.0/15, reserved for benchmark tests); slurmctld and
# munged run on this machine, which is linked to the nodes by a bridge with
# an address from that range too. The run's listener binds to that address
# (VXM_SERVER_HOST), so every client connects across from its node. Each run
# must end as the same run on the local CPU does: same exit code, the same
# scripts each started and finished OK once, the same job counts in the
# statistics; Slurm's job completion log must show the clients on at least
# two nodes. Everything it starts lives in a scratch directory and is
# stopped at the end, also on failure; the namespaces and the bridge go too.
# Usage: scripts/slurm-test.sh BUILD_DIR   (as root: it installs slurm-wlm,
# munge, openssh-server and iproute2 when missing, with service starts
# refused while it does; set MENU_CLUSTER_SSH=0 to leave out the ssh run)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: scripts/slurm-test.sh BUILD_DIR}" && pwd)"
started=$SECONDS
with_ssh="${MENU_CLUSTER_SSH:-1}"

[ "$(id -u)" -eq 0 ] || { echo "slurm-test: runs the daemons as root; run it as root" >&2; exit 2; }
for f in menu tools/menuaux/menuaux tools/scriptclient/scriptclient; do
  [ -x "$build/$f" ] || { echo "slurm-test: $build/$f is missing; build menu, menuaux and scriptclient" >&2; exit 2; }
done
pkgs=(slurm-wlm munge iproute2 util-linux)
[ "$with_ssh" = 1 ] && pkgs+=(openssh-server)

# The packages' install scripts would start and enable the system's own
# daemons (sshd on port 22 on every address, munged, slurmd): a policy that
# refuses every service start holds while they are installed, and whatever
# policy was there before comes back after.
policy=/usr/sbin/policy-rc.d
policy_saved=""
restore_policy() {
  if [ -n "$policy_saved" ]; then
    cat "$policy_saved" >"$policy" && rm -f "$policy_saved"
  else
    rm -f "$policy"
  fi
}
# Only while something is installed: two cluster tests at once would
# otherwise save and restore each other's policy.
rc=0
if ! "$here/scripts/deps.sh" --build-only --check "${pkgs[@]}"; then
  if [ -e "$policy" ]; then
    policy_saved="$(mktemp "${TMPDIR:-/tmp}/policy-rc.d.XXXXXX")"
    cat "$policy" >"$policy_saved"
  fi
  trap restore_policy EXIT
  printf '#!/bin/sh\n# Written by scripts/slurm-test.sh while it installs packages.\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  "$here/scripts/deps.sh" --no-install-recommends "${pkgs[@]}" || rc=$?
  restore_policy
  trap - EXIT
fi
[ $rc -eq 0 ] || { echo "slurm-test: installing ${pkgs[*]} failed" >&2; exit $rc; }

# The templates of the CPU files split at blanks, so the scratch path must
# have none. munged wants every directory above its socket searchable by all.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/menu-cluster.XXXXXX")"
case "$scratch" in *[[:space:]]*) echo "slurm-test: no blanks in TMPDIR, please" >&2; exit 2 ;; esac
chmod 755 "$scratch"
mkdir -p "$scratch"/{munge,slurm/state,slurm/spool,slurm/log,slurm/run}
pids=()
netns=()
made_bridge=""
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
  # The nodes' namespaces take their veth ends along; then the bridge.
  for ns in "${netns[@]}"; do ip netns del "$ns" 2>/dev/null; done
  [ -n "$made_bridge" ] && ip link del "$made_bridge" 2>/dev/null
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

# Ports for the daemons that must be told theirs in advance: outside the
# range the system hands out for port 0 and outgoing connections (the
# engine's listeners and srun's draw from it), not handed out before, and
# with nothing listening on it. free_port NAME sets the variable NAME in the
# calling shell (no command substitution: a subshell would forget the port).
read -r eph_low eph_high </proc/sys/net/ipv4/ip_local_port_range
taken=" "
ctld_port="" slurmd_port="" ssh_port=""
free_port() {
  local p k
  for k in $(seq 1 200); do
    if [ $((k % 2)) -eq 0 ] && [ "$eph_high" -lt 65000 ]; then
      p=$((eph_high + 1 + RANDOM % (65535 - eph_high)))
    else
      p=$((10000 + RANDOM % (eph_low - 10000)))
    fi
    [ "$p" -lt "$eph_low" ] || [ "$p" -gt "$eph_high" ] || continue
    case "$taken" in *" $p "*) continue ;; esac
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null && continue
    taken="$taken$p "
    printf -v "$1" '%s' "$p"
    return 0
  done
  fail "no free port outside $eph_low-$eph_high"
}

# Starts a daemon as a background job and waits until the check command
# succeeds. One that ends with "Address already in use" in its output gets
# a new port (NEWPORT_FN picks it and rewrites the configuration) and is
# started again. Sets started_pid.
# Usage: start_daemon NAME NEWPORT_FN OUTPUT LOG LIMIT CMD... -- CHECK...
start_daemon() {
  local name="$1" newport="$2" out="$3" log="$4" limit="$5"; shift 5
  local cmd=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do cmd+=("$1"); shift; done
  shift
  local attempt t0
  for attempt in 1 2 3 4 5; do
    : >"$out"
    : >"$log"
    "${cmd[@]}" >>"$out" 2>&1 &
    started_pid=$!
    t0=$SECONDS
    until "$@" >/dev/null 2>&1; do
      if ! kill -0 "$started_pid" 2>/dev/null; then
        wait "$started_pid" 2>/dev/null || true
        if grep -q 'Address already in use' "$out" "$log" 2>/dev/null; then
          echo "slurm-test: $name: its port is in use; another one (attempt $attempt)"
          "$newport"
          continue 2
        fi
        fail "$name ended at its start (see $out)"
      fi
      [ $((SECONDS - t0)) -lt "$limit" ] || fail "$name did not come up within $limit s (see $out)"
      sleep 0.5
    done
    pids+=("$started_pid")
    return 0
  done
  fail "$name: every port tried was in use"
}

# munge, with a key of its own.
mungekey --create --keyfile="$scratch/munge/munge.key"
socket="$scratch/munge/munge.socket"
munged -F --socket="$socket" --key-file="$scratch/munge/munge.key" \
  --pid-file="$scratch/munge/munged.pid" --log-file="$scratch/munge/munged.log" \
  --seed-file="$scratch/munge/munged.seed" >"$scratch/munge/munged.out" 2>&1 &
pids+=($!)
wait_for 30 munge -S "$socket" -n || fail "munged did not start (see $scratch/munge/munged.log)"

# The nodes: one network namespace each, linked to this machine by a veth
# pair on a bridge. Names carry this script's process id so that two tests
# do not meet; the addresses are the test range's, checked to be unused.
net=198.18.$((($$ % 200) + 20))
host_addr="$net.1"
if ip -o addr show | grep -q " $net\." || ip route show | grep -q "^$net\."; then
  fail "the test network $net.0/24 is in use on this machine"
fi
tag=$(($$ % 100000))
bridge="mtbr$tag"
ip link add "$bridge" type bridge
made_bridge="$bridge"
ip addr add "$host_addr/24" dev "$bridge"
ip link set "$bridge" up
for n in 1 2 3; do
  ns="menutest-$tag-n$n"
  ip netns add "$ns"
  netns+=("$ns")
  ip link add "mtv$tag$n" type veth peer name eth0 netns "$ns"
  ip link set "mtv$tag$n" master "$bridge" up
  ip -n "$ns" addr add "$net.1$n/24" dev eth0
  ip -n "$ns" link set lo up
  ip -n "$ns" link set eth0 up
done

# A three-node cluster: slurmctld on the bridge's address, one slurmd in
# each namespace with one CPU each, so that clients running at once land on
# different nodes. No cgroups, no accounting database: finished jobs are
# kept for an hour and written to the job completion log, which says where
# each ran.
s="$scratch/slurm"
write_slurm_conf() {
  cat >"$s/slurm.conf" <<EOF
ClusterName=menutest
SlurmctldHost=localhost($host_addr)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$s/state
SlurmdSpoolDir=$s/spool/%n
SlurmctldPidFile=$s/run/slurmctld.pid
SlurmdPidFile=$s/run/slurmd-%n.pid
SlurmctldLogFile=$s/log/slurmctld.log
SlurmdLogFile=$s/log/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$s/log/jobcomp.txt
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MinJobAge=3600
NodeName=n1 NodeAddr=$net.11 NodeHostname=n1 CPUs=1 State=UNKNOWN
NodeName=n2 NodeAddr=$net.12 NodeHostname=n2 CPUs=1 State=UNKNOWN
NodeName=n3 NodeAddr=$net.13 NodeHostname=n3 CPUs=1 State=UNKNOWN
PartitionName=menu Nodes=n1,n2,n3 Default=YES MaxTime=INFINITE State=UP
EOF
}
new_ctld_port() { free_port ctld_port; write_slurm_conf; }
new_slurmd_port() { free_port slurmd_port; write_slurm_conf; }
free_port ctld_port
free_port slurmd_port
write_slurm_conf
export SLURM_CONF="$s/slurm.conf"
start_daemon slurmctld new_ctld_port "$s/log/slurmctld.out" "$s/log/slurmctld.log" 60 \
  slurmctld -D -f "$SLURM_CONF" -- scontrol ping
ctld_pid=$started_pid
node_up() { sinfo -h -n "$1" -o %t 2>/dev/null | grep -q -v -E '^(down|unk|$)'; }
for n in 1 2 3; do
  mkdir -p "$s/spool/n$n"
  # slurmd's port is the same in every namespace; only its own can be taken.
  # nsenter, not "ip netns exec": that mounts a /sys of its own, without the
  # cgroup tree slurmd looks at.
  start_daemon "slurmd n$n" new_slurmd_port "$s/log/slurmd-n$n.out" "$s/log/slurmd-n$n.log" 90 \
    nsenter --net="/run/netns/${netns[n - 1]}" slurmd -D -f "$SLURM_CONF" -N "n$n" -- node_up "n$n"
done
all_idle() { [ "$(sinfo -h -p menu -o '%D %t' | tr -d ' ')" = 3idle ]; }
wait_for 90 all_idle || fail "the nodes did not become idle: $(sinfo -h -N -o '%N %t %E' 2>&1)"

# sshd on a port of its own, with host and user keys made here.
if [ "$with_ssh" = 1 ]; then
  k="$scratch/ssh"
  mkdir -m 700 "$k"
  ssh-keygen -q -t ed25519 -N '' -f "$k/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$k/user_key"
  cp "$k/user_key.pub" "$k/authorized_keys"
  write_ssh_conf() {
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
  }
  new_ssh_port() { free_port ssh_port; write_ssh_conf; }
  new_ssh_port
  # sshd's privilege separation directory is built in. It stays at the end:
  # another cluster test on this machine may have an sshd that needs it.
  [ -d /run/sshd ] || mkdir -m 755 /run/sshd
  start_daemon sshd new_ssh_port "$k/sshd.out" "$k/sshd.log" 30 \
    /usr/sbin/sshd -D -f "$k/sshd_config" -E "$k/sshd.log" -- ssh -F "$k/ssh_config" localhost true
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Runs the example with the CPU file $2 into the scratch directory $1; the
# clients connect back to the address $3 (localhost without it).
run_example() {
  local dir="$1" cpu="$2" host="${3:-localhost}" rc=0
  mkdir -p "$dir"
  sed "s|\${MENU_EXAMPLE}/GPSUSER/PAN/CPU_LOCAL.INP|$cpu|" \
    "$here/examples/GPSUSER/PAN/RUNVXM.INP" >"$dir/RUNVXM.INP"
  grep -q "^CPU_FILE 1  \"$cpu\"" "$dir/RUNVXM.INP" || fail "no CPU_FILE key to point at $cpu"
  local t0=$SECONDS
  # In the background, so that a signal to this script stops the run at once.
  MENU_SCRATCH="$dir" VXM_SERVER_HOST="$host" timeout 600 "$here/examples/run" "$build" "$dir/RUNVXM.INP" \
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

# The clients are told the bridge's address: the run listens there, and
# every client connects across from its node.
run_example "$scratch/slurm" '${MENU_EXAMPLE}/GPSUSER/PAN/CPU_SLURM.INP' "$host_addr"
check_like_local slurm CPU_CPU_SLURM
# Each client was a job of the cluster and ended well there, and they ran on
# more than one node: by Slurm's job completion log.
jobcomp="$s/log/jobcomp.txt"
wait_for 30 test -s "$jobcomp" || fail "no job completion log"
client_jobs() { grep -E '(^| )(Job)?Name=scriptclient( |$)' "$jobcomp" || true; }
ok_jobs() { client_jobs | grep ' JobState=COMPLETED ' | grep -E ' ExitCode=0:0( |$)' || true; }
all_logged() { [ "$(client_jobs | wc -l)" -ge "$clients" ]; }
wait_for 30 all_logged || true
jobs_ok="$(ok_jobs | wc -l)"
[ "$jobs_ok" -eq "$clients" ] ||
  fail "the cluster ran $jobs_ok client jobs to their end, the run started $clients: $(cut -c1-300 "$jobcomp")"
used_nodes="$(ok_jobs | grep -o ' NodeList=[^ ]*' | sort -u | sed 's/ NodeList=//' | paste -sd, -)"
[ "$(echo "$used_nodes" | tr ',' '\n' | grep -c .)" -ge 2 ] ||
  fail "every client ran on one node ($used_nodes)"
grep -q "Server started at" "$scratch/slurm/CAMPAIGN/DEMO/OUT/RUNVXM.L00" &&
  ! grep -q "is no address of this machine" "$scratch/slurm/CAMPAIGN/DEMO/OUT/RUNVXM.L00" ||
  fail "the run did not listen on $host_addr"
echo "slurm-test: slurm: $jobs_ok client jobs on the nodes $used_nodes, connected to $host_addr; run log and statistics as on the local CPU"

if [ "$with_ssh" = 1 ]; then
  # The shipped file, with only ssh's own configuration added to its rows.
  sed "s|\"ssh |\"ssh -F $k/ssh_config |" "$here/examples/GPSUSER/PAN/CPU_SSH.INP" >"$scratch/CPU_SSH.INP"
  grep -q "\"ssh -F $k/ssh_config " "$scratch/CPU_SSH.INP" || fail "no ssh row in CPU_SSH.INP"
  logins_before="$(grep -c 'Accepted publickey' "$k/sshd.log" || true)"
  run_example "$scratch/ssh" "$scratch/CPU_SSH.INP" "$host_addr"
  check_like_local ssh CPU_CPU_SSH
  logins=$(($(grep -c 'Accepted publickey' "$k/sshd.log" || true) - logins_before))
  [ "$logins" -eq "$clients" ] || fail "sshd saw $logins logins, the run started $clients clients"
  echo "slurm-test: ssh: $logins logins, run log and statistics as on the local CPU"
fi
