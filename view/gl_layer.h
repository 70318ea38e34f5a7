// The GL layer: draws what the geometry builders made. Two paths, chosen at start from what
// the context reports:
// - Shader (OpenGL 2.1 with GLSL 1.20): spheres and capsules as ray-cast impostors with
//   per-pixel depth and the fixed-function lighting evaluated per pixel (a large set of
//   spheres in slices nearest first, without those the depth buffer shows hidden); meshes,
//   lines and points from vertex buffers.
// - Legacy (OpenGL 1.1): the same records as the halves of the spheres and capsules that face
//   the eye, coarser for primitives a few pixels across (the view's primitive meshes where
//   none can face it); everything else from client vertex arrays.
// QUORIN_GL_PATH=shader|legacy forces either (shader only where the context has it).
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "view/impostors.h"
#include "numerics/mesh_detail.h"
#include "view/primitive_mesh.h"

enum class DrawPath { Shader, Legacy };

// True when a version string ("2.1 Mesa ...", "1.20") names at least major.minor.
bool versionAtLeast(const char* text, int major, int minor);
// The path for a context reporting these GL_VERSION and GL_SHADING_LANGUAGE_VERSION strings
// (either may be null) under the forcing value of QUORIN_GL_PATH (null when unset).
DrawPath choosePath(const char* glVersion, const char* glslVersion, const char* forced);

// The projection of what is drawn next: the current matrices, viewport and depth range (the
// model-view matrix and viewport also to the arrays given).
ProjectedSize currentProjection(float* modelView = nullptr, int* viewport = nullptr);

// GL objects of one impostor set: its vertex buffer and the index buffers of what a paint
// draws as quads and as points; for spheres, their centres and radii (the records may be
// dropped).
struct ImpostorBuffers {
    unsigned vertexBuffer = 0, drawnIndexBuffer = 0, pointIndexBuffer = 0;
    std::vector<float> spheres;  // x, y, z, radius each
    size_t primitives = 0;
    bool current = false;  // holds the set as last built
    bool capsules = false;
    uint8_t lastColour[3] = {0, 0, 0};  // what the per-vertex drawing leaves current
};

class GlLayer {
public:
    // With the context current: picks the path (and builds the impostor program for it).
    void init();
    DrawPath path() const { return path_; }
    // Forces a path; false (path unchanged) when the shader path is not available.
    bool setPath(DrawPath p);
    bool shaderAvailable() const { return shaderAvailable_; }
    bool buffers() const { return path_ == DrawPath::Shader; }
    // The context's subpixel precision (GL_SUBPIXEL_BITS) and range of aliased point sizes.
    int subpixelBits() const { return subpixelBits_; }
    const float* pointSizeRange() const { return pointSizeRange_; }

    // Spheres or capsules of `set`. Shader path: impostors, uploaded into `gpu` when it is not
    // current (the records may be dropped after that); legacy path: per record its half facing
    // the eye, as fine as its size on screen needs, or `mesh` (the view's unit sphere or
    // capsule) where no half can face the eye.
    void drawImpostors(const ImpostorSet& set, ImpostorBuffers& gpu, const PrimitiveMesh& mesh);
    // Buffers of the context released (context current).
    void release(ImpostorBuffers& gpu);

    // ---- GL 1.5 buffer objects, for the vertex arrays of the shader path ----
    void genBuffer(unsigned& name);
    void deleteBuffer(unsigned& name);
    // Binds `name` to the array (false: element array) target; 0 unbinds.
    void bindBuffer(bool array, unsigned name);
    // `stream`: data replaced on every paint.
    void bufferData(bool array, size_t bytes, const void* data, bool stream = false);
    // The bound element array buffer given `bytes` of new storage (replaced every paint) and
    // mapped for writing; null when it cannot be mapped. Unmap before drawing from it; false
    // when its contents were lost.
    void* mapIndexBuffer(size_t bytes);
    bool unmapIndexBuffer();

    // Points of sizes given per vertex in one draw (shader path): the first `count` vertices
    // of the bound vertex array, their sizes as floats at `sizeOffset` in the bound buffer.
    bool sizedPointsAvailable() const { return pointProgram_ != 0; }
    void drawSizedPoints(size_t sizeOffset, size_t count);

    // Primitives per level of detail (detailLevels(); 0: the view's mesh) in the last legacy
    // sphere or capsule draw, and the triangles of one primitive at each level.
    const std::vector<size_t>& detailUse() const { return detailUse_; }
    const std::vector<int>& detailTriangles() const { return detailTriangles_; }
    // Primitives of the last sphere or capsule draw (legacy path; shader path: spheres) left
    // out as hidden behind what was drawn before them, and the triangles it drew (legacy path).
    size_t hiddenSkipped() const { return hiddenSkipped_; }
    // Spheres of the last sphere draw that went as points (the others as quads).
    size_t pointSpheres() const { return pointSpheres_; }
    // With the context current: points are drawn as plain squares of the size a program
    // gives them, so that spheres may go as points.
    bool plainPoints() const;
    // Hidden primitives are left out (the default), or every one is drawn in the same order
    // (to compare the pictures).
    void setHiding(bool on) { hiding_ = on; }
    size_t lastTriangles() const { return lastTriangles_; }

private:
    // A mesh of the legacy path: the view's mesh, with vertices doubled where faces of the two
    // capsule ends share them, or a half turned towards the eye (facing).
    struct StreamMesh {
        // View mesh: unit positions and normals. Facing: per vertex of a hemisphere its unit
        // position in the end's frame towards the eye; of the body (t, sin, cos): the fraction
        // of the length and the angle about the axis from the direction towards the eye.
        std::vector<float> positions, normals;
        std::vector<uint8_t> part;  // capsule: 0 body, 1 near cap / first end, 2 far cap / second
        std::vector<uint8_t> end;   // capsule: 0 first end's colour, 1 second end's
        std::vector<uint8_t> rim;   // facing: on the outline
        std::vector<GLuint> indices;
        int counts[5] = {0, 0, 0, 0, 0};  // of the mesh it was made from
        bool capsule = false;
        int level = 0;       // facing: the level of detailLevels()
        float split = 0.0f;  // facing capsule: where along the body the end colours meet
        // Facing: cosine and sine of the outline vertices' normals (outlineCosine), of the
        // hemispheres and of the body.
        float endRim[2] = {0, 1}, bodyRim[2] = {0, 1};
    };
    // Where the eye is, in model coordinates: its point (perspective) or the direction towards
    // it (orthographic).
    struct EyeInModel {
        float at[3] = {0, 0, 1};
        bool direction = false;
        bool known = false;
    };
    void buildStreamMesh(const PrimitiveMesh& mesh, bool capsule, StreamMesh& out);
    void drawImpostorProgram(const ImpostorSet& set, ImpostorBuffers& gpu);
    void drawImpostorMeshes(const ImpostorSet& set, const PrimitiveMesh& mesh);
    // The records of `which` placed on the stream mesh and drawn (client states enabled).
    void drawPlaced(const ImpostorSet& set, const StreamMesh& sm, const std::vector<uint32_t>& which,
                    const EyeInModel& eye);
    // The ends of the capsules of byLevel_ drawn with facing bodies, as spheres.
    void drawCapsuleEnds(const ImpostorSet& set, const ProjectedSize& projected,
                         const EyeInModel& eye);
    struct CapsuleEnd {
        float p[4];  // centre, radius
        uint8_t colour[4];
        bool operator<(const CapsuleEnd& o) const {
            const int c = std::memcmp(p, o.p, sizeof p);
            return c != 0 ? c < 0 : std::memcmp(colour, o.colour, 4) < 0;
        }
        bool operator==(const CapsuleEnd& o) const {
            return std::memcmp(p, o.p, sizeof p) == 0 && std::memcmp(colour, o.colour, 4) == 0;
        }
    };
    std::vector<CapsuleEnd> endScratch_;
    ImpostorSet endSet_;
    std::vector<std::vector<uint32_t>> endLevels_;
    // The vertices of one record placed on a facing stream mesh; false when no half can be
    // turned to the eye.
    bool placeFacing(const StreamMesh& sm, const float* e, const uint8_t* c,
                     const EyeInModel& eye, float* pos, float* nrm, uint8_t* col) const;

    DrawPath path_ = DrawPath::Legacy;
    int subpixelBits_ = 4;
    float pointSizeRange_[2] = {1.0f, 1.0f};
    float largestPoint_ = 1.0f;  // a program's point size GL keeps: within both size ranges
    // Bits of an impostor program variant: the kind and the draw state it is compiled for.
    struct Variant {
        enum : int {
            Capsule = 1, Ortho = 2, Lit1 = 4, Lit2 = 8, ShininessOne = 16, Sprite = 32, Count = 64
        };
    };
    struct Program {
        unsigned name = 0;
        bool tried = false;
        int pixelSize = -1, ambient = -1, lightPosition = -1, lightDiffuse = -1,
            lightSpecular = -1, shininess = -1, viewportRect = -1;  // uniform locations
    };
    // The program of a variant, compiled on first use (name 0 when it could not be).
    const Program& program(int variant);
    Program programs_[Variant::Count];
    bool shaderAvailable_ = false;
    unsigned pointProgram_ = 0;
    // The stream mesh of `mesh`, made on first use (the view's meshes never change).
    const StreamMesh& streamMeshOf(const PrimitiveMesh& mesh, bool capsule);
    // The facing mesh of a level, made on first use.
    const StreamMesh& facingMeshOf(int level, bool capsule, float split);
    std::deque<StreamMesh> streamMeshes_;
    std::vector<std::vector<uint32_t>> byLevel_;
    std::vector<uint8_t> levelOf_;
    std::vector<float> pixelsOf_;  // projected radius per primitive
    std::vector<size_t> detailUse_;
    std::vector<int> detailTriangles_;
    size_t hiddenSkipped_ = 0, lastTriangles_ = 0, pointSpheres_ = 0;
    // Hidden-primitive skipping: per primitive its rectangle on screen and least depth and
    // its slice of the draw, the depth buffer read back and its tiles.
    std::vector<float> bounds_;
    std::vector<uint8_t> sliceOf_;
    std::vector<uint32_t> sliceOrder_;  // scratch of depthSlices
    int slices_ = 1;
    std::vector<float> depthScratch_;
    DepthTiles depthTiles_;
    // The depth buffer holds what was drawn and the draw's fragments are depth tested, so
    // that those wholly behind it can be left out.
    bool occlusionUsable() const;
    void readDepthTiles(const GLint viewport[4]);
    // Plans the draw of n primitives (ends, radius at ends[i * stride], a capsule's second
    // end after its radius; `pixels`: their projected radii when known) in slices_ slices:
    // one, or when the set is large and covers the view often enough that hidden ones are
    // worth looking for, in a GL state where the depth buffer shows them, slices nearest
    // first of the shares kSliceEnds. True when bounds_ then hold the primitives' window
    // bounds (windowBoundsOf).
    bool planSlices(const float* ends, size_t stride, size_t n, bool capsules,
                    const ProjectedSize& projected, const GLint viewport[4], const float* pixels);
    static const double kSliceEnds[4];
    // The primitives of a slice in index order, less those the depth buffer read back after
    // the slices before shows wholly hidden (counted in hiddenSkipped_).
    void sliceSurvivors(int slice, size_t n, bool capsules, const GLint viewport[4],
                        std::vector<uint32_t>& out);
    std::vector<uint32_t> survivors_;
    std::vector<GLuint> drawnIndices_, pointIndices_;
    bool hiding_ = true;
    // A primitive of these bounds (rectangle and least depth) is wholly behind the tiles: a
    // sphere by its outline circle, a capsule by its rectangle.
    bool hiddenBehindDepth(const float* bounds, bool capsule) const;
    std::vector<float> scratchPositions_, scratchNormals_;
    std::vector<uint8_t> scratchColours_;
    std::vector<GLuint> scratchIndices_;
    const StreamMesh* scratchIndicesFor_ = nullptr;
};
