// Fixture of the scene drawing tests: a shown view plus helpers to load a tiny density map,
// capture one item under a known orthographic projection, and sort feedback primitives.
#pragma once

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/view/gl_harness.h"
#include "tests/view/scene_test_molecule.h"
#include "view/scene_renderer.h"

namespace scenetest {

// Bounding box of feedback vertices in window coordinates.
struct WindowBox {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    int vertices = 0;
    void add(const FeedbackVertex& v) {
        x0 = std::min(x0, v.x);
        y0 = std::min(y0, v.y);
        x1 = std::max(x1, v.x);
        y1 = std::max(y1, v.y);
        ++vertices;
    }
    float midX() const { return (x0 + x1) / 2; }
    float midY() const { return (y0 + y1) / 2; }
};

inline bool isLine(const FeedbackItem& item) {
    return item.token == GL_LINE_TOKEN || item.token == GL_LINE_RESET_TOKEN;
}

inline int countLines(const std::vector<FeedbackItem>& items) {
    int n = 0;
    for (const FeedbackItem& item : items) n += isLine(item) ? 1 : 0;
    return n;
}

// The colour of the item's first vertex, in bytes.
inline bool colourIs(const FeedbackItem& item, int r, int g, int b) {
    if (item.vertices.empty()) return false;
    const FeedbackVertex& v = item.vertices[0];
    return std::lround(v.r * 255) == r && std::lround(v.g * 255) == g && std::lround(v.b * 255) == b;
}

inline int countColoured(const std::vector<FeedbackItem>& items, GLenum token, int r, int g, int b) {
    int n = 0;
    for (const FeedbackItem& item : items)
        if (item.token == token && colourIs(item, r, g, b)) ++n;
    return n;
}

class SceneGlTest : public ViewCanvasTest {
protected:
    // A 2 x 2 x 2 map: the view then counts a map as loaded.
    void loadTinyMap() {
        unsigned char bytes[1024 + 32];
        std::memset(bytes, 0, sizeof bytes);
        int32_t words[4] = {2, 2, 2, 2};
        std::memcpy(bytes, words, sizeof words);
        std::string path = dir.write("tiny.map", std::string((const char*)bytes, sizeof bytes));
        ASSERT_TRUE(canvas->densityMap.readMrc(path.c_str()));
        canvas->mapDisplay = MapDisplay::Hidden;
    }

    // Runs draw with the model-view identity and glOrtho(-hw, hw, -hh, hh, -1000, 1000) over
    // the whole view, lighting off when asked, face culling off; restores both matrices.
    std::vector<FeedbackItem> captureOrtho(const std::function<void()>& draw, float hw, float hh,
                                           bool lighting = false) {
        canvas->makeCurrent();
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(-hw, hw, -hh, hh, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glDisable(GL_CULL_FACE);
        if (!lighting) glDisable(GL_LIGHTING);
        std::vector<FeedbackItem> items = captureFeedback(draw);
        glEnable(GL_LIGHTING);
        glEnable(GL_CULL_FACE);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        return items;
    }

    // One whole paint in feedback mode with face culling (and lighting when asked) off.
    std::vector<FeedbackItem> capturePaintAllFaces(bool lighting = true) {
        canvas->makeCurrent();
        glDisable(GL_CULL_FACE);
        if (!lighting) glDisable(GL_LIGHTING);
        std::vector<FeedbackItem> items = capturePaint();
        glEnable(GL_LIGHTING);
        glEnable(GL_CULL_FACE);
        return items;
    }

    // Window position of a point of the scene's camera frame under the camera of a paint.
    void projectScenePoint(Vec3 p, double& wx, double& wy) {
        canvas->makeCurrent();
        float dir[3];
        canvas->loadCamera(dir);
        GLdouble mv[16], pr[16];
        GLint vp[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        glGetDoublev(GL_PROJECTION_MATRIX, pr);
        glGetIntegerv(GL_VIEWPORT, vp);
        double wz;
        gluProject(p.x, p.y, p.z, mv, pr, vp, &wx, &wy, &wz);
    }

    testsupport::TempDir dir;
};

}  // namespace scenetest
