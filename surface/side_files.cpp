// Side files of the surface object: per-atom depths read from a text file, the cavity-lining
// area per residue and the atoms that line each cavity as PDB-style ATOM lines.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "model/molecule.h"
#include "numerics/atomic_file.h"
#include "numerics/input_file.h"
#include "numerics/molecular_tables.h"
#include "surface/molecular_surface.h"

namespace {

const int depLineBuffer = 255;
const int depFirstCapacity = 500;

// One line into buf (the rest of a longer line is passed over); false at the end.
bool readLine(FILE* fp, char* buf, int size) {
    if (!fgets(buf, size, fp)) return false;
    size_t n = strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') return true;
    int c;
    while ((c = getc(fp)) != EOF && c != '\n') {
    }
    return true;
}

// Finds the first residue whose inclusive atom range holds atom. Uses a binary search when
// the ranges are increasing and disjoint (every residue table built by the model is), and a
// scan otherwise.
class ResidueLookup {
public:
    ResidueLookup(int count, const ResidueRecord* residues)
        : count_(count), residues_(residues), ordered_(true) {
        int32_t previousLast = -1;
        bool any = false;
        for (int r = 0; r < count; r++) {
            const ResidueRecord& res = residues[r];
            if (res.firstAtom > res.lastAtom) continue;  // empty range holds nothing
            if (any && res.firstAtom <= previousLast) {
                ordered_ = false;
                break;
            }
            previousLast = res.lastAtom;
            any = true;
        }
        if (ordered_)
            for (int r = 0; r < count; r++)
                if (residues[r].firstAtom <= residues[r].lastAtom) nonEmpty_.push_back(r);
    }

    int find(int atom) const {
        if (atom < 0) return -1;
        if (ordered_) {
            size_t lo = 0, hi = nonEmpty_.size();
            while (lo < hi) {  // first range whose lastAtom >= atom
                size_t mid = (lo + hi) / 2;
                if (residues_[nonEmpty_[mid]].lastAtom < atom)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (lo < nonEmpty_.size() && residues_[nonEmpty_[lo]].firstAtom <= atom)
                return nonEmpty_[lo];
            return -1;
        }
        for (int r = 0; r < count_; r++)
            if (residues_[r].firstAtom <= atom && atom <= residues_[r].lastAtom) return r;
        return -1;
    }

private:
    int count_;
    const ResidueRecord* residues_;
    bool ordered_;
    std::vector<int> nonEmpty_;
};

// One-letter code of a residue code: amino acids by residueLetters, nucleotides by the third
// character of their name; ' ' for a code outside both tables.
char oneLetter(int code) {
    if (code >= 0 && code < MolecularTables::residueTableSize)
        return MolecularTables::residueLetters[code];
    if (code <= -1 && code >= -MolecularTables::nucleotideCount)
        return MolecularTables::nucleotideNames[-code - 1][2];
    return ' ';
}

}  // namespace

bool MolecularSurface::readDep(const char* path) {
    FILE* fp = openInputFile(path);
    if (!fp) {
        printf("Error when load dep file %s%s\n", path, inputRefusalNote().c_str());
        return false;
    }
    int capacity = depFirstCapacity;
    int count = 0;
    double* table = new (std::nothrow) double[capacity];
    char line[depLineBuffer];
    int unparsed = 0;
    bool ok = table != nullptr;
    while (ok && readLine(fp, line, depLineBuffer)) {
        if (count == capacity) {
            if (capacity > (1 << 29)) {
                ok = false;
                break;
            }
            double* grown = new (std::nothrow) double[(size_t)capacity * 2];
            if (!grown) {
                ok = false;
                break;
            }
            memcpy(grown, table, sizeof(double) * (size_t)count);
            delete[] table;
            table = grown;
            capacity *= 2;
        }
        int number;
        float depth;
        // A line without a depth keeps its place in the table with depth 0.
        if (sscanf(line, "%d %f", &number, &depth) != 2) {
            depth = 0.0f;
            unparsed++;
        }
        table[count++] = depth;
    }
    if (ok && ferror(fp)) ok = false;
    fclose(fp);
    if (!ok) {
        printf("Error when load dep file %s\n", path);
        delete[] table;
        return false;
    }
    if (unparsed > 0) printf("dep file %s: %d lines without a depth, taken as 0\n", path, unparsed);

    // Trimmed to the count; an empty file still gives a (zero-length) table.
    double* trimmed = new (std::nothrow) double[count > 0 ? count : 1];
    if (trimmed) {
        if (count > 0) memcpy(trimmed, table, sizeof(double) * (size_t)count);
        delete[] table;
        table = trimmed;
    }
    delete[] atomDepth;
    atomDepth = table;
    atomDepthCount = count;
    return true;
}

bool MolecularSurface::writeResidueAreas(int residueCount, const ResidueRecord* residues,
                                         const AtomRecord* atoms, const char* path) {
    if (residueCount < 0 || (residueCount > 0 && (!residues || !atoms))) residueCount = 0;
    std::vector<double> area((size_t)residueCount, 0.0);
    ResidueLookup lookup(residueCount, residues);
    double perVertex = scale * scale * 3.0;
    if (faces && vertices) {
        for (int f = 0; f < faceCount; f++) {
            const MeshFace& face = faces[f];
            if (face.outer != 0) continue;
            const double faceShare = faceArea(f) / perVertex;
            for (int c = 0; c < 3; c++) {
                int v = face.vertexIndex[c];
                if (v < 0 || v >= vertexCount) continue;
                int r = lookup.find(vertices[v].atom);
                if (r >= 0) area[r] += faceShare;
            }
        }
    }

    AtomicFile out;
    FILE* fp = out.open(path);
    if (!fp) return false;
    for (int r = 0; r < residueCount; r++) {
        const ResidueRecord& res = residues[r];
        int ca = res.atomCa;
        // The CA must lie in its own residue's range before the atom array is read.
        if (ca < 0 || ca < res.firstAtom || ca > res.lastAtom) continue;
        const AtomRecord& atom = atoms[ca];
        if (atom.recordKind != AtomRecordKind::Atom) continue;
        fprintf(fp, "%4d %c %8.3f %c %4d\n", r, res.letter, area[r], atom.chainId,
                atom.residueNumber);
    }
    if (!out.commit()) {
        printf("Wrong to write to file %s\n", path);
        return false;
    }
    return true;
}

bool MolecularSurface::writeCavityAtoms(int atomCount, const AtomRecord* atoms, const char* path) {
    if (!unpackGrid()) {
        printf("no memory to unpack the grid of the cavities for %s\n", path);
        return false;
    }
    AtomicFile out;
    FILE* fp = out.open(path);
    if (!fp) {
        printf("Wrong to write to file %s\n", path);
        return false;
    }
    if (atomCount < 0 || !atoms) atomCount = 0;
    int cavities = cavityCount;
    if (grid && cavities > 0 && voxelCount() > 0) {
        // The cavity voxels of each cavity in scan order (a counting sort by cavity number),
        // so that the grid is visited once rather than once per cavity.
        int64_t total = voxelCount();
        std::vector<int64_t> start((size_t)cavities + 1, 0);
        for (int64_t n = 0; n < total; n++) {
            const Voxel& vx = grid[n];
            if (vx.solid || !vx.inside) continue;
            const float value = valueAt(n);
            if (!(value >= 0.0f && value < (float)cavities)) continue;
            int c = (int)value;
            if (c < cavities) start[(size_t)c + 1]++;
        }
        for (int c = 0; c < cavities; c++) start[(size_t)c + 1] += start[(size_t)c];
        std::vector<int64_t> members((size_t)start[(size_t)cavities]);
        std::vector<int64_t> fill(start.begin(), start.end() - 1);
        for (int64_t n = 0; n < total; n++) {
            const Voxel& vx = grid[n];
            if (vx.solid || !vx.inside) continue;
            const float value = valueAt(n);
            if (!(value >= 0.0f && value < (float)cavities)) continue;
            int c = (int)value;
            if (c < cavities) members[(size_t)fill[(size_t)c]++] = n;
        }

        // listedFor[a] = the last cavity that listed atom a (replaces clearing per cavity).
        std::vector<int> listedFor((size_t)atomCount + 1, -1);
        for (int c = 0; c < cavities; c++) {
            // cavityVolumes holds at least maxCavities and at least cavityCount entries.
            double volume = cavityVolumes ? cavityVolumes[c] : 0.0;
            for (int64_t m = start[(size_t)c]; m < start[(size_t)c + 1]; m++) {
                int64_t n = members[(size_t)m];
                int z = (int)(n % dimZ);
                int y = (int)((n / dimZ) % dimY);
                int x = (int)(n / ((int64_t)dimZ * dimY));
                for (int dx = -1; dx <= 1; dx++)
                    for (int dy = 0; dy <= 1; dy++)
                        for (int dz = 0; dz <= 1; dz++) {
                            if (!inGrid(x + dx, y + dy, z + dz)) continue;
                            const Voxel& w = voxel(x + dx, y + dy, z + dz);
                            if (!w.solid) continue;
                            int a = w.atom;
                            if (a < 0 || a >= atomCount || listedFor[(size_t)a] == c) continue;
                            listedFor[(size_t)a] = c;
                            const AtomRecord& at = atoms[a];
                            fprintf(fp,
                                    "ATOM  %5d %c%c%c%c %c%c%c %c%4d    %8.3f%8.3f%8.3f %c %2d "
                                    "%8.3f\n",
                                    at.serial, at.name[3], at.name[0], at.name[1], at.name[2],
                                    at.residueName[0], at.residueName[1], at.residueName[2],
                                    at.chainId, at.residueNumber, at.x, at.y, at.z,
                                    oneLetter(at.residueCode), c, volume);
                        }
            }
        }
    }
    if (!out.commit()) {
        printf("Wrong to write to file %s\n", path);
        return false;
    }
    return true;
}
