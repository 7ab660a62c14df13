#!/usr/bin/env bash
# Start-up figures of the real program: five starts under Xvfb, each with a
# fresh home folder (so the window settles on the sign-in screen), timing
# from launch until the window is mapped (xdotool) and until the start-up
# stages have ended (the desktop channel's "initialLink" call in the trace),
# then reading VmRSS from /proc 5 s after the window was mapped. Prints each
# run and the medians.
#
# Each start gets what a signed-in desktop session already has when a user
# clicks the icon: a message bus and a running, unlocked keyring. Both are
# started before the clock starts, so the figures are the program's own.
#
#   bench/start-up.sh [build-dir]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/start-up-env.sh
build="${1:-build}"
program="$build/src/kivora"
[ -x "$program" ] || { echo "start-up: $program is missing; build the kivora target first" >&2; exit 1; }
command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
  { echo "start-up: Xvfb and xdotool are needed (scripts/install-deps)" >&2; exit 1; }

runs="${KIVORA_BENCH_RUNS:-5}"
display=":$((200 + RANDOM % 300))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
work="$(mktemp -d)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 1 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.05; done

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

session=()
command -v dbus-run-session >/dev/null && session=(dbus-run-session --)
mapped_all=(); settled_all=(); rss_all=()
for run in $(seq 1 "$runs"); do
  home="$work/home-$run"
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  log="$work/log-$run"
  started="$work/started-$run"
  start_up_env "$home" "$display"
  env "${start_up_env[@]}" "${session[@]}" bash -c '
      if command -v gnome-keyring-daemon >/dev/null && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
        printf "kivora-bench-keyring\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
        # The keyring answers on the bus before the clock starts.
        for _ in $(seq 1 200); do
          dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.secrets 2>/dev/null | grep -q "true" && break
          sleep 0.01
        done
      fi
      echo $(( $(date +%s%N) / 1000000 )) >"$0"
      exec "$@"' "$started" "$program" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1 1000); do [ -s "$started" ] && break; sleep 0.005; done
  start=$(cat "$started")
  # With dbus-run-session in front, the program is its child.
  if [ ${#session[@]} -gt 0 ]; then
    for _ in $(seq 1 200); do
      child=$(pgrep -P "$pid" -x kivora || true)
      [ -n "$child" ] && break
      sleep 0.005
    done
    wrapper=$pid
    pid=${child:-$pid}
  fi
  mapped=""; settled=""
  deadline=$((start + 20000))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    if [ -z "$mapped" ] && DISPLAY="$display" xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
      mapped=$(( $(now_ms) - start ))
    fi
    if [ -z "$settled" ] && grep -q "call initialLink(" "$log" 2>/dev/null; then
      settled=$(( $(now_ms) - start ))
    fi
    [ -n "$mapped" ] && [ -n "$settled" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.002
  done
  if [ -z "$mapped" ] || [ -z "$settled" ]; then
    echo "start-up: run $run did not settle; its log:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 5
  rss_kib=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  kill -TERM "$pid"
  wait "${wrapper:-$pid}" 2>/dev/null || true
  pid=""; wrapper=""
  rss_mib=$(awk -v k="$rss_kib" 'BEGIN {printf "%.1f", k / 1024}')
  printf 'run %d: window mapped %5d ms, start-up settled %5d ms, VmRSS %6s MiB\n' \
    "$run" "$mapped" "$settled" "$rss_mib"
  mapped_all+=("$mapped"); settled_all+=("$settled"); rss_all+=("$rss_mib")
done

printf 'median of %d: window mapped %d ms, start-up settled %d ms, VmRSS %s MiB\n' "$runs" \
  "$(printf '%s\n' "${mapped_all[@]}" | median)" "$(printf '%s\n' "${settled_all[@]}" | median)" \
  "$(printf '%s\n' "${rss_all[@]}" | median)"
