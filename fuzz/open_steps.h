// What opening a file runs on each kind of data, in the program's order: the reader and then
// the derived computations built on what it read. The fuzz targets feed their inputs through
// these, and the regression tests of kept inputs run the same steps.
#pragma once

#include "model/density_map.h"
#include "model/molecule.h"
#include "surface/molecular_surface.h"

namespace opensteps {

// A structure file, as File > Open (and the fit-mode opening) builds on it. False when the
// reader failed.
inline bool openStructure(Molecule& m, const char* path) {
    if (!m.readPdbFile(path)) return false;
    m.computeBoundingBox(0, m.atomCount - 1);
    m.buildResidueTable(0, -1, 3);
    m.assignSecondaryStructure();
    return true;
}

// A density map: the reader and its statistics, then the EMDenoise smoothing and the
// statistics again.
inline bool openDensityMap(DensityMap& map, const char* path) {
    if (!map.readMrc(path)) return false;
    map.computeStatistics();
    map.smoothMap();
    map.computeStatistics();
    return true;
}

// A PLY mesh: the reader and the normals the view draws it with.
inline bool openMesh(MolecularSurface& surface, const char* path) {
    if (!surface.readPly(path)) return false;
    surface.computeNormals();
    return true;
}

}  // namespace opensteps
