// The GL layer: draws what the geometry builders made. Two paths, chosen at start from what
// the context reports:
// - Shader (OpenGL 2.1 with GLSL 1.20): spheres and capsules as ray-cast impostors with
//   per-pixel depth and the fixed-function lighting evaluated per pixel; meshes, lines and
//   points from vertex buffers.
// - Legacy (OpenGL 1.1): the same records through the view's primitive meshes and everything
//   from client vertex arrays.
// QUORIN_GL_PATH=shader|legacy forces either (shader only where the context has it).
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "view/impostors.h"
#include "view/primitive_mesh.h"

enum class DrawPath { Shader, Legacy };

// True when a version string ("2.1 Mesa ...", "1.20") names at least major.minor.
bool versionAtLeast(const char* text, int major, int minor);
// The path for a context reporting these GL_VERSION and GL_SHADING_LANGUAGE_VERSION strings
// (either may be null) under the forcing value of QUORIN_GL_PATH (null when unset).
DrawPath choosePath(const char* glVersion, const char* glslVersion, const char* forced);

// GL objects of one impostor set: its vertex and index buffers.
struct ImpostorBuffers {
    unsigned vertexBuffer = 0, indexBuffer = 0;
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

    // Spheres or capsules of `set`. Shader path: impostors, uploaded into `gpu` when it is not
    // current (the records may be dropped after that); legacy path: `mesh` (unit sphere or
    // capsule) placed per record.
    void drawImpostors(const ImpostorSet& set, ImpostorBuffers& gpu, const PrimitiveMesh& mesh);
    // Buffers of the context released (context current).
    void release(ImpostorBuffers& gpu);

    // ---- GL 1.5 buffer objects, for the vertex arrays of the shader path ----
    void genBuffer(unsigned& name);
    void deleteBuffer(unsigned& name);
    // Binds `name` to the array (false: element array) target; 0 unbinds.
    void bindBuffer(bool array, unsigned name);
    void bufferData(bool array, size_t bytes, const void* data);

    // Points of sizes given per vertex in one draw (shader path): the first `count` vertices
    // of the bound vertex array, their sizes as floats at `sizeOffset` in the bound buffer.
    bool sizedPointsAvailable() const { return pointProgram_ != 0; }
    void drawSizedPoints(size_t sizeOffset, size_t count);

private:
    // The view's mesh for the legacy path, with vertices doubled where faces of the two
    // capsule ends share them.
    struct StreamMesh {
        std::vector<float> positions, normals;  // unit mesh
        std::vector<uint8_t> part;              // capsule: 0 body, 1 near cap, 2 far cap
        std::vector<uint8_t> end;               // capsule: 0 first end, 1 second end
        std::vector<GLuint> indices;
        int counts[5] = {0, 0, 0, 0, 0};  // of the mesh it was made from
        bool capsule = false;
    };
    void buildStreamMesh(const PrimitiveMesh& mesh, bool capsule, StreamMesh& out);
    void drawImpostorProgram(const ImpostorSet& set, ImpostorBuffers& gpu);
    void drawImpostorMeshes(const ImpostorSet& set, const PrimitiveMesh& mesh);

    DrawPath path_ = DrawPath::Legacy;
    // Bits of an impostor program variant: the kind and the draw state it is compiled for.
    struct Variant {
        enum : int { Capsule = 1, Ortho = 2, Lit1 = 4, Lit2 = 8, ShininessOne = 16, Count = 32 };
    };
    struct Program {
        unsigned name = 0;
        bool tried = false;
        int pixelSize = -1, ambient = -1, lightPosition = -1, lightDiffuse = -1,
            lightSpecular = -1, shininess = -1;  // uniform locations
    };
    // The program of a variant, compiled on first use (name 0 when it could not be).
    const Program& program(int variant);
    Program programs_[Variant::Count];
    bool shaderAvailable_ = false;
    unsigned pointProgram_ = 0;
    // The stream mesh of `mesh`, made on first use (the view's meshes never change).
    const StreamMesh& streamMeshOf(const PrimitiveMesh& mesh, bool capsule);
    std::vector<StreamMesh> streamMeshes_;
    std::vector<float> scratchPositions_, scratchNormals_;
    std::vector<uint8_t> scratchColours_;
    std::vector<GLuint> scratchIndices_;
};
