// Spheres and capsules of the atom styles as plain records, without GL: the GL layer draws them
// as ray-cast impostors (shader path) or through the view's primitive meshes (GL 1.1 path).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/molecule.h"

// Capsule ends' colour boundary along the body, as a fraction of its length: the Sticks mesh
// has two body sections and colours the first by the first atom; the Backbone tube has one
// section, coloured with its far cap by the second atom.
constexpr float kStickColourSplit = 0.5f;
constexpr float kTubeColourSplit = 0.0f;

// One record a primitive: a sphere has both ends at its centre.
struct ImpostorSet {
    // Per primitive: end a x, y, z, radius, end b x, y, z, colour split.
    std::vector<float> ends;
    // Per primitive: r, g, b, a of end a, then of end b.
    std::vector<uint8_t> colours;
    bool capsules = false;

    size_t size() const { return ends.size() / 8; }
    void clear();
    void add(const float a[3], const float b[3], float radius, float split, const uint8_t colourA[4],
             const uint8_t colourB[4]);
    size_t bytes() const { return ends.capacity() * sizeof(float) + colours.capacity(); }
};

// Spheres at the atom centres: one radius for all (radius > 0) or the Spacefill radius of each
// atom kind (radius 0).
void buildSphereImpostors(const Molecule& m, float radius, ImpostorSet& out);
// Backbone tubes between consecutive C-alpha atoms (tubes) or Sticks along the bonds; ends
// that coincide give no capsule, as on the per-vertex path.
void buildCapsuleImpostors(const Molecule& m, bool tubes, ImpostorSet& out);
