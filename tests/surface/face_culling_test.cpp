// Leaving out the faces GL is certain to cull: only faces whose window winding is a culled one
// by more than snapping can change go; everything else stays, in face order (or run by run,
// back to front).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "surface/molecular_surface.h"
#include "surface/face_culling.h"
#include "tests/surface/mesh_checks.h"

namespace {

void setMesh(MolecularSurface& s, const std::vector<std::array<double, 3>>& vs,
             const std::vector<std::array<int, 3>>& fs) {
    std::vector<MeshVertex> vertices(vs.size(), MeshVertex{});
    for (size_t k = 0; k < vs.size(); ++k) {
        vertices[k].x = vs[k][0];
        vertices[k].y = vs[k][1];
        vertices[k].z = vs[k][2];
    }
    meshchecks::setMesh(s, vertices, fs);
}

// Eye at the origin looking down -z, focal length f in normalised device units, 800 x 600.
CullView perspective(double f, bool cullCcw, bool cullCw) {
    CullView v;
    v.clip[0] = f;
    v.clip[5] = f * 800.0 / 600.0;
    v.clip[10] = -1.0;
    v.clip[11] = -1.0;
    v.clip[14] = -0.2;
    v.viewport[2] = 800;
    v.viewport[3] = 600;
    v.cullCcw = cullCcw;
    v.cullCw = cullCw;
    return v;
}

std::vector<uint32_t> kept(const MolecularSurface& s, const int order[3], const CullView& v) {
    CullMesh mesh;
    fillCullMesh(mesh, s, order);
    CullScratch scratch;
    std::vector<uint32_t> out(3 * markFacesGlMayDraw(mesh, v, scratch));
    writeMarkedFaces(mesh, scratch, out.data());
    return out;
}

TEST(FaceCulling, OnlyFacesCertainlyOfACulledWindingAreLeftOut) {
    MolecularSurface s;
    setMesh(s,
            {{0, 0, -10}, {1, 0, -10}, {0, 1, -10},          // 0-2: facing the eye, CCW
             {0, 0, -11},                                     // 3: behind 0 along the eye ray
             {2, 2, -10}, {2 + 1e-6, 2, -10}, {2, 2 + 1e-6, -10},  // 4-6: far below a pixel
             {0, 0, 1}},                                      // 7: behind the eye
            {{0, 1, 2},     // CCW
             {0, 2, 1},     // CW
             {0, 1, 3},     // edge-on: no area in the window
             {4, 5, 6},     // CCW but too small for snapping to keep its winding
             {0, 1, 7},     // a corner behind the eye: left to GL's clipping
             {0, 1, 99}});  // not drawable
    const int stored[3] = {0, 1, 2}, reversed[3] = {0, 2, 1};
    struct Case {
        const int* order;
        bool cullCcw, cullCw;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {stored, true, false, {0, 2, 1, 0, 1, 3, 4, 5, 6, 0, 1, 7}},
        {stored, false, true, {0, 1, 2, 0, 1, 3, 4, 5, 6, 0, 1, 7}},
        {reversed, true, false, {0, 2, 1, 0, 3, 1, 4, 6, 5, 0, 7, 1}},
        {stored, false, false, {0, 1, 2, 0, 2, 1, 0, 1, 3, 4, 5, 6, 0, 1, 7}},
        {stored, true, true, {0, 1, 3, 4, 5, 6, 0, 1, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order[1] << " ccw " << c.cullCcw
                                        << " cw " << c.cullCw);
        EXPECT_EQ(kept(s, c.order, perspective(2.0, c.cullCcw, c.cullCw)), c.expected);
    }
}

// A sphere of 100,000 faces in front of the eye (several blocks of the threaded pass): the
// faces kept are a subsequence in face order holding every face turned the other way, and
// about half go.
TEST(FaceCulling, LargeMeshKeepsFaceOrderAndEveryFaceGlMayDraw) {
    const int rings = 200, sectors = 250;
    std::vector<std::array<double, 3>> vs;
    std::vector<std::array<int, 3>> fs;
    const double pi = std::acos(-1.0);
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j < sectors; ++j) {
            const double t = pi * i / rings, p = 2 * pi * j / sectors;
            vs.push_back({5 * std::sin(t) * std::cos(p), 5 * std::sin(t) * std::sin(p),
                          -30 + 5 * std::cos(t)});
        }
    auto at = [&](int i, int j) { return i * sectors + j % sectors; };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < sectors; ++j) {
            fs.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            fs.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    MolecularSurface s;
    setMesh(s, vs, fs);
    const CullView v = perspective(3.0, true, false);
    const int order[3] = {0, 1, 2};
    const std::vector<uint32_t> out = kept(s, order, v);
    ASSERT_EQ(out.size() % 3, 0u);

    auto window = [&](int i, double& x, double& y) {
        const double w = -vs[i][2];
        x = 400 + 400 * v.clip[0] * vs[i][0] / w;
        y = 300 + 300 * v.clip[5] * vs[i][1] / w;
    };
    size_t next = 0, turnedAway = 0, leftOut = 0;
    for (size_t f = 0; f < fs.size(); ++f) {
        double x[3], y[3];
        for (int k = 0; k < 3; ++k) window(fs[f][k], x[k], y[k]);
        const double det = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        const bool here = next + 2 < out.size() && out[next] == (uint32_t)fs[f][0] &&
                          out[next + 1] == (uint32_t)fs[f][1] && out[next + 2] == (uint32_t)fs[f][2];
        if (det <= 0) {
            ++turnedAway;
            ASSERT_TRUE(here) << "face " << f << " det " << det;
        }
        if (det > 0.5) {
            EXPECT_FALSE(here) << "face " << f << " det " << det;
        }
        if (here)
            next += 3;
        else
            ++leftOut;
    }
    EXPECT_EQ(next, out.size());
    EXPECT_GT(turnedAway, fs.size() / 3);
    EXPECT_GT(leftOut, fs.size() / 3);
}

// Back to front: runs of kRunFaces faces at depths -10, -30, -20, one behind the eye and one
// between the eye and the near plane, each face's winding alternating. The kept faces come run
// by run, the farthest run first, the one nearer than the near plane after the others and the
// one behind the eye last, each run's in face order; a mesh without runs for its faces keeps
// face order.
TEST(FaceCulling, TranslucentFacesGoBackToFrontRunByRun) {
    const double depths[] = {-10, -30, -20, 5, -0.01};
    const int runs = 5, perRun = (int)kRunFaces;
    std::vector<std::array<double, 3>> vs;
    std::vector<std::array<int, 3>> fs;
    for (int r = 0; r < runs; ++r)
        for (int f = 0; f < perRun; ++f) {
            const double x = 0.01 * (f % 16), y = 0.01 * (f / 16), z = depths[r];
            const int v = (int)vs.size();
            vs.push_back({x, y, z});
            vs.push_back({x + 0.008, y, z});
            vs.push_back({x, y + 0.008, z});
            if (f % 2 == 0)
                fs.push_back({v, v + 1, v + 2});  // CCW from the eye (in front of it)
            else
                fs.push_back({v, v + 2, v + 1});
        }
    MolecularSurface s;
    setMesh(s, vs, fs);
    const int order[3] = {0, 1, 2};
    CullMesh mesh;
    fillCullMesh(mesh, s, order);
    ASSERT_EQ(mesh.runStarts.size(), (size_t)runs + 1);
    const CullView v = perspective(2.0, false, true);
    CullScratch scratch;
    const size_t n = markFacesGlMayDraw(mesh, v, scratch);
    EXPECT_LT(n, fs.size());
    std::vector<uint32_t> inOrder(3 * n), backToFront(3 * n);
    writeMarkedFaces(mesh, scratch, inOrder.data());
    writeMarkedFacesBackToFront(mesh, v, scratch, backToFront.data());

    std::vector<uint32_t> expected;
    const int runOrder[] = {1, 2, 0, 4, 3};  // -30, -20, -10, -0.01, behind the eye
    for (int r : runOrder)
        for (int f = r * perRun; f < (r + 1) * perRun; ++f)
            if (scratch.keep[(size_t)f])
                for (int k = 0; k < 3; ++k) expected.push_back((uint32_t)fs[(size_t)f][k]);
    EXPECT_EQ(backToFront, expected);

    mesh.runStarts.pop_back();  // runs that do not cover the faces
    std::vector<uint32_t> fallback(3 * n);
    writeMarkedFacesBackToFront(mesh, v, scratch, fallback.data());
    EXPECT_EQ(fallback, inOrder);
}
}  // namespace
