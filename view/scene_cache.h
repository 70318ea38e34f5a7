// Geometry of the scene kept between paints: per item the arrays its builder made (vertex
// arrays, impostor records; view/scene_builders.h), rebuilt when the key of what the builder
// read changes. Keys hold the view's revision counters of the data (structure, coordinates,
// colours, surface, map) and the view state the item depends on, never addresses.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "model/spline_layout.h"
#include "surface/face_culling.h"
#include "surface/surface_detail.h"
#include "view/gl_layer.h"
#include "view/impostors.h"
#include "view/mesh_arrays.h"
#include "view/view_state.h"

// What a drawn Cartoon picks its level of detail by: the intervals' errors, the boxes of its
// samples in blocks of kDetailBlock units (for the largest projected scale over them) and the
// tolerance class drawn last.
struct CartoonLevels {
    std::vector<CartoonErrors> errors;
    std::vector<MeshBounds> blocks;
    int drawn = -1;
};

// What a cached item was built from, compared word by word.
class CacheKey {
public:
    CacheKey() { std::memset(words, 0, sizeof words); }
    CacheKey& add(uint64_t v) {
        if (count < kWords) words[count++] = v;
        return *this;
    }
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

class SceneCache {
public:
    // Items kept as vertex arrays.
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
        MapMeshPoints,
        MapSurface,
        MeshFile,
        MapPoints,
        FitCartoons,  // one slot per fit slot from here
        SlotCount = FitCartoons + kFitSlotCount
    };
    static Slot fitCartoonSlot(int fitSlot) { return (Slot)(FitCartoons + fitSlot); }
    // Items kept as sphere or capsule records.
    enum ImpostorSlot { SpacefillSpheres, BallstickSpheres, BackboneTubes, StickCapsules,
                        ImpostorSlotCount };

    SceneCache() = default;
    SceneCache(const SceneCache&) = delete;
    SceneCache& operator=(const SceneCache&) = delete;

    GlLayer& gl() { return gl_; }

    // The vertex arrays of a slot, filled by build(arrays) first when the key differs from the
    // one they were built with.
    template <class Build>
    const MeshArrays& arrays(Slot slot, const CacheKey& key, Build build) {
        ArrayEntry& e = arrayEntries[slot];
        if (!e.built || e.key != key || (!e.arrays.hasClientCopies() && !gl_.buffers())) {
            e.built = false;
            build(e.arrays);
            e.key = key;
            e.built = true;
            ++builds_;
        }
        return e.arrays;
    }
    // The slot's arrays when built, else null (for reports and tests).
    const MeshArrays* builtArrays(Slot slot) const {
        return arrayEntries[slot].built ? &arrayEntries[slot].arrays : nullptr;
    }

    // The records of an impostor slot, built by build(set) when the key differs, drawn by the
    // GL layer's path (`mesh`: the view's unit sphere or capsule for the GL 1.1 path).
    template <class Build>
    void drawImpostors(ImpostorSlot slot, const CacheKey& key, const PrimitiveMesh& mesh,
                       Build build) {
        ImpostorEntry& e = impostorEntries[slot];
        // The records are dropped once in vertex buffers; the GL 1.1 path builds them again.
        if (!e.built || e.key != key || (e.dropped && !gl_.buffers())) {
            e.built = false;
            build(e.set);
            e.gpu.current = false;
            e.dropped = false;
            e.key = key;
            e.built = true;
            ++builds_;
        }
        gl_.drawImpostors(e.set, e.gpu, mesh);
        if (gl_.buffers() && e.gpu.current && !e.dropped) {
            e.set = ImpostorSet();
            e.dropped = true;
        }
    }

    // The copy of a slot's mesh the faces GL may draw are picked from on every paint
    // (face_culling.h), made by build(mesh) when the key differs from the one it was made
    // with (a build of its own when `counted`, else made with the slot's arrays).
    template <class Build>
    const CullMesh& cullMesh(Slot slot, const CacheKey& key, Build build, bool counted = true) {
        Keyed<CullMesh>& e = cullEntries[slot];
        if (e.update(key, build)) builds_ += counted;
        return e.value;
    }
    // Draws the faces of `mesh` GL may draw now over the arrays `a` (context current); in
    // face order, or back to front for a translucent mesh (face_culling.h).
    void drawCulled(const MeshArrays& a, const CullMesh& mesh, bool backToFront = false);
    // What GL culls with now (context current).
    CullView cullView() const;

    // What the Cartoon of a slot picks its level of detail by, made by build(levels) when the
    // key differs.
    template <class Build>
    CartoonLevels& cartoonLevels(Slot slot, const CacheKey& key, Build build) {
        cartoonEntries[slot].update(key, build);
        return cartoonEntries[slot].value;
    }

    // The surface's levels of detail, forgotten when the key of its mesh differs.
    SurfaceLevels& surfaceLevels(const CacheKey& mesh) {
        if (levelsKey_ != mesh) resetLevels(mesh);
        return levels_;
    }

    // Items built since the cache was made (for tests and reports).
    uint64_t builds() const { return builds_ + (uint64_t)levels_.builds(); }
    // Bytes held for cached geometry by this object; vertex buffers live in the GL driver and
    // are not counted.
    size_t cachedBytes() const;

    // Frees the GL objects (the view's context current) and forgets everything.
    void releaseGL();

private:
    // The levels forgotten (their builds counted) for the mesh of `key`.
    void resetLevels(const CacheKey& key) {
        builds_ += (uint64_t)levels_.builds();
        levels_.forget();
        levelsKey_ = key;
    }
    struct ArrayEntry {
        CacheKey key;
        bool built = false;
        MeshArrays arrays;
    };
    struct ImpostorEntry {
        CacheKey key;
        bool built = false;
        ImpostorSet set;
        ImpostorBuffers gpu;
        bool dropped = false;
    };

    GlLayer gl_;
    ArrayEntry arrayEntries[SlotCount];
    ImpostorEntry impostorEntries[ImpostorSlotCount];
    uint64_t builds_ = 0;
    // A value made by build(value) from what its key names, made again when the key differs;
    // update says whether it was.
    template <class T>
    struct Keyed {
        CacheKey key;
        bool built = false;
        T value;
        template <class Build>
        bool update(const CacheKey& k, Build build) {
            if (built && key == k) return false;
            built = false;
            build(value);
            key = k;
            built = true;
            return true;
        }
    };
    Keyed<CullMesh> cullEntries[SlotCount];
    Keyed<CartoonLevels> cartoonEntries[SlotCount];
    CullScratch cullScratch_;
    CacheKey levelsKey_;
    SurfaceLevels levels_;
};
