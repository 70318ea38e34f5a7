// The Color commands and Edit > PCA on a real structure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "app/command_ids.h"
#include "app_fixture.h"
#include "model/molecule.h"
#include "numerics/molecular_tables.h"
#include "tests/support/test_support.h"

namespace {

namespace mt = MolecularTables;

// What opening a structure derives from it before colouring.
void loadDerived(Molecule& m, const std::string& path) {
    testsupport::StdoutCapture quiet;  // the residue table reports the dropped waters
    ASSERT_TRUE(m.readPdbFile(path.c_str()));
    m.computeBoundingBox(0, m.atomCount - 1);
    m.buildResidueTable(0, -1, 3);
    m.detectBonds(-1, -1);
}

void paintSentinel(Molecule& m) {
    for (int i = 0; i < m.atomCount; ++i) {
        m.atoms[i].r = 1;
        m.atoms[i].g = 2;
        m.atoms[i].b = 3;
    }
}

// Index of the first atom that differs in colour between a and b; -1 if none.
int firstColorDifference(const Molecule& a, const Molecule& b) {
    for (int i = 0; i < a.atomCount; ++i) {
        const AtomRecord& x = a.atoms[i];
        const AtomRecord& y = b.atoms[i];
        if (x.r != y.r || x.g != y.g || x.b != y.b) return i;
    }
    return -1;
}

double dist(const AtomRecord& a, const AtomRecord& b) {
    return std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) +
                     double(a.z - b.z) * (a.z - b.z));
}

// (b - a) . ((c - a) x (d - a)): its sign tells the handedness of the four points.
double tripleProduct(const AtomRecord& a, const AtomRecord& b, const AtomRecord& c, const AtomRecord& d) {
    double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    double v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    double w[3] = {d.x - a.x, d.y - a.y, d.z - a.z};
    return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
           u[2] * (v[0] * w[1] - v[1] * w[0]);
}

class ColorPcaTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        if (!testsupport::haveSharedData("1hpv.pdb")) GTEST_SKIP() << "shared data file missing: 1hpv.pdb";
        path = testsupport::sharedData("1hpv.pdb");
        loadDerived(canvas->model, path);
        canvas->dataMode = DataMode::Structure;
    }

    // Sends a command and returns the number of repaints it requested.
    int repaintsOf(int id, bool viaMenu) {
        const int before = frame->repaintRequests;
        if (viaMenu)
            pickMenuItem(bar, id);
        else
            sendCommand(frame, id);
        return frame->repaintRequests - before;
    }

    std::string path;
};

TEST_F(ColorPcaTest, EachSchemeColoursTheAtomsAsItsTable) {
    Molecule& m = canvas->model;
    ASSERT_EQ(m.splinePoints, nullptr);
    // In menu order, so that every pick is a change of the radio set and sends its command.
    struct Case {
        int id;
        int stored;
    };
    const Case cases[] = {{ID_COLOR_PURE, 0},       {ID_COLOR_CHAIN, 1},    {ID_COLOR_CPK, 2},
                          {ID_COLOR_STRUCTURE, 3},  {ID_COLOR_AMINO, 4},    {ID_COLOR_SHAPELY, 5},
                          {ID_COLOR_GROUP, 6},      {ID_COLOR_HYDROPATHY, 7}, {ID_COLOR_POLARITY, 8},
                          {ID_COLOR_ACIDITY, 9},    {ID_COLOR_CHARGE, 10},  {ID_COLOR_MOVABLE, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Molecule ref;
        loadDerived(ref, path);
        if (c.stored == ColorScheme::Structure) ref.ensureSpline();
        paintSentinel(ref);  // atoms outside every residue keep theirs under Structure
        ref.applyColorScheme(c.stored);

        paintSentinel(m);
        EXPECT_EQ(repaintsOf(c.id, true), 1);
        EXPECT_FALSE(frame->lastRepaintErased);
        EXPECT_EQ(canvas->colorScheme, c.stored);
        EXPECT_EQ(firstColorDifference(m, ref), -1);
        EXPECT_TRUE(checked(ID_COLOR_PURE + c.stored));
    }

    // Spot checks straight from the tables: atom 0 is the N of PRO 1 of chain A.
    const AtomRecord& a0 = m.atoms[0];
    ASSERT_EQ(a0.atomKind, AtomKind::N);
    ASSERT_EQ(a0.chainId, 'A');
    ASSERT_EQ(a0.residueCode, ResidueCode::Pro);
    struct Spot {
        int id;
        uint8_t r, g, b;
    };
    const Spot spots[] = {
        {ID_COLOR_PURE, 255, 255, 255},
        {ID_COLOR_CHAIN, mt::chainColors[0][0], mt::chainColors[0][1], mt::chainColors[0][2]},
        {ID_COLOR_CPK, mt::atomKindColors[2][0], mt::atomKindColors[2][1], mt::atomKindColors[2][2]},
        {ID_COLOR_AMINO, mt::aminoColors[12][0], mt::aminoColors[12][1], mt::aminoColors[12][2]},
        {ID_COLOR_SHAPELY, mt::shapelyColors[12][0], mt::shapelyColors[12][1], mt::shapelyColors[12][2]},
        {ID_COLOR_GROUP, 0, 0, 255},
    };
    for (const Spot& s : spots) {
        sendCommand(frame, s.id);
        EXPECT_EQ(a0.r, s.r) << s.id;
        EXPECT_EQ(a0.g, s.g) << s.id;
        EXPECT_EQ(a0.b, s.b) << s.id;
    }
}

// Structure colours need the secondary structure, so the command builds the spline first.
TEST_F(ColorPcaTest, StructureBuildsTheSplineItsColoursNeed) {
    Molecule& m = canvas->model;
    ASSERT_EQ(m.splinePoints, nullptr);
    sendCommand(frame, ID_COLOR_STRUCTURE);
    ASSERT_NE(m.splinePoints, nullptr);
    EXPECT_TRUE(m.splineValid);
    int strandResidues = 0;
    for (int k = 0; k < m.residueCount; ++k) {
        if (m.residues[k].ssCode != SecondaryStructureCode::Strand) continue;
        ++strandResidues;
        const AtomRecord& a = m.atoms[m.residues[k].firstAtom];
        EXPECT_EQ(a.r, mt::structureColors[2][0]);
        EXPECT_EQ(a.g, mt::structureColors[2][1]);
        EXPECT_EQ(a.b, mt::structureColors[2][2]);
    }
    EXPECT_GT(strandResidues, 0);  // the protease is mostly beta

    // A stale spline (atoms moved since) is rebuilt before colouring as well.
    m.splineValid = false;
    sendCommand(frame, ID_COLOR_STRUCTURE);
    EXPECT_TRUE(m.splineValid);
}

TEST_F(ColorPcaTest, MovableIsFlexibleWithAMapAndGroupWithout) {
    Molecule& m = canvas->model;
    EXPECT_EQ(repaintsOf(ID_COLOR_MOVABLE, false), 1);
    EXPECT_EQ(canvas->colorScheme, ColorScheme::Group);
    EXPECT_EQ(m.atoms[0].b, 255);  // Group ramp: atom 0 blue
    EXPECT_EQ(m.atoms[0].r, 0);

    if (!testsupport::haveSharedData("D7.ccp4")) GTEST_SKIP() << "shared data file missing: D7.ccp4";
    ASSERT_TRUE(canvas->densityMap.readMrc(testsupport::sharedData("D7.ccp4").c_str()));
    // The first ten residues rigid, the rest not set: only the rigid part keeps the ramp.
    for (int k = 0; k < 10; ++k) m.residues[k].movableFlag = 1;
    Molecule group;
    loadDerived(group, path);
    group.applyColorScheme(ColorScheme::Group);

    paintSentinel(m);
    pickMenuItem(bar, ID_COLOR_PURE);
    EXPECT_EQ(repaintsOf(ID_COLOR_MOVABLE, true), 1);
    EXPECT_EQ(canvas->colorScheme, ColorScheme::Flexible);
    EXPECT_TRUE(checked(ID_COLOR_MOVABLE));
    for (int k = 0; k < m.residueCount; ++k) {
        const ResidueRecord& r = m.residues[k];
        for (int i = r.firstAtom; i <= r.lastAtom; ++i) {
            const AtomRecord& a = m.atoms[i];
            if (k < 10) {
                ASSERT_EQ(a.r, group.atoms[i].r) << i;
                ASSERT_EQ(a.g, group.atoms[i].g) << i;
                ASSERT_EQ(a.b, group.atoms[i].b) << i;
            } else {
                ASSERT_TRUE(a.r == 255 && a.g == 255 && a.b == 255) << i;
            }
        }
    }
}

// Without a structure, and after Close freed the arrays but left counts behind, the colour
// commands change no colour and read nothing; each still requests its one repaint.
TEST_F(ColorPcaTest, ColourCommandsWithoutAtomsChangeNothing) {
    Molecule& m = canvas->model;
    std::free(m.atoms);
    m.atoms = nullptr;
    std::free(m.residues);
    m.residues = nullptr;
    ASSERT_GT(m.atomCount, 0);
    ASSERT_GT(m.residueCount, 0);
    for (int id = ID_COLOR_PURE; id <= ID_COLOR_MOVABLE; ++id) {
        EXPECT_EQ(repaintsOf(id, false), 1) << id;
        EXPECT_EQ(m.atoms, nullptr);
        EXPECT_EQ(m.splinePoints, nullptr) << id;
    }
    EXPECT_EQ(repaintsOf(ID_PCA, false), 0);

    m.clear();
    for (int id = ID_COLOR_PURE; id <= ID_COLOR_MOVABLE; ++id) EXPECT_EQ(repaintsOf(id, false), 1) << id;
    // The scheme is still the view's choice for the next structure opened.
    sendCommand(frame, ID_COLOR_CHAIN);
    EXPECT_EQ(canvas->colorScheme, ColorScheme::Chain);
}

TEST_F(ColorPcaTest, PcaCentresTheCaAtomsOnTheirPrincipalAxes) {
    Molecule& m = canvas->model;
    ASSERT_EQ(canvas->renderStyle, RenderStyle::Cartoon);
    m.ensureSpline();
    // Four CA atoms far apart, and their handedness and distances before the turn.
    const AtomRecord& c0 = m.atoms[m.residues[0].atomCa];
    const AtomRecord& c1 = m.atoms[m.residues[30].atomCa];
    const AtomRecord& c2 = m.atoms[m.residues[60].atomCa];
    const AtomRecord& c3 = m.atoms[m.residues[150].atomCa];
    const double volume = tripleProduct(c0, c1, c2, c3);
    const double d03 = dist(c0, c3);
    const double d12 = dist(c1, c2);
    ASSERT_GT(std::fabs(volume), 100.0);

    EXPECT_EQ(repaintsOf(ID_PCA, true), 1);
    EXPECT_FALSE(frame->lastRepaintErased);

    double sum[3] = {0, 0, 0};
    double cov[3][3] = {};
    int n = 0;
    for (int k = 0; k < m.residueCount; ++k) {
        if (m.residues[k].atomCa < 0) continue;
        const AtomRecord& a = m.atoms[m.residues[k].atomCa];
        const double p[3] = {a.x, a.y, a.z};
        for (int r = 0; r < 3; ++r) {
            sum[r] += p[r];
            for (int c = 0; c < 3; ++c) cov[r][c] += p[r] * p[c];
        }
        ++n;
    }
    ASSERT_GT(n, 100);
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(sum[r] / n, 0.0, 1e-3) << r;
    // Spread longest along x, shortest along z, no cross terms.
    EXPECT_GT(cov[0][0], cov[1][1]);
    EXPECT_GT(cov[1][1], cov[2][2]);
    for (int r = 0; r < 3; ++r)
        for (int c = r + 1; c < 3; ++c) EXPECT_NEAR(cov[r][c] / n, 0.0, 1e-3) << r << c;

    // A proper rotation: distances and handedness kept, right-handed axes.
    EXPECT_NEAR(tripleProduct(c0, c1, c2, c3), volume, 1e-3 * std::fabs(volume));
    EXPECT_NEAR(dist(c0, c3), d03, 1e-3);
    EXPECT_NEAR(dist(c1, c2), d12, 1e-3);
    const double* e = m.principalAxes;
    const double det = e[0] * (e[4] * e[8] - e[5] * e[7]) - e[1] * (e[3] * e[8] - e[5] * e[6]) +
                       e[2] * (e[3] * e[7] - e[4] * e[6]);
    EXPECT_NEAR(det, 1.0, 1e-6);

    // The bounding box and, in a spline style, the spline follow the atoms.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int i = 0; i < m.atomCount; ++i) {
        const float p[3] = {m.atoms[i].x, m.atoms[i].y, m.atoms[i].z};
        for (int r = 0; r < 3; ++r) {
            lo[r] = std::fmin(lo[r], p[r]);
            hi[r] = std::fmax(hi[r], p[r]);
        }
    }
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(m.boxMin[r], lo[r]) << r;
        EXPECT_EQ(m.boxMax[r], hi[r]) << r;
    }
    ASSERT_NE(m.splinePoints, nullptr);
    EXPECT_TRUE(m.splineValid);
    EXPECT_NEAR(m.splinePoints[0].position.x, c0.x, 1e-4);
    EXPECT_NEAR(m.splinePoints[0].position.y, c0.y, 1e-4);
    EXPECT_NEAR(m.splinePoints[0].position.z, c0.z, 1e-4);
}

// Outside the spline styles the spline is left stale, and the next spline style rebuilds it.
TEST_F(ColorPcaTest, PcaInAnAtomStyleLeavesTheSplineStale) {
    Molecule& m = canvas->model;
    m.ensureSpline();
    pickMenuItem(bar, ID_STYLE_BACKBONE);
    EXPECT_EQ(repaintsOf(ID_PCA, false), 1);
    EXPECT_FALSE(m.splineValid);
    pickMenuItem(bar, ID_STYLE_CARTOON);
    EXPECT_TRUE(m.splineValid);
    const AtomRecord& ca = m.atoms[m.residues[0].atomCa];
    EXPECT_NEAR(m.splinePoints[0].position.x, ca.x, 1e-4);
    EXPECT_NEAR(m.splinePoints[0].position.y, ca.y, 1e-4);
}

// Without a residue table, or with one that holds no CA atom, nothing at all happens.
TEST_F(ColorPcaTest, PcaWithoutCaAtomsDoesNothing) {
    Molecule& m = canvas->model;
    for (int k = 0; k < m.residueCount; ++k) m.residues[k].atomCa = -1;
    const float x0 = m.atoms[0].x;
    const float box0 = m.boxMin[0];
    testsupport::StdoutCapture out;
    EXPECT_EQ(repaintsOf(ID_PCA, false), 0);
    out.finish();
    EXPECT_EQ(m.atoms[0].x, x0);
    EXPECT_EQ(m.boxMin[0], box0);
}

TEST_F(ColorPcaTest, PcaWithoutAResidueTableDoesNothing) {
    Molecule& m = canvas->model;
    m.clear();
    ASSERT_TRUE(m.readPdbFile(path.c_str()));
    const float x0 = m.atoms[0].x;
    EXPECT_EQ(repaintsOf(ID_PCA, false), 0);
    EXPECT_EQ(m.atoms[0].x, x0);
    m.clear();
    EXPECT_EQ(repaintsOf(ID_PCA, false), 0);
}

}  // namespace
