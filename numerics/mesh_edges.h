// Segments drawn along the edges of a mesh's faces, where faces that share an edge each draw
// it: which drawing of each edge stays in the picture. No GL here.
#pragma once

#include <cstdint>
#include <vector>

// For segments given by their two vertices in drawing order (segment i from ends[2i] to
// ends[2i + 1]): true for the last segment along each edge (its two vertices either way
// round). The opaque, depth-tested segment drawn last along an edge is what the picture keeps
// of it, up to the pixels at its two ends.
std::vector<bool> lastSegmentOfEachEdge(const std::vector<uint32_t>& ends);
