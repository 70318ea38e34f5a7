// Geometry kept between paints.
#include "view/scene_cache.h"

size_t SceneCache::cachedBytes() const {
    size_t n = 0;
    for (const ArrayEntry& e : arrayEntries) n += e.arrays.bytes();
    for (const ImpostorEntry& e : impostorEntries)
        n += e.set.bytes() + e.gpu.spheres.capacity() * sizeof(float);
    n += cullMesh_.bytes() + cullScratch_.bytes() + levels_.bytes();
    return n;
}

void SceneCache::releaseGL() {
    for (ArrayEntry& e : arrayEntries) {
        e.arrays.release(gl_);
        e.built = false;
    }
    for (ImpostorEntry& e : impostorEntries) {
        gl_.release(e.gpu);
        e.set = ImpostorSet();
        e.built = e.dropped = false;
    }
    cullMesh_ = CullMesh();
    cullBuilt_ = false;
    cullScratch_ = CullScratch();
    resetLevels(CacheKey());
}
