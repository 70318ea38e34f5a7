// Per-structure measures over the residue table: the seven nearest residues of every residue,
// backbone hydrogen bonds by the DSSP electrostatic model, the CA radius and the summed
// residue volume.
//
// Both list builders use a cell grid and stop a search once no unvisited atom can enter the
// list; ties are ordered by residue index, which is the order an all-pairs scan in index
// order produces, so the lists equal those of that scan.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "model/molecule.h"
#include "numerics/message_throttle.h"
#include "numerics/molecular_tables.h"
#include "research/point_grid.h"
#include "research/research_records.h"

using researchgrid::PointGrid;

namespace {

constexpr int listLength = 7;
constexpr double noNeighborDistance = 100000000.0;
constexpr double noHbondValue = 1000000.0;
constexpr double hbondFactor = 27.888;
constexpr double minHbondDistance = 0.5;

// Inserts (value, residue) before the first entry that is greater, or equal with a larger
// residue; the seventh entry falls out. A value not smaller than all seven stays out.
void insertSorted(double* values, int* residues, double value, int residue) {
    int pos = 0;
    while (pos < listLength &&
           !(values[pos] > value || (values[pos] == value && residues[pos] > residue)))
        ++pos;
    if (pos == listLength) return;
    for (int k = listLength - 1; k > pos; --k) {
        values[k] = values[k - 1];
        residues[k] = residues[k - 1];
    }
    values[pos] = value;
    residues[pos] = residue;
}

// True when the list is full and its last value lies below every value still possible.
bool listSettled(const double* values, const int* residues, double lowerBound) {
    return residues[listLength - 1] != -1 && values[listLength - 1] < lowerBound;
}

// Slack for rounding in distances compared with grid bounds.
double safeBound(double bound) { return bound * (1.0 - 1e-12) - 1e-9; }

Vec3 atomPosition(const AtomRecord& a) {
    return Vec3{static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(a.z)};
}

// Largest |E| of a donor-acceptor pair whose N-O distance is at least r, with the H one
// Angstrom from N and every acceptor C=O at most maxCo long; infinite when r is too short.
// E / 27.888 = f(N) - f(H) with f(P) = 1/|P - O| - 1/|P - C|. Two bounds: each charge with
// the C=O pair separately, and the dipole form |N - H| max|grad f| with
// |grad f| <= 2 maxCo / rho^3 (rho the least distance from the N-H segment to the C=O one).
double energyBound(double r, double maxCo) {
    if (!std::isfinite(maxCo)) return INFINITY;
    double rr = safeBound(r);
    double a = rr - maxCo;          // N-C lower bound
    double b = rr - 1.0 - 1e-9;     // H-O
    double c = b - maxCo;           // H-C, and rho
    if (a <= minHbondDistance || c <= minHbondDistance) return INFINITY;
    double charges = hbondFactor * maxCo * (1.0 / (rr * a) + 1.0 / (b * c));
    double dipole = hbondFactor * (1.0 + 1e-9) * 2.0 * maxCo / (c * c * c);
    return (charges < dipole ? charges : dipole) * (1.0 + 1e-9) + 1e-12;
}

}  // namespace

void Molecule::findNearestResidues() {
    std::free(neighbors);
    neighbors = nullptr;
    int n = residueCount;
    if (n <= 0 || !residues) return;
    neighbors = static_cast<NeighborRecord*>(std::malloc(sizeof(NeighborRecord) * n));
    if (!neighbors) {
        std::printf("out of memory for %d neighbour lists\n", n);
        return;
    }
    for (int r = 0; r < n; ++r) {
        for (int k = 0; k < listLength; ++k) {
            neighbors[r].neighborResidues[k] = -1;
            neighbors[r].neighborDistances[k] = noNeighborDistance;
        }
    }

    std::vector<Vec3> ca(n);
    std::vector<bool> hasCa(n, false);
    int64_t withoutCa = 0;
    for (int r = 0; r < n; ++r) {
        int a = residues[r].atomCa;
        if (a >= 0 && a < atomCount) {
            hasCa[r] = true;
            ca[r] = atomPosition(atoms[a]);
        } else {
            ++withoutCa;
        }
    }
    // One message for every pair passed over.
    int64_t all = static_cast<int64_t>(n) * (n - 1) / 2;
    int64_t complete = (n - withoutCa) * (n - withoutCa - 1) / 2;
    MessageThrottle lackCa("maybe lack ca in residue");
    lackCa.printTimes(all - complete, "maybe lack ca in residue\n");
    lackCa.finish();

    PointGrid grid;
    grid.build(ca, hasCa, 6.0);
    for (int i = 0; i < n; ++i) {
        if (!hasCa[i]) continue;
        NeighborRecord& rec = neighbors[i];
        grid.search(
            ca[i],
            [&](int j) {
                if (j == i) return;
                insertSorted(rec.neighborDistances, rec.neighborResidues,
                             researchgrid::distance(ca[i], ca[j]), j);
            },
            [&](double bound) {
                return listSettled(rec.neighborDistances, rec.neighborResidues,
                                   safeBound(bound));
            });
    }
}

void Molecule::findBackboneHbonds() {
    std::free(hbondPartners);
    hbondPartners = nullptr;
    int n = residueCount;
    if (n <= 0 || !residues) return;
    hbondPartners =
        static_cast<BackboneHbondRecord*>(std::malloc(sizeof(BackboneHbondRecord) * n));
    if (!hbondPartners) {
        std::printf("out of memory for %d hydrogen-bond lists\n", n);
        return;
    }
    for (int r = 0; r < n; ++r) {
        BackboneHbondRecord& h = hbondPartners[r];
        for (int k = 0; k < listLength; ++k) {
            h.acceptorResidues[k] = h.donorResidues[k] = -1;
            h.acceptorDistanceResidues[k] = h.donorDistanceResidues[k] = -1;
            h.acceptorEnergies[k] = h.donorEnergies[k] = noHbondValue;
            h.acceptorDistances[k] = h.donorDistances[k] = noHbondValue;
        }
    }

    auto atomOf = [this](int a) { return a >= 0 && a < atomCount; };
    std::vector<Vec3> posN(n), posC(n), posO(n), posH(n);
    std::vector<bool> donor(n, false), acceptor(n, false);
    double maxCo = 0;
    for (int r = 0; r < n; ++r) {
        const ResidueRecord& res = residues[r];
        bool hasN = atomOf(res.atomN), hasC = atomOf(res.atomC), hasO = atomOf(res.atomO);
        if (hasN) posN[r] = atomPosition(atoms[res.atomN]);
        if (hasC) posC[r] = atomPosition(atoms[res.atomC]);
        if (hasO) posO[r] = atomPosition(atoms[res.atomO]);
        acceptor[r] = hasC && hasO;
        donor[r] = hasN && hasC && hasO;
        if (acceptor[r]) {
            double co = researchgrid::distance(posC[r], posO[r]);
            if (!(co <= maxCo)) maxCo = co;   // NaN makes the bound infinite
        }
        if (donor[r]) {
            // H one Angstrom from N along the residue's own C=O direction.
            double dx = posC[r].x - posO[r].x;
            double dy = posC[r].y - posO[r].y;
            double dz = posC[r].z - posO[r].z;
            double len = std::sqrt(dx * dx + dy * dy + dz * dz);
            posH[r] = Vec3{posN[r].x + dx / len, posN[r].y + dy / len, posN[r].z + dz / len};
        }
    }

    // One message for every ordered pair |i - j| > 2 with a missing donor or acceptor atom.
    MessageThrottle lackNco("maybe lack n c o in residue");
    std::vector<int> acceptorGaps(n + 1, 0);
    for (int r = 0; r < n; ++r) acceptorGaps[r + 1] = acceptorGaps[r] + (acceptor[r] ? 0 : 1);
    for (int i = 0; i < n; ++i) {
        int lo = i - 2 < 0 ? 0 : i - 2;
        int hi = i + 2 > n - 1 ? n - 1 : i + 2;
        int skipped = donor[i] ? acceptorGaps[n] - (acceptorGaps[hi + 1] - acceptorGaps[lo])
                               : n - (hi - lo + 1);
        lackNco.printTimes(skipped, "maybe lack n c o in residue\n");
    }
    lackNco.finish();

    // Distances and energy of donor i (N-H) with acceptor j (C=O).
    struct Pair {
        double rNO;
        double energy;
        bool hasEnergy;
    };
    auto evaluate = [&](int i, int j) {
        Pair p;
        double rNC = researchgrid::distance(posN[i], posC[j]);
        p.rNO = researchgrid::distance(posN[i], posO[j]);
        double rHC = researchgrid::distance(posH[i], posC[j]);
        double rHO = researchgrid::distance(posH[i], posO[j]);
        p.hasEnergy = rNC >= minHbondDistance && p.rNO >= minHbondDistance &&
                      rHC >= minHbondDistance && rHO >= minHbondDistance;
        p.energy = p.hasEnergy ? -hbondFactor * (1 / rNC - 1 / p.rNO + 1 / rHO - 1 / rHC) : 0;
        return p;
    };
    auto settled = [&](const double* distances, const int* distanceResidues,
                       const double* energies, const int* energyResidues, double bound) {
        return listSettled(distances, distanceResidues, safeBound(bound)) &&
               listSettled(energies, energyResidues, -energyBound(bound, maxCo));
    };

    // Donor side: the acceptors around the N of every donor.
    PointGrid oxygens;
    oxygens.build(posO, acceptor, 4.0);
    for (int i = 0; i < n; ++i) {
        if (!donor[i]) continue;
        BackboneHbondRecord& h = hbondPartners[i];
        oxygens.search(
            posN[i],
            [&](int j) {
                if (std::abs(i - j) <= 2) return;
                Pair p = evaluate(i, j);
                insertSorted(h.donorDistances, h.donorDistanceResidues, p.rNO, j);
                if (p.hasEnergy) insertSorted(h.donorEnergies, h.donorResidues, p.energy, j);
            },
            [&](double bound) {
                return settled(h.donorDistances, h.donorDistanceResidues, h.donorEnergies,
                               h.donorResidues, bound);
            });
    }

    // Acceptor side: the donors around the O of every acceptor.
    PointGrid nitrogens;
    nitrogens.build(posN, donor, 4.0);
    for (int j = 0; j < n; ++j) {
        if (!acceptor[j]) continue;
        BackboneHbondRecord& h = hbondPartners[j];
        nitrogens.search(
            posO[j],
            [&](int i) {
                if (std::abs(i - j) <= 2) return;
                Pair p = evaluate(i, j);
                insertSorted(h.acceptorDistances, h.acceptorDistanceResidues, p.rNO, i);
                if (p.hasEnergy)
                    insertSorted(h.acceptorEnergies, h.acceptorResidues, p.energy, i);
            },
            [&](double bound) {
                return settled(h.acceptorDistances, h.acceptorDistanceResidues,
                               h.acceptorEnergies, h.acceptorResidues, bound);
            });
    }
}

double Molecule::maxCaRadius() {
    double sum[3] = {0, 0, 0};
    int used = 0;
    MessageThrottle lackCa("maybe lack ca in residue");
    for (int r = 0; r < residueCount; ++r) {
        int a = residues[r].atomCa;
        if (a < 0 || a >= atomCount) {
            lackCa.print("maybe lack ca in residue\n");
            continue;
        }
        sum[0] += atoms[a].x;
        sum[1] += atoms[a].y;
        sum[2] += atoms[a].z;
        ++used;
    }
    double radius = -1;
    if (used == 0) return radius;
    Vec3 centre{sum[0] / used, sum[1] / used, sum[2] / used};
    for (int r = 0; r < residueCount; ++r) {
        int a = residues[r].atomCa;
        if (a < 0 || a >= atomCount) continue;
        double d = researchgrid::distance(atomPosition(atoms[a]), centre);
        if (d > radius) radius = d;
    }
    return radius;
}

double Molecule::sumResidueVolumes() {
    double sum = 0;
    for (int r = 0; r < residueCount; ++r) {
        int code = letterIndex(residues[r].letter);
        if (code < 0 || code >= MolecularTables::residueTableSize) code = ResidueCode::Unknown;
        sum += MolecularTables::residueVolumes[code] / 1000.0;
    }
    return sum;
}
