// The last segment along each mesh edge.
#include <gtest/gtest.h>

#include "numerics/mesh_edges.h"

namespace {

TEST(MeshEdges, TheLastSegmentOfEachEdgeWhicheverWayRound) {
    struct Case {
        const char* name;
        std::vector<uint32_t> ends;
        std::vector<bool> last;
    } cases[] = {
        {"nothing", {}, {}},
        // Faces (0 1 2) and (2 1 3) share edge 1-2, drawn 1 to 2 by the first and 2 to 1 by
        // the second.
        {"two faces", {0, 1, 1, 2, 2, 0, 2, 1, 1, 3, 3, 2}, {true, false, true, true, true, true}},
        {"one edge three times", {0, 1, 5, 6, 0, 1, 1, 0}, {false, true, false, true}},
        {"vertex indices beyond 16 bits", {70000, 3, 3, 70000, 70000, 4}, {false, true, true}},
        {"a vertex joined to itself", {7, 7, 7, 7}, {false, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(lastSegmentOfEachEdge(c.ends), c.last) << c.name;
}

}  // namespace
