// Plain pieces of the surface and density-map commands and of their drawing, kept apart from
// the GL calls: the atom range of the surfaces, the command chains on the surface object, the
// re-extraction rule of the map's iso-surface, the map transform, point sizes and the colours
// of surface vertices. No wx, no GL here.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/density_map.h"
#include "model/molecule.h"
#include "surface/molecular_surface.h"

// ---- Atom range ----

// The first model's atoms: first atom of its first chain span to the last atom of its last
// span (trailing empty spans passed over). False when the structure has no atoms or models or
// the spans do not name a valid, non-empty range of the atom array.
bool firstModelAtomRange(const Molecule& m, int& first, int& last);

// ---- Command chains on the surface object ----

// Progress and cancel of a chain run off the GUI thread: the chain announces each step here and
// stops, returning false, at the next step once cancel is set.
struct ChainControl {
    std::atomic<bool> cancel{false};
    std::atomic<int> step{0};              // steps begun
    std::atomic<const char*> stepName{""};  // the step under way
    void (*stepHook)() = nullptr;          // called at every step on the chain's thread
    bool next(const char* name);
};

// What the Depth chain left in the surface object: the grid with the solvent-excluded interior
// in mark, and the depth table, both for one atom range of one structure.
struct DepthOrigin {
    const MolecularSurface* surface = nullptr;
    const double* depth = nullptr;  // the table the chain wrote
    int depthCount = 0;
    const AtomRecord* atoms = nullptr;
    int atomCount = 0;
    int first = -1, last = -1;
    uint64_t coordinates = 0;  // hash of the coordinates of first..last
    bool gridReady = false;    // the grid is still the one the chain left
    const Voxel* grid = nullptr;
    int dimX = 0, dimY = 0, dimZ = 0;
};
DepthOrigin currentDepthOrigin();
void restoreDepthOrigin(const DepthOrigin& origin);
// What the Depth chain left in from now lies in to (a copy of from, or from's contents moved
// there): the record follows, onto to's own table and grid where it named from's.
void carryDepthOrigin(const MolecularSurface& from, const MolecularSurface& to);
// The Ses chain would start from the grid the Depth chain left.
bool sesReusesDepthGrid(const MolecularSurface& s, const Molecule& m, int first, int last);
// The depth table holds this structure's depths (ensureAtomDepth has nothing to do).
bool atomDepthCurrent(const MolecularSurface& s, const Molecule& m, int first, int last);

// Van der Waals (Vms), solvent-accessible (Sas) or solvent-excluded (Ses) surface of atoms
// first..last: grid set-up, atom filling, boundary, (Ses: distance map), triangulation, normals,
// two smoothing passes, normals. Ses goes straight to the triangulation when the grid still
// holds what the Depth chain left for this structure. False, with the engine's message, when a
// grid step fails (the mesh then stays as it was).
// Steps a chain announces to its control: the voxel surface of kind (from the Depth chain's
// grid or not), the cavities of the current surface (which may build it first), the depths.
int voxelSurfaceSteps(int kind, bool fromDepthGrid);
int cavitySteps(const MolecularSurface& s, int kind);
constexpr int kAtomDepthSteps = 4;

// With a control, each step is announced and the chain stops (false) once it is cancelled.
bool buildVoxelSurface(MolecularSurface& s, Molecule& m, int kind, int first, int last,
                       ChainControl* control = nullptr);

// Cavities of the current surface (of SurfaceKind kind): outside fill, cavity labels, cavity
// faces, atom marks. A mesh that is not the structure's surface on the grid still in place
// (another step laid out a grid since, or the mesh is a map's) is built again first. False
// when the engine has no grid to work on. With a control the atom marks are left to the
// caller (markSurfaceAtoms on the GUI thread).
bool markCavities(MolecularSurface& s, Molecule& m, int kind, int first, int last,
                  ChainControl* control = nullptr);

// The mesh is a molecular surface (built from the atoms of a structure).
bool meshIsMolecular(const MolecularSurface& s);
// The mesh is the iso-surface of a density map.
bool meshIsMapSurface(const MolecularSurface& s);

// The depth of every atom of first..last below the solvent-excluded surface into atomDepth,
// unless the table already holds this structure's depths (or came from elsewhere, e.g. a depth
// file). False when the computation fails.
bool ensureAtomDepth(MolecularSurface& s, Molecule& m, int first, int last,
                     ChainControl* control = nullptr);

// Depth colours: atom i of first.. within the depth table gets rampColor(depth / 5) x 255 per
// channel (0 A blue, 5 A or more red). Atoms outside the table or the atom array are left.
// Returns the number of atoms coloured.
int applyDepthColorsTo(const MolecularSurface& s, Molecule& m, int first);

// The iso-surface chain of the density map: map2grid at the threshold in single precision,
// marching cubes, normals, two smoothing passes, normals. Nothing without a loaded map.
void extractMapSurface(MolecularSurface& s, const DensityMap& map);

// Whether the map's iso-surface must be extracted again: the threshold differs from the one of
// the last extraction by more than 1e-7 and its single-precision value (what an extraction
// uses) differs from the stored one.
bool mapNeedsExtraction(double emThreshold, double threshold);
// As mapNeedsExtraction, or the mesh is not the map's iso-surface (a map command brings it
// back after a molecular surface replaced it).
bool mapSurfaceNeeded(const MolecularSurface& s, const DensityMap& map);

// Forgets that the grid holds the Depth chain's solid (any other step that rebuilt it).
void forgetDepthGrid(const MolecularSurface& s);

// ---- Density-map drawing ----

constexpr double kMapThresholdTolerance = 1e-7;
constexpr float kMapPointsPerSigma = 4.0f;  // point size in pixels per sigma above threshold
constexpr float kMapVertexPointSize = 3.0f;

// The transform of the map's extraction grid into the scene: glMultMatrixf(matrix), in GL
// column order; index (i, j, k) stands for column i, row j, section k times emStep.
struct MapTransform {
    float matrix[16];
    bool mirrored;  // the axis order turns the hand: faces wind the other way on screen
};

// Columns, rows and sections run along the cell axes the header's axis order names. With a
// structure, every voxel lies at its position in A (mapFrameOf) times the scene scale 0.3,
// less the map's centre (mapViewCentre), so that the map and the structure's fit frame
// share one frame with the map's centre at the scene origin. Without one the map is scaled
// uniformly by max(30 emStep / maxDimension, 0.3) along the cell axes' directions and
// centred, -n / 2 / emStep per index.
MapTransform mapTransformOf(const DensityMap& map, int emStep, bool structurePresent);

// Where the transform puts extraction-grid index g.
Vec3 mapScenePoint(const MapTransform& t, Vec3 g);

// The point of the map's frame (A) that the scene puts at its origin: the map's centre.
// (0, 0, 0) without a loaded map.
Vec3 mapViewCentre(const DensityMap& map);

// A structure is present for the map when the main model or fit slot 0 has a residue table.
bool mapStructurePresent(const Molecule& model, const Molecule& fitSlot0);

// The sampling step of the point display: emStep, at least 1.
int mapPointStep(int emStep);

// Point size of a voxel above the threshold: (v - threshold) / sigma x 4 pixels; 1 when sigma
// is not positive or the size is not a finite positive number.
float mapPointSize(double value, double threshold, double sigma);

// ---- Surface drawing ----

// RGBA bytes of atomKindColors for the atom of a surface vertex; a vertex whose atom is not an
// atom of the structure (or whose kind is outside the table) takes the colour of kind "other".
const uint8_t* vertexAtomColor(const Molecule& m, int atom);

// glScalef(1 / s) factors of the surface mesh (grid units to A); 1 when the scale is unusable.
float meshInverseScale(double scale);
