// Where the voxels of a density map lie in Angstrom, from the header alone: the voxel size
// per axis (cell / intervals), the axes along which columns, rows and sections run (mapC,
// mapR, mapS), the cell's fractional-to-Cartesian matrix where its angles are not all 90
// degrees, and the position of the first voxel (the origin fields, or the start indices
// through the cell). Every voxel-to-position mapping of the program goes through this frame.
#pragma once

#include "model/density_map.h"
#include "numerics/math_toolkit.h"

struct MapFrame {
    double voxelSize[3];  // A per voxel along x, y, z
    int axisOf[3];        // axis (0 x, 1 y, 2 z) of columns, rows and sections
    Vec3 start;           // position of column 0, row 0, section 0
    int count[3];         // voxels along columns, rows and sections (nx, ny, nz)
    Vec3 step[3];         // A of one step along columns, rows and sections
    Vec3 direction[3];    // unit vectors of those steps
    bool oblique;         // the cell's angles are not all 90 degrees
};

// The frame of a header. Voxel size: cell / interval; an interval that is not positive takes
// the cell over the count along that axis; a cell that is not a positive number gives 1 A.
// Axis order: mapC, mapR, mapS when they are a permutation of 1, 2, 3, else columns x, rows
// y, sections z. Cell: a along x, b in the xy plane (the usual orthogonalisation); angles
// that are all 90 degrees (within 1e-3), or that describe no cell (not in (0, 180), or no
// volume), give the axis-aligned frame. Start: the origin when one of its fields is non-zero
// (and all are finite), else the start indices along their axes, through the cell.
MapFrame mapFrameOf(const MrcHeader& header);

// Position in A of column c, row r, section s (fractional indices allowed).
Vec3 mapFramePosition(const MapFrame& frame, double column, double row, double section);

// Centre of the map: the point half the counts along columns, rows and sections.
Vec3 mapFrameCentre(const MapFrame& frame);

// The axis order turns the hand (an odd permutation): a triangle of the voxel grid winds the
// other way in space.
bool mapFrameMirrored(const MapFrame& frame);
