// Shells of a triangle mesh through the edges leaving each vertex, joined over threads.
#include "surface/mesh_shells.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <numeric>
#include <utility>

#include "surface/parallel.h"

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
    std::vector<uint8_t> takes((size_t)faceCount);
    for (int f = 0; f < faceCount; f++) {
        bool ok = taken.empty() || taken[(size_t)f];
        for (int k = 0; k < 3 && ok; k++)
            ok = faces[f].vertexIndex[k] >= 0 && faces[f].vertexIndex[k] < vertexCount;
        takes[(size_t)f] = ok;
    }
    // The edges leaving each vertex in the winding of the taken faces: (next corner, face).
    struct Spoke {
        int to, face;
    };
    std::vector<int> start((size_t)vertexCount + 1, 0);
    for (int f = 0; f < faceCount; f++)
        if (takes[(size_t)f])
            for (int k = 0; k < 3; k++) start[(size_t)faces[f].vertexIndex[k] + 1]++;
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<Spoke> spokes((size_t)start[(size_t)vertexCount]);
    {
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (int f = 0; f < faceCount; f++)
            if (takes[(size_t)f])
                for (int k = 0; k < 3; k++)
                    spokes[(size_t)fill[(size_t)faces[f].vertexIndex[k]]++] = {
                        faces[f].vertexIndex[(k + 1) % 3], f};
    }
    std::vector<int> parent((size_t)faceCount);
    std::iota(parent.begin(), parent.end(), 0);
    auto join = [&](int f, int g) {
        int ra = root(parent, f), rb = root(parent, g);
        if (ra != rb) parent[(size_t)std::max(ra, rb)] = std::min(ra, rb);
    };
    // An edge a -> b of a face meets the faces with b -> a (wound alike), taken from the side
    // with a < b, and those with a -> b too (not wound alike), taken from the lower face. The
    // faces are split into runs, one per thread, each joining the pairs within it; the pairs
    // that cross runs are joined afterwards.
    const int runs = (int)std::max<int64_t>(
        1, std::min<int64_t>(surfacethreads::threadCount(), faceCount / (1 << 15)));
    std::vector<std::vector<std::pair<int, int>>> across((size_t)runs);
    std::atomic<bool> failed(false);
    surfacethreads::parallelFor(0, runs, 1, [&](int64_t b0, int64_t e0) {
        try {
            for (int64_t r = b0; r < e0; r++) {
                const int lo = (int)((int64_t)faceCount * r / runs);
                const int hi = (int)((int64_t)faceCount * (r + 1) / runs);
                auto meet = [&](int f, int g) {
                    if (g >= lo && g < hi)
                        join(f, g);
                    else
                        across[(size_t)r].push_back({f, g});
                };
                for (int f = lo; f < hi; f++) {
                    if (!takes[(size_t)f]) continue;
                    for (int k = 0; k < 3; k++) {
                        const int a = faces[f].vertexIndex[k];
                        const int b = faces[f].vertexIndex[(k + 1) % 3];
                        if (a < b)
                            for (int j = start[(size_t)b]; j < start[(size_t)b + 1]; j++)
                                if (spokes[(size_t)j].to == a) meet(f, spokes[(size_t)j].face);
                        for (int j = start[(size_t)a]; j < start[(size_t)a + 1]; j++)
                            if (spokes[(size_t)j].to == b && spokes[(size_t)j].face > f)
                                meet(f, spokes[(size_t)j].face);
                    }
                }
            }
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    if (failed) throw std::bad_alloc();
    for (const auto& pairs : across)
        for (const auto& p : pairs) join(p.first, p.second);
    // The root of each group is its lowest face, so numbering by roots in face order numbers
    // the shells by their first face.
    int count = 0;
    for (int f = 0; f < faceCount; f++) {
        if (!takes[(size_t)f]) continue;
        int r = root(parent, f);
        shell[(size_t)f] = r == f ? count++ : shell[(size_t)r];
    }
    return count;
}

}  // namespace meshshells
