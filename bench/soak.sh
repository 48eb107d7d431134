#!/usr/bin/env bash
# Soak: tq6config against tq6-sim with line faults for a given time (default 600 s).
#
# The tool runs without a display on the simulator's device, paced at wire speed, with noise,
# dropped and corrupted replies. It polls as usual; after link-up it loads every page once.
# Each cycle (60 s) then has an idle half, in which its CPU is measured, and an exercise half:
# the controller is power-cycled (the firmware reports its version again) and, every other
# cycle, the simulator is stopped for 17 s, so the tool loses the link (15 s without an answer)
# and finds it again. The tool has no way to be told from outside to load pages, so loads
# happen only at the first link-up.
#
# Fails (exit 1) if the tool died or its resident memory (VmRSS) grew by more than
# --rss-limit-kb (default 2048) from link-up to the end; exit 2 for bad usage.
#
#   bench/soak.sh [--duration SECONDS] [--bin DIR] [--rss-limit-kb KB] [--seed N] [--keep]
#   bench/soak.sh --smoke [--bin DIR]   (4 s; only that it runs and the tool lives: no limit)

set -u

duration=600
bin=build/bin
rss_limit_kb=2048
seed=1
keep=0
judge_memory=1
cycle=60
idle=30
stall=17

while [ $# -gt 0 ]; do
    case $1 in
    --duration) duration=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --rss-limit-kb) rss_limit_kb=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --smoke) duration=4; judge_memory=0; shift ;;
    -h | --help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "soak.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
for exe in tq6config tq6-sim; do
    if [ ! -x "$bin/$exe" ]; then
        echo "soak.sh: $bin/$exe not found; build it or give --bin" >&2
        exit 2
    fi
done
if [ "$duration" -lt "$cycle" ]; then
    cycle=$duration
    idle=$((duration / 2))
fi

work=$(mktemp -d /tmp/tq6-soak-XXXXXX)
log=$work/tool.log
sim_pid=
tool_pid=
tail_pid=

cleanup() {
    # Only the processes this script started, by their ids.
    [ -n "$tail_pid" ] && kill "$tail_pid" 2>/dev/null
    [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null
    if [ -n "$sim_pid" ]; then
        kill -CONT "$sim_pid" 2>/dev/null
        kill "$sim_pid" 2>/dev/null
    fi
    wait 2>/dev/null
    if [ "$keep" = 1 ]; then
        echo "files kept in $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

clk_tck=$(getconf CLK_TCK)
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
# utime + stime in clock ticks; the name field may hold spaces, so count from its ")".
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '{ print $12 + $13 }'; }
# Running, and not a zombie waiting to be collected.
alive() {
    [ -n "$1" ] && [ -r "/proc/$1/stat" ] && [ "$(sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f1)" != Z ]
}
count() {
    local c
    c=$(grep -c -- "$1" "$log" 2>/dev/null)
    echo "${c:-0}"
}

# Waits until the log holds `pattern` at least `n` times, or `timeout` seconds passed; the
# log is followed with tail -F, which sleeps until the file grows.
wait_log() {
    local pattern=$1 n=$2 timeout=$3 seen
    seen=$(count "$pattern")
    [ "$seen" -ge "$n" ] && return 0
    exec {tail_fd}< <(exec tail -n 0 -F "$log" 2>/dev/null)
    tail_pid=$!
    local until=$((SECONDS + timeout)) status=1
    while [ $SECONDS -lt $until ]; do
        if [ "$(count "$pattern")" -ge "$n" ]; then
            status=0
            break
        fi
        IFS= read -r -t $((until - SECONDS)) -u "$tail_fd" _ || true
    done
    kill "$tail_pid" 2>/dev/null
    exec {tail_fd}<&-
    tail_pid=
    return $status
}

# The simulator: its first line is the device.
exec {sim_fd}< <(exec "$bin/tq6-sim" --pace --state "$work/sim.state" --noise 0.02 \
    --drop-replies 0.02 --corrupt-replies 0.02 --seed "$seed" 2>>"$work/sim.log")
sim_pid=$!
if ! IFS= read -r -t 10 -u "$sim_fd" device || [ -z "$device" ]; then
    echo "soak.sh: tq6-sim did not name its device" >&2
    exit 1
fi
exec {sim_fd}<&-

QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work \
    "$bin/tq6config" --port "$device" --log-file "$log" >"$work/tool.out" 2>&1 &
tool_pid=$!

if ! wait_log "Connected to" 1 60; then
    echo "soak.sh: the tool did not link up within 60 s (see $log)" >&2
    keep=1
    exit 1
fi
started=$SECONDS
rss_start=$(rss_kb "$tool_pid")
echo "soak: tq6config (pid $tool_pid) on $device, tq6-sim (pid $sim_pid) with noise, drops and"
echo "      corruption of 2 % of replies; ${duration} s, cycles of ${cycle} s; VmRSS at link-up ${rss_start} kB"

idle_ticks=0
idle_seconds=0
cycles=0
stalls=0
rss_max=$rss_start
died=0
while [ $((SECONDS - started)) -lt "$duration" ]; do
    cycle_start=$SECONDS
    left=$((duration - (SECONDS - started)))
    this_idle=$((left < idle ? left : idle))
    # Idle and connected: CPU from /proc/<pid>/stat over this half.
    t0=$(cpu_ticks "$tool_pid")
    w0=$(date +%s.%N)
    sleep "$this_idle"
    t1=$(cpu_ticks "$tool_pid")
    w1=$(date +%s.%N)
    if ! alive "$tool_pid"; then
        died=1
        break
    fi
    idle_ticks=$((idle_ticks + t1 - t0))
    idle_seconds=$(awk -v a="$idle_seconds" -v b="$w0" -v c="$w1" 'BEGIN { print a + c - b }')

    left=$((duration - (SECONDS - started)))
    [ "$left" -le 0 ] && break
    # Exercise: a power cycle, and every other cycle a silent controller.
    kill -USR2 "$sim_pid"
    if [ $((cycles % 2)) -eq 1 ] && [ "$left" -ge $((stall + 10)) ]; then
        connected=$(count "Connected to")
        kill -STOP "$sim_pid"
        sleep "$stall"
        kill -CONT "$sim_pid"
        stalls=$((stalls + 1))
        wait_log "Connected to" $((connected + 1)) 30 || echo "soak: the link did not come back within 30 s"
    fi
    rss=$(rss_kb "$tool_pid")
    [ -n "$rss" ] && [ "$rss" -gt "$rss_max" ] && rss_max=$rss
    echo "soak: $((SECONDS - started)) s, VmRSS ${rss:-?} kB"
    cycles=$((cycles + 1))
    rest=$((cycle - (SECONDS - cycle_start)))
    left=$((duration - (SECONDS - started)))
    [ "$rest" -gt "$left" ] && rest=$left
    [ "$rest" -gt 0 ] && sleep "$rest"
    if ! alive "$tool_pid"; then
        died=1
        break
    fi
done

rss_end=$(rss_kb "$tool_pid")
growth=$(( ${rss_end:-0} - rss_start ))
cpu=$(awk -v t="$idle_ticks" -v hz="$clk_tck" -v s="$idle_seconds" \
    'BEGIN { if (s > 0) printf "%.2f", 100 * t / hz / s; else print "n/a" }')
echo "soak result after $((SECONDS - started)) s:"
echo "  tool alive: $([ $died = 0 ] && alive "$tool_pid" && echo yes || echo NO)"
echo "  VmRSS: ${rss_start} kB at link-up, ${rss_end:-?} kB at the end (growth ${growth} kB," \
    "limit ${rss_limit_kb} kB), highest sample ${rss_max} kB"
echo "  CPU idle-connected: ${cpu} % of a core over ${idle_seconds%.*} s"
echo "  link-ups $(count 'Connected to'), links lost $(count 'Link lost'), no-answer" \
    "$(count 'No answer'), power cycles ${cycles}, silent spells ${stalls}"
if [ $died = 1 ] || ! alive "$tool_pid"; then
    echo "soak: FAILED: the tool died (see $work)" >&2
    keep=1
    exit 1
fi
if [ "$judge_memory" = 1 ] && [ "$growth" -gt "$rss_limit_kb" ]; then
    echo "soak: FAILED: resident memory grew by ${growth} kB" >&2
    exit 1
fi
echo "soak: passed"
