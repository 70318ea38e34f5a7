// What opening a file runs on each kind of data, in the program's order: the reader and then
// the derived computations built on what it read. The fuzz targets feed their inputs through
// these, and the regression tests of kept inputs run the same steps.
#pragma once

#include <string>
#include <vector>

#include "model/density_map.h"
#include "model/fit_files.h"
#include "model/fit_transform.h"
#include "model/molecule.h"
#include "surface/molecular_surface.h"

namespace opensteps {

// Colour schemes a structure can be shown in (ColorScheme values).
constexpr int colorSchemes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20};

// A structure file, as File > Open builds on it: bounding box, residue table of model 0,
// bonds of all models, the colours, then the spline with the secondary structure (the
// default Cartoon style needs it) and the colours again, here in every scheme. False when
// the reader failed.
inline bool openStructure(Molecule& m, const char* path) {
    if (!m.readPdbFile(path)) return false;
    m.computeBoundingBox(0, m.atomCount - 1);
    m.buildResidueTable(0, -1, 3);
    m.detectBonds(-1, -1);
    m.applyColorScheme(3);
    m.ensureSpline();
    for (int scheme : colorSchemes) m.applyColorScheme(scheme);
    return true;
}

// A structure opened while a density map is loaded (fit mode): the side-chain geometry is
// stored, every residue made rigid, and the Flexible colours applied. False when the reader
// failed.
inline bool openStructureFitMode(Molecule& m, const char* path) {
    if (!m.readPdbFile(path)) return false;
    m.computeBoundingBox(0, m.atomCount - 1);
    m.buildResidueTable(0, -1, 3);
    m.storeSideChainGeometry();
    m.detectBonds(-1, -1);
    markFlexibleResidues(m, std::vector<FlexibleRange>());
    m.applyColorScheme(20);
    m.ensureSpline();
    m.applyColorScheme(20);
    return true;
}

// A density map: the reader and its statistics, then the EMDenoise smoothing and the
// statistics again.
inline bool openDensityMap(DensityMap& map, const char* path) {
    if (!map.readMrc(path)) return false;
    map.computeStatistics();
    map.smoothMap();
    map.computeStatistics();
    return true;
}

// A PLY mesh: the reader and the normals the view draws it with.
inline bool openMesh(MolecularSurface& surface, const char* path) {
    if (!surface.readPly(path)) return false;
    surface.computeNormals();
    return true;
}

// Reads every point and energy the trajectory playback and its energy plot read, so that
// an array shorter than frameCount x pointsPerFrame shows.
inline double touchFrames(const Molecule& m) {
    double sum = 0;
    if (m.frameCount <= 0 || m.pointsPerFrame <= 0) return sum;
    const long long values = 3LL * m.frameCount * m.pointsPerFrame;
    for (long long k = 0; m.framePoints && k < values; ++k) sum += m.framePoints[k];
    for (int f = 0; m.frameEnergies && f < m.frameCount; ++f) sum += m.frameEnergies[f];
    return sum;
}

// A trajectory in the ".tra" format (second = false) or the trajectory2 format, as File >
// Open builds on it: the frames superposed one onto the next, the box of the first frame.
inline bool openTrajectory(Molecule& m, const char* path, bool second) {
    if (!(second ? m.readTrajectory2(path) : m.readTrajectory(path))) return false;
    m.superposeTrajectoryFrames();
    m.computeFrameBoundingBox();
    touchFrames(m);
    return true;
}

// The two CA-only readers on the same file (no command calls them).
inline void readCaPoints(Molecule& m, const char* path) {
    float points[3 * 64];
    int count = 0;
    m.readCaCoordinates(path, points, 64, count);
    if (m.readCaFile(path)) {
        m.computeFrameBoundingBox();
        touchFrames(m);
    }
}

// Both contact sets from one file and the CA atoms of every pair, looked up through the
// residue-number map as the contact lines are drawn.
inline int openContactSets(Molecule& m, const char* path) {
    int found = 0;
    for (int s = 0; s < 2; ++s) {
        if (!m.loadContactSet(path, s == 1)) return -1;
        const int* pairs = m.contactSetPairs[s];
        for (int k = 0; pairs && k < m.contactSetCounts[s]; ++k) {
            int a = m.residueIndexOfNumber(pairs[2 * k]);
            int b = m.residueIndexOfNumber(pairs[2 * k + 1]);
            if (a < 0 || b < 0 || a >= m.residueCount || b >= m.residueCount) continue;
            if (m.residues[a].atomCa >= 0 && m.residues[b].atomCa >= 0) ++found;
        }
    }
    return found;
}

// "para.txt": the single-structure block and the fit-set blocks, then the fit transform of
// every slot applied to a point, as the view and Save PDB use it.
inline int openParaFile(const char* path) {
    float shift[kMaxFitModels][3] = {};
    float rotation[kMaxFitModels][3] = {};
    if (!readParaBlock(path, shift[0], rotation[0])) return -1;
    int blocks = readParaBlocks(path, shift, rotation, kMaxFitModels);
    for (int k = 0; k < kMaxFitModels; ++k) {
        Mat3 r;
        fitRotationMatrix(rotation[k], r);
        Vec3 centre{1.5, -2.0, 3.25};
        fitTransformPoint(Vec3{10.0, 20.0, -30.0}, centre, shift[k], r);
        fitTransformPoint(Vec3{-4.0, 0.5, 8.0}, centre, shift[k], rotation[k]);
    }
    return blocks;
}

// "flexible.txt" on a loaded structure: the ranges, the movable flags and the Flexible
// colours of the fit-mode opening.
inline bool openFlexibleFile(Molecule& m, const char* path) {
    std::vector<FlexibleRange> ranges;
    if (!readFlexibleRanges(path, ranges)) return false;
    markFlexibleResidues(m, ranges);
    m.applyColorScheme(20);
    return true;
}

// "modelnames.txt": the names and the paths of the models next to it.
inline int openModelNames(const char* path, std::vector<std::string>& paths) {
    std::vector<std::string> names;
    paths.clear();
    if (!readModelNames(path, names, kMaxFitModels)) return -1;
    std::string directory = pathDirectory(path);
    for (const std::string& name : names) {
        paths.push_back(directory + name);
    }
    return static_cast<int>(paths.size());
}

}  // namespace opensteps
