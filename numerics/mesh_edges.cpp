// Segments along mesh edges: the last drawing of each edge.
#include "numerics/mesh_edges.h"

#include <algorithm>
#include <utility>

std::vector<bool> lastSegmentOfEachEdge(const std::vector<uint32_t>& ends) {
    const size_t n = ends.size() / 2;
    // Per segment its edge (lower vertex in the high word) and its place in the order.
    std::vector<std::pair<uint64_t, uint32_t>> edges(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t a = ends[2 * i], b = ends[2 * i + 1];
        edges[i] = {(uint64_t)std::min(a, b) << 32 | std::max(a, b), (uint32_t)i};
    }
    std::sort(edges.begin(), edges.end());
    std::vector<bool> last(n, false);
    for (size_t k = 0; k < n; ++k)
        if (k + 1 == n || edges[k + 1].first != edges[k].first) last[edges[k].second] = true;
    return last;
}
