"""Our paint benchmark and PyMOL's counterpart (bench/pymol_paint.py) run back to back, a few
rounds each, with one table of frame times, first frames and peak memory. Not run by CI.

    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/paint_vs_pymol.py \
        build/release/bench/quorin_bench [--copies 1|13] [--rounds 3] [--frames 10] [--path 0|1]

Both programs draw into an 800 x 600 window on the same X display (llvmpipe under Xvfb). Each
round runs paint_bench's nine styles and Cartoon+SES (items 0 to 9, Strands included) for the
structure in `copies` copies, then PyMOL for the matching representations; environment
variables set for the run reach both. `--path` picks our drawing path: 0 the shader path
(default), 1 the OpenGL 1.1 path (paint_bench runs it on one copy only).

Per item the table gives, as the median over the rounds:
- ours: paint_bench's time per frame (renderFrame without swap, then glFinish) and its firstMs
  (the first frame after switching to the item, which builds what the item caches; the
  surface itself is computed before it);
- PyMOL: the median frame (cmd._refresh(0), then glFinish) and the first frame after showing
  the representation (which for the surface includes computing it);
- ratio: ours / PyMOL per frame.
Peak RSS is each process's ru_maxrss at its end (ours: the structure, every style and the SES
visited; PyMOL: every matching representation and the surface), median over the rounds.
The machine is shared, so each figure is taken from several rounds; the spread is printed.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ITEMS = ["Backbone", "Spacefill", "Wireframe", "Sticks", "Ballstick", "Bspline", "Ribbons",
         "Strands", "Cartoon", "Cartoon+SES"]


def run(command):
    """Runs the command; its standard output and its peak resident size in MB."""
    with tempfile.TemporaryFile() as out:
        child = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(child.pid, 0)
        out.seek(0)
        text = out.read().decode(errors="replace")
    if status != 0:
        sys.exit("%s failed:\n%s" % (command[0], text))
    return text, usage.ru_maxrss / 1024.0


def ours(bench, copies, path):
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        pattern = "BM_Paint/item:[0-9]/copies:%d/path:%d" % (copies, path)
        _, peak = run([bench, "--benchmark_filter=" + pattern,
                       "--benchmark_out=" + report.name, "--benchmark_out_format=json"])
        data = json.load(open(report.name))
    items = {}
    for b in data["benchmarks"]:
        if "error_occurred" in b and b["error_occurred"]:
            sys.exit("paint_bench: " + b.get("error_message", ""))
        item = int(b["name"].split("item:")[1].split("/")[0])
        items[ITEMS[item]] = (b["real_time"], b["firstMs"])
    return items, peak


def pymol(copies, frames):
    text, peak = run(["/usr/bin/python3", "-m", "pymol", "-qxik", "-W", "800", "-H", "600",
                      os.path.join(HERE, "pymol_paint.py"), "--", "--copies", str(copies),
                      "--frames", str(frames)])
    items = {}
    for line in text.splitlines():
        words = line.split()
        if words and words[0] in ITEMS:
            # item, representation words..., first, mean, median, lit
            items[words[0]] = (float(words[-2]), float(words[-4]))
    return items, peak


def spread(values):
    return "(%.0f-%.0f)" % (min(values), max(values)) if len(values) > 1 else ""


def main():
    args = sys.argv[1:]
    if not args or args[0].startswith("-"):
        sys.exit(__doc__)
    bench = args[0]
    options = {"copies": 1, "rounds": 3, "frames": 10, "path": 0}
    for k in range(1, len(args) - 1, 2):
        options[args[k].lstrip("-")] = int(args[k + 1])
    ours_rounds, pymol_rounds, ours_peaks, pymol_peaks = [], [], [], []
    for r in range(options["rounds"]):
        o, op = ours(bench, options["copies"], options["path"])
        p, pp = pymol(options["copies"], options["frames"])
        ours_rounds.append(o)
        pymol_rounds.append(p)
        ours_peaks.append(op)
        pymol_peaks.append(pp)
        print("round %d done: ours peak %.0f MB, PyMOL peak %.0f MB" % (r + 1, op, pp))
        sys.stdout.flush()
    print("\n3o21 x %d, %d rounds, ms (median over rounds, range in brackets)" % (
        options["copies"], options["rounds"]))
    print("%-12s %16s %16s %16s %16s %6s" % ("item", "ours frame", "PyMOL frame", "ours first",
                                             "PyMOL first", "ratio"))
    for item in ITEMS:
        of = [o[item][0] for o in ours_rounds]
        ofirst = [o[item][1] for o in ours_rounds]
        if item not in pymol_rounds[0]:
            print("%-12s %7.1f %8s %16s %7.1f %8s %16s %6s" % (
                item, statistics.median(of), spread(of), "-",
                statistics.median(ofirst), spread(ofirst), "-", "-"))
            continue
        pf = [p[item][0] for p in pymol_rounds]
        pfirst = [p[item][1] for p in pymol_rounds]
        print("%-12s %7.1f %8s %7.1f %8s %7.1f %8s %7.1f %8s %6.2f" % (
            item, statistics.median(of), spread(of), statistics.median(pf),
            spread(pf), statistics.median(ofirst), spread(ofirst),
            statistics.median(pfirst), spread(pfirst),
            statistics.median(of) / statistics.median(pf)))
    print("peak RSS MB: ours %.0f %s, PyMOL %.0f %s" % (
        statistics.median(ours_peaks), spread(ours_peaks),
        statistics.median(pymol_peaks), spread(pymol_peaks)))


main()
