// Shells of a triangle mesh: the groups of faces joined through shared edges.
#pragma once

#include <cstdint>
#include <vector>

#include "surface/molecular_surface.h"

namespace meshshells {

// shell[f] = number of the shell of face f, numbered from 0 in the order of their first face;
// -1 for a face that taken leaves out (an empty taken takes every face) or that names a
// missing vertex. Faces join only through edges both take. Returns the number of shells;
// throws std::bad_alloc when there is no memory.
int faceShells(const MeshFace* faces, int faceCount, int vertexCount,
               const std::vector<uint8_t>& taken, std::vector<int>& shell);

}  // namespace meshshells
