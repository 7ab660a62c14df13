#!/usr/bin/env bash
# Writes src/runner/start_up_order.txt: the functions of the program that one
# start runs, as bench/start-up.sh starts it (Xvfb, a fresh home, a message
# bus and an unlocked keyring, the service addresses on a closed loopback
# port), until 5 s after the start-up stages have ended. The program's link
# lays those functions out together (src/CMakeLists.txt), so a start maps a
# few contiguous pages of code instead of some of nearly every page.
#
# Run it when bench/start-up.sh shows the program's own code growing at start
# (a per-mapping look at /proc/PID/smaps), and commit the list it writes.
# Functions the list does not name are laid out after it, as before; names it
# holds that are gone are skipped by the linker.
#
#   bench/start-up-order.sh [build-dir]      (default: build; needs valgrind)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/start-up-env.sh
build="${1:-build}"
program="$build/src/kivora"
out="src/runner/start_up_order.txt"
[ -x "$program" ] || { echo "start-up-order: $program is missing; build the kivora target first" >&2; exit 1; }
for tool in Xvfb xdpyinfo valgrind callgrind_control nm; do
  command -v "$tool" >/dev/null || { echo "start-up-order: $tool is needed" >&2; exit 1; }
done

display=":$((200 + RANDOM % 300))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
work="$(mktemp -d)"
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 1 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.05; done

home="$work/home"
mkdir -p "$home/run"
chmod 700 "$home/run"
log="$work/log"
# Under valgrind a start runs many times slower while the program's timers
# keep to the wall clock, so it waits 45 s after the stages, for the
# animations of the first screen to get as far as in the bench's 5 s.
start_up_env "$home" "$display"
env "${start_up_env[@]}" dbus-run-session -- bash -c '
    if command -v gnome-keyring-daemon >/dev/null; then
      printf "kivora-bench-keyring\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    fi
    log=$1 profile=$2 program=$3
    valgrind --tool=callgrind --dump-instr=yes --callgrind-out-file="$profile" "$program" >"$log" 2>&1 &
    pid=$!
    for _ in $(seq 1 240); do
      grep -q "call initialLink(" "$log" 2>/dev/null && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.5
    done
    grep -q "call initialLink(" "$log" || { echo "start-up-order: the start did not settle" >&2; kill -KILL "$pid"; exit 1; }
    sleep 45
    callgrind_control --dump "$pid" >/dev/null
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true' start "$log" "$work/profile" "$program"

profile=$(ls "$work"/profile.* 2>/dev/null | head -1)
[ -n "$profile" ] || { echo "start-up-order: valgrind wrote no profile; its log:" >&2; cat "$log" >&2; exit 1; }
nm --defined-only --print-size "$program" >"$work/symbols"
python3 - "$profile" "$(readlink -f "$program")" "$work/symbols" "$out" <<'EOF'
import bisect, re, sys
profile, program, symbols, out = sys.argv[1:]

# Every instruction address the program's own object ran, from callgrind's
# instruction-level output (addresses written in full or relative to the one
# before).
objects = {}
current = None
address = 0
ran = []
# Valgrind places only the .text section in the program's object; what runs
# from the program's other code sections (the cold parts of functions, split
# off by the compiler) is listed under "???" at its address in the process.
unplaced = []
for line in open(profile, errors="replace"):
    head = line[0]
    if head in "0123456789+-*":
        token = line.split(None, 1)[0]
        if token.startswith("0x"):
            address = int(token, 16)
        elif head == "+":
            address += int(token[1:], 0)
        elif head == "-":
            address -= int(token[1:], 0)
        if current == program:
            ran.append(address)
        elif current == "???":
            unplaced.append(address)
        continue
    if line.startswith("ob="):
        m = re.match(r"ob=\((\d+)\)\s*(.*)", line.strip())
        if m:
            if m.group(2):
                objects[m.group(1)] = m.group(2)
            current = objects.get(m.group(1))
        else:
            current = line[3:].strip()
    elif line.startswith("cob="):
        m = re.match(r"cob=\((\d+)\)\s*(.+)", line.strip())
        if m:
            objects[m.group(1)] = m.group(2)

functions = []
for line in open(symbols):
    parts = line.split()
    if len(parts) == 4 and parts[2] in "tTwW":
        functions.append((int(parts[0], 16), int(parts[1], 16), parts[3]))
functions.sort()
starts = [f[0] for f in functions]

def inside(a):
    i = bisect.bisect_right(starts, a) - 1
    return i >= 0 and a < functions[i][0] + functions[i][1]

# The program's load address under valgrind: the one that puts most of those
# addresses inside its functions.
if unplaced:
    sample = unplaced[:: max(1, len(unplaced) // 2000)]
    bases = {0, 0x108000}
    base = max(bases, key=lambda b: sum(inside(a - b) for a in sample))
    ran += [a - base for a in unplaced if inside(a - base)]

# Grouped as the profile lists them (by object file, then function).
order, seen = [], set()
for a in ran:
    i = bisect.bisect_right(starts, a) - 1
    if i >= 0 and a < functions[i][0] + functions[i][1] and i not in seen:
        seen.add(i)
        order.append(functions[i][2])
if len(order) < 100:
    sys.exit("start-up-order: only %d functions ran; is the profile of %s?" % (len(order), program))
with open(out, "w") as f:
    f.write("\n".join(order) + "\n")
print("start-up-order: %d functions, %d KiB of code, in %s" %
      (len(order), sum(functions[i][1] for i in seen) // 1024, out))
EOF
