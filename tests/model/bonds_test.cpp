#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "model/molecule.h"
#include "numerics/molecular_tables.h"
#include "tests/model/hand_built_molecule.h"
#include "tests/support/test_support.h"

using handbuilt::AtomSpec;

namespace {

namespace K = AtomKind;

AtomSpec at(int8_t kind, float x, float y, float z, char chain = 'A', int number = 1) {
    AtomSpec s{"X", "ALA", ResidueCode::Ala, kind, number};
    s.chain = chain;
    s.x = x;
    s.y = y;
    s.z = z;
    return s;
}

std::vector<std::pair<int, int>> bondList(const Molecule& m) {
    std::vector<std::pair<int, int>> v;
    for (int k = 0; k < m.bondCount; ++k) v.push_back({m.bonds[2 * k], m.bonds[2 * k + 1]});
    return v;
}

// The plain all-pairs scan over [first, last]; with modelOf (models in contiguous atom
// runs), pairs of one model only.
std::vector<std::pair<int, int>> allPairs(const Molecule& m, int first, int last,
                                          const std::vector<int>* modelOf = nullptr) {
    std::vector<std::pair<int, int>> v;
    for (int i = first; i < last; ++i)
        for (int j = i + 1; j <= last; ++j) {
            if (modelOf && (*modelOf)[i] != (*modelOf)[j]) break;  // models are contiguous
            const AtomRecord& a = m.atoms[i];
            const AtomRecord& b = m.atoms[j];
            double cutoff = (MolecularTables::bondRadii[a.atomKind] +
                             MolecularTables::bondRadii[b.atomKind]) / 2.0;
            if (a.atomKind == K::H || b.atomKind == K::H) cutoff += 0.2;
            double dx = (double)a.x - b.x, dy = (double)a.y - b.y, dz = (double)a.z - b.z;
            if (std::fabs(dx) > cutoff || std::fabs(dy) > cutoff || std::fabs(dz) > cutoff)
                continue;
            if (dx * dx + dy * dy + dz * dz <= cutoff * cutoff) v.push_back({i, j});
        }
    return v;
}

struct PairCase {
    int8_t kindA, kindB;
    float x, y, z;  // position of the second atom; the first sits at the origin
    bool bonded;
};

// Two atoms, the first at the origin: bonded exactly when the case says so.
void expectPairCase(const PairCase& c) {
    Molecule m;
    handbuilt::fill(m, {at(c.kindA, 0, 0, 0), at(c.kindB, c.x, c.y, c.z)});
    m.detectBonds(-1, -1);
    SCOPED_TRACE(testing::Message() << "kinds " << (int)c.kindA << "," << (int)c.kindB
                                    << " at " << c.x << "," << c.y << "," << c.z);
    ASSERT_NE(m.bonds, nullptr);
    EXPECT_EQ(m.bondCount, c.bonded ? 1 : 0);
    if (c.bonded) {
        EXPECT_EQ(m.bonds[0], 0);
        EXPECT_EQ(m.bonds[1], 1);
    }
}

TEST(DetectBonds, CutoffIsInclusiveAndAmideHydrogenGetsTwoTenths) {
    // Other C radius 2.0 (cutoff 2.0); N 1.7 with H 1.2: 1.45 + 0.2 for kind 5, 1.45 for
    // kind 12; CA 2.0 with O 1.4: 1.7.
    ASSERT_DOUBLE_EQ(MolecularTables::bondRadii[K::OtherC], 2.0);
    const PairCase cases[] = {
        {K::OtherC, K::OtherC, 1.5f, 0, 0, true},
        {K::OtherC, K::OtherC, 2.0f, 0, 0, true},       // exactly the cutoff
        {K::OtherC, K::OtherC, 2.001f, 0, 0, false},
        {K::OtherC, K::OtherC, 0, 0, -2.0f, true},      // negative axis
        {K::OtherC, K::OtherC, 1.2f, 1.2f, 1.2f, false},  // every axis passes, distance not
        {K::OtherC, K::OtherC, 1.1f, 1.1f, 1.1f, true},
        {K::N, K::H, 1.0f, 0, 0, true},
        {K::H, K::N, 1.6f, 0, 0, true},                 // 1.6 <= 1.65 only with the + 0.2
        {K::N, K::OtherH, 1.6f, 0, 0, false},           // kind 12: no addition
        {K::N, K::H, 1.7f, 0, 0, false},
        {K::Ca, K::O, 1.69f, 0, 0, true},  // 1.7f itself lies just above 1.7
        {K::Ca, K::O, 1.71f, 0, 0, false},
    };
    for (const PairCase& c : cases) expectPairCase(c);
}

TEST(DetectBonds, OneAtomGivesAnEmptyArray) {
    Molecule m;
    handbuilt::fill(m, {at(K::OtherC, 0, 0, 0)});
    m.detectBonds(-1, -1);
    EXPECT_NE(m.bonds, nullptr);
    EXPECT_EQ(m.bondCount, 0);
}

TEST(DetectBonds, PairsComeInScanOrderAndTheArrayGrows) {
    // A dense cluster (more than 1.5 bonds per atom) with atoms in scrambled positions,
    // plus atoms far away that bond only among themselves and a NaN atom that bonds to none.
    std::vector<AtomSpec> specs;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int k = 0; k < 40; ++k) {
        float x = float((k * 7) % 11) * 0.31f, y = float((k * 5) % 13) * 0.27f;
        float z = float((k * 3) % 7) * 0.4f;
        specs.push_back(at(k % 3 == 0 ? K::H : K::OtherC, x, y, z));
    }
    specs.push_back(at(K::OtherC, nan, 0, 0));
    specs.push_back(at(K::OtherC, 1e6f, -1e6f, 3e5f));
    specs.push_back(at(K::OtherC, 1e6f + 1.0f, -1e6f, 3e5f));
    Molecule m;
    handbuilt::fill(m, specs);
    m.detectBonds(-1, -1);
    auto expected = allPairs(m, 0, m.atomCount - 1);
    EXPECT_GT(expected.size(), specs.size() * 2);
    EXPECT_EQ(bondList(m), expected);
    EXPECT_EQ(expected.back(), std::make_pair(41, 42));
}

TEST(DetectBonds, FarOutlierLeavesTheOtherBondsAsTheyAre) {
    // A chain-like cloud of 3,000 atoms and one atom at 1e8 A in its middle: the bonds are
    // those of the all-pairs scan, and those of the cloud alone with the indices shifted.
    std::vector<AtomSpec> cloud;
    for (int k = 0; k < 3000; ++k) {
        const float t = 0.9f * float(k);
        cloud.push_back(at(k % 4 == 0 ? K::N : K::C, 6.0f * std::cos(t * 0.05f) + 0.3f * (k % 3),
                           6.0f * std::sin(t * 0.05f), 0.05f * t + 0.2f * (k % 5)));
    }
    const int outlierAt = 1500;
    std::vector<AtomSpec> withOutlier = cloud;
    withOutlier.insert(withOutlier.begin() + outlierAt, at(K::C, 1e8f, -1e8f, 1e8f));

    Molecule alone, m;
    handbuilt::fill(alone, cloud);
    handbuilt::fill(m, withOutlier);
    alone.detectBonds(-1, -1);
    m.detectBonds(-1, -1);

    auto shifted = bondList(alone);
    ASSERT_GT(shifted.size(), cloud.size());
    for (auto& b : shifted) {
        if (b.first >= outlierAt) ++b.first;
        if (b.second >= outlierAt) ++b.second;
    }
    EXPECT_EQ(bondList(m), shifted);
    EXPECT_EQ(bondList(m), allPairs(m, 0, m.atomCount - 1));
}

TEST(DetectBonds, ModelAndChainSelectRanges) {
    // Chains A (atoms 0-2) and B (3-5), all within bonding distance of each other.
    std::vector<AtomSpec> specs;
    for (int k = 0; k < 6; ++k) specs.push_back(at(K::OtherC, k * 0.3f, 0, 0, k < 3 ? 'A' : 'B'));
    Molecule m;
    handbuilt::fill(m, specs);
    m.detectBonds(0, 1);
    EXPECT_EQ(bondList(m), allPairs(m, 3, 5));
    m.detectBonds(0, -1);
    EXPECT_EQ(bondList(m), allPairs(m, 0, 5));
    m.detectBonds(-1, 0);  // span 0 of model 0 to span 0 of the last (= same) model
    EXPECT_EQ(bondList(m), allPairs(m, 0, 2));

    // Invalid selections keep the old bonds.
    const int* before = m.bonds;
    for (auto sel : {std::make_pair(1, -1), std::make_pair(-2, -1), std::make_pair(0, 2),
                     std::make_pair(0, -2), std::make_pair(-1, 2)}) {
        m.detectBonds(sel.first, sel.second);
        EXPECT_EQ(m.bonds, before);
        EXPECT_EQ(m.bondCount, 3);
    }
}

TEST(DetectBonds, NeverAcrossModelsAndEmptyModelsAreEmptyRanges) {
    // Two superposed copies: model 0 atoms 0-2, model 1 atoms 3-5 at the same places.
    std::vector<AtomSpec> specs;
    for (int copy = 0; copy < 2; ++copy)
        for (int k = 0; k < 3; ++k) specs.push_back(at(K::OtherC, k * 1.5f, 0, 0));
    Molecule m;
    handbuilt::fill(m, specs, {0, 3});
    m.detectBonds(-1, -1);
    EXPECT_EQ(bondList(m), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {3, 4}, {4, 5}}));
    m.detectBonds(1, -1);
    EXPECT_EQ(bondList(m), (std::vector<std::pair<int, int>>{{3, 4}, {4, 5}}));

    // A trailing MODEL without atoms: all models still give the bonds of model 0 and 1; the
    // empty model alone gives none.
    handbuilt::fill(m, specs, {0, 3, 6});
    m.detectBonds(-1, -1);
    EXPECT_EQ(m.bondCount, 4);
    m.detectBonds(2, -1);
    EXPECT_NE(m.bonds, nullptr);
    EXPECT_EQ(m.bondCount, 0);
    m.detectBonds(-1, 0);
    EXPECT_EQ(m.bondCount, 4);

    // An empty first model.
    handbuilt::fill(m, specs, {0, 0});
    m.detectBonds(-1, -1);
    EXPECT_EQ(bondList(m), allPairs(m, 0, 5));
    m.detectBonds(0, -1);
    EXPECT_EQ(m.bondCount, 0);
}

TEST(DetectBonds, RealFilesMatchTheAllPairsScan) {
    for (const char* name : {"1hpv.pdb", "1zff.ent", "1d3z.pdb"}) {
        if (!testsupport::haveSharedData(name)) continue;
        SCOPED_TRACE(name);
        Molecule m;
        ASSERT_TRUE(m.readPdbFile(testsupport::sharedData(name).c_str()));
        std::vector<int> modelOf(m.atomCount, -1);
        for (int md = 0; md <= m.lastModel; ++md)
            for (int s = 0; s <= m.models[md].lastSpan; ++s)
                for (int a = m.models[md].spans[s].firstAtom;
                     a >= 0 && a <= m.models[md].spans[s].lastAtom; ++a)
                    modelOf[a] = md;
        m.detectBonds(-1, -1);
        auto got = bondList(m);
        EXPECT_EQ(got, allPairs(m, 0, m.atomCount - 1, &modelOf));
        EXPECT_GT(m.bondCount, m.atomCount / 2);
    }
}

TEST(DetectBonds, TwoSulphurAtomsWithinDisulfideReachAreBonded) {
    // S radius 1.8: the mean alone would stop at 1.8, below the 2.04 A of a disulfide.
    ASSERT_DOUBLE_EQ(MolecularTables::bondRadii[K::S], 1.8);
    const PairCase cases[] = {
        {K::S, K::S, 2.04f, 0, 0, true},
        {K::S, K::S, 0, 1.3f, 1.7f, true},   // 2.14 A off the axes
        {K::S, K::S, 2.29f, 0, 0, true},
        {K::S, K::S, 2.31f, 0, 0, false},
        {K::S, K::O, 2.04f, 0, 0, false},    // other pairs with S keep the mean: 1.6
        {K::S, K::OtherC, 1.9f, 0, 0, true}, // 1.9
        {K::S, K::OtherC, 2.04f, 0, 0, false},
        {K::S, K::H, 1.69f, 0, 0, true},     // 1.5 + 0.2
        {K::S, K::H, 2.04f, 0, 0, false},
        {K::OtherC, K::OtherC, 2.04f, 0, 0, false},
    };
    for (const PairCase& c : cases) expectPairCase(c);
}

TEST(DetectBonds, DisulfidesOfRealStructuresMatchTheirSsbondRecords) {
    // 3o21 declares four disulfides, 1hpv none; every SG-SG bond joins two cysteines.
    struct Case {
        const char* name;
        int disulfides;
    } cases[] = {{"3o21.pdb", 4}, {"1hpv.pdb", 0}};
    for (const Case& c : cases) {
        if (!testsupport::haveSharedData(c.name)) continue;
        SCOPED_TRACE(c.name);
        Molecule m;
        testsupport::StdoutCapture quiet;
        ASSERT_TRUE(m.readPdbFile(testsupport::sharedData(c.name).c_str()));
        EXPECT_EQ(m.ssbondRecordCount, c.disulfides);
        m.detectBonds(-1, -1);
        int ss = 0;
        for (const auto& b : bondList(m)) {
            const AtomRecord& p = m.atoms[b.first];
            const AtomRecord& q = m.atoms[b.second];
            if (p.atomKind != K::S || q.atomKind != K::S) continue;
            ++ss;
            EXPECT_EQ(std::string(p.residueName, 3), "CYS");
            EXPECT_EQ(std::string(q.residueName, 3), "CYS");
        }
        EXPECT_EQ(ss, c.disulfides);
    }
}

}  // namespace
