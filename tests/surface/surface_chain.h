// The voxel-surface chain of the surface commands, and the first model of a shared structure.
#pragma once

#include <vector>

#include "model/molecule.h"
#include "surface/molecular_surface.h"
#include "tests/support/test_support.h"

namespace surfacechain {

// The grid steps: set-up, fill, boundary, the distance map for the excluded surface and the
// solid's contacts closed. False when a step refuses.
inline bool prepare(MolecularSurface& s, const std::vector<AtomRecord>& atoms, int kind) {
    testsupport::StdoutCapture cap;
    bool excluded = kind == Ses, withProbe = kind != Vms;
    int last = (int)atoms.size() - 1;
    if (!s.setupGrid(0, last, atoms.data(), excluded, withProbe)) return false;
    if (!s.fillAtoms(0, last, excluded, atoms.data())) return false;
    s.markBoundary();
    if (excluded && !s.computeDistanceMap(0)) return false;
    s.closeSolidContacts(kind);
    return true;
}

// The mesh steps after prepare: triangulation, vertices onto the voxel boundary and the atom
// spheres, normals, smoothing and the spheres again. A grid the triangulation packed keeps its
// voxel words.
inline void mesh(MolecularSurface& s, const std::vector<AtomRecord>& atoms, int kind,
                 GridAfterTriangulation after = GridAfterTriangulation::Keep) {
    testsupport::StdoutCapture cap;
    int last = (int)atoms.size() - 1;
    s.triangulateVoxels(kind, after);
    s.placeVerticesOnVoxelBoundary();
    s.placeVerticesOnAtomSpheres(0, last, atoms.data(), kind);
    s.computeNormals();
    s.smoothMeshKeepingVolume(2);
    s.placeVerticesOnAtomSpheres(0, last, atoms.data(), kind);
    s.computeNormals();
}

// prepare and mesh. False when a step refuses.
inline bool build(MolecularSurface& s, const std::vector<AtomRecord>& atoms, int kind,
                  GridAfterTriangulation after = GridAfterTriangulation::Keep) {
    if (!prepare(s, atoms, kind)) return false;
    mesh(s, atoms, kind, after);
    return true;
}

// The atoms of the first model of a file of the shared data; none when it cannot be read.
inline std::vector<AtomRecord> firstModel(const char* name) {
    Molecule m;
    testsupport::StdoutCapture cap;
    std::vector<AtomRecord> atoms;
    if (!m.readPdbFile(testsupport::sharedData(name).c_str()) || !m.models) return atoms;
    const ModelRecord& model = m.models[0];
    atoms.assign(m.atoms + model.spans[0].firstAtom,
                 m.atoms + model.spans[model.lastSpan].lastAtom + 1);
    return atoms;
}

}  // namespace surfacechain
