#!/usr/bin/env bash
# "lumivore capture" against the tools people script for the same job, side by
# side in one run: in a private Xvfb (1920 x 1080, no window manager), a window
# of exactly 1920 x 1080 and then one of 484 x 316 show a real screenshot
# (bench/corpus), and each command writes that window to a PNG file, N times:
# lumivore plain, into a pipe and with --own-pixels, against maim -i, maim -u
# -i, import -window and scrot -u. The runs go in rounds, each of every
# command in turn, so that a machine whose load changes meanwhile (other
# builds) weighs on all of them alike.
# Whole-process time (start to exit): median and p90, and the file's size.
#   bench/run-cli.sh [EXECUTABLE] [N] [ROUNDS]   (defaults: build/lumivore, 30, 5)
# Needs hyperfine, maim, scrot and imagemagick (scripts/deps.sh test).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="$(realpath "${1:-$root/build/lumivore}")"
runs="${2:-30}"
rounds="${3:-5}"
[ -x "$exe" ] || { echo "no executable at $exe (build first)" >&2; exit 1; }
for tool in hyperfine maim scrot import display xdotool python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/deps.sh test)" >&2; exit 1; }
done

source "$root/bench/x-session.sh"
start_x_session 1920x1080x24 no-wm
# Lumivore's copy keeps no settings beside the built one.
copy_lumivore "$exe" "$work/lumivore"

names=(
  "lumivore capture --window"
  "lumivore capture -o - (pipe)"
  "lumivore capture --own-pixels"
  "maim -i"
  "maim -u -i (no cursor)"
  "import -window"
  "scrot -u (focused window)"
)
files=(lumivore.png lumivore-pipe.png lumivore-own.png maim.png maim-u.png import.png scrot.png)

# The figures of one window's run: median, p90 and size per command, and the
# ratios the command line is held to.
report() {
  python3 - "$1" "$runs" "$2" "${names[@]}" -- "${files[@]}" <<'PY'
import json, os, sys
out, size = sys.argv[1], sys.argv[3]
rest = sys.argv[4:]
split = rest.index("--")
names, files = rest[:split], rest[split + 1:]
pooled = [[] for _ in names]
for path in sorted(p for p in os.listdir(out) if p.startswith("round") and p.endswith(".json")):
    for i, result in enumerate(json.load(open(f"{out}/{path}"))["results"]):
        pooled[i] += result["times"]
print(f"{size} window to a PNG file, {len(pooled[0])} runs each in rounds, whole process "
      "(hyperfine)")
print(f"{'command':32} {'median ms':>10} {'p90 ms':>8} {'file bytes':>11}")
medians, sizes = [], []
for pool, name, file in zip(pooled, names, files):
    times = sorted(t * 1000 for t in pool)
    n = len(times)
    median = times[n // 2] if n % 2 else (times[n // 2 - 1] + times[n // 2]) / 2
    p90 = times[min(n - 1, -(-9 * n // 10) - 1)]
    medians.append(median)
    sizes.append(os.path.getsize(f"{out}/{file}"))
    print(f"{name:32} {median:10.1f} {p90:8.1f} {sizes[-1]:11d}")
plain, pipe, own, maim, maim_u, imp = medians[:6]
# The goals: at most half the time of maim -i and of import -window, in a file
# no larger than theirs; into a pipe no slower than into a file; the window's
# own pixels no slower than maim -u -i.
print(f"lumivore / maim -i (median):        {plain / maim:.2f}  (goal: at most 0.5)")
print(f"lumivore / import -window (median): {plain / imp:.2f}  (goal: at most 0.5)")
print(f"pipe / file (median):               {pipe / plain:.2f}  (goal: at most 1)")
print(f"--own-pixels / maim -u -i (median): {own / maim_u:.2f}  (goal: at most 1)")
print(f"--own-pixels / plain (median):      {own / plain:.2f}")
print(f"file no larger than maim's and import's: {sizes[0] <= min(sizes[3], sizes[5])}")
PY
}

# One window at a time, the focused one (for scrot -u), showing the corner of
# a screenshot of real clients (text, icons, gradients) of the given size.
bench_window() {
  local size="$1" place="$2" out="$work/$1"
  mkdir -p "$out"
  convert "$root/bench/corpus/clients.png" -crop "$size+0+0" +repage "$out/picture.png"
  display -borderwidth 0 -geometry "$size$place" "$out/picture.png" >"$out/display.log" 2>&1 &
  local shown=$!
  pids+=($shown)
  local win="" got=""
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --class '^Display' 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && got=$(xwininfo -id "$win" |
      awk '/ Width:/ { w = $2 } / Height:/ { h = $2 } END { print w "x" h }')
    [ "$got" = "$size" ] && break
    sleep 0.05
  done
  [ "$got" = "$size" ] || { echo "the target window is ${got:-missing}, not $size" >&2; exit 1; }
  xdotool windowfocus --sync "$win"
  sleep 0.5

  local commands=(
    "$work/lumivore capture --window $win -o $out/lumivore.png"
    "$work/lumivore capture --window $win -o - | cat > $out/lumivore-pipe.png"
    "$work/lumivore capture --window $win --own-pixels -o $out/lumivore-own.png"
    "maim -i $win $out/maim.png"
    "maim -u -i $win $out/maim-u.png"
    "import -window $win $out/import.png"
    "scrot -o -u $out/scrot.png"
  )
  local round each=$(((runs + rounds - 1) / rounds))
  for ((round = 1; round <= rounds; round++)); do
    hyperfine --style none --warmup 2 --runs "$each" --export-json "$out/round$round.json" \
      "${commands[@]}" >/dev/null 2>"$out/hyperfine.log" || {
      echo "a command failed on the $size window:" >&2
      cat "$out/hyperfine.log" >&2
      exit 1
    }
  done
  report "$out" "$size"
  # The pictures are the same window: every tool must have read the same pixels
  # (but maim -i, which draws the pointer in where it lies over the window).
  local ref f
  ref=$(convert "$out/import.png" -depth 8 rgb:- | md5sum)
  for f in "${files[@]}"; do
    [ "$f" = maim.png ] && continue
    [ "$(convert "$out/$f" -depth 8 rgb:- | md5sum)" = "$ref" ] ||
      echo "note: $f differs from import's picture"
  done
  kill "$shown" 2>/dev/null || true
  wait "$shown" 2>/dev/null || true
  echo
}

bench_window 1920x1080 +0+0
bench_window 484x316 +100+100
