// Whole copies and exchanges of surface objects, for work done on a copy while the original
// stays in use (a surface built in the background).
#pragma once

#include "surface/molecular_surface.h"

// The two large parts of a surface object, which a copy may leave out when the work done on
// the copy replaces them anyway.
enum SurfaceParts : unsigned { SurfaceSettingsOnly = 0, SurfaceGrid = 1, SurfaceMesh = 2 };

// Makes to a deep copy of from: colours, templates, cavity and depth tables, potential grid
// and every setting; the voxel grid (else to has none, dimensions kept) and the mesh (else to
// has none, counts 0) as parts asks. False, with to unchanged, when memory runs out.
bool copySurface(const MolecularSurface& from, MolecularSurface& to, unsigned parts);

// Exchanges everything two surface objects hold.
void swapSurfaces(MolecularSurface& a, MolecularSurface& b);

// Exchanges the voxel grids of two surface objects: the grid, or the packed grid and the voxel
// words kept beside it (dimensions and settings stay).
void swapGrids(MolecularSurface& a, MolecularSurface& b);
