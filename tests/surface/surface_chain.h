// The voxel-surface chain of the surface commands, and the first model of a shared structure.
#pragma once

#include <vector>

#include "model/molecule.h"
#include "surface/molecular_surface.h"
#include "tests/support/test_support.h"

namespace surfacechain {

// Set-up, fill, boundary, the distance map for the excluded surface, the solid's contacts
// closed, triangulation, vertices onto the voxel boundary and the atom spheres, normals,
// smoothing and the spheres again. False when a step refuses.
inline bool build(MolecularSurface& s, const std::vector<AtomRecord>& atoms, int kind) {
    testsupport::StdoutCapture cap;
    bool excluded = kind == Ses, withProbe = kind != Vms;
    int last = (int)atoms.size() - 1;
    if (!s.setupGrid(0, last, atoms.data(), excluded, withProbe)) return false;
    if (!s.fillAtoms(0, last, excluded, atoms.data())) return false;
    s.markBoundary();
    if (excluded && !s.computeDistanceMap(0)) return false;
    s.closeSolidContacts(kind);
    s.triangulateVoxels(kind);
    s.placeVerticesOnVoxelBoundary();
    s.placeVerticesOnAtomSpheres(0, last, atoms.data(), kind);
    s.computeNormals();
    s.smoothMeshKeepingVolume(2);
    s.placeVerticesOnAtomSpheres(0, last, atoms.data(), kind);
    s.computeNormals();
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
