// Nearest residues, backbone hydrogen bonds, CA radius and residue volumes: hand-built
// residues with known partners and ties, and the grid searches against all-pairs scans.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "numerics/molecular_tables.h"
#include "research/research_records.h"
#include "tests/model/hand_built_molecule.h"
#include "tests/research/research_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::StdoutCapture;

// Counts occurrences of line in text; searching again from p + 1 also finds overlapping matches.
int countLines(const std::string& text, const std::string& line) {
    int n = 0;
    for (size_t p = text.find(line); p != std::string::npos; p = text.find(line, p + 1)) ++n;
    return n;
}

// Residues of N, CA, C, O atoms (ALA), residue k numbered k + 1.
struct Backbone {
    Vec3 n, ca, c, o;
};
// Builds ALA residues numbered k + 1 from four backbone atoms each and makes the residue table,
// capturing its output so tests see only their own messages.
void backboneMolecule(Molecule& m, const std::vector<Backbone>& residues) {
    std::vector<handbuilt::AtomSpec> specs;
    auto add = [&](const char* name, int8_t kind, int number, const Vec3& p) {
        handbuilt::AtomSpec s{name, "ALA", ResidueCode::Ala, kind, number};
        s.x = static_cast<float>(p.x);
        s.y = static_cast<float>(p.y);
        s.z = static_cast<float>(p.z);
        specs.push_back(s);
    };
    for (size_t k = 0; k < residues.size(); ++k) {
        int number = static_cast<int>(k) + 1;
        add("N", AtomKind::N, number, residues[k].n);
        add("CA", AtomKind::Ca, number, residues[k].ca);
        add("C", AtomKind::C, number, residues[k].c);
        add("O", AtomKind::O, number, residues[k].o);
    }
    handbuilt::fill(m, specs);
    StdoutCapture quiet;
    m.buildResidueTable(0, -1, 3);
}

// Reads an atom's coordinates as a Vec3 for the reference computations.
Vec3 atomAt(const Molecule& m, int atom) {
    return Vec3{m.atoms[atom].x, m.atoms[atom].y, m.atoms[atom].z};
}

double dist(const Vec3& a, const Vec3& b) {
    double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The list insertion as written: first position strictly greater, the seventh falls out.
void insertReference(double* v, int* r, double value, int residue) {
    int pos = 0;
    while (pos < 7 && !(v[pos] > value)) ++pos;
    if (pos == 7) return;
    for (int k = 6; k > pos; --k) {
        v[k] = v[k - 1];
        r[k] = r[k - 1];
    }
    v[pos] = value;
    r[pos] = residue;
}

// All pairs i < j in index order.
std::vector<NeighborRecord> referenceNeighbors(const Molecule& m) {
    // Every list starts at -1 with distance 1e8, so slots without a partner show those values.
    std::vector<NeighborRecord> out(m.residueCount);
    for (NeighborRecord& rec : out)
        for (int k = 0; k < 7; ++k) {
            rec.neighborResidues[k] = -1;
            rec.neighborDistances[k] = 1e8;
        }
    for (int i = 0; i < m.residueCount; ++i)
        for (int j = i + 1; j < m.residueCount; ++j) {
            // Pairs with a missing CA are skipped; each kept pair goes into both residues' lists
            // in loop order, which sets the tie order the grid search must match.
            if (m.residues[i].atomCa < 0 || m.residues[j].atomCa < 0) continue;
            double d = dist(atomAt(m, m.residues[i].atomCa), atomAt(m, m.residues[j].atomCa));
            insertReference(out[i].neighborDistances, out[i].neighborResidues, d, j);
            insertReference(out[j].neighborDistances, out[j].neighborResidues, d, i);
        }
    return out;
}

// Every ordered pair (donor i, acceptor j), i outer, |i - j| > 2.
std::vector<BackboneHbondRecord> referenceHbonds(const Molecule& m) {
    std::vector<BackboneHbondRecord> out(m.residueCount);
    for (BackboneHbondRecord& h : out)
        for (int k = 0; k < 7; ++k) {
            h.acceptorResidues[k] = h.donorResidues[k] = -1;
            h.acceptorDistanceResidues[k] = h.donorDistanceResidues[k] = -1;
            h.acceptorEnergies[k] = h.donorEnergies[k] = 1e6;
            h.acceptorDistances[k] = h.donorDistances[k] = 1e6;
        }
    for (int i = 0; i < m.residueCount; ++i)
        for (int j = 0; j < m.residueCount; ++j) {
            if (std::abs(i - j) <= 2) continue;
            const ResidueRecord& ri = m.residues[i];
            const ResidueRecord& rj = m.residues[j];
            if (ri.atomN < 0 || ri.atomC < 0 || ri.atomO < 0 || rj.atomC < 0 || rj.atomO < 0)
                continue;
            Vec3 n = atomAt(m, ri.atomN), ci = atomAt(m, ri.atomC), oi = atomAt(m, ri.atomO);
            Vec3 c = atomAt(m, rj.atomC), o = atomAt(m, rj.atomO);
            double rNC = dist(n, c), rNO = dist(n, o);
            double len = dist(ci, oi);
            // The hydrogen is placed 1 A from the donor N along the direction from the donor's own
            // O to its own C.
            Vec3 h{n.x + (ci.x - oi.x) / len, n.y + (ci.y - oi.y) / len,
                   n.z + (ci.z - oi.z) / len};
            double rHC = dist(h, c), rHO = dist(h, o);
            // Donor lists sit on residue i and acceptor lists on residue j, each ranked by N-O
            // distance and taking every pair.
            insertReference(out[i].donorDistances, out[i].donorDistanceResidues, rNO, j);
            insertReference(out[j].acceptorDistances, out[j].acceptorDistanceResidues, rNO, i);
            // Energies come only from pairs whose four distances are all at least 0.5 A.
            if (rNC >= 0.5 && rNO >= 0.5 && rHC >= 0.5 && rHO >= 0.5) {
                // For the helix test's pair (rNC 4.1, rNO 2.9, rHO 1.9, rHC 3.1) the bracket is
                // about 0.1028, giving an energy near -2.87.
                double e = -27.888 * (1 / rNC - 1 / rNO + 1 / rHO - 1 / rHC);
                insertReference(out[i].donorEnergies, out[i].donorResidues, e, j);
                insertReference(out[j].acceptorEnergies, out[j].acceptorResidues, e, i);
            }
        }
    return out;
}

void expectSameNeighbors(const Molecule& m, const std::vector<NeighborRecord>& ref) {
    // Doubles are compared with ASSERT_EQ: the grid search must give bit-equal distances and the
    // same partner in each slot, ties included.
    ASSERT_NE(m.neighbors, nullptr);
    for (int r = 0; r < m.residueCount; ++r)
        for (int k = 0; k < 7; ++k) {
            ASSERT_EQ(m.neighbors[r].neighborResidues[k], ref[r].neighborResidues[k])
                << "residue " << r << " entry " << k;
            ASSERT_EQ(m.neighbors[r].neighborDistances[k], ref[r].neighborDistances[k]);
        }
}

void expectSameHbonds(const Molecule& m, const std::vector<BackboneHbondRecord>& ref) {
    ASSERT_NE(m.hbondPartners, nullptr);
    for (int r = 0; r < m.residueCount; ++r) {
        const BackboneHbondRecord& a = m.hbondPartners[r];
        const BackboneHbondRecord& b = ref[r];
        for (int k = 0; k < 7; ++k) {
            SCOPED_TRACE("residue " + std::to_string(r) + " entry " + std::to_string(k));
            ASSERT_EQ(a.acceptorResidues[k], b.acceptorResidues[k]);
            ASSERT_EQ(a.donorResidues[k], b.donorResidues[k]);
            ASSERT_EQ(a.acceptorEnergies[k], b.acceptorEnergies[k]);
            ASSERT_EQ(a.donorEnergies[k], b.donorEnergies[k]);
            ASSERT_EQ(a.acceptorDistanceResidues[k], b.acceptorDistanceResidues[k]);
            ASSERT_EQ(a.donorDistanceResidues[k], b.donorDistanceResidues[k]);
            ASSERT_EQ(a.acceptorDistances[k], b.acceptorDistances[k]);
            ASSERT_EQ(a.donorDistances[k], b.donorDistances[k]);
        }
    }
}

// Backbone-like residues scattered in a box: C=O 1.23 A in a random direction, N and CA
// nearby; the coordinates are rounded to 0.5 A so that equal distances (ties) occur.
std::vector<Backbone> scatteredBackbone(int n, double box, unsigned seed, bool round) {
    // Seeded generator, so each case is reproducible.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, box), dir(-1.0, 1.0);
    // Sampling inside the unit ball and dropping vectors shorter than 0.1 gives unit directions
    // without a bias toward cube corners.
    auto unit = [&]() {
        for (;;) {
            Vec3 v{dir(gen), dir(gen), dir(gen)};
            double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            if (l > 0.1 && l <= 1) return Vec3{v.x / l, v.y / l, v.z / l};
        }
    };
    // Only the CA coordinates are snapped to 0.5 A; N, C and O are placed from CA at fixed lengths
    // in random directions.
    auto snap = [&](double v) { return round ? std::round(v * 2) / 2 : v; };
    std::vector<Backbone> out;
    for (int k = 0; k < n; ++k) {
        Vec3 ca{snap(u(gen)), snap(u(gen)), snap(u(gen))};
        Vec3 a = unit(), b = unit(), c = unit();
        Vec3 cc{ca.x + 1.5 * a.x, ca.y + 1.5 * a.y, ca.z + 1.5 * a.z};
        Vec3 o{cc.x + 1.23 * b.x, cc.y + 1.23 * b.y, cc.z + 1.23 * b.z};
        Vec3 nn{ca.x + 1.46 * c.x, ca.y + 1.46 * c.y, ca.z + 1.46 * c.z};
        out.push_back(Backbone{nn, ca, cc, o});
    }
    return out;
}

TEST(NearestResidues, LineOfThreeOrdersTiesByArrival) {
    Molecule m;
    researchfix::straightChain(m, 3);
    m.findNearestResidues();
    ASSERT_NE(m.neighbors, nullptr);
    EXPECT_EQ(m.neighbors[0].neighborResidues[0], 1);
    EXPECT_NEAR(m.neighbors[0].neighborDistances[0], 3.8, 1e-5);
    EXPECT_EQ(m.neighbors[0].neighborResidues[1], 2);
    EXPECT_NEAR(m.neighbors[0].neighborDistances[1], 7.6, 1e-5);
    // Only two other residues exist, so slot 2 keeps -1 and 1e8.
    EXPECT_EQ(m.neighbors[0].neighborResidues[2], -1);
    EXPECT_EQ(m.neighbors[0].neighborDistances[2], 1e8);
    // Residue 1 has 0 and 2 at the same distance: the earlier residue comes first.
    EXPECT_EQ(m.neighbors[1].neighborResidues[0], 0);
    EXPECT_EQ(m.neighbors[1].neighborResidues[1], 2);
    EXPECT_EQ(m.neighbors[1].neighborDistances[0], m.neighbors[1].neighborDistances[1]);
}

TEST(NearestResidues, ResidueWithoutCaIsReportedPerPairAndLeftOut) {
    Molecule m;
    researchfix::straightChain(m, 4);
    m.residues[2].atomCa = -1;
    StdoutCapture out;
    m.findNearestResidues();
    std::string text = out.finish();
    // One message per pair that involves residue 2: (0, 2), (1, 2) and (2, 3).
    EXPECT_EQ(countLines(text, "maybe lack ca in residue\n"), 3);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 7; ++k) EXPECT_NE(m.neighbors[r].neighborResidues[k], 2);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(m.neighbors[2].neighborResidues[k], -1);
    // Residue 1 then lists 0 at 3.8 A and 3 at 7.6 A.
    EXPECT_EQ(m.neighbors[1].neighborResidues[0], 0);
    EXPECT_EQ(m.neighbors[1].neighborResidues[1], 3);
}

TEST(NearestResidues, GridEqualsAllPairsScan) {
    struct Case {
        int n;
        double box;
        bool round;
    };
    // A single residue, nine residues packed into a 5 A box with snapping for many ties, and two
    // larger sets with and without snapping.
    const Case cases[] = {{1, 10, false}, {9, 5, true}, {600, 60, true}, {900, 120, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<Backbone> res = scatteredBackbone(c.n, c.box, 7u + c.n, c.round);
        Molecule m;
        backboneMolecule(m, res);
        ASSERT_EQ(m.residueCount, c.n);
        m.findNearestResidues();
        expectSameNeighbors(m, referenceNeighbors(m));
    }
}

TEST(NearestResidues, RepeatedRunReplacesTheLists) {
    Molecule m;
    researchfix::straightChain(m, 5);
    m.findNearestResidues();
    NeighborRecord* first = m.neighbors;
    ASSERT_NE(first, nullptr);
    // A second run must rebuild the lists from scratch; residue 4 still has residue 3 first.
    m.findNearestResidues();
    EXPECT_EQ(m.neighbors[4].neighborResidues[0], 3);
}

TEST(BackboneHbonds, HelixLikePartnersAndSequenceGap) {
    // Residue 0's O faces residue 3's N-H at 2.9 A; residue 2 is placed the same way to
    // residue 0, but i and i + 2 are never paired.
    std::vector<Backbone> res(5);
    for (int k = 0; k < 5; ++k) {
        // Residues sit 20 A apart along x, so no pair but the one placed below comes near enough
        // to bond.
        double x = 20.0 * k;
        res[k] = Backbone{{x, 0, 0}, {x + 1.0, 1.0, 0}, {x + 2.0, 0, 0}, {x + 3.2, 0, 0}};
    }
    // Donor 3: N at (0, 5, 0), its own C=O points along -y so the H sits at (0, 4, 0) and
    // aims at the O of residue 0 placed at (0, 2.1, 0) by its C at (0, 0.9, 0).
    res[0] = Backbone{{-3, -3, 0}, {-2, -1.5, 0}, {0, 0.9, 0}, {0, 2.1, 0}};
    res[3] = Backbone{{0, 5, 0}, {1, 6, 0}, {2, 7, 0}, {2, 8, 0}};
    Molecule m;
    backboneMolecule(m, res);
    m.findBackboneHbonds();
    ASSERT_NE(m.hbondPartners, nullptr);
    const BackboneHbondRecord& acc = m.hbondPartners[0];
    // Traced: H at (0, 4, 0) and O of residue 0 at (0, 2.1, 0), so N-O is 2.9 A and the energy
    // about -2.87, below -0.5.
    EXPECT_EQ(acc.acceptorResidues[0], 3);
    EXPECT_LT(acc.acceptorEnergies[0], -0.5);
    EXPECT_EQ(acc.acceptorDistanceResidues[0], 3);
    EXPECT_NEAR(acc.acceptorDistances[0], 2.9, 1e-5);
    EXPECT_EQ(m.hbondPartners[3].donorResidues[0], 0);
    // The same pair is written into both residues' lists with one energy.
    EXPECT_EQ(m.hbondPartners[3].donorEnergies[0], acc.acceptorEnergies[0]);
    // No list may hold a partner within two positions in sequence.
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < 7; ++k) {
            int partners[4] = {m.hbondPartners[r].acceptorResidues[k],
                               m.hbondPartners[r].donorResidues[k],
                               m.hbondPartners[r].acceptorDistanceResidues[k],
                               m.hbondPartners[r].donorDistanceResidues[k]};
            for (int p : partners) {
                if (p != -1) {
                    EXPECT_GT(std::abs(p - r), 2) << r << " " << p;
                }
            }
        }
    expectSameHbonds(m, referenceHbonds(m));
}

TEST(BackboneHbonds, MissingAtomsReportedPerPair) {
    std::vector<Backbone> res = scatteredBackbone(8, 20, 3u, false);
    Molecule m;
    backboneMolecule(m, res);
    m.residues[1].atomN = -1;   // no donor; still an acceptor
    m.residues[6].atomO = -1;   // neither
    StdoutCapture out;
    m.findBackboneHbonds();
    std::string text = out.finish();
    // Ordered pairs |i - j| > 2 over 8 residues: 30; passed over: donor 1 (4 pairs),
    // donor 6 (4) and acceptor 6 from donors 0, 2 and 3: ten lines and the one more summed up.
    EXPECT_EQ(countLines(text, "maybe lack n c o in residue\n"), 10);
    // After ten lines the remaining messages are summed up in one line with their count.
    EXPECT_EQ(countLines(text, "... 1 more \"maybe lack n c o in residue\"\n"), 1);
    expectSameHbonds(m, referenceHbonds(m));
}

TEST(BackboneHbonds, GridEqualsAllPairsScan) {
    struct Case {
        int n;
        double box;
        bool round;
    };
    // Small, dense, large and rounded sets, each checked slot by slot against the scan.
    const Case cases[] = {{4, 8, false}, {60, 15, true}, {700, 70, false}, {500, 40, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Molecule m;
        backboneMolecule(m, scatteredBackbone(c.n, c.box, 11u + c.n, c.round));
        m.findBackboneHbonds();
        expectSameHbonds(m, referenceHbonds(m));
    }
}

// Real coordinates: both grid searches must match the all-pairs scans on 1ubq.
TEST(BackboneHbonds, UbiquitinMatchesScanAndHelixBonds) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    Molecule m;
    StdoutCapture quiet;
    ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1ubq.pdb").c_str()));
    m.buildResidueTable(0, 0, 3);
    m.findBackboneHbonds();
    m.findNearestResidues();
    quiet.finish();
    ASSERT_GE(m.residueCount, 76);
    expectSameHbonds(m, referenceHbonds(m));
    expectSameNeighbors(m, referenceNeighbors(m));
    // In the helix 23-34 the N-H of residue i + 4 bonds the O of residue i.
    int bonded = 0;
    // Zero-based residues 22-29 are the helix positions whose i + 4 lies inside it; at least six
    // of the eight must bond with energy below -0.5.
    for (int i = 22; i <= 29; ++i) {
        if (m.hbondPartners[i].acceptorResidues[0] == i + 4 &&
            m.hbondPartners[i].acceptorEnergies[0] < -0.5)
            ++bonded;
    }
    EXPECT_GE(bonded, 6);
}

TEST(CaRadiusAndVolume, EmptyAndKnownValues) {
    Molecule empty;
    // With no residues, maxCaRadius gives -1 and the volume sum 0.
    EXPECT_EQ(empty.maxCaRadius(), -1);
    EXPECT_EQ(empty.sumResidueVolumes(), 0);

    Molecule m;
    researchfix::straightChain(m, 3);   // CA at 0, 3.8, 7.6
    // The ends lie 3.8 A from the middle CA at 3.8, the radius expected.
    EXPECT_NEAR(m.maxCaRadius(), 3.8, 1e-5);
    // Volumes are summed per residue and divided by 1000.
    EXPECT_DOUBLE_EQ(m.sumResidueVolumes(),
                     3 * MolecularTables::residueVolumes[ResidueCode::Ala] / 1000.0);
    m.residues[1].letter = ' ';         // unknown letters count as code 23
    m.residues[2].letter = '#';
    // One ALA volume plus two unknown residues at 0.120 each.
    EXPECT_DOUBLE_EQ(m.sumResidueVolumes(),
                     MolecularTables::residueVolumes[ResidueCode::Ala] / 1000.0 + 2 * 0.120);
}

TEST(CaRadiusAndVolume, ResidueWithoutCaIsLeftOut) {
    Molecule m;
    researchfix::straightChain(m, 3);
    m.residues[2].atomCa = -1;
    StdoutCapture out;
    // Without residue 2, the CAs at 0 and 3.8 give the expected radius 1.9, and the missing CA is
    // reported once.
    EXPECT_NEAR(m.maxCaRadius(), 1.9, 1e-5);
    EXPECT_EQ(countLines(out.finish(), "maybe lack ca in residue\n"), 1);
    for (int r = 0; r < 3; ++r) m.residues[r].atomCa = -1;
    StdoutCapture again;
    // With no CA left the result is -1 again.
    EXPECT_EQ(m.maxCaRadius(), -1);
}

}  // namespace

TEST(BackboneHbonds, MessagesOfManyIncompleteResiduesAreSummedUp) {
    // 2,000 CA-only residues (nucleotides of a large assembly look alike to the search): every
    // ordered pair |i - j| > 2 lacks its atoms, (n - 2)(n - 3) pairs.
    const int n = 2000;
    Molecule m;
    researchfix::straightChain(m, n);
    StdoutCapture out;
    m.findBackboneHbonds();
    m.findNearestResidues();
    const std::string text = out.finish();
    // (n - 2)(n - 3) = 1998 x 1997 = 3,990,006 pairs; ten are printed and the summary line counts
    // 3,989,996 more.
    const long long pairs = static_cast<long long>(n - 2) * (n - 3);
    EXPECT_EQ(countLines(text, "maybe lack n c o in residue\n"), 10);
    EXPECT_EQ(countLines(text, "... " + std::to_string(pairs - 10) +
                                   " more \"maybe lack n c o in residue\"\n"),
              1);
    // findNearestResidues adds no line, as every residue has its CA, so the output is exactly
    // eleven lines.
    EXPECT_EQ(countLines(text, "\n"), 11) << "the CA-only residues all have their CA";
}
