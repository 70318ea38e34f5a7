// Small structures assembled in the scene tests: atoms with kinds and colours, a residue
// table of C-alpha atoms, bonds, the residue-number map, contact sets and the bounding box.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/molecule.h"

namespace scenetest {

struct AtomSpec {
    float x, y, z;
    int8_t kind;
    uint8_t r, g, b;
};

// Replaces the content of m by the atoms; residue k has atom caOfResidue[k] (or -1) as its
// C-alpha and the number firstNumber + k; bonds are atom index pairs.
inline void fill(Molecule& m, const std::vector<AtomSpec>& atoms,
                 const std::vector<int>& caOfResidue = {},
                 const std::vector<std::pair<int, int>>& bonds = {}, int firstNumber = 1) {
    m.clear();
    int n = (int)atoms.size();
    m.atoms = (AtomRecord*)std::calloc(n > 0 ? n : 1, sizeof(AtomRecord));
    m.atomCount = n;
    m.atomCapacity = n > 0 ? n : 1;
    for (int k = 0; k < n; ++k) {
        AtomRecord& a = m.atoms[k];
        a.recordKind = AtomRecordKind::Atom;
        a.serial = k + 1;
        a.x = atoms[k].x;
        a.y = atoms[k].y;
        a.z = atoms[k].z;
        a.atomKind = atoms[k].kind;
        a.r = atoms[k].r;
        a.g = atoms[k].g;
        a.b = atoms[k].b;
    }
    int rc = (int)caOfResidue.size();
    if (rc > 0) {
        m.residues = (ResidueRecord*)std::calloc(rc, sizeof(ResidueRecord));
        m.residueCount = rc;
        int maxNumber = firstNumber + rc - 1;
        m.maxResidueNumber = maxNumber;
        m.residueByNumber = (int*)std::malloc(sizeof(int) * (maxNumber + 1001));
        for (int k = 0; k < maxNumber + 1001; ++k) m.residueByNumber[k] = -1;
        for (int k = 0; k < rc; ++k) {
            ResidueRecord& r = m.residues[k];
            r.atomN = r.atomC = r.atomO = r.atomCb = r.atomEnd = r.atomH = r.atomHa = -1;
            r.atomCa = caOfResidue[k];
            r.residueNumber = firstNumber + k;
            r.firstAtom = r.lastAtom = caOfResidue[k];
            m.residueByNumber[firstNumber + k + 1000] = k;
        }
    }
    int bc = (int)bonds.size();
    if (bc > 0) {
        m.bonds = (int*)std::malloc(sizeof(int) * 2 * bc);
        m.bondCount = bc;
        for (int k = 0; k < bc; ++k) {
            m.bonds[2 * k] = bonds[k].first;
            m.bonds[2 * k + 1] = bonds[k].second;
        }
    }
    for (int k = 0; k < 3; ++k) {
        m.boxMin[k] = 1e30f;
        m.boxMax[k] = -1e30f;
    }
    for (int i = 0; i < n; ++i) {
        float p[3] = {atoms[i].x, atoms[i].y, atoms[i].z};
        for (int k = 0; k < 3; ++k) {
            if (p[k] < m.boxMin[k]) m.boxMin[k] = p[k];
            if (p[k] > m.boxMax[k]) m.boxMax[k] = p[k];
        }
    }
}

// Contact set s from residue-number pairs.
inline void setContacts(Molecule& m, int s, const std::vector<std::pair<int, int>>& pairs) {
    std::free(m.contactSetPairs[s]);
    int n = (int)pairs.size();
    m.contactSetPairs[s] = (int*)std::malloc(sizeof(int) * 2 * (n > 0 ? n : 1));
    m.contactSetCounts[s] = n;
    m.contactSetCapacities[s] = n > 0 ? n : 1;
    for (int k = 0; k < n; ++k) {
        m.contactSetPairs[s][2 * k] = pairs[k].first;
        m.contactSetPairs[s][2 * k + 1] = pairs[k].second;
    }
}

// What File > Close may leave: the arrays gone, the counts kept.
inline void dropArraysKeepCounts(Molecule& m) {
    int atoms = m.atomCount, residues = m.residueCount, bonds = m.bondCount;
    int c0 = m.contactSetCounts[0], c1 = m.contactSetCounts[1], maxNumber = m.maxResidueNumber;
    m.clear();
    m.atomCount = atoms;
    m.residueCount = residues;
    m.bondCount = bonds;
    m.contactSetCounts[0] = c0;
    m.contactSetCounts[1] = c1;
    m.maxResidueNumber = maxNumber;
}

}  // namespace scenetest
