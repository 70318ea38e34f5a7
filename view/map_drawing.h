// The density-map step of the scene: the map as points sized by density, as the wire frame of
// its iso-surface with the vertices as points, or as the iso-surface itself. The two
// iso-surface displays first extract the surface again when the threshold has changed.
#pragma once

#include "view/view_canvas.h"

// The iso-surface chain when the map's threshold moved away from that of the last extraction;
// true when it ran.
bool refreshMapSurface(ViewCanvas& view);
// refreshMapSurface, then whether the mesh is the map's iso-surface (the two iso-surface
// displays draw nothing else).
bool mapMeshShown(ViewCanvas& view);

void drawMapPoints(const ViewCanvas& view, float viewX, float viewY, float viewZ);
void drawMapMesh(ViewCanvas& view);
void drawMapSurface(ViewCanvas& view);
