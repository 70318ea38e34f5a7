// Molecules assembled atom by atom in tests, without a file: one model whose chain spans
// follow the chain identifiers of the atoms, as the PDB reader lays them out.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/molecule.h"

namespace handbuilt {

struct AtomSpec {
    const char* name;       // stored name, blanks removed ("CA", "H", "1HA")
    const char* residue;    // three characters ("GLY", " DA")
    int8_t code;            // ResidueCode
    int8_t kind;            // AtomKind
    int number;             // residue number
    char chain = 'A';
    char insertion = ' ';
    float x = 0, y = 0, z = 0;
};

// Puts the atoms into m (replacing what it held); spans split where the chain changes.
// Each entry of modelStarts (after 0) opens a new model at that atom index.
inline void fill(Molecule& m, const std::vector<AtomSpec>& specs,
                 const std::vector<int>& modelStarts = {0}) {
    m.clear();
    int n = static_cast<int>(specs.size());
    m.atoms = static_cast<AtomRecord*>(std::calloc(n > 0 ? n : 1, sizeof(AtomRecord)));
    m.atomCount = n;
    m.atomCapacity = n > 0 ? n : 1;
    for (int k = 0; k < n; ++k) {
        const AtomSpec& s = specs[k];
        AtomRecord& a = m.atoms[k];
        a.recordKind = AtomRecordKind::Atom;
        a.serial = k + 1;
        std::memset(a.name, ' ', 4);
        size_t len = std::strlen(s.name);
        std::memcpy(a.name, s.name, len > 4 ? 4 : len);
        a.nameLength = static_cast<int8_t>(len);
        a.atomKind = s.kind;
        std::memcpy(a.residueName, s.residue, 3);
        a.residueCode = s.code;
        a.chainId = s.chain;
        a.residueNumber = s.number;
        a.x = s.x;
        a.y = s.y;
        a.z = s.z;
        a.altLoc = ' ';
        a.insertionCode = s.insertion;
    }
    int models = static_cast<int>(modelStarts.size());
    m.models = static_cast<ModelRecord*>(std::calloc(models, sizeof(ModelRecord)));
    m.modelCapacity = models;
    m.lastModel = models - 1;
    for (int md = 0; md < models; ++md) {
        ModelRecord& r = m.models[md];
        for (int s = 0; s < maxChainSpans; ++s) r.spans[s].firstAtom = r.spans[s].lastAtom = -1;
        r.lastSpan = 0;
        int from = modelStarts[md];
        int to = md + 1 < models ? modelStarts[md + 1] : n;
        for (int k = from; k < to; ++k) {
            ChainSpan& cur = r.spans[r.lastSpan];
            if (cur.firstAtom == -1) {
                cur.firstAtom = k;
                cur.chainId = specs[k].chain;
            } else if (specs[k].chain != cur.chainId) {
                cur.lastAtom = k - 1;
                ++r.lastSpan;
                r.spans[r.lastSpan].firstAtom = k;
                r.spans[r.lastSpan].chainId = specs[k].chain;
            }
        }
        if (r.spans[r.lastSpan].firstAtom != -1) r.spans[r.lastSpan].lastAtom = to - 1;
    }
}

// A CA-only trace: residue k (numbered first + k) is an ALA CA at points[k].
struct Point {
    float x, y, z;
};
inline void fillTrace(Molecule& m, const std::vector<Point>& points, int first = 1) {
    std::vector<AtomSpec> specs;
    for (size_t k = 0; k < points.size(); ++k) {
        AtomSpec s{"CA", "ALA", ResidueCode::Ala, AtomKind::Ca, first + static_cast<int>(k)};
        s.x = points[k].x;
        s.y = points[k].y;
        s.z = points[k].z;
        specs.push_back(s);
    }
    fill(m, specs);
}

}  // namespace handbuilt
