// Hand-built atoms and small grids for the surface tests.
#pragma once

#include <cstring>
#include <vector>

#include "model/molecule.h"
#include "surface/molecular_surface.h"

namespace surfacetest {

inline AtomRecord makeAtom(float x, float y, float z, int8_t kind = AtomKind::Other,
                           int8_t recordKind = AtomRecordKind::Atom, char insertion = ' ') {
    AtomRecord a;
    std::memset(&a, 0, sizeof a);
    a.recordKind = recordKind;
    a.atomKind = kind;
    a.insertionCode = insertion;
    a.altLoc = ' ';
    a.chainId = 'A';
    a.x = x;
    a.y = y;
    a.z = z;
    return a;
}

// A grid of the given dimensions with every voxel cleared as the atom filling clears it.
inline void clearedGrid(MolecularSurface& s, int dx, int dy, int dz) {
    s.dimX = dx;
    s.dimY = dy;
    s.dimZ = dz;
    s.allocateGrid();
    for (int64_t i = 0; i < s.voxelCount(); i++) s.grid[i] = Voxel{-1, 0, 0, 0};
}

// Snapshot of every voxel field for exact comparisons.
struct VoxelState {
    float value;
    int atom;
    int inside, mark, solid;
    bool operator==(const VoxelState& o) const {
        return value == o.value && atom == o.atom && inside == o.inside && mark == o.mark &&
               solid == o.solid;
    }
};

inline std::vector<VoxelState> snapshot(const MolecularSurface& s) {
    std::vector<VoxelState> v((size_t)s.voxelCount());
    for (int64_t i = 0; i < s.voxelCount(); i++)
        v[i] = VoxelState{s.valueAt(i), s.grid[i].atom, (int)s.grid[i].inside,
                          (int)s.grid[i].mark, (int)s.grid[i].solid};
    return v;
}

}  // namespace surfacetest
