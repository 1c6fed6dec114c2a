#!/usr/bin/env bash
# Times the toolkit next to the peer toolkits' command-line programs (DCMTK, GDCM) on the same files, in one
# run, and prints medians and ratios.
#
#   bash bench/compare_peers.sh [--build DIR] [--work DIR] [--rounds N] [--runs N] [--small N] [--keep]
#                               [--no-micro] [--only GROUP,...]
#
# 1. Makes the test files: small image files, a data set with many elements and dental radiographs
#    (16 bits allocated, 12 stored; one 8-bit copy for JPEG baseline) with the toolkit's writer
#    (kestra_bench_tool generate), and their compressed forms with DCMTK (dcmcrle, dcmcjpeg) and GDCM
#    (gdcmconv --j2k).
# 2. Process level: each group of commands (our harness kestra_bench_tool and the peer programs on the same
#    file) is timed by hyperfine in --rounds rounds of --runs runs each after a warm-up, the order of the
#    commands turning from round to round, so that the commands alternate over the whole run. Every command
#    writes its output (a native file, a bitmap) to a file in the work folder (on /dev/shm when there is one).
#    Reported: the median wall time of every command over all its runs, and the ratio peer median / our median (how
#    many times faster we are), with the lowest and highest ratio of the rounds' medians.
# 3. In process (unless --no-micro): data_bench, codec_bench and render_bench with --rounds repetitions in
#    random interleaving; the medians give the ratios of DecompressFrame through the image model to the codec
#    call and the bare library call, and of the window render to memcpy of the same input bytes.
#
# Needs the packages of scripts/install-deps.sh --bench and a release build with the benchmarks
# (cmake --preset release && cmake --build --preset release); the bench targets are built when missing.
# The machine should be quiet; on a shared one, use more rounds and read the ratios, not the times.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
work=""
rounds=5
runs=3
small=1000
keep=0
micro=1
only=""

while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --small) small="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --no-micro) micro=0; shift ;;
    --only) only="$2"; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) echo "compare_peers.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
build="$(mkdir -p "$build" && cd "$build" && pwd)"

missing=()
for tool in hyperfine dcmdump gdcmdump dcmconv dcmdjpeg dcmdrle dcmcjpeg dcmcrle gdcmconv dcm2pnm cmake; do
  command -v "$tool" > /dev/null || missing+=("$tool")
done
[ -x /usr/bin/python3 ] || missing+=(/usr/bin/python3)
if [ ${#missing[@]} -gt 0 ]; then
  echo "compare_peers.sh: missing ${missing[*]}; run: bash scripts/install-deps.sh --bench" >&2
  exit 1
fi

# ---- Build ----
if [ ! -f "$build/CMakeCache.txt" ]; then
  mkdir -p "$build"
  if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRA_TESTS=OFF -DKESTRA_BENCH=ON \
    > "$build/compare_peers_build.log" 2>&1; then
    cat "$build/compare_peers_build.log" >&2
    exit 1
  fi
fi
targets=(kestra_bench_tool)
[ $micro -eq 1 ] && targets+=(data_bench codec_bench)
if [ $micro -eq 1 ] && grep -q "render_bench" "$root/bench/CMakeLists.txt"; then targets+=(render_bench); fi
if ! cmake --build "$build" --target "${targets[@]}" > "$build/compare_peers_build.log" 2>&1; then
  tail -n 30 "$build/compare_peers_build.log" >&2
  echo "compare_peers.sh: the build failed (log: $build/compare_peers_build.log)" >&2
  exit 1
fi
tool="$build/bench/kestra_bench_tool"

# ---- Test files ----
if [ -z "$work" ]; then
  # In memory where there is a tmpfs, so that writing the outputs costs no disk time.
  base="${TMPDIR:-/tmp}"
  [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
  work="$(mktemp -d "$base/kestra_peers.XXXXXX")"
  [ $keep -eq 1 ] || trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/out"
cd "$work"
if [ ! -f dental_2900x1400.dcm ] || [ ! -f elements5000.dcm ] || [ "$(ls small 2> /dev/null | wc -l)" -ne "$small" ]; then
  rm -rf small
  "$tool" generate . "$small" > /dev/null
  dcmcrle dental_2900x1400.dcm rle.dcm
  dcmcjpeg +e1 dental_2900x1400.dcm jpeg_lossless.dcm
  dcmcjpeg +ee dental_2900x1400.dcm jpeg_extended12.dcm
  dcmcjpeg +eb dental8_2900x1400.dcm jpeg_baseline8.dcm
  gdcmconv --j2k dental_2900x1400.dcm j2k.dcm
  ls small/*.dcm > small.lst
fi
small_files="$(tr '\n' ' ' < small.lst)"

# ---- Process level ----
# One group per line: name | goal | label=command ; label=command ...  (the first command is ours)
# Goal: "fastest>=N" (ours at least N times faster than the fastest peer), "each>=N" (than every peer named in
# the goal list after a colon), or "-" (reported only).
groups_file="$work/groups.txt"
cat > "$groups_file" << EOF
small|fastest>=3|kestra dump=$tool dump @small.lst;dcmdump=dcmdump $small_files;gdcmdump=gdcmdump -i small
many|-|kestra dump=$tool dump many.dcm;dcmdump=dcmdump many.dcm;gdcmdump=gdcmdump many.dcm
small_write|-|kestra decode+write=$tool decode small/0000.dcm out/kestra.dcm;dcmconv=dcmconv small/0000.dcm out/dcmconv.dcm
elements5000|-|kestra decode+write=$tool decode elements5000.dcm out/kestra.dcm;dcmconv=dcmconv elements5000.dcm out/dcmconv.dcm
native|named>=2:dcmconv|kestra decode+write=$tool decode dental_2900x1400.dcm out/kestra.dcm;kestra decode=$tool decode dental_2900x1400.dcm;dcmconv=dcmconv dental_2900x1400.dcm out/dcmconv.dcm;gdcmconv --raw=gdcmconv --raw dental_2900x1400.dcm out/gdcmconv.dcm
rle|named>=2:dcmdrle|kestra decode+write=$tool decode rle.dcm out/kestra.dcm;kestra decode=$tool decode rle.dcm;dcmdrle=dcmdrle rle.dcm out/dcmdrle.dcm;gdcmconv --raw=gdcmconv --raw rle.dcm out/gdcmconv.dcm
jpeg_lossless|fastest>=1|kestra decode+write=$tool decode jpeg_lossless.dcm out/kestra.dcm;kestra decode=$tool decode jpeg_lossless.dcm;dcmdjpeg=dcmdjpeg jpeg_lossless.dcm out/dcmdjpeg.dcm;gdcmconv --raw=gdcmconv --raw jpeg_lossless.dcm out/gdcmconv.dcm
jpeg_baseline8|fastest>=1|kestra decode+write=$tool decode jpeg_baseline8.dcm out/kestra.dcm;kestra decode=$tool decode jpeg_baseline8.dcm;dcmdjpeg=dcmdjpeg jpeg_baseline8.dcm out/dcmdjpeg.dcm;gdcmconv --raw=gdcmconv --raw jpeg_baseline8.dcm out/gdcmconv.dcm
jpeg_extended12|fastest>=1|kestra decode+write=$tool decode jpeg_extended12.dcm out/kestra.dcm;kestra decode=$tool decode jpeg_extended12.dcm;dcmdjpeg=dcmdjpeg jpeg_extended12.dcm out/dcmdjpeg.dcm;gdcmconv --raw=gdcmconv --raw jpeg_extended12.dcm out/gdcmconv.dcm
j2k|fastest>=1|kestra decode+write=$tool decode j2k.dcm out/kestra.dcm;kestra decode=$tool decode j2k.dcm;gdcmconv --raw=gdcmconv --raw j2k.dcm out/gdcmconv.dcm
render|fastest>=3|kestra render+bmp=$tool render dental_2900x1400.dcm 2048 4096 out/kestra.bmp;kestra render=$tool render dental_2900x1400.dcm 2048 4096;dcm2pnm pgm=dcm2pnm +Ww 2048 4096 dental_2900x1400.dcm out/dcm2pnm.pgm;dcm2pnm bmp=dcm2pnm +Ww 2048 4096 +ob dental_2900x1400.dcm out/dcm2pnm.bmp
EOF

echo "# compare_peers.sh: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# rounds $rounds x runs $runs per command (plus one warm-up per round); work folder $work"

export KESTRA_ROUNDS="$rounds" KESTRA_RUNS="$runs" KESTRA_ONLY="$only" KESTRA_GROUPS="$groups_file"
/usr/bin/python3 - << 'PYEOF'
import json, os, shlex, statistics, subprocess, sys

rounds = int(os.environ["KESTRA_ROUNDS"])
runs = int(os.environ["KESTRA_RUNS"])
only = [g for g in os.environ["KESTRA_ONLY"].split(",") if g]
groups = []
for line in open(os.environ["KESTRA_GROUPS"]):
    line = line.rstrip("\n")
    if not line:
        continue
    name, goal, commands = line.split("|", 2)
    if only and name not in only:
        continue
    cmds = [tuple(c.split("=", 1)) for c in commands.split(";")]
    groups.append((name, goal, cmds))

def check(label, cmd):
    r = subprocess.run(shlex.split(cmd), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        print(f"#   {label}: left out, it failed: {r.stderr.decode(errors='replace').strip()[:200]}", flush=True)
        return False
    return True

results = []
for name, goal, cmds in groups:
    cmds = [(l, c) for l, c in cmds if check(l, c)]
    if len(cmds) < 2:
        continue
    times = {l: [] for l, _ in cmds}
    round_medians = {l: [] for l, _ in cmds}
    for r in range(rounds):
        order = cmds[r % len(cmds):] + cmds[:r % len(cmds)]
        out = f"/tmp/kestra_peers_{os.getpid()}.json"
        args = ["hyperfine", "-N", "--style", "none", "--warmup", "1", "--runs", str(runs), "--export-json", out]
        for l, c in order:
            args += ["-n", l, c]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for res in json.load(open(out))["results"]:
            times[res["command"]] += res["times"]
            round_medians[res["command"]].append(statistics.median(res["times"]))
        os.unlink(out)
    ours = cmds[0][0]
    med = {l: statistics.median(t) for l, t in times.items()}
    results.append((name, goal, cmds, med, round_medians, ours))
    print(f"#   {name}: done", flush=True)

def ratio_range(rm, peer, ours):
    rs = [p / o for p, o in zip(rm[peer], rm[ours])]
    return min(rs), max(rs)

print()
print("| group | command | median | peer / ours (rounds min-max) |")
print("|---|---|---:|---|")
summary = []
for name, goal, cmds, med, rm, ours in results:
    for l, _ in cmds:
        if l == ours or l.startswith("kestra"):
            print(f"| {name} | {l} | {med[l]*1000:.1f} ms | |")
        else:
            lo, hi = ratio_range(rm, l, ours)
            print(f"| {name} | {l} | {med[l]*1000:.1f} ms | {med[l]/med[ours]:.2f} ({lo:.2f}-{hi:.2f}) |")
    peers = [l for l, _ in cmds if not l.startswith("kestra")]
    if goal == "-" or not peers:
        continue
    kind, need = goal.split(">=")
    need_names = None
    if ":" in need:
        need, names = need.split(":")
        need_names = names.split(",")
    need = float(need)
    if kind == "fastest":
        peer = min(peers, key=lambda l: med[l])
    else:
        peer = need_names[0]
    for l, _ in cmds:
        if l.startswith("kestra"):
            summary.append((name, l, peer, med[peer] / med[l], need))

print()
print("| goal | ours vs | ratio | needed | met |")
print("|---|---|---:|---:|---|")
for name, ours, peer, got, need in summary:
    print(f"| {name}: {ours} | {peer} | {got:.2f} | {need:g} | {'yes' if got >= need else 'no'} |")
PYEOF

# ---- In process ----
if [ $micro -eq 1 ]; then
  echo
  echo "# In process (Google Benchmark: $rounds repetitions in random interleaving, medians)"
  benches=(data_bench codec_bench)
  [ -x "$build/bench/render_bench" ] && benches+=(render_bench)
  for b in "${benches[@]}"; do
    "$build/bench/$b" --benchmark_repetitions="$rounds" --benchmark_enable_random_interleaving=true \
      --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 --benchmark_out_format=json \
      --benchmark_out="$work/$b.json" > "$work/$b.log" 2>&1
  done
  KESTRA_WORK="$work" /usr/bin/python3 - << 'PYEOF'
import json, os

work = os.environ["KESTRA_WORK"]
real, cpu = {}, {}
for b in ("data_bench", "codec_bench", "render_bench"):
    p = os.path.join(work, b + ".json")
    if not os.path.exists(p):
        continue
    runs = {}
    for x in json.load(open(p))["benchmarks"]:
        unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1}[x["time_unit"]]
        if x.get("aggregate_name") == "median":
            real[x["run_name"]] = x["real_time"] * unit
            cpu[x["run_name"]] = x["cpu_time"] * unit
        elif x.get("run_type", "iteration") == "iteration":
            runs.setdefault(x["run_name"], []).append((x["real_time"] * unit, x["cpu_time"] * unit))
    # One repetition gives no aggregates: the runs themselves then.
    for name, values in runs.items():
        if name not in real:
            real[name] = sorted(v[0] for v in values)[len(values) // 2]
            cpu[name] = sorted(v[1] for v in values)[len(values) // 2]

def ms(n):
    return f"{real[n]*1000:.2f} ms" if n in real else "-"

print("Decoding a 1600 x 1200 frame, 12 bits stored (JPEG baseline: 8 bits): DecompressFrame through the image")
print("model, the codec call on the same stream (data_bench), and the codec call next to the bare library call")
print("(codec_bench; its own frame). Times are real-time medians; model / bare chains the two programs' ratios.")
print("The JPEG 2000 decoder runs OpenJPEG's threads and the bare call does not: compare real times there.")
print()
print("| syntax | model | codec call | bare library | model / codec | codec / bare | model / bare, real (CPU) | goal <= 1.15 |")
print("|---|---:|---:|---:|---:|---:|---:|---|")
rows = [("RLE (bare: memcpy of the frame)", "Rle", "BM_Rle_Toolkit", "BM_Rle_CopyFloor", False),
        ("JPEG lossless SV1, 12 bits", "JpegLossless", "BM_JpegLossless_Toolkit", "BM_JpegLossless_BareIjg", True),
        ("JPEG extended, 12 bits", "JpegExtended12", "BM_JpegExtended_Toolkit", "BM_JpegExtended_BareIjg", False),
        ("JPEG 2000 lossless", "Jpeg2000", "BM_Jpeg2000Lossless_Toolkit", "BM_Jpeg2000Lossless_BareOpenJpeg", True)]
for label, key, toolkit, bare, goal in rows:
    model = f"DecompressThroughModel/{key}/1600/1200"
    codec = f"DecodeWithCodec/{key}/1600/1200"
    if not all(n in real for n in (model, codec, toolkit, bare)):
        continue
    mc = real[model] / real[codec]
    cb = real[toolkit] / real[bare]
    # Google Benchmark's CPU time is the main thread's: meaningless for the threaded JPEG 2000 decoder.
    mcc = "-" if key == "Jpeg2000" else f"{(cpu[model] / cpu[codec]) * (cpu[toolkit] / cpu[bare]):.3f}"
    met = ("yes" if mc * cb <= 1.15 else "no") if goal else "-"
    print(f"| {label} | {ms(model)} | {ms(codec)} | {ms(bare)} | {mc:.3f} | {cb:.3f} | {mc*cb:.3f} ({mcc}) | {met} |")
for size in ("1600/1200", "2900/1400"):
    model = f"DecompressThroughModel/JpegBaseline8/{size}"
    codec = f"DecodeWithCodec/JpegBaseline8/{size}"
    bare = f"DecodeWithBareLibrary/JpegBaseline8/{size}"
    if all(n in real for n in (model, codec, bare)):
        r = real[model] / real[bare]
        met = "yes" if r <= 1.15 else "no"
        print(f"| JPEG baseline, 8 bits ({size.replace('/', ' x ')}) | {ms(model)} | {ms(codec)} | {ms(bare)} | "
              f"{real[model]/real[codec]:.3f} | {real[codec]/real[bare]:.3f} | {r:.3f} ({cpu[model]/cpu[bare]:.3f}) | {met} |")

render, copy = "BM_WindowRender32/2900/1400", "BM_MemcpyFrameBytes/2900/1400"
if render in real and copy in real:
    r = real[render] / real[copy]
    print()
    print("| window render, 2900 x 1400, 12 bits | render | memcpy of the input bytes | render / memcpy | goal <= 3 |")
    print("|---|---:|---:|---:|---|")
    print(f"| RenderToBitmap32, new window each time | {ms(render)} | {ms(copy)} | {r:.2f} | {'yes' if r <= 3 else 'no'} |")

print()
print("| data model (data_bench, render_bench) | median |")
print("|---|---:|")
for n in ("BM_ParseManyElements", "BM_WalkManyElementsWithValueTexts", "BM_ParseSmallFile",
          "BM_LoadFromFile/1600/1200", "BM_ReadFileFloor/1600/1200", "BM_LoadFromFile/2900/1400",
          "BM_ReadFileFloor/2900/1400", "BM_LoadFromFileAndDecode/2900/1400",
          "DecompressThroughModel/Native/2900/1400", "DecompressThroughModel/Rle/2900/1400",
          "BM_Render32WindowChange", "BM_Render32SameWindow", "BM_KernelGrayU16"):
    if n in real:
        print(f"| {n} | {ms(n)} |")
PYEOF
fi
