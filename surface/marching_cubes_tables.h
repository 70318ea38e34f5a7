// Tables of the marching cubes. Cell corners: 0 = (x, y, z), 1 = (x+1, y, z),
// 2 = (x+1, y+1, z), 3 = (x, y+1, z), 4 to 7 the same at z+1. Edges (corner pairs):
// 0: 0-1, 1: 1-2, 2: 2-3, 3: 3-0, 4: 4-5, 5: 5-6, 6: 6-7, 7: 7-4, 8: 0-4, 9: 1-5, 10: 2-6,
// 11: 3-7.
#pragma once

#include <cstdint>

extern const int8_t marchingCubesTriangles[256][16];
