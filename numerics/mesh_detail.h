// Levels of detail of the GL 1.1 path's spheres and capsules, chosen by each primitive's
// projected radius so that its outline stays within half a pixel of the true one, and the
// tests that find primitives wholly hidden behind a read-back depth buffer. No GL here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How far inside its true outline a mesh's outline may lie, in pixels.
constexpr float kDetailOutlinePixels = 0.5f;

// One way of drawing the spheres or capsules of one projected size: the half turned towards
// the eye (a sphere's hemisphere of `rings` rings and `sectors` sectors; a capsule's body in
// `columns` facets across its front half, its ends drawn as spheres), or the view's own mesh
// (all 0), which serves where no half can be turned to the eye (the eye within the primitive).
struct DetailLevel {
    int rings = 0, sectors = 0, columns = 0;
    float maxPixels = 0;  // the largest projected radius it serves
    bool facing() const { return sectors > 0 || columns > 0; }
    // Triangles of one primitive: a sphere's hemisphere, or a capsule's body (whose ends are
    // drawn as spheres, once where capsules share them; a body where the two ends' colours
    // meet within it has two bands).
    int triangles(bool capsule, bool twoBands) const;
};

// The levels, the view's mesh first, then finest to coarsest: each coarser level's outline
// lies within kDetailOutlinePixels of the true one up to its maxPixels, or as close as the
// finest level's.
const std::vector<DetailLevel>& detailLevels(bool capsule);
// The coarsest facing level for a primitive of `pixels` projected radius.
int detailLevelFor(bool capsule, float pixels);

// The cosine to the eye of the normal that the outline vertices of a turned half are shaded
// with: the one that gives its Gouraud shading, under a light at the eye, the true surface's
// mean brightness over the outline (with the true, edge-on normals there the shading of the
// whole outer band of facets would be darker than the surface's). `divisions`: the rings of a
// hemisphere, or the facets across the front half of a body.
float outlineCosine(int divisions, bool body);

// The product projection x model-view (GL column order) in double: object to clip coordinates.
void clipMatrix(const float projection[16], const float modelView[16], double clip[16]);

// The projection of a primitive: the model-view and projection matrices (GL column order) and
// the viewport, as the draw finds them.
class ProjectedSize {
public:
    ProjectedSize(const float modelView[16], const float projection[16], const int viewport[4],
                  const float depthRange[2]);
    bool orthographic() const { return orthographic_; }
    // An upper bound of the projected radius, in pixels, of a sphere of model radius r about
    // the model point p; a very large value when it reaches the eye's plane.
    float sphereRadius(const float p[3], float r) const;
    // The rectangle (x0, y0, x1, y1 in pixels from the viewport's corner, one pixel of margin)
    // that holds the sphere's outline and the least window depth of its points; false when the projection
    // does not tell (the sphere reaches the eye's plane, or a projection whose depth depends
    // on more than the eye's z). `radius`, when given, receives sphereRadius(p, r) wherever
    // that was worked out on the way (it is left alone otherwise).
    bool windowBounds(const float p[3], float r, float rect[4], float& nearest,
                      float* radius = nullptr) const;

private:
    float m_[16], p_[16];
    int viewport_[4];
    float depthRange_[2];
    float scale_;  // of model lengths in eye space
    float focal_;  // pixels per eye-space unit, at unit distance when in perspective
    bool orthographic_, depthByZ_;
};

// Per primitive (ends, radius at ends[i * stride], a capsule's second end after its radius)
// its window rectangle and least depth, five floats in `bounds` (the depth kUnknownWindowDepth
// where the projection cannot tell); returns the area of their outlines in pixels (spheres pi r^2,
// capsules their rectangle's half perimeter times 2 r). `pixels`: projected radii when known.
double windowBoundsOf(const ProjectedSize& projected, const float* ends, size_t stride, size_t n,
                      bool capsules, const float* pixels, std::vector<float>& bounds);
// Whether windowBoundsOf could tell these bounds: a primitive without them (behind the eye or
// reaching its plane) may show anywhere and must never be taken as hidden.
constexpr float kUnknownWindowDepth = -1e30f;
inline bool windowBoundsKnown(const float* bounds) { return bounds[4] > 0.1f * kUnknownWindowDepth; }

// The slice of each of n primitives by its least depth at keys[i * stride]: the nearest up to
// the share shareEnds[0] of n in slice 0, then up to shareEnds[1] in slice 1, and so on; the
// last slice takes the rest. `order` is scratch the caller keeps between calls.
void depthSlices(const float* keys, size_t stride, size_t n, const double* shareEnds, int slices,
                 std::vector<uint8_t>& sliceOf, std::vector<uint32_t>& order);

// The indices 0 .. n - 1 ordered by the keys at keys[i * stride], nearest (least) first, in
// a few thousand classes of equal width between the least and the greatest finite key: within
// a class in index order. Keys below every finite one (-infinity, or a stand-in such as
// -1e30) come first, keys that are not numbers last.
void nearestFirst(const float* keys, size_t stride, size_t n, std::vector<uint32_t>& order);

// The farthest depth per tile of a read-back depth buffer: primitives wholly behind what is
// already drawn can be left out, as every fragment of theirs would fail the depth test.
class DepthTiles {
public:
    static constexpr int kTile = 4;
    // `depth`: width x height window depths, bottom row first (as glReadPixels gives them),
    // which must stay as they are while the tiles are used.
    void build(const float* depth, int width, int height);
    // True when every pixel of the rectangle (pixels from the buffer's corner, clamped to it) holds
    // a depth nearer than `nearest` by a margin above the depth buffer's resolution, so that
    // nothing at `nearest` or farther passes a less-or-equal test there. A rectangle wholly
    // outside the buffer is hidden too.
    bool hidden(const float rect[4], float nearest) const;
    // The same for the pixels whose centres lie within the circle of `radius` pixels about
    // (x, y) (a sphere's outline): those of the rectangle about it outside the circle may be
    // uncovered.
    bool hiddenDisc(float x, float y, float radius, float nearest) const;

private:
    const float* depth_ = nullptr;  // the buffer built from, kept by the caller
    std::vector<float> farthest_;
    int columns_ = 0, rows_ = 0, width_ = 0, height_ = 0;
};
