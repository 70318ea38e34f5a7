"""PyMOL 2.5 counterpart of bench/paint_bench.cpp: the time of one frame at 800 x 600 for the
representation that matches each of our drawing styles, and the peak resident memory after
visiting all of them and the molecular surface. Not run by CI.

Run it inside PyMOL (Debian's pymol; its /usr/bin/pymol wrapper needs Debian's python3 first
on PATH, so call the module directly), under Xvfb so that llvmpipe draws, as paint_bench does:

    xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 -m pymol -qxik -W 800 -H 600 \
        bench/pymol_paint.py -- [--copies N] [--frames N] [--pdb FILE] [--save DIR]

    --copies 1   3o21 as it is (default); --copies 13 the 166k-atom assembly that paint_bench
                 builds: the ATOM and HETATM lines 13 times on a 3 x 3 x 2 lattice spaced by
                 the structure's extent plus 4 A, chain identifiers of their own per copy
    --frames N   timed frames per item (default 10, after 2 untimed ones)
    --pdb FILE   another structure (default /work/shared/data/3o21.pdb, as paint_bench)
    --save DIR   the last frame of each item as DIR/pymol_<item>_<copies>.ppm

-x (no external GUI) and -i (no internal GUI) with internal_feedback 0 give PyMOL's view the
whole 800 x 600 window; -k skips the pymolrc files. PyMOL's own defaults apply otherwise
(shaders on, black background, depth cue). The camera is paint_bench's: the same centre, tilt,
field of view (35 degrees) and distance, so both draw the structure at the same place and size.
"lit" is the share of the window's pixels that the item's last frame covers.

What is timed, per item: cmd._refresh(0) (the scene drawn into the back buffer, no swap, like
ViewCanvas::renderFrame(false) in paint_bench) followed by glFinish, with the view turned by
+-0.5 degrees before each frame so that nothing can be reused from the last one. "first" is the
first such frame after the representation was shown: PyMOL builds the representation inside
it (for the surface item that includes computing the surface, which paint_bench does before
its first frame). "mean" and "median" are over the timed frames.

Memory: VmHWM of this process (PyMOL, Python, the GL driver) after loading, after visiting the
nine style items, and after the surface; compare with /usr/bin/time -v of paint_bench running
the same items (see below).

Our side, from the build folder of a worktree, for the same items and structure:

    xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/time -v build/release/bench/quorin_bench \
        --benchmark_filter='BM_Paint/item:[0-9]/copies:1$|BM_Paint/item:9/copies:1$' \
        --benchmark_min_time=1
    (copies:13 for the assembly; "Maximum resident set size" is our peak RSS)

Item mapping (ours -> PyMOL):
    Backbone    tubes between C-alpha atoms, radius 0.4  -> ribbon as cylinders, radius 0.4
    Spacefill   a sphere per atom                         -> spheres
    Wireframe   bond lines, width 1.5                     -> lines, width 1.5
    Sticks      a capsule per bond, radius 0.2            -> sticks, radius 0.2
    Ballstick   bond lines (width 2) + spheres of 0.4 A   -> lines (width 2) + spheres, scale 0.25
    Bspline     a line along the spline, width 5          -> ribbon (line trace), width 5
    Ribbons     a flat band                               -> cartoon, rectangle type throughout
    Strands     five lines along the band                 -> no counterpart (not measured)
    Cartoon     helices, arrows and coil                  -> cartoon (automatic)
    Cartoon+SES the cartoon and the solvent-excluded surface -> cartoon + surface
"""

import math
import os
import statistics
import sys
import time

import numpy
from OpenGL import GL
from pymol import cmd

WIDTH, HEIGHT = 800, 600


def arguments():
    args = {"copies": 1, "frames": 10, "pdb": "/work/shared/data/3o21.pdb", "save": ""}
    argv = sys.argv[1:]
    k = 0
    while k < len(argv):
        key = argv[k].lstrip("-")
        if key in args and k + 1 < len(argv):
            args[key] = type(args[key])(argv[k + 1])
            k += 2
        else:
            raise SystemExit("unknown argument " + argv[k])
    return args


def write_copies(source, copies, target):
    """The atom lines of `source` `copies` times, as paint_bench's writeCopies lays them out."""
    atoms = []
    lo, hi = [1e30] * 3, [-1e30] * 3
    with open(source) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.startswith(("ATOM  ", "HETATM")) or len(line) < 54:
                continue
            for k in range(3):
                v = float(line[30 + 8 * k:38 + 8 * k])
                lo[k], hi[k] = min(lo[k], v), max(hi[k], v)
            atoms.append(line)
    ids = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
    chains = ""
    serial = 1
    with open(target, "w") as out:
        for c in range(copies):
            shift = [(c % 3) * (hi[0] - lo[0] + 4.0), ((c // 3) % 3) * (hi[1] - lo[1] + 4.0),
                     (c // 9) * (hi[2] - lo[2] + 4.0)]
            for line in atoms:
                if line[21] not in chains:
                    chains += line[21]
                chain = chains.index(line[21])
                line = line[:21] + ids[(c * len(chains) + chain) % len(ids)] + line[22:]
                line = line[:6] + "%5d" % (serial % 100000) + line[11:]
                serial += 1
                xyz = "".join("%8.3f" % (float(line[30 + 8 * k:38 + 8 * k]) + shift[k])
                              for k in range(3))
                out.write(line[:30] + xyz + line[54:] + "\n")
        out.write("END\n")


def peak_kib(key="VmHWM:"):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1])
    return -1


def frame():
    cmd._refresh(0)
    GL.glFinish()


def timed_frame(turn):
    cmd.turn("y", turn)
    start = time.perf_counter()
    frame()
    return (time.perf_counter() - start) * 1000.0


def back_buffer():
    """The frame drawn last, HEIGHT x WIDTH x 3 bytes, bottom row first."""
    GL.glReadBuffer(GL.GL_BACK)
    GL.glPixelStorei(GL.GL_PACK_ALIGNMENT, 1)
    rgb = GL.glReadPixels(0, 0, WIDTH, HEIGHT, GL.GL_RGB, GL.GL_UNSIGNED_BYTE)
    return numpy.frombuffer(rgb, dtype=numpy.uint8).reshape(HEIGHT, WIDTH, 3)


def lit_pixels(rgb):
    return rgb.max(axis=2) > 0


def save_frame(rgb, path):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
        f.write(rgb[::-1].tobytes())


def paint_bench_view():
    """paint_bench's camera: the bounding-box centre of the atoms in the middle, tilted by -70
    degrees about x, a 35 degree field of view, and the distance at which every atom with a
    2 A margin lies within the field of view (its scene units are 0.3 A)."""
    xyz = cmd.get_coords("all")
    centre = (xyz.min(axis=0) + xyz.max(axis=0)) / 2.0
    p = 0.3 * (xyz - centre)
    t = math.radians(-70.0)
    ey = p[:, 1] * math.cos(t) - p[:, 2] * math.sin(t)
    ez = p[:, 1] * math.sin(t) + p[:, 2] * math.cos(t)
    tan_y = math.tan(math.radians(35.0 / 2.0))
    tan_x = tan_y * WIDTH / HEIGHT
    margin = 0.3 * 2.0
    distance = float(numpy.max(ez + numpy.maximum((numpy.abs(p[:, 0]) + margin) / tan_x,
                                                  (numpy.abs(ey) + margin) / tan_y))) / 0.3
    radius = float(numpy.max(numpy.linalg.norm(xyz - centre, axis=1))) + 5.0
    cmd.set("field_of_view", 35.0)
    # Model-to-camera rotation, column by column; camera offset; origin; clipping distances.
    cmd.set_view([1.0, 0.0, 0.0,
                  0.0, math.cos(t), math.sin(t),
                  0.0, -math.sin(t), math.cos(t),
                  0.0, 0.0, -distance,
                  float(centre[0]), float(centre[1]), float(centre[2]),
                  max(1.0, distance - radius), distance + radius, 0.0])


def plain():
    """Everything hidden and the settings that the items change back to PyMOL's defaults."""
    cmd.hide("everything")
    cmd.cartoon("automatic")
    cmd.unset("ribbon_as_cylinders")
    cmd.unset("ribbon_radius")
    cmd.unset("ribbon_width")
    cmd.unset("line_width")
    cmd.unset("stick_radius")
    cmd.unset("sphere_scale")


def backbone():
    cmd.set("ribbon_as_cylinders", 1)
    cmd.set("ribbon_radius", 0.4)
    cmd.show("ribbon")


def wireframe():
    cmd.set("line_width", 1.5)
    cmd.show("lines")


def sticks():
    cmd.set("stick_radius", 0.2)
    cmd.show("sticks")


def ballstick():
    cmd.set("line_width", 2.0)
    cmd.set("sphere_scale", 0.25)
    cmd.show("lines")
    cmd.show("spheres")


def bspline():
    cmd.set("ribbon_width", 5)
    cmd.show("ribbon")


def ribbons():
    cmd.cartoon("rectangle")
    cmd.show("cartoon")


def cartoon_ses():
    cmd.show("cartoon")
    cmd.show("surface")


ITEMS = [
    ("Backbone", "ribbon as cylinders", backbone),
    ("Spacefill", "spheres", lambda: cmd.show("spheres")),
    ("Wireframe", "lines", wireframe),
    ("Sticks", "sticks", sticks),
    ("Ballstick", "lines + spheres", ballstick),
    ("Bspline", "ribbon", bspline),
    ("Ribbons", "cartoon rectangle", ribbons),
    ("Cartoon", "cartoon", lambda: cmd.show("cartoon")),
    ("Cartoon+SES", "cartoon + surface", cartoon_ses),
]


def main():
    args = arguments()
    path = args["pdb"]
    if args["copies"] > 1:
        path = "/tmp/pymol_paint_%d.pdb" % os.getpid()
        write_copies(args["pdb"], args["copies"], path)
    cmd.set("internal_feedback", 0)
    cmd.viewport(WIDTH, HEIGHT)
    frame()
    if tuple(cmd.get_viewport()) != (WIDTH, HEIGHT):
        raise SystemExit("the view is %s, not %d x %d" % (cmd.get_viewport(), WIDTH, HEIGHT))
    cmd.load(path, "m")
    if path != args["pdb"]:
        os.remove(path)
    plain()
    paint_bench_view()
    frame()
    renderer = cmd.get_renderer()
    print("pymol %s, %s, %d atoms, view %s, %s x %d" % (
        cmd.get_version()[0], renderer[1], cmd.count_atoms("all"), cmd.get_viewport(),
        os.path.basename(args["pdb"]), args["copies"]))
    loaded = peak_kib()
    print("%-12s %-20s %9s %9s %9s %6s" % ("item", "pymol", "first ms", "mean ms", "median ms",
                                           "lit"))
    styles_peak = loaded
    for name, shown, show in ITEMS:
        plain()
        show()
        start = time.perf_counter()
        frame()
        first = (time.perf_counter() - start) * 1000.0
        for k in range(2):
            timed_frame(0.5 if k % 2 else -0.5)
        times = [timed_frame(0.5 if k % 2 else -0.5) for k in range(args["frames"])]
        rgb = back_buffer()
        print("%-12s %-20s %9.1f %9.1f %9.1f %6.3f" % (name, shown, first, statistics.mean(times),
                                                       statistics.median(times),
                                                       lit_pixels(rgb).mean()))
        sys.stdout.flush()
        if args["save"]:
            save_frame(rgb, os.path.join(args["save"], "pymol_%s_%d.ppm" % (name, args["copies"])))
        if name == "Cartoon":
            styles_peak = peak_kib()
    print("peak RSS: loaded %.0f MB, after the styles %.0f MB, with the surface %.0f MB" % (
        loaded / 1024.0, styles_peak / 1024.0, peak_kib() / 1024.0))
    sys.stdout.flush()


main()
cmd.quit()
