"""PyMOL 2.5 counterpart of BM_SesSurface (bench/surface_bench.cpp): the time of PyMOL's
molecular surface at surface_quality 0 on a structure, and the process's peak resident memory.
Not run by CI.

    /usr/bin/time -f "%e s %M KB" /usr/bin/python3 -m pymol -qck bench/pymol_surface.py -- \
        [--pdb FILE] [--copies N] [--threads N]

    --pdb FILE   the structure (default /work/shared/data/3o21.pdb)
    --copies N   N copies of its first model side by side in a 2 x (N/2) layout, each shifted
                 by the model's extent plus 5 A, as BM_SesSurface builds its assembly (14)
    --threads N  PyMOL's max_threads (default its own)

Without a window (-c), cmd.refresh() makes PyMOL compute every shown representation and draws
nothing; the time printed is that of the refresh, load excluded. "%M" of /usr/bin/time is
the peak RSS of the whole process (Python and PyMOL included), which is what we compare with
peakMiB plus the resident size of a process that has only loaded the structure.
"""

import sys
import time

from pymol import cmd


def main(args):
    options = {"pdb": "/work/shared/data/3o21.pdb", "copies": 1, "threads": 0}
    for i in range(0, len(args) - 1, 2):
        key = args[i].lstrip("-")
        options[key] = args[i + 1] if key == "pdb" else int(args[i + 1])
    cmd.load(options["pdb"], "base")
    cmd.remove("base and not state 1")
    cmd.remove("hetatm or hydro")  # our surfaces take the ATOM records without hydrogens
    copies = options["copies"]
    if copies > 1:
        lo, hi = cmd.get_extent("base")
        step = [hi[k] - lo[k] + 5.0 for k in range(3)]
        for c in range(copies):
            name = "copy%d" % c
            cmd.create(name, "base")
            cmd.translate([step[0] * (c % 2), step[1] * (c // 2), 0.0], name, camera=0)
        cmd.delete("base")
    if options["threads"] > 0:
        cmd.set("max_threads", options["threads"])
    cmd.set("surface_quality", 0)
    cmd.hide("everything")
    cmd.show("surface")
    start = time.perf_counter()
    cmd.refresh()
    elapsed = time.perf_counter() - start
    print("surface of %d atoms: %.3f s" % (cmd.count_atoms("all"), elapsed))


main(sys.argv[1:])
