// Geometry of the scene kept between paints, so that a paint only sends what it already has:
// - display lists that record an item's GL calls once (the bond lines, the map mesh) and vertex
//   arrays captured once (spline styles, surfaces, cavities, the map points and surface, mesh
//   files), rebuilt when the key of what they were made from changes;
// - the spheres (Spacefill, Ballstick) and capsules (Backbone, Sticks) as compact per-atom and
//   per-bond records (centre, radius, colour; origin, rotation, length, end colours), from
//   which each paint writes the triangles of the level of detail that the projected size of
//   each sphere or capsule needs into vertex-array blocks, on several threads for many.
//
// The transforms (scene scale, fit transform, centring, camera) stay matrix state outside the
// cached geometry. Every key carries the cache revision: invalidate() (ViewCanvas::
// invalidateScene) makes every item rebuild at its next paint, for changes that the keys do
// not see (atoms moved or recoloured in place, a mesh rebuilt in the same arrays).
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "model/molecule.h"
#include "view/mesh_arrays.h"
#include "view/primitive_mesh.h"

// What a cached item was built from, compared word by word.
class CacheKey {
public:
    CacheKey() { std::memset(words, 0, sizeof words); }
    CacheKey& add(uint64_t v) {
        if (count < kWords) words[count++] = v;
        return *this;
    }
    CacheKey& add(const void* p) { return add((uint64_t)(uintptr_t)p); }
    CacheKey& add(int v) { return add((uint64_t)(uint32_t)v); }
    CacheKey& add(bool v) { return add((uint64_t)(v ? 1 : 0)); }
    CacheKey& add(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return add(bits);
    }
    bool operator==(const CacheKey& o) const {
        return count == o.count && std::memcmp(words, o.words, sizeof words) == 0;
    }
    bool operator!=(const CacheKey& o) const { return !(*this == o); }

private:
    static constexpr int kWords = 20;
    uint64_t words[kWords];
    int count = 0;
};

// One vertex of a streamed batch: position, normal, colour (colour material follows it).
struct StreamVertex {
    float position[3];
    float normal[3];
    uint8_t colour[4];
};

// A unit sphere or capsule of one level of detail, laid out for streaming: vertices that faces
// of both capsule ends share are doubled so that each carries one end's colour.
struct LodMesh {
    struct Vertex {
        float x, y, z;     // unit mesh position
        float nx, ny, nz;  // unit normal
        uint8_t part;      // capsule: 0 body, 1 near cap, 2 far cap
        uint8_t end;       // capsule: 0 first end's colour, 1 second end's
    };
    std::vector<Vertex> vertices;
    std::vector<GLuint> indices;  // three per face, faces in mesh order
    int sectors = 0;              // vertices around (sphere sectors, capsule sides)
    // Per face: the unit normal of its winding (outward) and its plane offset n . corner, in
    // the unit mesh; capsules also the part its corners are placed by (0 body, 1 near cap,
    // 2 far cap).
    std::vector<float> planes;  // nx, ny, nz, d per face
    std::vector<uint8_t> faceParts;
};

// Faces whose winding seen from the eye is back-facing by more than this (the sine of the
// angle between the view ray and the face plane) are left out on the CPU; the rest is left to
// GL's own culling, so rounding and sub-pixel snapping near edge-on never drop a face GL draws.
constexpr float kFacingMargin = 0.05f;
// Faces of one streamed primitive that the per-face masks cover.
constexpr int kMaxMaskedFaces = 512;

// Level-of-detail choice: the coarsest level whose outline strays at most this many pixels
// from the true circle; the finest level is the view's own mesh.
constexpr float kLodMaxOutlineError = 0.5f;

// The level of a mesh with `sectors` around whose outline error at projected radius `pixels`
// stays within kLodMaxOutlineError: index into levels ordered finest first.
int chooseLevel(const int* sectorsPerLevel, int levelCount, float pixels);
// The outline error per pixel of projected radius of a mesh with `sectors` around:
// 1 - cos(pi / sectors), infinite below 3.
float outlineFactor(int sectors);
// The coarsest level whose outline error, pixels x factor, stays within kLodMaxOutlineError.
int chooseLevelByFactor(const float* factorPerLevel, int levelCount, float pixels);
// The coarsest capsule: `sides` around over the body's sections, each cap a single pole at
// the capsule's end (unit mesh placed as the capsule levels are).
void makePoleCapsule(int sides, int sections, LodMesh& out);

// The level-of-detail meshes of one primitive, finest first.
struct LodSet {
    std::vector<LodMesh> levels;
    std::vector<int> sectors;
    std::vector<float> outlineFactors;  // outline error per pixel of radius
    // Spheres: radius of the largest ball about the centre inside each level's mesh.
    std::vector<float> inscribed;
};

// Faces of sphere `atom`'s mesh that lie inside another sphere's mesh: with every corner
// within the ball inscribed in a neighbour's mesh (radius inscribed x r less a margin) a face
// cannot be seen from any eye outside that mesh. `centreRadius` holds x, y, z, r per sphere;
// `visible` gets one bit per face of `mesh` (set: may be seen) in `words` 64-bit words. The
// neighbours are the spheres listed in `candidates`.
void markVisibleFaces(const float* centreRadius, int atom, const int* candidates,
                      int candidateCount, const LodMesh& mesh, float neighbourInscribed,
                      uint64_t* visible, int words);

// Fills `out` from a PrimitiveMesh: a sphere (positions are normals) or a capsule.
void makeLodMesh(const PrimitiveMesh& mesh, bool capsule, LodMesh& out);

// Projection facts of one paint for culling and level of detail: the planes of the view
// volume and the pixels per unit of a length at clip w = 1, all in the frame in which the
// geometry is given (model-view x projection read from GL).
struct ViewVolume {
    float planes[6][4];    // a x + b y + c z + d >= 0 inside, (a, b, c) of unit length
    float wRow[4];         // clip w of a point: wRow . (x, y, z, 1)
    float pixelsPerUnit;   // projected pixels of a unit length at clip w = 1
    bool valid = false;
    // The eye as a homogeneous point (w 0 for a parallel projection), scaled and signed so that
    // a face with winding normal n through a point v is culled by GL exactly when
    // n . (eye.xyz - eye.w v) > 0. Set only when GL culls one side (GL_CULL_FACE on, mode
    // GL_FRONT or GL_BACK); it takes in the front-face winding and mirrored transforms.
    float eye[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool culling = false;
    // Occlusion: set for a symmetric perspective projection, a model-view that turns and
    // scales alike on every axis, depth testing that keeps the nearest (GL_LESS or GL_LEQUAL,
    // depth writes on) and opaque blending.
    bool occlusion = false;
    float eyeRows[3][4];     // eye x, y and depth (distance along the view axis) of a point
    float eyeScale = 0.0f;   // eye units per unit
    float focal[2];          // window pixels per eye unit at depth 1, x and y
    float axis[2];           // window position of the view axis, from the viewport's corner
    int viewport[4];
    float nearDepth = 0.0f, farDepth = 0.0f;
    float depthStep = 0.0f;  // depth-buffer step at depth w is about depthStep w^2
};

// A coarse depth buffer of cells of 2 x 2 pixels over the viewport, for leaving out spheres
// that other spheres certainly hide. A cell holds the smallest depth at which drawn geometry
// is known to cover all of its pixel centres.
class OcclusionGrid {
public:
    static constexpr int kCell = 1;
    static constexpr int kTile = 8;  // cells per tile side
    // Sizes the grid to the viewport (allocating only when that grows) and empties it.
    void reset(const ViewVolume& v);
    // Every cell whose pixel centres all lie within `radius` pixels of (x, y) (window pixels
    // from the viewport's corner) is covered at depth d or nearer. Returns the cells covered.
    int cover(float x, float y, float radius, float d);
    // The same for the rows of cells in [rowBegin, rowEnd) only: covering a disc band by band
    // gives the cells and the count of one cover.
    int coverRows(float x, float y, float radius, float d, int rowBegin, int rowEnd);
    // After the last cover and before hidden: the farthest depth of each tile of cells.
    void finish();
    // The same for the rows of tiles in [tileBegin, tileEnd), once their cells are covered.
    void finishTiles(int tileBegin, int tileEnd);
    int tileRows() const { return tilesY; }
    // True when the disc of `radius` pixels about (x, y) holds pixel centres of the viewport
    // and every one lies in a cell covered nearer than d.
    bool hidden(float x, float y, float radius, float d) const;

private:
    std::vector<float> depth, tileFarthest;
    int width = 0, height = 0;   // cells
    int tilesX = 0, tilesY = 0;
    int pixelsX = 0, pixelsY = 0;
};

// Reads GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX, GL_VIEWPORT and the face-culling state.
ViewVolume currentViewVolume();
// Projected radius in pixels of a sphere of radius r at p; large when p is at or behind the eye.
float projectedRadius(const ViewVolume& v, const float p[3], float r);
// False when the sphere of radius r at p lies wholly outside the view volume.
bool sphereVisible(const ViewVolume& v, const float p[3], float r);

// The faces GL may draw of a sphere at c (x, y, z, r) or of a capsule of radius r placed by
// `frame` (origin, row-major rotation, length) under the culling of `v`: one bit per face of
// `mesh` in `front` (at least (faces + 63) / 64 words, faces at most kMaxMaskedFaces). Faces
// that are certainly back-facing get a clear bit; every bit is set when `v` does not cull.
void sphereFrontFaces(const ViewVolume& v, const LodMesh& mesh, const float* c, uint64_t* front);
void capsuleFrontFaces(const ViewVolume& v, const LodMesh& mesh, const float* frame, float r,
                       uint64_t* front);

// One block of streamed primitives as written for GL: vertices, the indices of its faces into
// them, and per mesh vertex its place in the block while a primitive is written.
struct StreamBlock {
    std::vector<StreamVertex> vertices;
    std::vector<GLuint> indices;
    // Scratch for renumbering: per mesh or block vertex, its place in the block (-1: none).
    std::vector<int> vertexSlot;
    // Per vertex, window x, y and margin for the pixel-centre test (x NaN: GL may clip it).
    std::vector<float> window;
    size_t vertexCount = 0, indexCount = 0;
    size_t uncovered = 0;  // faces left out as containing no pixel centre
    int ready = -1;  // the block number it holds, once written
};

class DrawTeam;

class SceneCache {
public:
    // Items kept between paints, as display lists or vertex arrays.
    enum Slot {
        WireframeLines,
        BallstickLines,
        BsplineLine,
        RibbonBand,
        StrandLines,
        CartoonSlab,
        PotentialMesh,
        AtomKindMesh,
        CavityWire,
        MapMesh,
        MapSurface,
        MeshFile,
        MapPoints,
        SlotCount
    };

    SceneCache();
    ~SceneCache();
    SceneCache(const SceneCache&) = delete;
    SceneCache& operator=(const SceneCache&) = delete;

    // Every cached item rebuilds at its next paint.
    void invalidate() { ++revision_; }
    uint64_t revision() const { return revision_; }

    // record() itself on the per-vertex path; the slot's display list otherwise.
    template <class Record>
    void drawRecorded(bool immediate, Slot slot, const CacheKey& key, Record record) {
        if (immediate)
            record();
        else
            callRecorded(slot, key, record);
    }

    // Calls the display list of the slot, recording it first with record() when its key
    // differs from the one it was recorded with. Without a list (none could be made) record()
    // draws directly.
    template <class Record>
    void callRecorded(Slot slot, const CacheKey& key, Record record) {
        Entry& e = entries[slot];
        if (!e.built || e.key != key) {
            if (!e.list) e.list = glGenLists(1);
            if (!e.list) {
                record();
                return;
            }
            e.built = false;
            glNewList(e.list, GL_COMPILE);
            record();
            glEndList();
            e.key = key;
            e.built = true;
        }
        glCallList(e.list);
    }

    // The vertex arrays of a slot, filled by build(arrays) first when the key differs from the
    // one they were built with.
    template <class Build>
    const MeshArrays& arrays(Slot slot, const CacheKey& key, Build build) {
        ArrayEntry& e = arrayEntries[slot];
        if (!e.built || e.key != key) {
            e.built = false;
            build(e.arrays);
            e.key = key;
            e.built = true;
        }
        return e.arrays;
    }
    // The slot's arrays when built, else null (for reports and tests).
    const MeshArrays* builtArrays(Slot slot) const {
        return arrayEntries[slot].built ? &arrayEntries[slot].arrays : nullptr;
    }

    // Both leave out the faces GL would cull itself. With levelOfDetail, also the primitives
    // outside the view volume and the faces inside neighbours, and small ones get a coarser
    // mesh.
    // Spheres at atom centres, one radius for all (radius > 0) or by atom kind (radius 0).
    void drawSpheres(const Molecule& m, const PrimitiveMesh& fullSphere, float radius,
                     bool levelOfDetail);
    // Backbone tubes between consecutive C-alpha atoms (tubes) or Sticks along bonds.
    void drawCapsules(const Molecule& m, const PrimitiveMesh& fullCapsule, bool tubes,
                      bool levelOfDetail);

    // Threads that work out and write the streamed spheres and capsules and test the faces of
    // large vertex-array meshes: 0 (the default) as many as the hardware has cores, up to 8; 1
    // the calling thread alone. The same faces reach GL in the same order for any number.
    void setThreads(int threads);
    // The draw threads for work on `items` primitives (for MeshArrays::drawTriangles), null
    // when they are few or there is one thread.
    DrawTeam* drawTeam(size_t items);
    // The arrays' triangles (MeshArrays::drawTriangles) with the draw threads for their size.
    void drawTriangles(const MeshArrays& a, CulledWinding culled, bool leaveOut) {
        a.drawTriangles(culled, leaveOut, drawTeam(a.indexCount() / 3));
    }
    // What the last drawSpheres or drawCapsules sent to GL.
    struct StreamCounts {
        size_t draws = 0, faces = 0, vertices = 0;
        size_t uncovered = 0;  // faces left out as containing no pixel centre
    };
    StreamCounts lastStream() const { return streamCounts; }
    // Whether streamed faces that certainly contain no pixel centre on screen are left out
    // (on by default; they make no fragment).
    void setLeaveOutUncovered(bool on) { leaveOutUncovered_ = on; }

    // Bytes held for cached geometry by this object (records, batches, level meshes); the
    // display lists live in the GL driver and are not counted.
    size_t cachedBytes() const;
    // Display lists recorded (vertices sent when they were recorded), for reports.
    size_t recordedLists() const;

    // Frees the display lists (the view's context current) and forgets everything.
    void releaseGL();

private:
    struct Entry {
        GLuint list = 0;
        bool built = false;
        CacheKey key;
    };
    // Per-atom sphere records.
    struct SphereSet {
        CacheKey key;
        bool built = false;
        std::vector<float> centreRadius;  // x, y, z, r per atom
        std::vector<uint8_t> colours;     // r, g, b, 255 per atom
        // Per level: the faces that may be seen, faceWords[level] words per atom; empty when
        // not worked out (every face drawn).
        std::vector<uint64_t> faceMasks[4];
        int faceWords[4] = {0, 0, 0, 0};
        float maxRadius = 0.0f;
        float boxLow[3] = {0, 0, 0}, boxHigh[3] = {0, 0, 0};  // of the centres
        // Per paint: each sphere's level, -1 when left out (sized with the records).
        std::vector<int8_t> levels;
        // Per paint: each drawn sphere's hide test (window x, y, radius, depth; hideTest).
        std::vector<float> hideTests;
        // Per paint: each sphere's occluder disc (window x, y, radius, depth), radius -1 when
        // it occludes nothing.
        std::vector<float> discs;
    };
    void markHiddenFaces(SphereSet& s, int atomCount);
    // Per-capsule records: origin, rotation (row-major, turns +z onto the direction),
    // length, then the two end colours.
    struct CapsuleSet {
        CacheKey key;
        bool built = false;
        std::vector<float> frames;      // 13 floats per capsule
        std::vector<uint8_t> colours;   // 8 bytes per capsule
    };

    void buildSpheres(const Molecule& m, float radius, const CacheKey& key);
    void buildCapsules(const Molecule& m, bool tubes, const CacheKey& key);
    void ensureLevels(LodSet& set, const PrimitiveMesh& full, int kind);
    // The primitives [0, count) written in blocks that depend on the count alone (larger
    // without threads) by produce(StreamBlock&, begin, end), on the draw threads when asked and
    // there are several blocks, and drawn block by block in order on the calling thread.
    // With `centres`, each block then loses the faces that contain no pixel centre under it.
    template <class Produce>
    void streamBlocks(size_t count, bool threads, const PatchView* centres, Produce produce);
    // The draw threads whatever the work, null with one thread.
    DrawTeam* helpers();
    void drawBlock(const StreamBlock& block);
    int drawParts(size_t items);
    // body(chunk) for every chunk 0 .. chunks - 1, each on the draw thread that takes it next.
    template <class Body>
    void runChunks(size_t items, int chunks, Body body);
    // The spheres [begin, end) of one paint of drawSpheres into `out`.
    void writeSpheres(StreamBlock& out, const SphereSet& s, const ViewVolume& volume, bool lod,
                      bool occlude, bool hideTests, size_t begin, size_t end) const;
    // The capsules [begin, end) of one paint of drawCapsules into `out`.
    void writeCapsules(StreamBlock& out, const CapsuleSet& c, const LodSet& levels,
                       const ViewVolume& volume, bool lod, float r, size_t begin,
                       size_t end) const;
    OcclusionGrid occlusion;

    struct ArrayEntry {
        CacheKey key;
        bool built = false;
        MeshArrays arrays;
    };

    uint64_t revision_ = 1;
    Entry entries[SlotCount];
    ArrayEntry arrayEntries[SlotCount];
    SphereSet spheres[2];    // [0] Spacefill radii, [1] one radius
    CapsuleSet capsules[2];  // [0] tubes, [1] sticks
    LodSet sphereLevels, tubeLevels, stickLevels;
    const PrimitiveMesh* levelSource[3] = {nullptr, nullptr, nullptr};
    std::vector<StreamBlock> blocks;  // the ring of blocks being written and drawn
    std::unique_ptr<DrawTeam> team;
    std::vector<float> rowWork;  // occluder work per row of grid tiles, per chunk of spheres
    int threadSetting = 0;
    bool leaveOutUncovered_ = true;
    StreamCounts streamCounts;
};
