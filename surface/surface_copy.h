// Whole copies and exchanges of surface objects, for work done on a copy while the original
// stays in use (a surface built in the background).
#pragma once

#include "surface/molecular_surface.h"

// Makes to a deep copy of from: mesh, colours, templates, cavity and depth tables, potential
// grid and every setting; the voxel grid too when withGrid (else to has none, dimensions
// kept). False, with to left empty of arrays, when memory runs out.
bool copySurface(const MolecularSurface& from, MolecularSurface& to, bool withGrid);

// Exchanges everything two surface objects hold.
void swapSurfaces(MolecularSurface& a, MolecularSurface& b);
