// The surface object: a voxel grid over the atoms of a structure (or over a down-sampled
// density map), the triangle mesh extracted from it or read from a PLY file, cavity and
// atom-depth results and an electrostatic potential grid.
//
// Coordinates: grid = (A + translation) * scale and A = grid / scale - translation per axis.
// A voxel (x, y, z) has its centre at the integer grid point (x, y, z). Meshes built from the
// grid hold grid units; a mesh read from a PLY file holds Angstrom.
#pragma once

#include <cstdint>

#include "numerics/math_toolkit.h"

struct AtomRecord;  // model/molecule.h

// One grid cell (12 bytes). The meaning of the three flags is fixed by each processing step.
struct Voxel {
    float value;     // -1.0 when cleared, a squared distance, a distance or a cavity number
    int atom;        // owning atom, -1 for none
    uint8_t inside;
    uint8_t mark;
    uint8_t solid;
};

// One mesh vertex; also the vertex record of the view's primitive meshes.
struct MeshVertex {
    double x, y, z;    // grid units for a mesh built from the grid, A for a PLY mesh
    Vec3 normal;       // unit vertex normal
    int atom;          // atom whose voxel gave the vertex
    uint8_t outer;     // 1 on the outer surface, 0 when it lines a cavity
    uint8_t boundary;  // copy of the voxel's mark flag at extraction
    float potential;   // electrostatic potential at the vertex
};

// One triangle; also the face record of the view's primitive meshes.
struct MeshFace {
    int vertexIndex[3];  // first, second, third in winding order
    Vec3 normal;         // unit face normal
    double area;         // in the square of the position unit
    uint8_t outer;       // 1 on the outer surface, 0 when it lines a cavity
};

// The solid a mesh is extracted from.
enum SurfaceKind : int {
    Vms = 1,            // van der Waals solid
    BoundaryMerge = 2,  // solid plus marked voxels
    Sas = 3,            // solvent-accessible solid
    Ses = 4             // solvent-excluded solid
};

// Three floats, the bounds of a PLY mesh.
struct Float3 {
    float x, y, z;
};

// An axis-aligned scalar grid: point (i, j, k) lies at origin + (i, j, k) * spacing and its
// value is values[(i * ny + j) * nz + k].
struct PotentialGrid {
    int nx, ny, nz;
    float* values;  // null until a grid has been read
    Vec3 origin;
    Vec3 spacing;
};

class MolecularSurface {
public:
    MolecularSurface();
    virtual ~MolecularSurface();
    MolecularSurface(const MolecularSurface&) = delete;
    MolecularSurface& operator=(const MolecularSurface&) = delete;

    static const int kindCount = 13;        // one sphere template per AtomKind
    static const int maxCavities = 1500;    // entries of cavityVolumes

    // Grid storage. The grid is one block indexed [x][y][z]: voxel (x, y, z) is
    // grid[(x * dimY + y) * dimZ + z].
    int64_t voxelCount() const { return (int64_t)dimX * dimY * dimZ; }
    int64_t voxelIndex(int x, int y, int z) const {
        return ((int64_t)x * dimY + y) * dimZ + z;
    }
    Voxel& voxel(int x, int y, int z) { return grid[voxelIndex(x, y, z)]; }
    const Voxel& voxel(int x, int y, int z) const { return grid[voxelIndex(x, y, z)]; }
    bool inGrid(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < dimX && y < dimY && z < dimZ;
    }
    // Allocates a grid for dimX x dimY x dimZ (freeing any previous one). The voxels are
    // not cleared. False, with a message and no grid, when the dimensions are unusable.
    bool allocateGrid();
    // Frees the grid; the dimensions stay as they are.
    void releaseGrid();

    // Conversions between Angstrom and grid units with the current scale and translation.
    Vec3 angstromToGrid(Vec3 a) const;
    Vec3 gridToAngstrom(Vec3 g) const;

    // Operations of the surface steps are declared below this line.

    // --- Mesh normals and smoothing (mesh_normals.cpp) ---
    // Face areas and unit normals, and vertex normals as the normalised sum of the unit
    // normals of the faces around each vertex. A zero-area face and a vertex whose sum is
    // zero (or that no face uses) get the zero normal.
    void computeNormals();
    // Jacobi smoothing passes over the neighbour relation of the faces; normals unchanged.
    void smoothMesh(int passes);
    // Swaps the second and third vertex of every face.
    void flipFaces();
    // Vertex positions from grid units to Angstrom in place.
    void toAngstrom();

    // --- PLY and OFF mesh files (mesh_files.cpp) ---
    // ASCII PLY with vertex and face colours, positions in Angstrom. colorMode 0 fixed colour,
    // 1 by atom kind, 2 by chain; atoms[0 .. atomCount - 1] are the atoms the vertices name
    // (a vertex without a valid atom takes the fixed colour). False, with a message and the
    // target file untouched, when the mode is unknown or the file cannot be written.
    bool writePly(const char* path, const AtomRecord* atoms, int atomCount, int colorMode);
    // Reads a PLY file in the layout writePly produces. False, with a message and the current
    // mesh unchanged, when the file cannot be opened or is not in that layout.
    bool readPly(const char* path);
    // OFF file without colours, positions in Angstrom.
    bool writeOff(const char* path);

    Vec3 translation;       // minus boxMin: shift from A to the grid box origin
    int boxSize;            // cap on each grid dimension, carried from set-up to set-up
    uint8_t probeAdded;     // whether the sphere templates include the probe radius
    double probeRadius;     // solvent probe radius, A
    double baseScale;       // grid points per A asked for before the voxel cap
    double scale;           // grid points per A in effect
    Vec3 boxMin;            // lower corner of the grid box, A
    Vec3 boxMax;            // upper corner of the grid box, A
    int dimZ, dimY, dimX;   // grid dimensions
    int templateSize[kindCount];  // side n of each sphere template
    int* templates[kindCount];    // n x n sphere templates per AtomKind
    double cutRadius;       // probe radius in voxels
    Voxel* grid;            // the voxel grid, null when none exists
    double minRadius;       // smallest surface radius of the atoms (fixed-scale variants)
    MeshFace* faces;        // triangles of the current mesh
    MeshVertex* vertices;   // vertices of the current mesh
    int faceCount;
    int vertexCount;
    uint8_t* vertexColors;  // r, g, b per vertex; PLY meshes only
    uint8_t* faceColors;    // r, g, b per face; PLY meshes only
    float plyExtent;        // longest side of a PLY mesh's bounding box
    Float3 plyMax;          // largest x, y, z of a PLY mesh
    Float3 plyMin;          // smallest x, y, z of a PLY mesh
    double cavityArea;      // area of the cavity-lining faces, A^2
    double cavityVolume;    // volume of all cavity voxels, A^3
    double estimatedArea;   // A^2
    double estimatedVolume; // A^3
    int cavityCount;        // cavities found by the last search
    double* cavityVolumes;  // maxCavities entries, A^3
    double* atomDepth;      // depth of each atom of the last depth range, A
    int atomDepthCount;     // entries of atomDepth
    double emThreshold;     // density threshold of the last density grid
    int emStep;             // down-sampling step of the last density grid
    PotentialGrid potentialGrid;
};
