#!/usr/bin/env bash
# Makes every figure of "How fast and lean" (docs/performance.md) in one
# run, from a Release build, and prints that page's table as it stands: the
# date, the machine, and each figure as a median with its spread (the
# middle half of the runs, first to third quartile).
#   bench/figures.sh [BUILD_DIR] [ROUNDS]
# Whole runs of both tools against the minimal reader (bench/minimal_reader)
# and their peak memory, ROUNDS rounds (300) in random order; the charts
# against clearing the screen, repetitions in random order; the frames of
# each kind of terminal at scales 1 to 6; and, where the tests' harnesses
# are built (tools/install-deps.sh test), the time from start to the picture
# in a real xterm against cat of the same bytes, and the probe on a pty.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh bench
build=${1:-build/bench}
rounds=${2:-300}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target kvtview kvtgen minimal_reader kvt_run_timer sample_fonts kvt_bench \
  >/dev/null
terminal_bench=""
if cmake --build "$build" --target kvt_terminal_bench >/dev/null 2>&1; then
  terminal_bench=$(cd "$build" && pwd)/bench/kvt_terminal_bench
fi
bin=$(cd "$build" && pwd)
timer=$bin/bench/kvt_run_timer
reader=$bin/bench/minimal_reader

work=$(mktemp -d)
shm=""
trap 'rm -rf "$work" ${shm:+"$shm"}' EXIT
cd "$work"
cp "$bin/examples/ascii-8x8.fnt" raw.fnt
cp raw.fnt sample.fnt
printf '\r\r\r\r' | "$bin/maker/kvtgen" sample >/dev/null
printf '\r\r\r\r' >enters
# A lower-case name typed as it is on disk is found without reading its
# folder, however many files the folder holds.
mkdir crowd
for ((i = 0; i < 10000; i++)); do : >"crowd/font$i.kvt"; done
cp sample.fnt crowd/sample.kvt

# Whole runs: the viewer with no terminal (the timer starts each run in a
# session of its own), the end of input as the key; the maker with four
# Enters piped, on a copy of the raw font made before each run, flushed to
# disk and, where there is one, on a memory file system with nothing to flush.
"$timer" "$rounds" \
  reader -- "$reader" sample.fnt ";;" \
  kvtview -- "$bin/viewer/kvtview" sample.fnt >viewer.tsv
(cd crowd && "$timer" "$rounds" \
  reader -- "$reader" sample.kvt ";;" \
  kvtview -- "$bin/viewer/kvtview" sample.kvt) >crowd.tsv
"$timer" "$rounds" \
  reader --in enters --copy raw.fnt m.fnt -- "$reader" m.fnt ";;" \
  kvtgen --in enters --copy raw.fnt m.fnt -- "$bin/maker/kvtgen" m >maker.tsv
: >maker-shm.tsv
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  shm=$(mktemp -d -p /dev/shm)
  cp raw.fnt enters "$shm/"
  (cd "$shm" && "$timer" "$rounds" \
    reader --in enters --copy raw.fnt m.fnt -- "$reader" m.fnt ";;" \
    kvtgen --in enters --copy raw.fnt m.fnt -- "$bin/maker/kvtgen" m) >maker-shm.tsv
fi
# What the viewer loads and does at start, read from the program itself.
needed=$(readelf -d "$bin/viewer/kvtview" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd ' ')
if nm "$bin/viewer/kvtview" | grep -q '__cpu_indicator_init'; then
  cpu_check="yes (libgcc's processor check runs before main)"
else
  cpu_check="none"
fi

# Peak memory with a picture: the viewer on a pty of 200x80 cells that
# answers its query as xterm (sixel) or kitty would, until the picture is
# out, then a key.
KVTVIEW=$bin/viewer/kvtview python3 - <<'PY' >pictures.tsv
import fcntl, os, pty, select, struct, termios, time
answers = {
    "sixel": ("xterm", "\x1b[4;1040;1200t\x1b[6;13;6t\x1b[?2;0;2000;2000S\x1b[?63;1;2;4;6;9;15;16;22;28c", b"\x1bP"),
    "kitty": ("xterm-kitty", "\x1b_Gi=31;OK\x1b\\\x1b[4;1040;1200t\x1b[6;13;6t\x1b[?62;22c", b"\x1b_Ga=T"),
}
for kind, (term, answer, image) in answers.items():
    peaks = []
    for _ in range(20):
        pid, fd = pty.fork()
        if pid == 0:
            os.execve(os.environ["KVTVIEW"], ["kvtview", "sample.fnt"],
                      {"TERM": term, "LANG": "C.UTF-8", "PATH": "/usr/bin:/bin"})
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 80, 200, 1040, 1200))
        out, answered, start = b"", False, time.monotonic()
        # Until the picture is out and the viewer has said nothing for 0.2 s.
        while time.monotonic() - start < 10:
            if select.select([fd], [], [], 0.2)[0]:
                try:
                    out += os.read(fd, 65536)
                except OSError:
                    break
            elif image in out:
                break
            if not answered and b"\x1b[c" in out:
                os.write(fd, answer.encode())
                answered = True
        # The program's own peak, before the key: what wait4 reports would
        # count this forked Python too.
        with open(f"/proc/{pid}/status") as f:
            hwm = [int(l.split()[1]) for l in f if l.startswith("VmHWM:")][0]
        os.write(fd, b"q")
        os.waitpid(pid, 0)
        os.close(fd)
        if image in out:
            peaks.append(hwm)
    peaks.sort()
    if peaks:
        print(kind, peaks[len(peaks) // 2], peaks[len(peaks) // 4], peaks[3 * len(peaks) // 4], sep="\t")
PY

"$bin/bench/kvt_bench" --benchmark_filter='^BM_(ClearScreen|DrawChart)' \
  --benchmark_repetitions=25 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.05 --benchmark_format=json 2>/dev/null >charts.json
"$bin/bench/kvt_bench" --benchmark_filter='SampleChart|^BM_Frame' \
  --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.05 --benchmark_format=json 2>/dev/null >frames.json
echo '{}' >terminal.json
if [ -n "$terminal_bench" ]; then
  "$terminal_bench" --benchmark_format=json 2>/dev/null >terminal.json ||
    echo "bench/figures.sh: the terminal benchmarks failed; their figures are left out" >&2
fi

export KVT_CORES KVT_CPU KVT_CXX KVT_KERNEL KVT_NEEDED="$needed" KVT_CPU_CHECK="$cpu_check" KVT_ROUNDS="$rounds"
KVT_CORES=$(nproc)
KVT_KERNEL="$(uname -s) $(uname -r)"
KVT_CPU=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
KVT_CXX=$("$(sed -n 's/^CMAKE_CXX_COMPILER:[^=]*=//p' "$bin/CMakeCache.txt")" --version | head -n 1)
python3 - <<'EOF'
import csv, datetime, json, os, statistics

def tsv(path):
    rows = {}
    with open(path) as f:
        for r in csv.reader(f, delimiter="\t"):
            rows[r[0]] = [float(x) for x in r[1:]]
    return rows

def quartiles(v):
    v = sorted(v)
    def q(p):
        at = p * (len(v) - 1)
        lo = int(at)
        hi = min(lo + 1, len(v) - 1)
        return v[lo] + (v[hi] - v[lo]) * (at - lo)
    return q(0.5), q(0.25), q(0.75)

def runs(path):
    """Each benchmark's repetitions: name -> list of result dicts."""
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        return {}
    out = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        # Without the settings Google Benchmark adds ("iterations:1", "real_time").
        name = "/".join(p for p in b["run_name"].split("/")
                        if ":" not in p and p not in ("real_time", "manual_time"))
        out.setdefault(name, []).append(b)
    return out

def us(b):
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
    return b["real_time"] * scale

def spread(m, lo, hi, fmt):
    return f"{fmt(m)} ({fmt(lo)}–{fmt(hi)})"

x2 = lambda v: f"{v:.2f}×"
ms = lambda v: f"{v:.2f} ms"
usf = lambda v: f"{v:.2f} µs" if v < 10 else f"{v:.0f} µs"
kib = lambda v: f"{v:,.0f} KiB"
kb = lambda v: f"{v / 1000:.1f} KB" if v >= 1000 else f"{v:.0f} B"

rows = []
def row(what, figure, target=""):
    rows.append((what, figure, target))

# Whole runs and memory.
viewer, crowd, maker = tsv("viewer.tsv"), tsv("crowd.tsv"), tsv("maker.tsv")
shm = tsv("maker-shm.tsv") if os.path.getsize("maker-shm.tsv") else {}
r, v = viewer["reader"], viewer["kvtview"]
row("a whole `kvtview` run (no terminal, end of input), against the minimal reader",
    f"{spread(v[3], v[4], v[5], x2)}: {spread(v[0], v[1], v[2], ms)} against {spread(r[0], r[1], r[2], ms)}",
    "≤ 1.15×")
c = crowd["kvtview"]
row("the same with 10,000 other files in the font's folder, the name typed as on disk",
    f"{spread(c[3], c[4], c[5], x2)} the reader there", "≤ 1.3×")
m = maker["kvtgen"]
row("a whole `kvtgen` run (four Enters piped), flushed to disk, against the reader of the same copy",
    f"{spread(m[3], m[4], m[5], x2)}: {spread(m[0], m[1], m[2], ms)}")
if shm:
    s = shm["kvtgen"]
    row("the same on a memory file system (nothing to flush)", spread(s[3], s[4], s[5], x2))
row("peak resident memory, the minimal reader", spread(r[6], r[7], r[8], kib))
row("`kvtview` without a terminal", f"{spread(v[6], v[7], v[8], kib)}: +{v[6] - r[6]:,.0f} KiB",
    "≤ +256 KiB")
pictures = tsv("pictures.tsv") if os.path.getsize("pictures.tsv") else {}
for kind in ("sixel", "kitty"):
    if kind in pictures:
        p = pictures[kind]
        row(f"`kvtview` showing a {kind} picture (200x80 cells of 6x13, scale 3)",
            f"{spread(p[0], p[1], p[2], kib)}: +{p[0] - v[6]:,.0f} KiB over no terminal")
row("`kvtgen`", f"{spread(m[6], m[7], m[8], kib)}: +{m[6] - maker['reader'][6]:,.0f} KiB")
row("what `kvtview` loads, and checks of the processor at start",
    f"{os.environ['KVT_NEEDED']}; {os.environ['KVT_CPU_CHECK']}")

# Charts against the clear.
charts = runs("charts.json")
clear = [us(b) for b in charts.get("BM_ClearScreen", [])]
if clear:
    cm = quartiles(clear)[0]
    row("clearing the 64,000-byte screen", spread(*quartiles(clear), usf))
    names = {0: "portable", 1: "AVX2", 2: "AVX-512"}
    for way in (2, 1, 0):
        for size in ("8/8", "16/16", "32/32", "8/255", "32/64", "32/255"):
            bs = charts.get(f"BM_DrawChart/{size}/{way}")
            if not bs:
                continue
            q = quartiles([us(b) for b in bs])
            w, h = size.split("/")
            best = way == 2 or (way == 1 and not charts.get(f"BM_DrawChart/{size}/2"))
            row(f"the {w}x{h} chart, {names[way]}",
                f"{spread(q[0] / cm, q[1] / cm, q[2] / cm, x2)} the clear: {usf(q[0])}",
                ("≤ 1.3×" if size == "8/8" else "≤ 2.5×") if best else "")

bit = charts.get("BM_DrawChartBitByBit/8")
if clear and bit:
    q = quartiles([us(b) for b in bit])
    row("the 8x8 chart by a plain bit-by-bit loop, for comparison",
        f"{spread(q[0] / cm, q[1] / cm, q[2] / cm, x2)} the clear: {usf(q[0])}")

# Frames at each scale.
frames = runs("frames.json")
for s in range(1, 7):
    parts = []
    for kind in ("Sixel", "Kitty", "Cells"):
        bs = frames.get(f"BM_{kind}SampleChart/{s}")
        if bs:
            q = quartiles([us(b) for b in bs])
            parts.append(f"{kind.lower()} {kb(bs[0]['bytes'])}, {spread(*q, usf)}")
    if parts:
        row(f"the sample chart at scale {s} ({320 * s}x{200 * s})", "; ".join(parts),
            "kitty ≤ 2× the sixel's bytes and time" if s == 6 else "")
for name, what in (("BM_FrameChartHalfBlocks", "a cell frame of the chart, half blocks (100x50)"),
                   ("BM_FrameChartBraille", "the same in braille (60x30)"),
                   ("BM_FrameFullHalfBlocks", "a full screen of pixels, half blocks"),
                   ("BM_FrameFullQuadrants", "a full screen of pixels, quadrants"),
                   ("BM_FrameFullBraille", "a full screen of pixels, braille")):
    bs = frames.get(name)
    if bs:
        q = quartiles([us(b) for b in bs])
        row(what, f"{kb(bs[0]['bytes_per_frame'])}, {bs[0]['bytes_per_cell']:.2f} bytes a cell, {spread(*q, usf)}")
for depth in ("16", "24"):
    bs = frames.get(f"BM_FrameChartAgainstLitRows{depth}")
    if bs:
        b = bs[0]
        row(f"cell frame against the text of its lit rows ({depth == '16' and '16 colours' or '24-bit'})",
            f"{kb(b['bytes_per_frame'])} against {kb(b['lit_row_bytes'])}: {b['ratio']:.2f}×")

# Terminals.
term = runs("terminal.json")
xt = term.get("BM_XtermStartToPicture")
if xt:
    x = xt[0]
    v = (x["kvtview_ms_median"], x["kvtview_ms_q1"], x["kvtview_ms_q3"])
    c = (x["cat_ms_median"], x["cat_ms_q1"], x["cat_ms_q3"])
    rr = (x["ratio_median"], x["ratio_q1"], x["ratio_q3"])
    missed = f", {x['missed']:.0f} more without the picture in 5 s" if x.get("missed") else ""
    row(f"start to the chart visible in xterm (Xvfb, 200x80 cells, sixel at scale 3, {x['rounds']:.0f} rounds{missed}), against `cat` of the viewer's {kb(x['picture_bytes'])}",
        f"{spread(*rr, x2)}: {spread(*v, lambda t: f'{t:.0f} ms')} against {spread(*c, lambda t: f'{t:.0f} ms')}")
asked, plain = term.get("BM_FirstFrameOnPty/1"), term.get("BM_FirstFrameOnPty/0")
if asked and plain:
    a = quartiles([b["ms_to_picture"] for b in asked])
    p = quartiles([b["ms_to_picture"] for b in plain])
    row("start to the picture on a pty that answers at once, asked against not asked",
        f"{spread(*a, ms)} against {spread(*p, ms)}: {a[0] - p[0]:+.2f} ms")
prof = term.get("BM_ProfileWithoutTerminal")
if prof:
    row("deciding the profile where no terminal is attached", spread(*quartiles([us(b) for b in prof]), usf))

today = datetime.date.today().isoformat()
print(f"Measured {today} by `bench/figures.sh` on {os.environ['KVT_CORES']} cores of "
      f"{os.environ['KVT_CPU']}, {os.environ['KVT_KERNEL']}, {os.environ['KVT_CXX']}, Release build; "
      f"whole runs {os.environ['KVT_ROUNDS']} rounds. Each figure: median (first–third quartile).")
print()
print("| What | Figure | Target |")
print("|---|---|---|")
for what, figure, target in rows:
    print(f"| {what} | {figure} | {target} |")
EOF
