// Packing a grid that is never resident as a whole: its planes come in x order from grids of a
// few planes each and leave packed, with their words, as packGridKeepingWords leaves the whole
// grid.
#pragma once

#include <cstdint>
#include <vector>

#include "surface/molecular_surface.h"

class PlanePacker {
public:
    // whole: the dimensions of the grid being packed (it keeps no grid of its own meanwhile).
    explicit PlanePacker(const MolecularSurface& whole);
    ~PlanePacker();
    PlanePacker(const PlanePacker&) = delete;
    PlanePacker& operator=(const PlanePacker&) = delete;
    // Planes x0 .. x1 - 1 of the whole grid from part, whose plane 0 is plane partFirst of it;
    // x0 is the plane after those added before. False when there is no memory or zstd fails.
    bool add(const MolecularSurface& part, int partFirst, int x0, int x1);
    // Once every plane is in: the packed grid and its words go to whole. False before.
    bool finish(MolecularSurface& whole);

private:
    // Bytes for wordBytes bytes of every voxel's word.
    size_t wordRoom(size_t wordBytes) const;
    // The words kept a byte each, those of rows 0 .. rows - 1 laid out so far, become whole
    // words; false without memory (they stay as they were).
    bool keepWholeWords(int64_t rows);
    int64_t ny_, nz_, count_;
    int next_ = 0;        // the next plane to come
    int64_t staged_ = -1;  // the run the staging block holds the first voxels of, -1 for none
    std::vector<std::vector<unsigned char>> packed_;
    PackedWords words_;
    size_t wordsAt_ = 0;
    Voxel* staging_ = nullptr;  // a zeroed block of a run
    bool ok_ = true;
};
