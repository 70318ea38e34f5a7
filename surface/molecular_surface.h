// The surface object: a voxel grid over the atoms of a structure (or over a down-sampled
// density map), the triangle mesh extracted from it or read from a PLY file, cavity and
// atom-depth results and an electrostatic potential grid.
//
// Coordinates: grid = (A + translation) * scale and A = grid / scale - translation per axis.
// A voxel (x, y, z) has its centre at the integer grid point (x, y, z). Meshes built from the
// grid hold grid units; a mesh read from a PLY file holds Angstrom.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "numerics/math_toolkit.h"

struct AtomRecord;  // model/molecule.h
struct ResidueRecord;  // model/molecule.h

// One grid cell (4 bytes): its atom and flags; the steps that give voxels a value keep the
// values in an array of their own beside the grid (MolecularSurface::values). The meaning of
// the three flags is fixed by each processing step; inside and solid hold 0 or 1, mark a
// number of 0 to 7. The fields read and write as the numbers they hold (atom a 27-bit signed
// field, the flags unsigned fields of 1 and 3 bits, a value a float), but are stored
// exclusive-or the cleared voxel (atom -1, flags 0, value -1): a cleared voxel is all zero
// bits, so that fresh zero pages of a grid are cleared voxels no step has to write and the
// parts of a grid no step writes stay off the resident memory.
struct Voxel {
    static constexpr uint32_t clearedValueBits = 0xbf800000u;  // -1.0f
    static constexpr uint32_t clearedWord = 0x07ffffffu;       // atom -1, flags 0

    struct Value {
        uint32_t bits;
        operator float() const {
            const uint32_t b = bits ^ clearedValueBits;
            float f;
            std::memcpy(&f, &b, sizeof f);
            return f;
        }
        Value& operator=(float f) {
            std::memcpy(&bits, &f, sizeof bits);
            bits ^= clearedValueBits;
            return *this;
        }
    };
    // Bits shift .. shift + width - 1 of the word.
    template <int shift, int width>
    struct Flag {
        uint32_t word;
        static constexpr uint32_t mask = ((1u << width) - 1) << shift;
        operator int() const { return (int)((word & mask) >> shift); }
        Flag& operator=(unsigned f) {
            word = (word & ~mask) | ((f << shift) & mask);
            return *this;
        }
        Flag& operator=(const Flag& o) { return *this = (unsigned)(int)o; }
        Flag& operator|=(unsigned f) { return *this = (unsigned)(int)*this | f; }
        Flag& operator&=(unsigned f) { return *this = (unsigned)(int)*this & f; }
    };
    struct Atom {
        uint32_t word;
        operator int32_t() const {
            const uint32_t b = (word ^ clearedWord) & 0x07ffffffu;
            return (int32_t)(b << 5) >> 5;
        }
        Atom& operator=(int32_t a) {
            word = (word & ~0x07ffffffu) | (((uint32_t)a ^ clearedWord) & 0x07ffffffu);
            return *this;
        }
        Atom& operator=(const Atom& o) { return *this = (int32_t)o; }
    };

    using Inside = Flag<27, 1>;
    using Mark = Flag<28, 3>;
    using Solid = Flag<31, 1>;

    union {
        Atom atom;      // owning atom, -1 for none; at most maxAtom
        Inside inside;
        Mark mark;
        Solid solid;
        uint32_t word;  // the stored bits of atom and the flags
    };

    // The fields of a stored word, for readers of a copy of the words.
    static int32_t atomOf(uint32_t word) { return Atom{word}; }
    static int markOf(uint32_t word) { return Mark{word}; }
    static bool solidOf(uint32_t word) { return Solid{word} != 0; }

    static constexpr int maxAtom = (1 << 26) - 1;

    Voxel() = default;
    Voxel(int32_t a, unsigned in, unsigned m, unsigned s) : word(0) {
        atom = a;
        inside = in;
        mark = m;
        solid = s;
    }
    Voxel(const Voxel& o) : word(o.word) {}
    Voxel& operator=(const Voxel& o) {
        word = o.word;
        return *this;
    }
    // Whether the voxel is the cleared one (all bits zero).
    bool cleared() const { return word == 0; }
};
static_assert(sizeof(Voxel) == 4, "a voxel takes 4 bytes");
static_assert(sizeof(Voxel::Value) == 4, "a value takes 4 bytes");

// One z row of the words kept beside a packed grid: the words of z in [lo, hi) are at
// offset + z in the kept data (offset counts from the row's z 0); the row's other voxels have
// the cleared word (0).
struct WordRow {
    int64_t offset = 0;
    int32_t lo = 0, hi = 0;
};

// The words of a packed grid's voxels (packGridKeepingWords): per z row only the stretch from
// its first to its last word other than the cleared one, so that the empty outside and the
// rows that miss the structure take no room. A tile of wordTileRows rows of one x plane (rows
// y .. y + wordTileRows - 1 from a multiple of it) holds few distinct words, so the words are
// kept as a byte each: bit 7 the solid flag, bits 0-6 the place of the word's other bits in
// the tile's table. A grid with a tile of more than wordTableSize of them keeps whole words.
struct PackedWords {
    static constexpr int wordTileRows = 8;
    static constexpr int wordTableSize = 128;
    std::vector<WordRow> rows;  // row x * dimY + y
    uint32_t* data = nullptr;   // whole words: a zeroed block (large_blocks.h), or null
    uint8_t* bytes = nullptr;   // else a byte a word: a zeroed block, or null
    // With bytes: the tiles' tables one after another, each in the order its words first come
    // in the tile's rows, and where each tile's begins (tile x * tilesY + y / wordTileRows, and
    // one entry past the last).
    std::vector<uint32_t> tables;
    std::vector<uint32_t> tileStart;
    size_t count = 0;  // words kept

    bool kept() const { return data != nullptr || bytes != nullptr; }
    static int tilesAlong(int ny) { return (ny + wordTileRows - 1) / wordTileRows; }
};

// The stored words (Voxel::word) of a grid's voxels, read in place in the grid or from the
// words kept beside a packed grid.
struct VoxelWords {
    const uint32_t* grid = nullptr;  // the grid's words, one a voxel
    const WordRow* rows = nullptr;   // else the kept rows and their data
    const uint32_t* data = nullptr;  // whole words
    const uint8_t* bytes = nullptr;  // or bytes, with the tiles' tables
    const uint32_t* tables = nullptr;
    const uint32_t* tileStart = nullptr;
    int ny = 0, nz = 0, tilesY = 0;

    explicit operator bool() const { return grid != nullptr || rows != nullptr; }
    // The words kept in p for a grid of ny x nz rows (p's rows, one a row, and its words).
    static VoxelWords of(const PackedWords& p, int ny, int nz) {
        VoxelWords w;
        w.ny = ny;
        w.nz = nz;
        w.rows = p.rows.data();
        w.data = p.data;
        if (!p.data) {
            w.bytes = p.bytes;
            w.tables = p.tables.data();
            w.tileStart = p.tileStart.data();
            w.tilesY = PackedWords::tilesAlong(ny);
        }
        return w;
    }
    // A kept byte's word from its tile's table.
    static uint32_t decode(const uint32_t* table, uint8_t b) {
        return table[b & 0x7fu] | ((uint32_t)(b & 0x80u) << 24);
    }
    // One z row's words: [z] for z of the row, the cleared word off the stretch kept.
    struct Row {
        const uint32_t* base;  // whole words, or null
        const uint8_t* bytes;  // else the bytes and their table
        const uint32_t* table;
        int32_t lo, hi;
        uint32_t word(int z) const { return base ? base[z] : decode(table, bytes[z]); }
        uint32_t operator[](int z) const {
            return (uint32_t)(z - lo) < (uint32_t)(hi - lo) ? word(z) : 0u;
        }
        // The words of z - 1, z and z + 1 into w.
        void three(int z, uint32_t w[3]) const {
            if (z - 1 >= lo && z + 1 < hi) {
                w[0] = word(z - 1);
                w[1] = word(z);
                w[2] = word(z + 1);
            } else {
                w[0] = (*this)[z - 1];
                w[1] = (*this)[z];
                w[2] = (*this)[z + 1];
            }
        }
        // Where word z lies, to fetch it ahead.
        const void* address(int z) const {
            return base ? (const void*)(base + z) : (const void*)(bytes + z);
        }
    };
    Row row(int x, int y) const {
        const int64_t r = (int64_t)x * ny + y;
        if (grid) return Row{grid + r * nz, nullptr, nullptr, 0, nz};
        const WordRow& w = rows[r];
        if (data) return Row{data + w.offset, nullptr, nullptr, w.lo, w.hi};
        const uint32_t* table =
            tables + tileStart[(int64_t)x * tilesY + y / PackedWords::wordTileRows];
        return Row{nullptr, bytes + w.offset, table, w.lo, w.hi};
    }
    // The word of voxel (x, y, z) of the grid.
    uint32_t operator()(int x, int y, int z) const { return row(x, y)[z]; }
    int32_t atom(int x, int y, int z) const { return Voxel::atomOf((*this)(x, y, z)); }
    int mark(int x, int y, int z) const { return Voxel::markOf((*this)(x, y, z)); }
    bool solid(int x, int y, int z) const { return Voxel::solidOf((*this)(x, y, z)); }
    // Where voxel (x, y, z)'s word lies (or the nearest kept one of its row), to fetch it
    // ahead.
    const void* address(int x, int y, int z) const {
        const Row r = row(x, y);
        if (r.lo >= r.hi) return r.address(r.lo);
        return r.address(z < r.lo ? r.lo : z >= r.hi ? r.hi - 1 : z);
    }
};

// Three floats: a vertex normal, the bounds of a PLY mesh.
struct Float3 {
    float x, y, z;
};

// One mesh vertex (48 bytes); also the vertex record of the view's primitive meshes.
struct MeshVertex {
    double x, y, z;    // grid units for a mesh built from the grid, A for a PLY mesh
    Float3 normal;     // unit vertex normal
    int atom;          // atom whose voxel gave the vertex
    uint8_t outer;     // 1 on the outer surface, 0 when it lines a cavity
    uint8_t boundary;  // copy of the voxel's mark flag at extraction
    float potential;   // electrostatic potential at the vertex
};
static_assert(sizeof(MeshVertex) == 48, "a mesh vertex takes 48 bytes");

// One triangle (16 bytes); also the face record of the view's primitive meshes. Its area and
// normal follow from the vertex positions (MolecularSurface::faceArea, faceNormal).
struct MeshFace {
    int vertexIndex[3];  // first, second, third in winding order
    uint8_t outer;       // 1 on the outer surface, 0 when it lines a cavity
};
static_assert(sizeof(MeshFace) == 16, "a mesh face takes 16 bytes");

// The solid a mesh is extracted from.
enum SurfaceKind : int {
    Vms = 1,            // van der Waals solid
    BoundaryMerge = 2,  // solid plus marked voxels
    Sas = 3,            // solvent-accessible solid
    Ses = 4             // solvent-excluded solid
};

// What the triangulation does with the grid once it has the solid as bits: keep it, or pack
// it (MolecularSurface::packGridKeepingWords) for the cell pass and the mesh steps after it,
// which read only the bits and the voxel words.
enum class GridAfterTriangulation : uint8_t { Keep, Pack };

// What a grid was laid over, or what the current mesh was built from.
enum class MeshSource : uint8_t {
    None,        // no mesh (or no grid yet)
    Atoms,       // the atoms of a structure: a molecular surface
    DensityMap,  // a density map: its iso-surface
    PlyFile      // read from a mesh file (positions in A)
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
    static const int initialBoxSize = 128;  // boxSize at construction, the cap's basis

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
    // Allocates a grid of cleared voxels for dimX x dimY x dimZ (freeing any previous one).
    // Its memory becomes resident only where a step writes a voxel other than the cleared one.
    // False, with a message and no grid, when the dimensions are unusable.
    bool allocateGrid();
    // Every voxel of the grid cleared (its values too), the grid's memory given back.
    void clearGrid();
    // Cleared values for every voxel of the grid, when it has none yet. False, with a message,
    // without a grid or memory.
    bool allocateValues();
    // The value of voxel i: -1 while the grid has no values.
    float valueAt(int64_t i) const { return values ? (float)values[i] : -1.0f; }
    // Frees the grid; the dimensions stay as they are.
    void releaseGrid();
    // The grid compressed into packedGrid and freed (grid null; dimensions, serial and frame
    // kept), for a grid that waits for a later command: unpackGrid brings back the same voxels.
    // False, with the grid as it was, when there is no grid or no memory.
    bool packGrid();
    // The packed grid back into grid (nothing to do when none is packed). False, with the
    // packed grid kept, when there is no memory or the packed data do not unpack.
    bool unpackGrid();
    bool gridPacked() const { return !packedGrid.empty(); }
    // As packGrid, keeping the voxel words in packedWords. False, with the grid as it was and
    // no words, as packGrid.
    bool packGridKeepingWords();
    // Frees packedWords (the packed grid stays).
    void releaseVoxelWords();
    // The voxel words of the grid: those of packedWords while the grid is packed with them,
    // else those of the grid (none without a grid).
    VoxelWords voxelWords() const;
    // Gives back the memory of the grid's pages that hold only cleared voxels. A pass that
    // reads the whole grid makes every page resident where the system maps no shared zero
    // page for reads; the voxels read the same afterwards.
    void releaseClearedPages();

    // Conversions between Angstrom and grid units with the current scale and translation.
    Vec3 angstromToGrid(Vec3 a) const;
    Vec3 gridToAngstrom(Vec3 g) const;

    // The current mesh's own frame: A = position / meshScale - meshTranslation, with the grid
    // transform the mesh was built on (later grid set-ups leave it alone).
    Vec3 meshToAngstrom(const MeshVertex& v) const;
    // The current grid becomes the frame of the mesh just built from it.
    void adoptGridFrame();
    // The grid still is the one the current mesh was built from.
    bool gridIsMeshGrid() const {
        return (grid || gridPacked()) && meshSource != MeshSource::None &&
               meshGridSerial == gridSerial;
    }

    // Operations of the surface steps are declared below this line.

    // --- Grid set-up and atom voxelisation (voxel_grid.cpp) ---
    // A surface atom: an ATOM record (inserted residues included) whose AtomKind is valid and,
    // with skipHydrogens, not a hydrogen (kinds 5 and 12).
    static bool isSurfaceAtom(const AtomRecord& atom, bool skipHydrogens);
    // Smallest and largest coordinates of the surface atoms of first..last into boxMin,
    // boxMax (+100000 and -100000 when there is none).
    void atomBounds(int first, int last, const AtomRecord* atoms, bool skipHydrogens);
    // The 13 quarter-disc sphere templates for the current scale.
    void buildSphereTemplates(bool withProbe);
    // Box, scale and dimensions of a set-up (the grid freed): 3 points per A, or with
    // fixedScale 6 points per A and minRadius, cutRadius of the fixed-scale set-up.
    bool layoutGridBox(int first, int last, const AtomRecord* atoms, bool skipHydrogens,
                       bool withProbe, bool fixedScale);
    // The "sf" report line of a set-up.
    void printGridLine() const;
    // Frees the grid and lays out a new box, scale, dimensions and templates for the surface
    // atoms of first..last (atoms[first..last] must exist); prints the "sf" line. False, with
    // a message, no grid and zero dimensions, when the range is empty or invalid or an atom
    // lies outside +-100000 A.
    bool setupGrid(int first, int last, const AtomRecord* atoms, bool skipHydrogens,
                   bool withProbe);
    // As setupGrid at 6 points per A with templates of the radii less the smallest radius.
    bool setupGridFixed(int first, int last, const AtomRecord* atoms, bool skipHydrogens,
                        bool withProbe);
    // False, with a message, when the atom indices up to last do not fit a voxel's atom.
    static bool voxelAtomsFit(int last);
    // Allocates the grid when there is none, clears it, stamps the surface atoms and copies
    // inside into solid. False, with a message and the grid untouched, when no grid can be
    // allocated or the atom indices do not fit (voxelAtomsFit). With firstPlane the grid holds
    // the planes firstPlane .. firstPlane + dimX - 1 of the box the set-up laid out.
    bool fillAtoms(int first, int last, bool skipHydrogens, const AtomRecord* atoms,
                   int firstPlane = 0);
    // As fillAtoms for every ATOM record of the range.
    bool fillAllAtoms(int first, int last, bool ignored, const AtomRecord* atoms);
    // Clears only solid and stamps the surface atoms into it (false as fillAtoms).
    bool fillSolidAtoms(int first, int last, bool skipHydrogens, const AtomRecord* atoms);
    // Empty voxels become solid; inside voxels off the boundary become empty.
    void invertSolid();
    // mark = 1 on inside voxels with an in-grid empty neighbour.
    void markBoundary();

    // --- Distance map, solvent-excluded solid and atom depth (distance_map.cpp) ---
    struct VoxelPosition {
        int32_t x, y, z;
    };
    struct WeightedSeed {
        int32_t x, y, z;
        int8_t kind;  // AtomKind of the seed's atom
    };
    // Waves from the boundary voxels: mode 0 up to 1.02 cutRadius (solvent-excluded solid in
    // mark), mode 1 through the whole solid; other modes only mark the interior. False, with
    // a message and the grid untouched, when there is no grid or no memory.
    bool computeDistanceMap(int mode);
    // The solvent-excluded interior: inside voxels at least cutRadius + interiorMargin()
    // voxels from the nearest voxel outside the solid, and the inside voxels the waves do not
    // reach. The margin is interiorOffset; on a grid over atoms coarser than referenceScale
    // points per A (the voxel cap), where the few whole squared distances near the probe
    // radius left the interior up to 6 % too large, it grows by up to coarseInteriorOffset:
    // interiorOffset + coarseInteriorOffset x (1 - scale / referenceScale).
    static constexpr double interiorOffset = 0.3;
    static constexpr double coarseInteriorOffset = 0.25;
    double interiorMargin() const;
    // One wave over current[0..currentCount-1]; nearest holds, per voxel, the grid index of
    // its nearest boundary voxel. Appends to next; out counts untouched when currentCount is 0.
    // The waves write the voxels' values: the grid must have them (allocateValues).
    void propagateShell(const VoxelPosition* current, int64_t currentCount,
                        std::vector<VoxelPosition>& next, int32_t* nearest, int64_t& nextCount,
                        int64_t& newlyReached);
    // Depth below the surface, A, of every atom of first..last into atomDepth (0 for an atom
    // outside the grid or the solid). False, with a message, without a grid or a valid range.
    bool computeAtomDepth(int first, int last, const AtomRecord* atoms);
    // Twin of computeDistanceMap whose waves visit their members in grid order.
    bool computeDistanceMapGrid(int mode);
    // members: grid indices in increasing order; nearest: index into boundary. Needs the
    // values, as propagateShell.
    void propagateShellGrid(const int32_t* members, int64_t memberCount,
                            std::vector<int32_t>& next, int32_t* nearest,
                            const VoxelPosition* boundary, int64_t& nextCount,
                            int64_t& newlyReached);
    // Box of setupGridFixed without templates; a new grid with the atom centre voxels marked.
    // False, with a message, when the box cannot be laid out or the atoms do not fit.
    bool setupWeightedSeeds(int first, int last, bool skipHydrogens, bool withProbe,
                            const AtomRecord* atoms);
    // Distance to the nearest atom sphere from the atom centres, weighted by the radii.
    bool computeWeightedDistanceMap(int first, int last, bool skipHydrogens, bool withProbe,
                                    const AtomRecord* atoms, int mode);
    // As propagateShellGrid with the distance to the seed less its reduced radius (voxels);
    // needs the values.
    void propagateWeightedShell(const int32_t* members, int64_t memberCount,
                                std::vector<int32_t>& next, int32_t* nearest,
                                const WeightedSeed* seeds, const double* reducedRadii,
                                int64_t& nextCount, int64_t& newlyReached);

    // --- Cavities (cavities.cpp) ---
    // 26-connected fill of the empty space from the first free grid corner: inside = 0 on
    // the outside region, 1 elsewhere, and mark = 0. Prints "No init point" (and leaves every
    // voxel enclosed) when all corners are solid. False, with a message and the grid
    // untouched, without a grid or memory.
    bool fillOutside();
    // Labels the 6-connected groups of enclosed empty voxels (cavity number in value) and
    // their volumes in A^3. cavityVolumes holds max(maxCavities, cavityCount) entries.
    bool findCavities();
    // outer = 0 on the faces of the shells (groups of faces joined by edges) that bound a
    // cavity, and on their vertices: shells with more faces next to a cavity voxel only than
    // next to the outside only (within one voxel of a corner); cavityArea, cavityVolume.
    bool markCavityFaces();
    // Surface marks of atoms first..last: 2, 1 for atoms of non-boundary vertices, 3 for
    // atoms of outer faces. Vertex atoms outside the range are left alone.
    void markSurfaceAtoms(int first, int last, AtomRecord* atoms);
    // Rough area and volume from the solid and the mesh.
    void estimateAreaVolume();

    // --- Voxel-surface triangulation (voxel_triangulation.cpp) ---
    // Sets solid (and clears mark) for the kind from the flags the earlier steps left:
    // Vms, Sas keep solid; Ses takes solid from mark; BoundaryMerge adds the marked voxels.
    void prepareSolid(int kind);
    // Makes the kind's solid (mark for Ses, solid otherwise) one the triangulation covers
    // with no edge of other than two faces (where empty grooves meet only along a voxel edge,
    // or a part is one voxel thin): an empty voxel of the cells around such an edge becomes
    // solid, the first in grid order that mends the edge and leaves none of its empty
    // neighbours without another empty neighbour (else the first that mends it, else the
    // first), taking the atom of a solid neighbour when it has none. Likewise where the faces
    // around a solid voxel would form more than one fan (sheets touching at a vertex): the
    // first empty neighbour in grid order that leaves one fan, shuts no empty neighbour in and
    // is no pocket of one voxel (else the first that leaves one fan and shuts none in, else
    // the first that leaves one fan, else the first that shuts none in). Round after round
    // until no such edge or voxel is left. Each round decides from the solid before it, so the
    // result does not depend on the order of visits. Returns the number of voxels filled; the
    // rounds that filled any into rounds when given.
    int64_t closeSolidContacts(int kind, int* rounds = nullptr);
    // Whether the solid given as bits (a bit a voxel of this grid's dimensions and a word more)
    // has a voxel in one of the x planes that closeSolidContacts would fill from: an edge or
    // corner contact there (true also when there is no memory to tell). The bits are lent to
    // the check and come back as they were.
    bool solidHasContacts(std::vector<uint64_t>& bits, const std::vector<int>& planes) const;
    // Triangles of the cell triangulation for a corner pattern (bit d for corner d: 0 (0,0,0),
    // 1 (1,0,0), 2 (1,1,0), 3 (0,1,0), then the same four at z + 1) that use the edge between
    // corners a and b.
    static int cellFacesOnEdge(int pattern, int a, int b);
    // The triangles of the cell triangulation for a corner pattern as corner digits, three per
    // triangle in stored winding; empty for a pattern that gives none.
    static const char* cellTriangles(int pattern);
    // Replaces the mesh by the surface through the centres of the kind's outermost solid
    // voxels, closed at the box sides; grid units, every outer flag set. No grid or no solid
    // voxel gives an empty mesh. With GridAfterTriangulation::Pack the grid is packed
    // (packGridKeepingWords) once the solid is copied as bits, before the cell pass and the
    // mesh records take their room, and the vertices read their voxel's atom and mark from
    // the words; where that finds no memory the grid stays as with Keep.
    void triangulateVoxels(int kind, GridAfterTriangulation after = GridAfterTriangulation::Keep);
    // triangulateVoxels of a solid given as bits (a bit a voxel of the grid and a word more, as
    // buildSolidInSlabs leaves them) beside a grid packed with its words; leaves the bits empty.
    // Without such a grid, or bits of another size, the mesh is only freed.
    void triangulatePackedSolid(std::vector<uint64_t>& solidBits);
    // The cell pass and the mesh of triangulateVoxels from the solid's bits (emptied).
    void meshFromSolid(std::vector<uint64_t>& solidBits);
    // prepareSolid on the planes x0 .. x1 - 1, and their solid ORed into bits: voxel (x0, 0, 0)
    // is bit at.
    void prepareSolidPlanes(int kind, int x0, int x1, uint64_t* bits, int64_t at);
    // Moves the vertices of the mesh triangulateVoxels built from the current grid off their
    // voxel centres, outwards to the surface the solid voxels stand for: along the solid's
    // outward normal at the voxel by half the voxel's extent in that direction. The enclosed
    // volume becomes that of the solid voxels. Reads the voxel words (voxelWords), as does
    // placeVerticesOnAtomSpheres.
    void placeVerticesOnVoxelBoundary();
    // After placeVerticesOnVoxelBoundary, on the van der Waals (Vms) or excluded (Ses) surface
    // of atoms first..last; other kinds are left alone. Each vertex moves radially onto the
    // atom sphere that lies outermost at it among the atoms of the voxels around it, out by
    // the mean sag h^2 / 8r of flat triangles with its edges h, when that is at most a voxel
    // away and no second sphere comes within two voxels of it there (a seam); on Ses only
    // where a probe touching the sphere there is free of the other atoms. Vertices without
    // such a sphere stay.
    void placeVerticesOnAtomSpheres(int first, int last, const AtomRecord* atoms, int kind);

    // --- The grid steps a slab of planes at a time (solid_slabs.cpp) ---
    // After setupGrid (no grid): the grid steps of the kind's voxel surface (fill, boundary,
    // for Ses the distance map, contacts closed, the solid prepared) on grids of a slab of
    // planes and the planes around it that those steps read, so that the whole grid need not be
    // resident. The grid comes out packed with its words and the solid as bits, as
    // triangulateVoxels(kind, Pack) has them before its cell pass. A solid with a contact that
    // the closing would mend left near the side of two slabs is built again with wider halos,
    // and at last as one slab (the whole grid resident, as the steps on it leave the solid).
    // False, with a message and no grid, when a step finds no memory (also for that last
    // build) or the kind is not Vms, Sas or Ses.
    // slabPlanes: the planes of a slab's own (0: as many as keep the slab's grid small).
    bool buildSolidInSlabs(int first, int last, const AtomRecord* atoms, int kind,
                           std::vector<uint64_t>& solidBits, int slabPlanes = 0);
    // For tests of the builds again: the seam check of the next `builds` builds in more than
    // one slab reports a contact whatever it finds (not thread-safe; 0 to stop).
    static void failSeamChecks(int builds);

    // --- Marching cubes for density maps (marching_cubes.cpp) ---
    // Largest number of voxels per axis of a density grid.
    static const int maxMapVoxels = 100;
    // The solid of density[z][y][x] (nx columns, ny rows, nz sections) above threshold on a
    // grid down-sampled by emStep to at most maxMapVoxels per axis; the grid is reused while
    // its dimensions stay. A density grid carries no atoms (atom -1). A null map or unusable
    // dimensions leave no grid.
    void map2grid(const float* density, int nx, int ny, int nz, float threshold);
    // Replaces the mesh by the marching-cubes iso-surface of the kind's solid, one vertex at
    // the midpoint of every crossing cell edge; open where the solid meets the grid sides.
    void marchingCubes(int kind);
    // As marchingCubes on the cells of every second voxel, vertices on voxel centres.
    void marchingCubesCoarse(int kind);

    // --- Mesh normals and smoothing (mesh_normals.cpp) ---
    // Area of face f from its vertex positions, in the square of the position unit; 0 for a
    // face with a vertex the mesh lacks.
    double faceArea(int f) const;
    // Unit normal of face f from its vertex positions, following the stored winding; the zero
    // vector for a face of zero area or with a vertex the mesh lacks.
    Vec3 faceNormal(int f) const;
    // Vertex normals as the normalised sum of the unit normals of the faces around each
    // vertex, summed in face order (in float, the normal's precision). A vertex whose sum is
    // zero (or that no face uses) gets the zero normal.
    void computeNormals();
    // Jacobi smoothing passes over the neighbour relation of the faces; normals unchanged.
    void smoothMesh(int passes);
    // Smoothing of the voxel surfaces that does not shrink them; normals unchanged. A pass is
    // two Jacobi steps, p += factor * (mean of p's neighbours - p), with smoothingLambda and
    // then smoothingMu (Taubin's pair). A vertex with fewer than three neighbours stays. The
    // passes are those of a grid of referenceScale points per A: a molecular surface built on a
    // coarser grid (the voxel cap) takes passes x meshScale / referenceScale, rounded, at least 1.
    void smoothMeshKeepingVolume(int passes);
    static constexpr double smoothingLambda = 0.4;
    static constexpr double smoothingMu = -0.42;
    // Grid points per A for which the smoothing passes and the interior margin are set.
    static constexpr double referenceScale = 3.0;
    // Swaps the second and third vertex of every face.
    void flipFaces();
    // Vertex positions from grid units to Angstrom in place.
    void toAngstrom();

    // --- PLY and OFF mesh files (mesh_files.cpp) ---
    // ASCII PLY with vertex and face colours, positions in Angstrom. colorMode 0 fixed colour,
    // 1 by atom kind, 2 by chain; atoms[0 .. atomCount - 1] are the atoms the vertices name
    // (a vertex without a valid atom takes the fixed colour). False, with a message and the
    // target file untouched, when the mode is unknown or the file cannot be written. Faces
    // that line a cavity (outer 0) are written to face into it: a closed shell of them is
    // turned (second and third vertex exchanged) when it encloses positive volume, the faces
    // of a shell that is not closed are all turned; other faces as stored.
    bool writePly(const char* path, const AtomRecord* atoms, int atomCount, int colorMode);
    // Reads a PLY file in the layout writePly produces. False, with a message and the current
    // mesh unchanged, when the file cannot be opened or is not in that layout.
    bool readPly(const char* path);
    // OFF file without colours, positions in Angstrom; faces turned as by writePly.
    bool writeOff(const char* path);

    // --- Electrostatic potential (potential.cpp) ---
    // Reads an OpenDX scalar grid (counts, origin, three delta lines, values three per line)
    // into potentialGrid. False, with a message and the grid already read left in place, when
    // the file cannot be opened or its header or values are unusable.
    bool readPotentialGrid(const char* path);
    // Trilinear interpolation at a point in A; 0 outside the grid or without one.
    float potentialAt(float x, float y, float z) const;
    // potential of every vertex of the current mesh (grid units) from potentialGrid.
    void mapPotential();
    // Display colour of a potential: red at -1 or less, white at 0, blue at +1 or more.
    static void potentialColor(float potential, float& r, float& g, float& b);

    // --- Depth, residue-area and cavity-atom side files (side_files.cpp) ---
    // Replaces atomDepth by the depths of a file of "atom depth" lines, one entry per line.
    // False, with a message and the current table kept, when the file cannot be opened or read.
    bool readDep(const char* path);
    // Cavity-lining area per residue, A^2, one line per residue with an ATOM-record CA.
    // False when the file cannot be written (a message only for a failed write).
    bool writeResidueAreas(int residueCount, const ResidueRecord* residues,
                           const AtomRecord* atoms, const char* path);
    // PDB-style ATOM lines of the solid atoms next to each cavity's voxels, once per cavity.
    // False, with a message, when the file cannot be written.
    bool writeCavityAtoms(int atomCount, const AtomRecord* atoms, const char* path);

    Vec3 translation;       // minus boxMin: shift from A to the grid box origin
    int boxSize;            // cap on each grid dimension of the last set-up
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
    // The voxels' values beside the grid, in its order: a squared distance, a distance, a site
    // or a cavity number. Null until a step gives a voxel a value, and freed with the grid.
    Voxel::Value* values;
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

    // The grid while packed (packGrid): compressed runs of packedGridRun voxels, and of their
    // values when it had them.
    std::vector<std::vector<unsigned char>> packedGrid;
    std::vector<std::vector<unsigned char>> packedValues;
    static constexpr int64_t packedGridRun = (int64_t)1 << 19;
    // The words of the packed grid's voxels, from packGridKeepingWords until releaseVoxelWords
    // or the grid's end (unpacked, freed or replaced); no data otherwise.
    PackedWords packedWords;
    // What the grid was laid over; gridSerial counts grid layouts (set-ups, density grids).
    MeshSource gridSource;
    uint64_t gridSerial;
    // The current mesh: its source, and the grid transform and grid it was built on.
    MeshSource meshSource;
    Vec3 meshTranslation;
    double meshScale;
    uint64_t meshGridSerial;
};

// Face k of the mesh can be drawn: it exists and its three indices name vertices.
bool meshFaceDrawable(const MolecularSurface& surface, int face);
