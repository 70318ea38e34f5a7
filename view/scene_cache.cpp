// Geometry kept between paints.
#include "view/scene_cache.h"

#include <algorithm>
#include <cmath>

#include "numerics/mesh_detail.h"

size_t SceneCache::cachedBytes() const {
    size_t n = 0;
    // Sizes are taken by capacity, so memory reserved but unused counts too.
    for (const ArrayEntry& e : arrayEntries) n += e.arrays.bytes();
    for (const ImpostorEntry& e : impostorEntries)
        n += e.set.bytes() + e.gpu.spheres.capacity() * sizeof(float);
    for (const Keyed<CullMesh>& e : cullEntries) n += e.value.bytes();
    for (const Keyed<CartoonLevels>& e : cartoonEntries)
        n += e.value.errors.capacity() * sizeof(CartoonErrors) +
             e.value.blocks.capacity() * sizeof(MeshBounds);
    n += cullScratch_.bytes() + levels_.bytes();
    return n;
}

void SceneCache::releaseGL() {
    for (ArrayEntry& e : arrayEntries) {
        // With built cleared, the next arrays() call rebuilds the slot in the new context.
        e.arrays.release(gl_);
        e.built = false;
    }
    for (ImpostorEntry& e : impostorEntries) {
        gl_.release(e.gpu);
        e.set = ImpostorSet();
        e.built = e.dropped = false;
    }
    for (Keyed<CullMesh>& e : cullEntries) e = Keyed<CullMesh>();
    for (Keyed<CartoonLevels>& e : cartoonEntries) e = Keyed<CartoonLevels>();
    cullScratch_ = CullScratch();
    // resetLevels adds the levels' builds to builds_ before forgetting them, so builds() does not
    // go down.
    resetLevels(CacheKey());
}

void SceneCache::drawCulled(const MeshArrays& a, const CullMesh& mesh, bool backToFront) {
    const CullView view = cullView();
    // The marks in cullScratch_ must come first: the writers read them, and 3 * faces sizes the
    // index list that drawTriangles hands to them.
    const size_t faces = markFacesGlMayDraw(mesh, view, cullScratch_);
    a.drawTriangles(gl_, 3 * faces, [&](GLuint* list) {
        if (backToFront)
            writeMarkedFacesBackToFront(mesh, view, cullScratch_, list);
        else
            writeMarkedFaces(mesh, cullScratch_, list);
    });
}

// What GL culls with, for leaving out the faces it would drop.
CullView SceneCache::cullView() const {
    CullView v;
    GLfloat projection[16], modelview[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    clipMatrix(projection, modelview, v.clip);
    // Zeroed so that a failed query leaves an empty viewport.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    for (int k = 0; k < 4; ++k) v.viewport[k] = viewport[k];
    // With face culling off, both cull flags stay as CullView leaves them.
    if (glIsEnabled(GL_CULL_FACE)) {
        GLint mode = GL_BACK, front = GL_CCW;
        glGetIntegerv(GL_CULL_FACE_MODE, &mode);
        glGetIntegerv(GL_FRONT_FACE, &front);
        const bool cullFront = mode == GL_FRONT || mode == GL_FRONT_AND_BACK;
        const bool cullBack = mode == GL_BACK || mode == GL_FRONT_AND_BACK;
        // With GL_CCW, counter-clockwise faces are the front faces. Under GL_BACK with GL_CW,
        // cullCcw is true and cullCw is false.
        v.cullCcw = front == GL_CCW ? cullFront : cullBack;
        v.cullCw = front == GL_CCW ? cullBack : cullFront;
    }
    // snap is 2 to the power minus the subpixel bits, clamped to 4..16. 8 bits give 1/256; a
    // driver reporting 2 gives 1/16.
    v.snap = std::ldexp(1.0, -std::max(4, std::min(gl_.subpixelBits(), 16)));
    return v;
}
