// The surface and density-map chains and the plain rules of their drawing.
#include "view/surface_rules.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "model/map_frame.h"
#include "numerics/math_toolkit.h"
#include "numerics/molecular_tables.h"

namespace mt = MolecularTables;

namespace {

DepthOrigin depthOrigin;
// The chains may run off the GUI thread while the GUI thread forgets a grid of its own.
std::mutex depthOriginMutex;

uint64_t coordinateHash(const Molecule& m, int first, int last) {
    uint64_t h = 1469598103934665603ull;
    for (int i = first; i <= last && i < m.atomCount; ++i) {
        const float c[3] = {m.atoms[i].x, m.atoms[i].y, m.atoms[i].z};
        unsigned char bytes[sizeof c];
        std::memcpy(bytes, c, sizeof c);
        for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

bool sameStructure(const DepthOrigin& o, const Molecule& m, int first, int last) {
    return o.atoms == m.atoms && o.atomCount == m.atomCount && o.first == first &&
           o.last == last && o.coordinates == coordinateHash(m, first, last);
}

bool depthGridReady(const MolecularSurface& s, const Molecule& m, int first, int last) {
    std::lock_guard<std::mutex> lock(depthOriginMutex);
    const DepthOrigin& o = depthOrigin;
    return o.surface == &s && o.gridReady && s.grid && o.grid == s.grid && o.dimX == s.dimX &&
           o.dimY == s.dimY && o.dimZ == s.dimZ && s.atomDepth && o.depth == s.atomDepth &&
           sameStructure(o, m, first, last);
}

void finishMesh(MolecularSurface& s) {
    s.computeNormals();
    s.smoothMesh(2);
    s.computeNormals();
}

// Announces a step of a chain; false once the chain is to stop.
bool nextStep(ChainControl* control, const char* name) { return !control || control->next(name); }

// The steps of meshVoxelSurface after the triangulation.
bool placeVoxelMesh(MolecularSurface& s, const Molecule& m, int kind, int first, int last,
                    ChainControl* control) {
    if (!nextStep(control, "vertices onto the voxel boundary")) return false;
    s.placeVerticesOnVoxelBoundary();
    if (!nextStep(control, "vertices onto the atom spheres")) return false;
    s.placeVerticesOnAtomSpheres(first, last, m.atoms, kind);
    if (!nextStep(control, "smoothing")) return false;
    s.smoothMeshKeepingVolume(2);
    s.placeVerticesOnAtomSpheres(first, last, m.atoms, kind);
    if (!nextStep(control, "normals")) return false;
    s.computeNormals();
    return true;
}

// The voxel surfaces on a grid whose steps are done: the mesh (from the solid's bits when they
// are given, the grid then packed with its words), vertices onto the voxel boundary and the
// atom spheres, smoothing that keeps their size and the spheres again. The steps after the
// triangulation read the voxel words, given back at the end, stopped or not: the grid waits
// packed for a cavity search.
bool meshVoxelSurface(MolecularSurface& s, const Molecule& m, int kind, int first, int last,
                      ChainControl* control, std::vector<uint64_t>* solid) {
    if (!nextStep(control, "triangulation")) {
        s.releaseVoxelWords();  // the slabs packed the grid with them
        return false;
    }
    if (solid)
        s.triangulatePackedSolid(*solid);
    else
        s.triangulateVoxels(kind, GridAfterTriangulation::Pack);
    const bool done = placeVoxelMesh(s, m, kind, first, last, control);
    s.releaseVoxelWords();
    return done;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Atom range

bool firstModelAtomRange(const Molecule& m, int& first, int& last) {
    first = 0;
    last = -1;
    if (!m.atoms || m.atomCount <= 0 || !m.models || m.lastModel < 0) return false;
    const ModelRecord& model = m.models[0];
    if (model.lastSpan < 0 || model.lastSpan >= maxChainSpans) return false;
    int a = model.spans[0].firstAtom;
    int b = -1;
    for (int span = model.lastSpan; span >= 0 && b < 0; --span) b = model.spans[span].lastAtom;
    if (a < 0 || b < a || b >= m.atomCount) return false;
    first = a;
    last = b;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Command chains

bool ChainControl::next(const char* name) {
    stepName.store(name);
    step.fetch_add(1);
    if (stepHook) stepHook();
    return !cancel.load();
}

void forgetDepthGrid(const MolecularSurface& s) {
    std::lock_guard<std::mutex> lock(depthOriginMutex);
    if (depthOrigin.surface == &s) depthOrigin.gridReady = false;
}

DepthOrigin currentDepthOrigin() {
    std::lock_guard<std::mutex> lock(depthOriginMutex);
    return depthOrigin;
}

void restoreDepthOrigin(const DepthOrigin& origin) {
    std::lock_guard<std::mutex> lock(depthOriginMutex);
    depthOrigin = origin;
}

void carryDepthOrigin(const MolecularSurface& from, const MolecularSurface& to) {
    std::lock_guard<std::mutex> lock(depthOriginMutex);
    DepthOrigin& o = depthOrigin;
    if (o.surface != &from) return;
    o.surface = &to;
    if (from.atomDepth && o.depth == from.atomDepth) o.depth = to.atomDepth;
    if (from.grid && o.grid == from.grid) {
        o.grid = to.grid;
        if (!to.grid) o.gridReady = false;
    }
}

// Must follow the nextStep calls of the chains below: the triangulation and placeVoxelMesh.
constexpr int kVoxelMeshSteps = 5;

int voxelSurfaceSteps(int kind, bool fromDepthGrid) {
    // From the Depth chain's grid: its contacts closed; else the set-up and the grid steps.
    if (kind == Ses && fromDepthGrid) return 1 + kVoxelMeshSteps;
    return 2 + kVoxelMeshSteps;
}

int cavitySteps(const MolecularSurface& s, int kind) {
    const bool rebuild = !(meshIsMolecular(s) && s.gridIsMeshGrid());
    return 3 + (rebuild ? voxelSurfaceSteps(kind, false) : 0);
}

bool sesReusesDepthGrid(const MolecularSurface& s, const Molecule& m, int first, int last) {
    return depthGridReady(s, m, first, last);
}

bool buildVoxelSurface(MolecularSurface& s, Molecule& m, int kind, int first, int last,
                       ChainControl* control) {
    if (kind != Vms && kind != Sas && kind != Ses) return false;
    if (!m.atoms || first < 0 || last < first || last >= m.atomCount) return false;
    if (kind == Ses && depthGridReady(s, m, first, last)) {
        // The Depth chain left the solvent-excluded interior in mark.
        forgetDepthGrid(s);  // the triangulation consumes it
        if (!nextStep(control, "closing the solid")) return false;
        s.closeSolidContacts(Ses);
        return meshVoxelSurface(s, m, Ses, first, last, control, nullptr);
    }
    forgetDepthGrid(s);
    if (!nextStep(control, "grid set-up")) return false;
    if (!s.setupGrid(first, last, m.atoms, kind == Ses, kind != Vms)) return false;
    // Fill, boundary, distance map and contacts a slab of planes at a time: the whole grid is
    // resident only where the slabs left a contact near a side (buildSolidInSlabs).
    if (!nextStep(control, "atoms into the grid")) return false;
    std::vector<uint64_t> solid;
    if (!s.buildSolidInSlabs(first, last, m.atoms, kind, solid)) return false;
    return meshVoxelSurface(s, m, kind, first, last, control, &solid);
}

bool meshIsMolecular(const MolecularSurface& s) { return s.meshSource == MeshSource::Atoms; }

bool meshIsMapSurface(const MolecularSurface& s) { return s.meshSource == MeshSource::DensityMap; }

bool markCavities(MolecularSurface& s, Molecule& m, int kind, int first, int last,
                  ChainControl* control) {
    // The cavities lie in the grid the surface was built on; a later grid (Depth's, a map's)
    // holds another solid in another frame.
    if (!(meshIsMolecular(s) && s.gridIsMeshGrid()) &&
        !buildVoxelSurface(s, m, kind, first, last, control))
        return false;
    forgetDepthGrid(s);
    if (!s.unpackGrid() || !s.grid) return false;
    if (!nextStep(control, "outside fill")) return false;
    if (!s.fillOutside()) return false;
    if (!nextStep(control, "cavities")) return false;
    if (!s.findCavities()) return false;
    if (!nextStep(control, "cavity faces")) return false;
    if (!s.markCavityFaces()) return false;
    // The atoms are marked by whoever owns them: off the GUI thread the view may be drawing them.
    if (!control && m.atoms && first >= 0 && last >= first && last < m.atomCount)
        s.markSurfaceAtoms(first, last, m.atoms);
    return true;
}

bool atomDepthCurrent(const MolecularSurface& s, const Molecule& m, int first, int last) {
    if (!s.atomDepth) return false;
    std::lock_guard<std::mutex> lock(depthOriginMutex);
    const DepthOrigin& o = depthOrigin;
    // A table of our own chain is reused for the structure it was computed for; one that
    // came from elsewhere (a depth file) is used as it stands.
    const bool ours = o.surface == &s && o.depth == s.atomDepth;
    return !ours || sameStructure(o, m, first, last);
}

bool ensureAtomDepth(MolecularSurface& s, Molecule& m, int first, int last, ChainControl* control) {
    if (!m.atoms || first < 0 || last < first || last >= m.atomCount) return false;
    if (atomDepthCurrent(s, m, first, last)) return true;
    forgetDepthGrid(s);
    if (!nextStep(control, "grid set-up")) return false;
    if (!s.setupGrid(first, last, m.atoms, true, true)) return false;
    if (!nextStep(control, "atoms into the grid")) return false;
    if (!s.fillAtoms(first, last, true, m.atoms)) return false;
    s.markBoundary();
    if (!nextStep(control, "distance map")) return false;
    if (!s.computeDistanceMap(1)) return false;
    if (!nextStep(control, "atom depths")) return false;
    if (!s.computeAtomDepth(first, last, m.atoms)) return false;

    DepthOrigin o;
    o.surface = &s;
    o.depth = s.atomDepth;
    o.depthCount = s.atomDepthCount;
    o.atoms = m.atoms;
    o.atomCount = m.atomCount;
    o.first = first;
    o.last = last;
    o.coordinates = coordinateHash(m, first, last);
    o.gridReady = true;
    o.grid = s.grid;
    o.dimX = s.dimX;
    o.dimY = s.dimY;
    o.dimZ = s.dimZ;
    restoreDepthOrigin(o);
    return true;
}

int applyDepthColorsTo(const MolecularSurface& s, Molecule& m, int first) {
    if (!s.atomDepth || s.atomDepthCount <= 0 || !m.atoms || first < 0) return 0;
    MathToolkit toolkit;
    int coloured = 0;
    for (int k = 0; k < s.atomDepthCount && first + k < m.atomCount; ++k) {
        float r, g, b;
        toolkit.rampColor((float)(s.atomDepth[k] / 5.0), r, g, b);
        AtomRecord& a = m.atoms[first + k];
        a.r = (uint8_t)(int)(r * 255.0f);
        a.g = (uint8_t)(int)(g * 255.0f);
        a.b = (uint8_t)(int)(b * 255.0f);
        ++coloured;
    }
    return coloured;
}

void extractMapSurface(MolecularSurface& s, const DensityMap& map) {
    if (!map.loaded()) return;
    forgetDepthGrid(s);
    s.map2grid(map.data, map.header.nx, map.header.ny, map.header.nz, (float)map.threshold);
    s.marchingCubes(1);
    finishMesh(s);
}

bool mapSurfaceNeeded(const MolecularSurface& s, const DensityMap& map) {
    return map.loaded() &&
           (!meshIsMapSurface(s) || mapNeedsExtraction(s.emThreshold, map.threshold));
}

bool mapNeedsExtraction(double emThreshold, double threshold) {
    if (!(std::fabs(emThreshold - threshold) > kMapThresholdTolerance)) return false;
    // The stored threshold is the single-precision one: a threshold that rounds to it gives
    // the same iso-surface and is not extracted again on every paint.
    return (float)threshold != (float)emThreshold;
}

// ---------------------------------------------------------------------------------------------
// Density-map drawing

namespace {

// Column-major 4 x 4 of scene = linear * g + offset; column j of linear is axis j.
void setAffine(float m[16], const double linear[3][3], const double offset[3]) {
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) m[4 * j + i] = (float)linear[j][i];
        m[4 * j + 3] = 0.0f;
    }
    for (int i = 0; i < 3; ++i) m[12 + i] = (float)offset[i];
    m[15] = 1.0f;
}

}  // namespace

MapTransform mapTransformOf(const DensityMap& map, int emStep, bool structurePresent) {
    const int step = mapPointStep(emStep);
    const MapFrame f = mapFrameOf(map.header);
    double linear[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    double offset[3] = {0, 0, 0};
    if (!structurePresent) {
        float s = map.maxDimension > 0.0 ? (float)(30.0 * step / map.maxDimension) : 0.3f;
        if (!(s >= 0.3f)) s = 0.3f;
        // Index steps of one length along the cell's axes, the grid's centre at the origin.
        for (int k = 0; k < 3; ++k) {
            const double* d = &f.direction[k].x;
            const float half = s * (-(float)f.count[k] / 2.0f / (float)step);
            for (int i = 0; i < 3; ++i) {
                linear[k][i] = s * d[i];
                offset[i] += half * d[i];
            }
        }
    } else {
        const Vec3 start = f.start;
        const Vec3 centre = mapFrameCentre(f);
        const double from[3] = {start.x - centre.x, start.y - centre.y, start.z - centre.z};
        for (int k = 0; k < 3; ++k) {
            const double* a = &f.step[k].x;
            for (int i = 0; i < 3; ++i) linear[k][i] = 0.3 * step * a[i];
        }
        for (int i = 0; i < 3; ++i) offset[i] = 0.3 * from[i];
    }
    MapTransform t;
    setAffine(t.matrix, linear, offset);
    t.mirrored = mapFrameMirrored(f);
    return t;
}

Vec3 mapScenePoint(const MapTransform& t, Vec3 g) {
    const float* m = t.matrix;
    return Vec3{m[0] * g.x + m[4] * g.y + m[8] * g.z + m[12],
                m[1] * g.x + m[5] * g.y + m[9] * g.z + m[13],
                m[2] * g.x + m[6] * g.y + m[10] * g.z + m[14]};
}

Vec3 mapViewCentre(const DensityMap& map) {
    if (!map.loaded()) return Vec3{0, 0, 0};
    return mapFrameCentre(mapFrameOf(map.header));
}

bool mapStructurePresent(const Molecule& model, const Molecule& fitSlot0) {
    return model.residues != nullptr || fitSlot0.residues != nullptr;
}

int mapPointStep(int emStep) { return emStep >= 1 ? emStep : 1; }

float mapPointSize(double value, double threshold, double sigma) {
    if (!(sigma > 0.0)) return 1.0f;
    float size = (float)((value - threshold) / sigma * kMapPointsPerSigma);
    if (!(size > 0.0f) || !std::isfinite(size)) return 1.0f;
    return size;
}

// ---------------------------------------------------------------------------------------------
// Surface drawing

const uint8_t* vertexAtomColor(const Molecule& m, int atom) {
    const int other = 10;  // AtomKind "other"
    if (!m.atoms || atom < 0 || atom >= m.atomCount) return mt::atomKindColors[other];
    const int kind = m.atoms[atom].atomKind;
    if (kind < 0 || kind >= mt::atomKindCount) return mt::atomKindColors[other];
    return mt::atomKindColors[kind];
}

float meshInverseScale(double scale) {
    if (!(scale > 0.0) || !std::isfinite(scale)) return 1.0f;
    return (float)(1.0 / scale);
}
