// Test chains with ideal backbone geometry: every bond and virtual bond of the backbone
// regularisation sits at its ideal value (trans peptides), each residue an ALA with N, CA, C,
// O and CB, laid out by internal-coordinate placement.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "model/molecule.h"
#include "numerics/math_toolkit.h"
#include "tests/model/hand_built_molecule.h"

namespace idealbackbone {

struct Xyz {
    float x, y, z;
};

// Angle at the vertex between sides a and b opposite side c (radians).
inline double lawOfCosines(double a, double b, double c) {
    return std::acos((a * a + b * b - c * c) / (2 * a * b));
}

// Backbone and side-chain atoms of n residues (numbered from 1, chain A), phi/psi in degrees.
inline std::vector<handbuilt::AtomSpec> chainSpecs(int n, double phi = -120, double psi = 130,
                                                   char chain = 'A', int firstNumber = 1) {
    const double pi = 4.0 * std::atan(1.0);
    const double nCa = 1.46, caC = 1.525, cN = 1.338;
    const double angCaCN = lawOfCosines(caC, cN, 2.441);
    const double angCNCa = lawOfCosines(cN, nCa, 2.446);
    const double angNCaC = lawOfCosines(nCa, caC, 2.46);
    MathToolkit t;
    std::vector<Xyz> N(n), CA(n), C(n);
    N[0] = {0, 0, 0};
    CA[0] = {static_cast<float>(nCa), 0, 0};
    C[0] = {static_cast<float>(nCa - caC * std::cos(angNCaC)),
            static_cast<float>(caC * std::sin(angNCaC)), 0};
    auto place = [&](const Xyz& a, const Xyz& b, const Xyz& c, double torsionDeg, double len,
                     double ang) {
        Xyz d;
        t.tor2pos22(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z,
                    static_cast<float>(torsionDeg * pi / 180), static_cast<float>(len),
                    static_cast<float>(ang), d.x, d.y, d.z);
        return d;
    };
    for (int k = 1; k < n; ++k) {
        N[k] = place(N[k - 1], CA[k - 1], C[k - 1], psi, cN, angCaCN);
        CA[k] = place(CA[k - 1], C[k - 1], N[k], 180, nCa, angCNCa);
        C[k] = place(C[k - 1], N[k], CA[k], phi, caC, angNCaC);
    }
    std::vector<handbuilt::AtomSpec> specs;
    auto add = [&](const char* name, int8_t kind, int k, const Xyz& p) {
        handbuilt::AtomSpec s{name, "ALA", ResidueCode::Ala, kind, firstNumber + k, chain};
        s.x = p.x;
        s.y = p.y;
        s.z = p.z;
        specs.push_back(s);
    };
    for (int k = 0; k < n; ++k) {
        Xyz o = place(N[k], CA[k], C[k], psi + 180, 1.23, 120.5 * pi / 180);
        Xyz cb = place(C[k], N[k], CA[k], 122.5, 1.53, 110.5 * pi / 180);
        add("N", AtomKind::N, k, N[k]);
        add("CA", AtomKind::Ca, k, CA[k]);
        add("C", AtomKind::C, k, C[k]);
        add("O", AtomKind::O, k, o);
        add("CB", AtomKind::OtherC, k, cb);
    }
    return specs;
}

// A single CA-only residue (kept by the residue table, no N or C).
inline handbuilt::AtomSpec caOnly(int number, char chain, float x, float y, float z) {
    handbuilt::AtomSpec s{"CA", "ALA", ResidueCode::Ala, AtomKind::Ca, number, chain};
    s.x = x;
    s.y = y;
    s.z = z;
    return s;
}

// Fills m with the atoms and builds the full residue table.
inline void load(Molecule& m, const std::vector<handbuilt::AtomSpec>& specs) {
    handbuilt::fill(m, specs);
    m.buildResidueTable(0, -1, 3);
}

// Copy of every atom coordinate, for bit-for-bit comparisons.
inline std::vector<Xyz> coordinates(const Molecule& m) {
    std::vector<Xyz> out(m.atomCount);
    for (int a = 0; a < m.atomCount; ++a) out[a] = {m.atoms[a].x, m.atoms[a].y, m.atoms[a].z};
    return out;
}

inline bool sameBits(const Xyz& a, const Xyz& b) {
    return std::memcmp(&a, &b, sizeof(Xyz)) == 0;
}

inline double distance(const Molecule& m, int a, int b) {
    double dx = m.atoms[a].x - m.atoms[b].x;
    double dy = m.atoms[a].y - m.atoms[b].y;
    double dz = m.atoms[a].z - m.atoms[b].z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Every backbone distance that checkBackboneMoves(first, last) tests lies in its band.
inline bool windowInBand(const Molecule& m, int first, int last) {
    struct B {
        float low, high;
    };
    const B pep{1.333f, 1.343f}, nCaPrev{2.405f, 2.477f}, caCPrev{2.41f, 2.482f},
        caCa{3.794f, 3.832f}, nCa{1.456f, 1.464f}, caC{1.521f, 1.529f}, nC{2.448f, 2.472f};
    auto in = [&](int a, int b, B band) {
        double d = distance(m, a, b);
        return d >= band.low && d <= band.high;
    };
    for (int k = first; k <= last; ++k) {
        const ResidueRecord& r = m.residues[k];
        if (k > 0 && k < m.residueCount) {
            const ResidueRecord& p = m.residues[k - 1];
            if (!in(r.atomCa, p.atomCa, caCa) || !in(r.atomN, p.atomCa, nCaPrev) ||
                !in(r.atomN, p.atomC, pep) || !in(r.atomCa, p.atomC, caCPrev))
                return false;
        }
        if (k == last) break;
        if (!in(r.atomN, r.atomCa, nCa) || !in(r.atomN, r.atomC, nC) || !in(r.atomCa, r.atomC, caC))
            return false;
    }
    return true;
}

}  // namespace idealbackbone
