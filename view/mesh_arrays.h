// Meshes kept as vertex arrays between paints: the surface and map triangles and lines over
// shared vertices (one vertex shaded once instead of once per face that uses it), and point
// sets as runs of points drawn at one size (one glBegin / glEnd a run).
//
// Triangles are grouped into patches of consecutive faces with a bounding sphere. A paint may
// leave out what GL would discard anyway: patches wholly outside the view volume, faces
// certainly wound the culled way on screen (by their planes, with a margin for the rounding
// of window positions), and faces GL does not clip that contain no pixel centre on screen
// (filled, aliased polygons, no multisampling: such a face makes no fragment). The faces that
// remain keep their order, so blending gives the same pixels.
#pragma once

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

class DrawTeam;
class MolecularSurface;

// What GL's transforms and viewport are at one paint, in the frame the mesh is given in.
struct PatchView {
    double eye[4];          // homogeneous centre of projection (clip x = y = w = 0)
    double wRow[4];         // clip w of a point
    double planes[6][4];    // view volume, a x + b y + c z + d >= 0 inside, (a, b, c) unit
    double pixelScaleX = 0, pixelScaleY = 0;  // window pixels per unit at clip w = 1
    double edgeScale = 0;   // upper bound of window pixels per unit at w = 1 within the view
    double clip[4][4] = {};      // clip component i of a point: clip[i] . (x, y, z, 1)
    double clipBound[4][4] = {}; // sum over k of |projection(i, k)| |model-view(k, j)|
    int viewport[4] = {0, 0, 0, 0};
    double snapPixels = 0;  // how far the rasteriser may move a window position (subpixelSnap)
    bool valid = false;     // false too when nothing may be left out
};

// Reads GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX, GL_VIEWPORT and GL_SUBPIXEL_BITS.
PatchView currentPatchView();
// How far a rasteriser that rounds window positions to `subpixelBits` bits moves one, in
// pixels (half a step, counted at 8 bits for finer grids); 0 below the 4 bits GL requires, when
// no face may be left out.
double subpixelSnap(int subpixelBits);

// Window positions of points for the pixel-centre tests: x, y and the margin by which GL's own
// window position may lie from them, or a NaN x for a point GL may clip.
struct WindowProjection {
    double tolerance[3] = {0, 0, 0};  // clip rounding, per component
    double perW = 0, fixed = 0;       // margin: fixed + perW / w
    double halfW = 0, halfH = 0;
};
// Sets up the projection of points within `extent` (largest |coordinate| per axis); false
// when no face may be left out by it (invalid view, non-finite bounds).
bool windowProjection(const PatchView& view, const float extent[3], WindowProjection& out);
// Projects points begin..end, `stride` bytes apart from `first`, into window[3 * (i - begin)].
// Inline, so that each caller's loop knows its stride.
inline void projectToWindow(const PatchView& view, const WindowProjection& pr, const float* first,
                            size_t stride, size_t begin, size_t end, float* window) {
    const double(*c)[4] = view.clip;
    const char* at = reinterpret_cast<const char*>(first) + stride * begin;
    float* out = window;
    for (size_t v = begin; v < end; ++v, at += stride, out += 3) {
        const float* p = reinterpret_cast<const float*>(at);
        const double x = c[0][0] * p[0] + c[0][1] * p[1] + c[0][2] * p[2] + c[0][3];
        const double y = c[1][0] * p[0] + c[1][1] * p[1] + c[1][2] * p[2] + c[1][3];
        const double z = c[2][0] * p[0] + c[2][1] * p[1] + c[2][2] * p[2] + c[2][3];
        const double w = c[3][0] * p[0] + c[3][1] * p[1] + c[3][2] * p[2] + c[3][3];
        if (!(std::fabs(x) < w - pr.tolerance[0]) || !(std::fabs(y) < w - pr.tolerance[1]) ||
            !(std::fabs(z) < w - pr.tolerance[2])) {
            out[0] = std::numeric_limits<float>::quiet_NaN();  // GL may clip it
            continue;
        }
        const double inv = 1.0 / w;
        out[0] = (float)((x * inv + 1.0) * pr.halfW);
        out[1] = (float)((y * inv + 1.0) * pr.halfH);
        out[2] = (float)(pr.fixed + pr.perW * inv);
    }
}

// A run of consecutive faces with a sphere about their corners.
struct MeshPatch {
    GLuint first = 0, count = 0;  // range of the index list
    float centre[3] = {0, 0, 0};
    float radius = 0;
    float height = 0;  // largest area / perimeter of its faces; 0: none may be left out
};

// Which winding GL culls: none (culling off or lines), counter-clockwise or clockwise faces.
enum class CulledWinding { None, CounterClockwise, Clockwise };

// True when the patch lies wholly outside the view volume.
bool patchOutside(const MeshPatch& p, const PatchView& view);
// For the faces of the patch: GL culls a face for certain when sign x (plane . (eye, 1)) >=
// the bound returned, with the face's plane scaled by its area / perimeter. Negative: the
// patch's faces are all drawn (no culling, near the eye, parallel projection).
double patchCullBound(const MeshPatch& p, const PatchView& view, CulledWinding culled,
                      double& sign);

// What GL's transform, clipping and point rasterisation make of points at one paint: the
// current matrices, viewport and aliased point-size range, taken as Mesa's llvmpipe computes
// them (float model-view-projection product, unfused multiply-adds, fused viewport transform,
// window y counted from the top, positions and sizes snapped to 1/256 pixel).
struct PointRaster {
    float mvp[16];
    float scaleX = 0, scaleY = 0, offsetX = 0, offsetY = 0;  // window from normalised coordinates
    int height = 0;  // of the window, for the rows counted from the top
    float largest = 1.0f;
};
PointRaster currentPointRaster();

// The pixel square [x0, x0 + width) x [y0, y0 + width) (GL window pixels, rows from the bottom)
// and the normalised depth of a point of the given size; false when GL drops the point (its
// centre outside the view volume).
struct PointSquare {
    int x0 = 0, y0 = 0, width = 0;
    float depth = 0;  // normalised device z, before the depth-range transform
};
bool pointSquare(const PointRaster& r, const float position[3], float size, PointSquare& out);

// Window positions in pixels (pixel centres at i + 1/2, j + 1/2). False when no pixel centre
// lies within `margin` of the triangle a b c (either winding): moving each corner by at most
// `margin` cannot make it cover a centre. True when it may.
bool mayCoverPixelCentre(const float a[2], const float b[2], const float c[2], float margin);
// For corners as projectToWindow writes them (x, y, margin; NaN x where GL may clip): false
// when the face certainly contains no pixel centre, true when it may or is clipped.
bool windowFaceMayCoverPixelCentre(const float a[3], const float b[3], const float c[3]);
// True when what GL makes of a filled polygon are fragments at the pixel centres it contains:
// rendering (not feedback or selection), polygons filled on both sides, no polygon
// antialiasing, no multisampling, no clip planes of the program's own.
bool polygonsSampledAtPixelCentres();

class MeshArrays {
public:
    enum ColourKind { NoColour, ByteRgb, ByteRgba, FloatRgb };

    // Empties the arrays and sets what each vertex carries.
    void reset(ColourKind colours, bool normals);
    // Room for this many vertices and indices, so that filling does not overshoot.
    void reserve(size_t vertices, size_t indices);
    void addVertex(const float position[3], const float* normal, const void* colour);
    void addIndex(GLuint v) { indices.push_back(v); }
    // After the vertices and the triangle indices: groups the faces into patches, works out
    // the face planes and sizes the per-paint index list.
    void finishTriangles();

    // The triangles; with leaveOut, less the patches and faces GL would discard anyway under
    // the current matrices, viewport and this culling. With a team of several threads, a large
    // mesh's faces are tested in blocks by the helpers while the calling thread draws the
    // blocks already tested, in order: the same faces in the same order as without.
    void drawTriangles(CulledWinding culled, bool leaveOut, DrawTeam* team = nullptr) const;
    // The index list as lines (two indices a line).
    void drawLines() const;

    // Points drawn in runs of one size: the next `length` vertices at `size`.
    void addRun(float size, GLuint length);
    void drawPointRuns() const;
    // The same pixels as drawPointRuns for non-antialiased points under a constant colour and
    // no lighting, in one draw: each point that GL would keep becomes the window-aligned
    // square its point would fill, at its window depth, in the same order (pointSquare).
    // On other drivers and under other state (feedback mode, multisampling, smooth points,
    // lighting, fog, clip planes, ...) it draws the runs.
    void drawPointSquares() const;
    size_t runCount() const { return runLengths.size(); }
    // The size the last point was given, which glPointSize is left at after the points.
    void setFinalPointSize(float size) { finalSize = size; }
    float finalPointSize() const { return finalSize; }

    // The colour and normal of vertex v made current: what the per-vertex drawing leaves
    // after its last vertex (the arrays leave them undefined).
    void makeCurrent(GLuint v) const;
    GLuint lastIndexed() const { return indices.empty() ? 0 : indices.back(); }

    size_t bytes() const;
    size_t vertexCount() const { return positions.size() / 3; }
    size_t indexCount() const { return indices.size(); }
    // Indices sent by the last drawTriangles.
    size_t lastDrawnIndices() const { return drawnIndices; }
    // Faces the last drawTriangles left out because they contain no pixel centre.
    size_t lastUncoveredFaces() const { return uncoveredFaces; }
    // Draw calls the last drawTriangles made.
    size_t lastDrawCalls() const { return drawCalls; }
    const std::vector<MeshPatch>& patchList() const { return patches; }

    void clear();

private:
    void enableArrays() const;
    void disableArrays() const;
    // Fills `window` for this paint; false when no face may be left out by it.
    bool projectVertices(const PatchView& view, DrawTeam* team = nullptr) const;
    // The indices of the patch's faces that GL may draw, written from `out` on; returns the end.
    GLuint* keepFaces(const MeshPatch& p, const PatchView& view, CulledWinding culled,
                      bool byCentres, GLuint* out, size_t& uncovered) const;
    // The kept faces of patches first .. last - 1 written into drawList from the first one's
    // place; returns the number of indices.
    size_t keepBlock(size_t first, size_t last, const PatchView& view, CulledWinding culled,
                     bool byCentres, size_t& uncovered) const;
    // The faces to draw into drawList; returns the number of indices.
    size_t fillDrawList(const PatchView& view, CulledWinding culled) const;
    // The faces tested block by block on the team and drawn as each block is done.
    void drawPipelined(const PatchView& view, CulledWinding culled, DrawTeam& team) const;

    ColourKind colourKind = NoColour;
    bool hasNormals = false;
    std::vector<float> positions, normals, floatColours;
    std::vector<GLuint> indices;
    std::vector<MeshPatch> patches;
    std::vector<float> planes;  // per face: its plane scaled by area / perimeter
    std::vector<float> runSizes;
    std::vector<GLuint> runLengths;
    mutable std::vector<GLuint> drawList;  // sized once; filled per paint
    mutable std::vector<float> squareCorners;  // per paint: four corners a drawn point
    // Per paint, three floats a vertex: window x and y less the viewport's corner and the
    // margin their rounding needs; x is NaN where GL may clip the vertex. Sized once.
    mutable std::vector<float> window;
    float extent[3] = {0, 0, 0};  // largest |coordinate| of the vertices on each axis
    mutable size_t drawnIndices = 0;
    mutable size_t uncoveredFaces = 0;
    mutable size_t drawCalls = 0;
    float finalSize = 1.0f;
};

// The colour of surface vertex i for MeshArrays::addVertex: a pointer to its bytes or floats,
// which may be written into `scratch` (room for four floats); null without colours.
using SurfaceVertexColour = std::function<const void*(int vertex, float* scratch)>;

// Empties `a` and fills it with the surface's vertices: positions, normals and colour(i).
void fillSurfaceVertices(MeshArrays& a, const MolecularSurface& s, MeshArrays::ColourKind kind,
                         const SurfaceVertexColour& colour);
// Adds the surface's drawable faces, corners in `order`, and finishes the triangles.
void addSurfaceTriangles(MeshArrays& a, const MolecularSurface& s, const int order[3]);
