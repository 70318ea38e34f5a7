// Fixtures of the research tests: DSSP data rows written column by column, and CA-only
// molecules with a residue table.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "research/research_records.h"
#include "tests/model/hand_built_molecule.h"

namespace researchfix {

// Header of a DSSP file up to the line that opens the data section.
inline std::string dsspHeader() {
    return "==== Secondary Structure Definition by the program DSSP ====\n"
           "  #  RESIDUE AA STRUCTURE BP1 BP2  ACC     N-H-->O    O-->H-N    N-H-->O    "
           "O-->H-N    TCO  KAPPA ALPHA  PHI   PSI    X-CA   Y-CA   Z-CA\n";
}

struct Row {
    int number;             // DSSP number
    int residue;            // residue number
    char ss = ' ';          // structure letter
    int bp1 = 0, bp2 = 0;
    char label = ' ';
    char insertion = ' ';
    char chain = 'A';
    char aa = 'A';
};

// One data row in the classic column layout (columns 35 on from a real ubiquitin row).
inline std::string dsspRow(const Row& r) {
    char head[64];
    std::snprintf(head, sizeof head, "%5d%5d%c%c %c  %c        %4d%4d%c", r.number, r.residue,
                  r.insertion, r.chain, r.aa, r.ss, r.bp1, r.bp2, r.label);
    return std::string(head) +
           "  77     14,-0.2    62,-3.2    12,-0.0    63,-0.3  -0.687 360.0 177.0 -91.0 138.3"
           "   26.9   29.0    3.9\n";
}

// A chain-break row "!" (columns 6-10 blank).
inline std::string dsspBreak(int number) {
    char head[64];
    std::snprintf(head, sizeof head, "%5d        !              0   0    0", number);
    return std::string(head) +
           "      0, 0.0     0, 0.0     0, 0.0     0, 0.0   0.000 360.0 360.0 360.0 360.0"
           "    0.0    0.0    0.0\n";
}

inline std::string dsspFile(const std::vector<Row>& rows) {
    std::string s = dsspHeader();
    for (const Row& r : rows) s += dsspRow(r);
    return s;
}

// CA-only residues numbered numbers[k] at points[k] (x, y, z), with residues built by hand:
// residue k holds atom k as its CA.
inline void caMolecule(Molecule& m, const std::vector<int>& numbers,
                       const std::vector<Vec3>& points, char chain = 'A') {
    std::vector<handbuilt::AtomSpec> specs;
    for (size_t k = 0; k < numbers.size(); ++k) {
        handbuilt::AtomSpec s{"CA", "ALA", ResidueCode::Ala, AtomKind::Ca, numbers[k], chain};
        s.x = static_cast<float>(points[k].x);
        s.y = static_cast<float>(points[k].y);
        s.z = static_cast<float>(points[k].z);
        specs.push_back(s);
    }
    handbuilt::fill(m, specs);
    m.buildResidueTable(0, -1, 1);
}

// n residues numbered first .. first + n - 1 on a line along x, 3.8 apart.
inline void straightChain(Molecule& m, int n, int first = 1) {
    std::vector<int> numbers;
    std::vector<Vec3> points;
    for (int k = 0; k < n; ++k) {
        numbers.push_back(first + k);
        points.push_back(Vec3{3.8 * k, 0, 0});
    }
    caMolecule(m, numbers, points);
}

}  // namespace researchfix
