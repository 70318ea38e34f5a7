// Voxel-surface triangulation: a mesh through the centres of the outermost solid voxels, built
// from the solid-corner pattern of every 2 x 2 x 2 cell by a fixed table, after the solid is
// closed at the six sides of the box.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

#include "numerics/molecular_tables.h"
#include "surface/mesh_builder.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"

namespace {

// Fraction of a voxel's extent by which a vertex moves from the voxel centre outwards.
const double boundaryShift = 0.5;

// Corner d of the cell with lowest voxel (x, y, z) lies at (x, y, z) + cornerOffset[d].
const int cornerOffset[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// One table entry: the corners whose vertices are looked up (created when missing), in order,
// and the triangles as corner triples in stored winding; both as digit strings.
struct CellEntry {
    int pattern;
    const char* lookup;
    const char* triangles;
};

// Cell patterns that give triangles (bit d set when corner d is solid); the others give none.
const CellEntry cellEntries[] = {
    {7, "012", "012"},
    {11, "301", "301"},
    {13, "230", "230"},
    {14, "123", "123"},
    {15, "0123", "012023"},
    {19, "104", "104"},
    {23, "1204", "120104"},
    {25, "403", "403"},
    {27, "413", "413"},
    {29, "0234", "023034"},
    {30, "123", "123"},
    {31, "1234", "123134"},
    {35, "510", "510"},
    {38, "215", "215"},
    {39, "520", "520"},
    {43, "1305", "130105"},
    {45, "230", "230"},
    {46, "2315", "231215"},
    {47, "2305", "230205"},
    {49, "045", "045"},
    {50, "451", "451"},
    {51, "0451", "045051"},
    {53, "045", "045"},
    {54, "1452", "145152"},
    {55, "0452", "045052"},
    {57, "0345", "034045"},
    {58, "451", "451"},
    {59, "4513", "451413"},
    {61, "34520", "345352502"},
    {62, "34521", "345352314"},
    {63, "4523", "452423"},
    {70, "621", "621"},
    {71, "2016", "201216"},
    {75, "301", "301"},
    {76, "326", "326"},
    {77, "3026", "302326"},
    {78, "631", "631"},
    {79, "3016", "301316"},
    {83, "104", "104"},
    {86, "621", "621"},
    {87, "20461", "204246416"},
    {89, "403", "403"},
    {91, "413", "413"},
    {92, "326", "326"},
    {93, "02643", "026064634"},
    {94, "631", "631"},
    {95, "4163", "416463"},
    {98, "156", "156"},
    {99, "1056", "105156"},
    {100, "562", "562"},
    {101, "562", "562"},
    {102, "1562", "156162"},
    {103, "5620", "562520"},
    {106, "156", "156"},
    {107, "05631", "056063613"},
    {108, "2563", "256263"},
    {109, "05632", "056063025"},
    {110, "1563", "156163"},
    {111, "6305", "630605"},
    {112, "654", "654"},
    {113, "5046", "504546"},
    {114, "146", "146"},
    {115, "1046", "104146"},
    {116, "6254", "625654"},
    {117, "20465", "204246250"},
    {118, "6214", "621614"},
    {119, "6204", "620604"},
    {120, "654", "654"},
    {121, "50364", "503536346"},
    {122, "146", "146"},
    {123, "6134", "613634"},
    {124, "43256", "432425463"},
    {125, "463502", "463502"},
    {126, "4631", "463431"},
    {127, "463", "463"},
    {135, "012", "012"},
    {137, "037", "037"},
    {139, "0137", "013037"},
    {140, "732", "732"},
    {141, "702", "702"},
    {142, "3127", "312327"},
    {143, "0127", "012027"},
    {145, "740", "740"},
    {147, "0741", "074041"},
    {149, "740", "740"},
    {151, "41270", "412427207"},
    {152, "374", "374"},
    {153, "0374", "037074"},
    {154, "374", "374"},
    {155, "3741", "374341"},
    {156, "3274", "327374"},
    {157, "7402", "740702"},
    {158, "41273", "412427431"},
    {159, "4127", "412427"},
    {163, "510", "510"},
    {166, "215", "215"},
    {167, "520", "520"},
    {169, "037", "037"},
    {171, "75130", "751713705"},
    {172, "732", "732"},
    {173, "702", "702"},
    {174, "31572", "315357527"},
    {175, "7052", "705752"},
    {176, "547", "547"},
    {177, "075", "075"},
    {178, "5147", "514547"},
    {179, "5107", "510507"},
    {180, "547", "547"},
    {181, "075", "075"},
    {182, "14725", "147172752"},
    {183, "7520", "752720"},
    {184, "4375", "437475"},
    {185, "0375", "037075"},
    {186, "75134", "751713143"},
    {187, "5137", "513537"},
    {188, "43257", "432425275"},
    {189, "5027", "502527"},
    {190, "752431", "752431"},
    {191, "752", "752"},
    {196, "267", "267"},
    {197, "267", "267"},
    {198, "2167", "216267"},
    {199, "70162", "701716720"},
    {200, "673", "673"},
    {201, "3670", "367370"},
    {202, "673", "673"},
    {203, "70163", "701716136"},
    {204, "3267", "326367"},
    {205, "2670", "267270"},
    {206, "6731", "673631"},
    {207, "0167", "016067"},
    {208, "476", "476"},
    {209, "4076", "407476"},
    {210, "476", "476"},
    {211, "61074", "610607641"},
    {212, "7264", "726764"},
    {213, "02647", "026064072"},
    {214, "14726", "147172164"},
    {215, "641720", "641720"},
    {216, "364", "364"},
    {217, "4036", "403436"},
    {218, "364", "364"},
    {219, "6413", "641613"},
    {220, "3264", "326364"},
    {221, "6402", "640602"},
    {222, "4316", "431416"},
    {223, "641", "641"},
    {224, "765", "765"},
    {225, "765", "765"},
    {226, "6157", "615657"},
    {227, "61075", "610607057"},
    {228, "257", "257"},
    {229, "257", "257"},
    {230, "2157", "215257"},
    {231, "7205", "720705"},
    {232, "7365", "736765"},
    {233, "50367", "503536570"},
    {234, "31576", "315357361"},
    {235, "570613", "570613"},
    {236, "7325", "732725"},
    {237, "5702", "570502"},
    {238, "5731", "573531"},
    {239, "570", "570"},
    {240, "4765", "476465"},
    {241, "7650", "765750"},
    {242, "4761", "476461"},
    {243, "0761", "076061"},
    {244, "5472", "547572"},
    {245, "0725", "072025"},
    {246, "4721", "472421"},
    {247, "207", "207"},
    {248, "6543", "654643"},
    {249, "6503", "650603"},
    {250, "3614", "361314"},
    {251, "136", "136"},
    {252, "4325", "432425"},
    {253, "025", "025"},
    {254, "314", "314"},
};

// A side of the box: the cell whose corners hold the side's squares (lowest coordinate 0 on
// the lower sides, dimension - 2 on the upper ones), its four square corners (bits 0-3 of the
// square's pattern) and the entries of the square patterns 7, 11, 13, 14 and 15. Every cap
// is wound outwards, facing away from the box: on the sides x = 0 and x = dimX - 1 in the
// corner order of the lookup, on the y and z sides with the second and third corner of
// each triangle swapped against it.
struct SideTable {
    int axis;   // 0 x, 1 y, 2 z
    bool upper; // the side at dimension - 1
    int corners[4];
    CellEntry entries[5];
};

const SideTable sideTables[6] = {
    {0, false, {0, 3, 4, 7},
     {{7, "403", "430"}, {11, "037", "073"}, {13, "740", "704"}, {14, "374", "347"},
      {15, "0374", "073047"}}},
    {1, false, {0, 1, 4, 5},
     {{7, "401", "401"}, {11, "015", "015"}, {13, "540", "540"}, {14, "154", "154"},
      {15, "0154", "015054"}}},
    {2, false, {0, 1, 2, 3},
     {{7, "012", "021"}, {11, "301", "310"}, {13, "230", "203"}, {14, "123", "132"},
      {15, "0123", "021032"}}},
    {0, true, {1, 2, 5, 6},
     {{7, "512", "512"}, {11, "126", "126"}, {13, "651", "651"}, {14, "265", "265"},
      {15, "1265", "126165"}}},
    {1, true, {2, 3, 6, 7},
     {{7, "326", "362"}, {11, "732", "723"}, {13, "267", "276"}, {14, "673", "637"},
      {15, "3267", "362376"}}},
    {2, true, {4, 5, 6, 7},
     {{7, "465", "456"}, {11, "754", "745"}, {13, "647", "674"}, {14, "576", "567"},
      {15, "4567", "456467"}}},
};

// The cell table indexed by pattern (null where a pattern gives nothing).
struct CellIndex {
    const CellEntry* byPattern[256];
    CellIndex() {
        for (int p = 0; p < 256; p++) byPattern[p] = nullptr;
        for (const CellEntry& e : cellEntries) byPattern[e.pattern] = &e;
    }
};

const CellIndex& cellIndex() {
    static const CellIndex index;
    return index;
}

// Applies one entry to the cell with lowest voxel (x, y, z): vertices for its corners in lookup
// order, then its triangles. Room for the additions must have been made.
void applyEntry(const MolecularSurface& s, const CellEntry& e, int x, int y, int z,
                int32_t* vertexIndex, MeshBuilder& mesh) {
    int corner[8];
    for (const char* c = e.lookup; *c; c++) {
        int d = *c - '0';
        int vx = x + cornerOffset[d][0], vy = y + cornerOffset[d][1], vz = z + cornerOffset[d][2];
        int64_t i = s.voxelIndex(vx, vy, vz);
        if (vertexIndex[i] < 0) {
            const Voxel& v = s.grid[i];
            vertexIndex[i] = mesh.addVertex(vx, vy, vz, v.atom, v.mark ? 1 : 0);
        }
        corner[d] = vertexIndex[i];
    }
    for (const char* t = e.triangles; t[0] && t[1] && t[2]; t += 3)
        mesh.addFace(corner[t[0] - '0'], corner[t[1] - '0'], corner[t[2] - '0']);
}

// Closes the solid on one side of the box.
bool closeSide(const MolecularSurface& s, const SideTable& side, int32_t* vertexIndex,
               MeshBuilder& mesh) {
    const int dims[3] = {s.dimX, s.dimY, s.dimZ};
    int lo[3] = {0, 0, 0}, hi[3];
    for (int a = 0; a < 3; a++) hi[a] = dims[a] - 2;
    // The side's own axis holds a single cell position.
    lo[side.axis] = hi[side.axis] = side.upper ? dims[side.axis] - 2 : 0;
    for (int x = lo[0]; x <= hi[0]; x++)
        for (int y = lo[1]; y <= hi[1]; y++) {
            if (!mesh.ensureRoom(4 * (hi[2] - lo[2] + 1), 2 * (hi[2] - lo[2] + 1))) return false;
            for (int z = lo[2]; z <= hi[2]; z++) {
                int pattern = 0;
                for (int b = 0; b < 4; b++) {
                    const int* o = cornerOffset[side.corners[b]];
                    if (s.voxel(x + o[0], y + o[1], z + o[2]).solid) pattern |= 1 << b;
                }
                const CellEntry* e = nullptr;
                for (const CellEntry& c : side.entries)
                    if (c.pattern == pattern) e = &c;
                if (e) applyEntry(s, *e, x, y, z, vertexIndex, mesh);
            }
        }
    return true;
}

// Moves every vertex from its voxel centre out to the surface the voxels stand for: along the
// outward normal of the solid around the voxel (the sum of the offsets to its empty neighbours,
// the 26 of them) by half the voxel's extent in that direction, 0.5 max(|nx|, |ny|, |nz|). A
// flat side thus lies on the voxel faces, half a voxel beyond the centres, and the enclosed
// volume is that of the solid voxels. A voxel with no preferred direction stays.
void placeOnVoxelBoundary(MolecularSurface& s) {
    surfacethreads::parallelFor(0, s.vertexCount, 4096, [&](int64_t b, int64_t e) {
        for (int64_t v = b; v < e; v++) {
            MeshVertex& p = s.vertices[v];
            int x = (int)std::lround(p.x), y = (int)std::lround(p.y), z = (int)std::lround(p.z);
            double gx = 0, gy = 0, gz = 0;
            for (int k = 0; k < MolecularTables::neighborCount; k++) {
                const int8_t* d = MolecularTables::neighborOffsets[k];
                int wx = x + d[0], wy = y + d[1], wz = z + d[2];
                if (s.inGrid(wx, wy, wz) && s.voxel(wx, wy, wz).solid) continue;
                gx += d[0];
                gy += d[1];
                gz += d[2];
            }
            double len = std::sqrt(gx * gx + gy * gy + gz * gz);
            if (len < 1e-9) continue;
            double nx = gx / len, ny = gy / len, nz = gz / len;
            double m = std::max(std::fabs(nx), std::max(std::fabs(ny), std::fabs(nz)));
            p.x += boundaryShift * m * nx;
            p.y += boundaryShift * m * ny;
            p.z += boundaryShift * m * nz;
        }
    });
}

}  // namespace

void MolecularSurface::prepareSolid(int kind) {
    if (!grid) return;
    int64_t n = voxelCount();
    switch (kind) {
        case Vms:
        case Sas:
            for (int64_t i = 0; i < n; i++) grid[i].mark = 0;
            break;
        case Ses:
            for (int64_t i = 0; i < n; i++) {
                grid[i].solid = grid[i].mark;
                grid[i].mark = 0;
            }
            break;
        case BoundaryMerge:
            for (int64_t i = 0; i < n; i++) {
                if (!grid[i].mark) continue;
                if (grid[i].solid)
                    grid[i].mark = 0;
                else
                    grid[i].solid = 1;
            }
            break;
        default:
            break;
    }
}

void MolecularSurface::triangulateVoxels(int kind) {
    prepareSolid(kind);
    releaseMesh(*this);
    if (!grid || dimX <= 0 || dimY <= 0 || dimZ <= 0) return;

    int64_t n = voxelCount();
    int32_t* vertexIndex = new (std::nothrow) int32_t[(size_t)n];
    if (!vertexIndex) {
        printf("no memory for the vertex grid of %lld voxels\n", (long long)n);
        return;
    }
    for (int64_t i = 0; i < n; i++) vertexIndex[i] = -1;

    MeshBuilder mesh;
    bool ok = mesh.start(dimX, dimY, dimZ);
    for (int k = 0; ok && k < 6; k++) ok = closeSide(*this, sideTables[k], vertexIndex, mesh);

    const CellIndex& table = cellIndex();
    for (int x = 0; ok && x + 1 < dimX; x++)
        for (int y = 0; ok && y + 1 < dimY; y++) {
            // The rows of the cell's four corner columns along z.
            const Voxel* c0 = &voxel(x, y, 0);
            const Voxel* c1 = &voxel(x + 1, y, 0);
            const Voxel* c2 = &voxel(x + 1, y + 1, 0);
            const Voxel* c3 = &voxel(x, y + 1, 0);
            for (int z = 0; z + 1 < dimZ; z++) {
                if (!mesh.ensureRoom(6, 3)) {
                    ok = false;
                    break;
                }
                int pattern = (c0[z].solid ? 1 : 0) | (c1[z].solid ? 2 : 0) |
                              (c2[z].solid ? 4 : 0) | (c3[z].solid ? 8 : 0) |
                              (c0[z + 1].solid ? 16 : 0) | (c1[z + 1].solid ? 32 : 0) |
                              (c2[z + 1].solid ? 64 : 0) | (c3[z + 1].solid ? 128 : 0);
                const CellEntry* e = table.byPattern[pattern];
                if (e) applyEntry(*this, *e, x, y, z, vertexIndex, mesh);
            }
        }
    delete[] vertexIndex;
    if (ok && mesh.finish(*this)) adoptGridFrame();
}

void MolecularSurface::placeVerticesOnVoxelBoundary() {
    if (!grid || !vertices) return;
    placeOnVoxelBoundary(*this);
}
