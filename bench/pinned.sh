#!/usr/bin/env bash
# Runs a command on the given CPUs so that every thread it starts stays
# there. taskset alone is not enough: x265 gives its worker threads the
# affinity of the whole NUMA node, which undoes taskset's mask, so hevc
# encodes ran on every core while the figures said two. A cpuset cgroup
# bounds every affinity a thread sets, so the command runs in one of its
# own (cgroup v2, or v1's cpuset hierarchy), made for the run and removed
# after it, and under taskset as well. Needs root.
#
#   bash bench/pinned.sh 0,1 bash bench/compare.sh
#   bash bench/pinned.sh 0-3 bash bench/handbrake_presets.sh
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: bash bench/pinned.sh CPUS COMMAND [ARG...]   (CPUS as taskset takes them: 0,1 or 0-3)" >&2
  exit 2
fi
cpus=$1
shift

if grep -qw cpuset /sys/fs/cgroup/cgroup.controllers 2>/dev/null; then
  # v2: the controller must be on for the children of the root.
  root=/sys/fs/cgroup
  grep -qw cpuset "$root/cgroup.subtree_control" || echo +cpuset >"$root/cgroup.subtree_control"
  procs=cgroup.procs
elif [ -w /sys/fs/cgroup/cpuset/cpuset.cpus ]; then
  root=/sys/fs/cgroup/cpuset
  procs=tasks
else
  echo "pinned.sh: no cpuset cgroup can be made here (it needs root and the cpuset" \
    "controller): hevc figures pinned by taskset alone would not hold, so nothing was run" >&2
  exit 1
fi
group="$root/vexa-bench-$$"
mkdir "$group"
cleanup() {
  # Back to the parent first: a cgroup with a process in it cannot go.
  echo $$ >"$root/$procs" 2>/dev/null || true
  rmdir "$group" 2>/dev/null || true
}
trap cleanup EXIT
echo "$cpus" >"$group/cpuset.cpus"
if [ -f "$group/cpuset.mems" ] && [ -z "$(cat "$group/cpuset.mems")" ]; then
  cat "$root/cpuset.mems" >"$group/cpuset.mems" 2>/dev/null ||
    cat "$root/cpuset.mems.effective" >"$group/cpuset.mems"
fi
echo $$ >"$group/$procs"
# The children inherit the cgroup; this shell waits to take it down after.
taskset -c "$cpus" "$@"
