// Shells of a triangle mesh through the faces around each vertex.
#include "surface/mesh_shells.h"

#include <algorithm>
#include <numeric>

namespace meshshells {

namespace {

int root(std::vector<int>& parent, int a) {
    while (parent[(size_t)a] != a) {
        parent[(size_t)a] = parent[(size_t)parent[(size_t)a]];
        a = parent[(size_t)a];
    }
    return a;
}

}  // namespace

int faceShells(const MeshFace* faces, int faceCount, int vertexCount,
               const std::vector<uint8_t>& taken, std::vector<int>& shell) {
    shell.assign((size_t)(faces ? faceCount : 0), -1);
    if (!faces || faceCount <= 0 || vertexCount <= 0) return 0;
    auto takes = [&](int f) {
        if (!taken.empty() && !taken[(size_t)f]) return false;
        for (int k = 0; k < 3; k++)
            if (faces[f].vertexIndex[k] < 0 || faces[f].vertexIndex[k] >= vertexCount)
                return false;
        return true;
    };
    // The taken faces around each vertex.
    std::vector<int> start((size_t)vertexCount + 1, 0);
    for (int f = 0; f < faceCount; f++)
        if (takes(f))
            for (int k = 0; k < 3; k++) start[(size_t)faces[f].vertexIndex[k] + 1]++;
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<int> around((size_t)start[(size_t)vertexCount]);
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (int f = 0; f < faceCount; f++)
        if (takes(f))
            for (int k = 0; k < 3; k++) around[(size_t)fill[(size_t)faces[f].vertexIndex[k]]++] = f;
    fill.clear();
    fill.shrink_to_fit();

    std::vector<int> parent((size_t)faceCount);
    std::iota(parent.begin(), parent.end(), 0);
    for (int f = 0; f < faceCount; f++) {
        if (!takes(f)) continue;
        for (int k = 0; k < 3; k++) {
            const int a = faces[f].vertexIndex[k], b = faces[f].vertexIndex[(k + 1) % 3];
            for (int j = start[(size_t)a]; j < start[(size_t)a + 1]; j++) {
                const int g = around[(size_t)j];
                if (g <= f) continue;
                const int* t = faces[g].vertexIndex;
                if (t[0] != b && t[1] != b && t[2] != b) continue;
                int ra = root(parent, f), rb = root(parent, g);
                if (ra != rb) parent[(size_t)std::max(ra, rb)] = std::min(ra, rb);
            }
        }
    }
    // The root of each group is its lowest face, so numbering by roots in face order numbers
    // the shells by their first face.
    int count = 0;
    for (int f = 0; f < faceCount; f++) {
        if (!takes(f)) continue;
        int r = root(parent, f);
        shell[(size_t)f] = r == f ? count++ : shell[(size_t)r];
    }
    return count;
}

}  // namespace meshshells
