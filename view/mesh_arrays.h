// Plain vertex arrays of the drawn meshes, lines and points (positions, normals, colours and
// indices), filled by the geometry builders and drawn by the GL layer's path: vertex buffers
// on the shader path, client arrays on the GL 1.1 path.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class GlLayer;

// One vertex of a captured batch: position, normal, colour.
struct StreamVertex {
    float position[3];
    float normal[3];
    uint8_t colour[4];
};
class MolecularSurface;

class MeshArrays {
public:
    enum ColourKind { NoColour, ByteRgb, ByteRgba, FloatRgb };

    // Empties the arrays and sets what each vertex carries.
    void reset(ColourKind colours, bool normals);
    // Room for this many vertices and indices, so that filling does not overshoot.
    void reserve(size_t vertices, size_t indices);
    void addVertex(const float position[3], const float* normal, const void* colour);
    void addIndex(GLuint v) {
        sequential_ = sequential_ && v == indices.size();
        indices.push_back(v);
        indexCount_ = indices.size();
        lastIndex_ = v;
        uploaded = false;
    }

    // The index list as triangles, or as lines (two indices a line).
    void drawTriangles(GlLayer& gl) const;
    // Triangles of `count` indices made for this paint over these vertices by fill(list),
    // which writes them to `list` (the arrays' own index list is not used).
    void drawTriangles(GlLayer& gl, size_t count, const std::function<void(GLuint*)>& fill) const;
    // The client copies of the positions (x, y, z a vertex) and of the index list: empty once
    // dropped.
    const std::vector<float>& positionCopy() const { return positions; }
    const std::vector<GLuint>& indexCopy() const { return indices; }
    // The vertex a drawing from lists made per paint ends on, for makeCurrent.
    void setLastIndexed(GLuint v) { lastIndex_ = v; }
    void drawLines(GlLayer& gl) const;

    // Points drawn in runs of one size: the next `length` vertices at `size`.
    void addRun(float size, GLuint length);
    void drawPointRuns(GlLayer& gl) const;
    size_t runCount() const { return runLengths.size(); }
    // The size the last point was given, which glPointSize is left at after the points.
    void setFinalPointSize(float size) { finalSize = size; }
    float finalPointSize() const { return finalSize; }

    // The colour and normal of vertex v made current: what the per-vertex drawing leaves
    // after its last vertex (the arrays leave them undefined).
    void makeCurrent(GLuint v) const;
    GLuint lastIndexed() const { return lastIndex_; }

    size_t bytes() const;
    size_t vertexCount() const { return vertices_; }
    size_t indexCount() const { return indexCount_; }
    // False once the arrays live only in vertex buffers (the shader path drops the client
    // copies after uploading them); the GL 1.1 path needs them rebuilt then.
    bool hasClientCopies() const { return clientCopies; }

    // Frees the vertex buffers (context current) and empties the arrays.
    void release(GlLayer& gl);
    void clear();

private:
    // Binds the arrays (from the vertex buffers when the path has them, filled first when
    // stale) and enables the client states; disableArrays undoes it.
    void enableArrays(GlLayer& gl) const;
    void disableArrays(GlLayer& gl) const;
    // The points as the squares GL would fill for them, in one draw (client arrays, unlit).
    void drawPointSquares(const GlLayer& gl) const;
    // Frees the client copies, keeping the counts and what makeCurrent needs.
    void dropClientCopies() const;

    ColourKind colourKind = NoColour;
    bool hasNormals = false;
    std::vector<float> positions, normals;
    // Byte colours are kept as the floats glColor3ubv / glColor4ubv make of them (u / 255): a
    // byte colour array is converted by another route, which may round differently.
    std::vector<float> colours;
    std::vector<GLuint> indices;
    std::vector<float> runSizes;
    std::vector<GLuint> runLengths;
    float finalSize = 1.0f;
    mutable unsigned vertexBuffer = 0, indexBuffer = 0;
    mutable bool uploaded = false;
    mutable bool usingBuffers = false;
    mutable bool clientCopies = true;
    mutable size_t sizeOffset = 0;  // of the point sizes in the vertex buffer
    mutable std::vector<GLuint> listScratch;  // per-paint index lists of the GL 1.1 path
    mutable std::vector<float> squareScratch;  // per-paint point squares of the GL 1.1 path
    size_t vertices_ = 0, indexCount_ = 0;
    bool sequential_ = true;  // index i is i: drawn as the arrays in order
    GLuint lastIndex_ = 0;
    // Normal and colour of the last vertex and of the last indexed one, kept when the client
    // copies are dropped.
    struct KeptVertex {
        GLuint index = 0;
        float normal[3] = {0, 0, 0};
        float colour[4] = {0, 0, 0, 1};
    };
    mutable KeptVertex kept[2];
    mutable bool keptValid = false;
};

// The colour of surface vertex i for MeshArrays::addVertex: a pointer to its bytes or floats,
// which may be written into `scratch` (room for four floats); null without colours.
using SurfaceVertexColour = std::function<const void*(int vertex, float* scratch)>;

// Empties `a` and fills it with the surface's vertices: positions, normals and colour(i).
void fillSurfaceVertices(MeshArrays& a, const MolecularSurface& s, MeshArrays::ColourKind kind,
                         const SurfaceVertexColour& colour);
// Adds the surface's drawable faces, corners in `order`.
void addSurfaceTriangles(MeshArrays& a, const MolecularSurface& s, const int order[3]);
