// The Edit surface and density-map commands and the Depth and Potential colour schemes on
// real data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>

#include "app/command_ids.h"
#include "app_fixture.h"
#include "model/molecule.h"
#include "numerics/math_toolkit.h"
#include "tests/support/test_support.h"
#include "view/scene_renderer.h"
#include "view/surface_rules.h"

namespace {

using testsupport::StdoutCapture;

// Helper that loads a structure file with stdout silenced and prepares it for the surface
// commands: the bounding box over all atoms, the residue table, then the bonds. A failed ASSERT
// here records the failure but returns only from this helper, not from the calling test.
void loadDerived(Molecule& m, const std::string& path) {
    StdoutCapture quiet;
    ASSERT_TRUE(m.readPdbFile(path.c_str()));
    m.computeBoundingBox(0, m.atomCount - 1);
    m.buildResidueTable(0, -1, 3);
    m.detectBonds(-1, -1);
}

// Mean distance in A from the mesh vertices (every 7th) to the nearest atom of first..last.
double meanNearestAtomDistance(const MolecularSurface& s, const Molecule& m, int first, int last) {
    // The sum of nearest-atom distances and the number of sampled vertices, so that n = 0 (an
    // empty mesh) returns 0 instead of dividing by zero.
    double sum = 0;
    int n = 0;
    // Samples vertices 0, 7, 14, …; with 20 vertices that is three samples, so n = 3.
    for (int v = 0; v < s.vertexCount; v += 7) {
        // Mesh vertices are stored in grid units; converting them to Angstrom makes them
        // comparable with the atom coordinates.
        Vec3 a = s.gridToAngstrom({s.vertices[v].x, s.vertices[v].y, s.vertices[v].z});
        // Holds a squared distance; the single square root is taken after the minimum is found. If
        // every record in the range is skipped it stays 1e30 and adds 1e15 to the sum.
        double best = 1e30;
        for (int i = first; i <= last; ++i) {
            // Only records of kind Atom count as a nearest atom.
            if (m.atoms[i].recordKind != AtomRecordKind::Atom) continue;
            double dx = a.x - m.atoms[i].x, dy = a.y - m.atoms[i].y, dz = a.z - m.atoms[i].z;
            best = std::min(best, dx * dx + dy * dy + dz * dz);
        }
        sum += std::sqrt(best);
        ++n;
    }
    return n ? sum / n : 0;
}

// Each test starts with 1ubq loaded into the canvas, in Structure mode, with first..last set to
// the first model's atom range.
class SurfaceCommandsTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // A skip in SetUp also skips the test body.
        if (!testsupport::haveSharedData("1ubq.pdb")) GTEST_SKIP() << "shared data file missing: 1ubq.pdb";
        loadDerived(canvas->model, testsupport::sharedData("1ubq.pdb"));
        canvas->dataMode = DataMode::Structure;
        // A structure without a usable first-model range fails the test before any command is
        // sent.
        ASSERT_TRUE(firstModelAtomRange(canvas->model, first, last));
    }

    // Sends the command with stdout captured; returns the repaints it requested.
    int run(int id, std::string* out = nullptr) {
        // The repaint counter is read before the command is sent, so the difference counts only
        // the repaints this command requested.
        const int before = frame->repaintRequests;
        StdoutCapture capture;
        sendCommand(frame, id);
        std::string text = capture.finish();
        if (out) *out = text;
        return frame->repaintRequests - before;
    }

    // Loads the shared CCP4 density map into the canvas and computes its statistics, which the
    // map-display commands then work from.
    void loadMap() {
        if (!testsupport::haveSharedData("D7.ccp4")) GTEST_SKIP() << "shared data file missing: D7.ccp4";
        StdoutCapture quiet;
        ASSERT_TRUE(canvas->densityMap.readMrc(testsupport::sharedData("D7.ccp4").c_str()));
        canvas->densityMap.computeStatistics();
    }

    MolecularSurface& surface() { return canvas->surface; }
    // An empty range (last < first) until SetUp fills it in.
    int first = 0, last = -1;
};

// Builds VMS, SAS and SES in turn on the same structure. Each case checks the repaint, the mode,
// the scene item, the mesh's vertices, and its distance from the atoms.
TEST_F(SurfaceCommandsTest, EachSurfaceIsBuiltOfItsKindAndSetsItsMode) {
    EXPECT_EQ(first, 0);
    EXPECT_LT(last, canvas->model.atomCount);
    struct Case {
        int id, mode;
        // The windows are apart: SAS vertices lie further out than VMS ones, which fits the probe
        // that probeAdded reports for SAS.
        double nearMin, nearMax;  // mean distance of the vertices to the nearest atom, A
    } cases[] = {
        {ID_SURFACE_VMS, SurfaceMode::Vms, 1.2, 2.2},
        {ID_SURFACE_SAS, SurfaceMode::Sas, 2.6, 3.6},
        {ID_SURFACE_SES, SurfaceMode::Ses, 1.2, 2.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::string out;
        // Exactly one repaint per surface command.
        EXPECT_EQ(run(c.id, &out), 1);
        EXPECT_EQ(canvas->surfaceMode, c.mode);
        EXPECT_EQ(planScene(sceneInputsOf(*canvas, *canvas)).surface, SurfaceItem::Translucent);
        // A "sf " line on stdout is how these tests tell that a new grid was laid out.
        EXPECT_NE(out.find("sf "), std::string::npos) << "a new grid: " << out;
        ASSERT_GT(surface().faceCount, 100);
        int unitNormals = 0;
        for (int v = 0; v < surface().vertexCount; ++v) {
            const MeshVertex& mv = surface().vertices[v];
            // Before any cavity search, every vertex belongs to the outer surface.
            ASSERT_EQ(mv.outer, 1);
            // Each vertex is attributed to an atom of the first model only.
            ASSERT_TRUE(mv.atom >= first && mv.atom <= last) << mv.atom;
            const double n = std::sqrt(mv.normal.x * mv.normal.x + mv.normal.y * mv.normal.y +
                                       mv.normal.z * mv.normal.z);
            // A normal counts as unit length when its length is within 1e-6 of 1.
            unitNormals += std::fabs(n - 1.0) < 1e-6;
        }
        // Normals and smoothing ran: all but a few degenerate vertices have unit normals.
        EXPECT_GT(unitNormals, surface().vertexCount * 99 / 100);
        const double near = meanNearestAtomDistance(surface(), canvas->model, first, last);
        EXPECT_GT(near, c.nearMin);
        EXPECT_LT(near, c.nearMax);
        // The probe is added for SAS and SES but not for VMS.
        EXPECT_EQ(surface().probeAdded, c.mode != SurfaceMode::Vms);
        EXPECT_TRUE(checked(c.id));
    }
}

// Cavity with no voxel surface: no repaint, exactly one log message, the mode stays Unset and the
// menu item stays unchecked.
TEST_F(SurfaceCommandsTest, CavityNeedsAVoxelSurfaceFirst) {
    EXPECT_EQ(run(ID_SURFACE_CAVITY), 0) << "no repaint";
    ASSERT_EQ(prompts.texts(UiPromptKind::LogMessage).size(), 1u);
    EXPECT_EQ(prompts.texts(UiPromptKind::LogMessage)[0], "generate surface first please");
    EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Unset);
    EXPECT_FALSE(checked(ID_SURFACE_CAVITY));

    EXPECT_EQ(run(ID_SURFACE_SES), 1);
    EXPECT_EQ(run(ID_SURFACE_CAVITY), 1);
    EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Cavity);
    EXPECT_EQ(planScene(sceneInputsOf(*canvas, *canvas)).surface, SurfaceItem::Cavity);
    // A successful cavity search adds no log message, so the count stays at the one from the
    // refused call.
    EXPECT_EQ(prompts.count(UiPromptKind::LogMessage), 1u);
    EXPECT_TRUE(checked(ID_SURFACE_CAVITY));
    // The surface atoms are marked; the cavity faces (if any) carry outer 0.
    int marked = 0;
    // Counts the atoms of the first model that have a non-zero surface mark.
    for (int i = first; i <= last; ++i) marked += canvas->model.atoms[i].surfaceMark != 0;
    EXPECT_GT(marked, 0);
    // Cavity again on the cavity mode asks for a surface again.
    EXPECT_EQ(run(ID_SURFACE_CAVITY), 0);
    // The refusal in cavity mode logs a second message.
    EXPECT_EQ(prompts.count(UiPromptKind::LogMessage), 2u);
}

// The grid of a new surface waits packed; Cavity unpacks it (no grid laid out again) and finds
// what the chain on a grid never packed finds.
TEST_F(SurfaceCommandsTest, CavitySearchUsesTheSurfacesPackedGrid) {
    // After SES the raw grid pointer is null, yet the grid is still held in packed form.
    EXPECT_EQ(run(ID_SURFACE_SES), 1);
    EXPECT_EQ(surface().grid, nullptr);
    EXPECT_TRUE(surface().gridPacked());
    std::string out;
    EXPECT_EQ(run(ID_SURFACE_CAVITY, &out), 1);
    // No "sf " line shows that the cavity search reused the packed grid instead of building a new
    // one.
    EXPECT_EQ(out.find("sf "), std::string::npos) << out;
    EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Cavity);
    EXPECT_TRUE(surface().gridPacked()) << "packed again for the next search";

    // A surface built and searched directly, outside the command path, serves as the reference.
    // The counts, the volume, the area and each face's outer flag must match exactly.
    MolecularSurface direct;
    {
        StdoutCapture quiet;
        ASSERT_TRUE(buildVoxelSurface(direct, canvas->model, Ses, first, last));
        ASSERT_TRUE(markCavities(direct, canvas->model, Ses, first, last));
    }
    EXPECT_EQ(surface().cavityCount, direct.cavityCount);
    EXPECT_EQ(surface().cavityVolume, direct.cavityVolume);
    EXPECT_EQ(surface().cavityArea, direct.cavityArea);
    // Face counts are asserted equal before faces[f] is indexed on both meshes.
    ASSERT_EQ(surface().faceCount, direct.faceCount);
    for (int f = 0; f < direct.faceCount; ++f)
        ASSERT_EQ(surface().faces[f].outer, direct.faces[f].outer) << f;
}

// Depth colouring builds a per-atom depth table on a grid. The next SES reuses that grid once.
// Later SES runs, and any SES after VMS, build their own grid.
TEST_F(SurfaceCommandsTest, SesAfterDepthGoesStraightToTheTriangulationOnlyOnce) {
    std::string out;
    run(ID_COLOR_DEPTH);
    ASSERT_NE(surface().atomDepth, nullptr);
    // One depth per atom of the range, indexed by i - first.
    ASSERT_EQ(surface().atomDepthCount, last - first + 1);
    EXPECT_EQ(canvas->colorScheme, ColorScheme::Depth);
    // Depth colours: 0 A blue, 5 A or more red, by the ramp.
    MathToolkit toolkit;
    for (int i = first; i <= last; ++i) {
        float r, g, b;
        // Depth divided by 5 is the ramp position: a depth of 2.5 A gives 0.5, and 5 A or more
        // gives 1 or above.
        toolkit.rampColor((float)(surface().atomDepth[i - first] / 5.0), r, g, b);
        // Colour bytes are truncated, not rounded: a ramp value of 0.5 gives (int)127.5 = 127.
        // Only the red and blue channels are compared.
        ASSERT_EQ(canvas->model.atoms[i].r, (uint8_t)(int)(r * 255.0f)) << i;
        ASSERT_EQ(canvas->model.atoms[i].b, (uint8_t)(int)(b * 255.0f)) << i;
    }
    // Depth again reuses the table: no grid set-up.
    const double* table = surface().atomDepth;
    EXPECT_EQ(run(ID_COLOR_DEPTH, &out), 1);
    EXPECT_EQ(out.find("sf "), std::string::npos) << out;
    // The same pointer means the table was kept rather than recomputed.
    EXPECT_EQ(surface().atomDepth, table);

    EXPECT_EQ(run(ID_SURFACE_SES, &out), 1);
    EXPECT_EQ(out.find("sf "), std::string::npos) << "the Depth grid is used: " << out;
    EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Ses);
    const int faces = surface().faceCount;
    ASSERT_GT(faces, 100);
    // The triangulation consumed the Depth grid: a second SES builds its own and gets a mesh.
    EXPECT_EQ(run(ID_SURFACE_SES, &out), 1);
    // The first SES consumed the Depth grid, so this one prints "sf " again.
    EXPECT_NE(out.find("sf "), std::string::npos) << out;
    // A mesh from its own grid need not equal the first one; the test only asks for more than half
    // its faces.
    EXPECT_GT(surface().faceCount, faces / 2);
    // After VMS the grid is not the Depth grid either.
    run(ID_SURFACE_VMS);
    EXPECT_EQ(run(ID_SURFACE_SES, &out), 1);
    EXPECT_NE(out.find("sf "), std::string::npos) << out;
}

TEST_F(SurfaceCommandsTest, DepthOfAnotherStructureIsComputedAgain) {
    run(ID_COLOR_DEPTH);
    ASSERT_NE(surface().atomDepth, nullptr);
    // The structure turned into its principal axes: the old table belongs to other positions.
    run(ID_PCA);
    std::string out;
    run(ID_COLOR_DEPTH, &out);
    // A new grid ("sf ") shows that the depths were computed again.
    EXPECT_NE(out.find("sf "), std::string::npos) << out;
}

TEST_F(SurfaceCommandsTest, PotentialReadsPotDxOnceAndStopsWithoutIt) {
    // The empty temporary directory becomes the working directory, so no pot.dx is found there.
    // The original directory is saved so it can be restored at the end.
    testsupport::TempDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);

    // No mesh: nothing is read.
    std::string out;
    // With no mesh the command still repaints once but reads nothing, so no "pot" text appears.
    EXPECT_EQ(run(ID_COLOR_POTENTIAL, &out), 1);
    EXPECT_EQ(out.find("pot"), std::string::npos) << out;

    run(ID_SURFACE_VMS);
    // The first atom's red byte and the current scheme are recorded to show that a failed
    // potential leaves both unchanged.
    const uint8_t r0 = canvas->model.atoms[0].r;
    const int scheme = canvas->colorScheme;
    // Earlier prompts are dropped so that only the message from this command is counted.
    prompts.prompts.clear();
    EXPECT_EQ(run(ID_COLOR_POTENTIAL, &out), 0) << "no pot.dx: no repaint";
    // The window says why, and the colour scheme stays as it was.
    const std::vector<wxString> shown = prompts.texts(UiPromptKind::LogMessage);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("there is no \"pot.dx\""), wxString::npos) << shown[0];
    EXPECT_EQ(canvas->colorScheme, scheme);
    EXPECT_EQ(canvas->model.atoms[0].r, r0);

    if (testsupport::haveSharedData("1ubq_pot.dx")) {
        // Copies the shared potential into the working directory under the name the command looks
        // for.
        dir.write("pot.dx", testsupport::readFile(testsupport::sharedData("1ubq_pot.dx")));
        EXPECT_EQ(run(ID_COLOR_POTENTIAL), 1);
        ASSERT_NE(surface().potentialGrid.values, nullptr);
        EXPECT_EQ(planScene(sceneInputsOf(*canvas, *canvas)).surface, SurfaceItem::Potential);
        int nonZero = 0;
        for (int v = 0; v < surface().vertexCount; ++v) nonZero += surface().vertices[v].potential != 0;
        // More than half of the vertices must have picked up a non-zero potential from the grid.
        EXPECT_GT(nonZero, surface().vertexCount / 2);
        // A second time the grid in memory serves, even with the file gone.
        std::remove((dir.path() + "/pot.dx").c_str());
        EXPECT_EQ(run(ID_COLOR_POTENTIAL, &out), 1);
        // The absence of "cannot open" shows that the grid in memory was used and the missing file
        // was never opened.
        EXPECT_EQ(out.find("cannot open"), std::string::npos) << out;
    }
    ASSERT_EQ(chdir(cwd), 0);
}

// A potential grid of 2 x 2 x 2 points of one value over a box far larger than any structure.
std::string constantPotential(float value) {
    // A text grid with four comment lines, 2 x 2 x 2 points from -1000 with steps of 2000, so each
    // axis spans -1000 to 1000 A.
    std::string text = "# a\n# b\n# c\n# d\nobject 1 class gridpositions counts 2 2 2\n"
                       "origin -1000 -1000 -1000\ndelta 2000 0 0\ndelta 0 2000 0\ndelta 0 0 2000\n"
                       "object 2 class gridconnections counts 2 2 2\nobject 3 class array\n";
    const std::string v = std::to_string(value);
    // Eight values, one per grid point, written in rows of 3, 3 and 2. std::to_string(0.25f) gives
    // "0.250000".
    text += v + " " + v + " " + v + "\n" + v + " " + v + " " + v + "\n" + v + " " + v + "\n";
    return text;
}

// "pot.dx" is found beside the opened structure as well as in the working directory, and the
// grid read for one structure is read again for the next.
TEST_F(MainWindowTest, PotentialGridBesideEachStructureIsReadForIt) {
    // The working directory is `work`, which holds no pot.dx, so each potential must be found
    // beside the structure in `one` or `two`.
    testsupport::TempDir work, one, two;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    const std::string pdb = testsupport::readFile(testsupport::testData("app_two_chains.pdb"));
    ASSERT_FALSE(pdb.empty());
    struct Step {
        // A reference, so the file is written into the TempDir objects declared above.
        testsupport::TempDir& folder;
        float value;
    } steps[] = {{one, 0.25f}, {two, -0.5f}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.value);
        testsupport::StdoutCapture quiet;
        step.folder.write("pot.dx", constantPotential(step.value));
        // The path returned by write is opened, so the structure sits in the same folder as its
        // pot.dx.
        frame->openFileByName(step.folder.write("s.pdb", pdb));
        ASSERT_NE(canvas->model.atoms, nullptr);
        sendCommand(frame, ID_SURFACE_VMS);
        ASSERT_GT(canvas->surface.vertexCount, 0);
        prompts.prompts.clear();
        sendCommand(frame, ID_COLOR_POTENTIAL);
        EXPECT_EQ(prompts.count(UiPromptKind::LogMessage), 0u);
        EXPECT_EQ(canvas->colorScheme, ColorScheme::Potential);
        // The field is constant, so vertex 0 takes exactly the folder's value. Getting -0.5 on the
        // second pass proves the 0.25 grid was not reused.
        EXPECT_FLOAT_EQ(canvas->surface.vertices[0].potential, step.value);
        // Closing between steps means the second structure is opened fresh.
        sendCommand(frame, ID_CLOSE);
    }
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(SurfaceCommandsTest, MapDisplaysExtractOnceUntilTheThresholdChanges) {
    loadMap();
    canvas->surfaceMode = SurfaceMode::NoSurface;
    EXPECT_EQ(run(ID_EM_MESH), 1);
    EXPECT_EQ(canvas->mapDisplay, MapDisplay::Mesh);
    ASSERT_GT(surface().faceCount, 0);
    // The recorded threshold equals the map threshold rounded to float precision.
    EXPECT_EQ(surface().emThreshold, (double)(float)canvas->densityMap.threshold);
    // A marker on vertex 0: if it survives, the mesh was not extracted again.
    surface().vertices[0].potential = 777.0f;
    EXPECT_EQ(run(ID_EM_MESH), 1);
    EXPECT_EQ(surface().vertices[0].potential, 777.0f) << "not extracted twice";
    EXPECT_TRUE(checked(ID_EM_MESH));

    // Raising the threshold by one step is what forces the next display to extract again.
    canvas->densityMap.threshold += canvas->densityMap.thresholdStep;
    EXPECT_EQ(run(ID_EM_SURF), 1);
    EXPECT_EQ(canvas->mapDisplay, MapDisplay::Surface);
    EXPECT_NE(surface().vertices[0].potential, 777.0f);

    for (int id : {ID_EM_POINTS, ID_EM_NONE}) {
        EXPECT_EQ(run(id), 1);
        // This relies on the MapDisplay values following the command ids, with Points at
        // ID_EM_POINTS - ID_EM_POINTS = 0.
        EXPECT_EQ(canvas->mapDisplay, id - ID_EM_POINTS);
        EXPECT_TRUE(checked(id));
    }

    // Denoise smooths the map and extracts again; the display stays.
    const float before = canvas->densityMap.at(20, 20, 20);
    surface().vertices[0].potential = 777.0f;
    EXPECT_EQ(run(ID_EM_DENOISE), 1);
    EXPECT_NE(canvas->densityMap.at(20, 20, 20), before);
    EXPECT_NE(surface().vertices[0].potential, 777.0f);
    // The display stays Hidden, as set by ID_EM_NONE just before.
    EXPECT_EQ(canvas->mapDisplay, MapDisplay::Hidden);
    // Denoise is an action, not a state, so its menu item is left unchecked.
    EXPECT_FALSE(checked(ID_EM_DENOISE));
}

TEST(SurfaceRangeTest, FirstModelRangeSkipsTrailingEmptySpansAndRefusesBadOnes) {
    Molecule m;
    int a, b;
    // An empty molecule has no range.
    EXPECT_FALSE(firstModelAtomRange(m, a, b));
    ASSERT_TRUE(m.readPdbFile(testsupport::testData("app_two_chains.pdb").c_str()));
    ASSERT_TRUE(firstModelAtomRange(m, a, b));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, m.atomCount - 1);
    // Appends an empty span (lastAtom -1) after the last one; the range must still end at the last
    // atom.
    m.models[0].spans[m.models[0].lastSpan + 1].lastAtom = -1;
    m.models[0].lastSpan += 1;  // an empty trailing span
    ASSERT_TRUE(firstModelAtomRange(m, a, b));
    EXPECT_EQ(b, m.atomCount - 1);
    // A span ending past atomCount is refused rather than clamped.
    m.models[0].spans[0].lastAtom = m.atomCount + 5;
    m.models[0].lastSpan = 0;
    EXPECT_FALSE(firstModelAtomRange(m, a, b));
    // A span index at maxChainSpans is out of range and is refused.
    m.models[0].lastSpan = maxChainSpans;
    EXPECT_FALSE(firstModelAtomRange(m, a, b));
}

// A voxel surface stopped as its triangulation begins keeps the grid the slabs packed, not the
// voxel words packed beside it for the mesh steps.
TEST(SurfaceChainStop, StoppedAtTheTriangulationKeepsNoVoxelWords) {
    if (!testsupport::haveSharedData("1ubq.pdb")) GTEST_SKIP() << "shared data file missing: 1ubq.pdb";
    Molecule m;
    ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1ubq.pdb").c_str()));
    int first, last;
    ASSERT_TRUE(firstModelAtomRange(m, first, last));
    // Static, so the capture-less lambda below can reach the local ChainControl.
    static ChainControl* control = nullptr;
    ChainControl c;
    control = &c;
    c.stepHook = [] {
        // Cancels the build at the moment the step named "triangulation" begins.
        if (std::string(control->stepName.load()) == "triangulation") control->cancel = true;
    };
    MolecularSurface s;
    {
        StdoutCapture quiet;
        // A cancelled build reports failure.
        EXPECT_FALSE(buildVoxelSurface(s, m, Ses, first, last, &c));
    }
    EXPECT_TRUE(s.gridPacked());
    EXPECT_FALSE(s.packedWords.kept());
    EXPECT_EQ(s.faceCount, 0);
    // Cleared so the static does not keep pointing at c after the test returns.
    control = nullptr;
}

// A window with no data loaded at all.
class NothingLoadedTest : public MainWindowTest {};

TEST_F(NothingLoadedTest, SurfaceAndMapCommandsOnlyRepaint) {
    // Structure mode with an empty model must behave like having no data.
    for (int dataMode : {DataMode::NoData, DataMode::Structure}) {
        canvas->dataMode = dataMode;
        // Sends every command id from ID_SURFACE_VMS to ID_EM_DENOISE; each one must repaint
        // exactly once and change nothing else.
        for (int id = ID_SURFACE_VMS; id <= ID_EM_DENOISE; ++id) {
            const int before = frame->repaintRequests;
            StdoutCapture quiet;
            sendCommand(frame, id);
            EXPECT_EQ(frame->repaintRequests - before, 1) << id;
        }
        EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Unset);
        EXPECT_EQ(canvas->mapDisplay, MapDisplay::Unset);
        EXPECT_EQ(canvas->surface.vertexCount, 0);
        EXPECT_TRUE(prompts.prompts.empty());
        sendCommand(frame, ID_COLOR_DEPTH);
        // Depth builds no table when there are no atoms.
        EXPECT_EQ(canvas->surface.atomDepth, nullptr);
    }
}

// A loaded structure is ignored while the data mode is Mesh, Map or FitSet: VMS builds no vertices
// and leaves the mode Unset.
TEST_F(NothingLoadedTest, SurfacesOfAStructureInAnotherDataModeAreNotBuilt) {
    if (!testsupport::haveSharedData("1ubq.pdb")) GTEST_SKIP() << "shared data file missing: 1ubq.pdb";
    loadDerived(canvas->model, testsupport::sharedData("1ubq.pdb"));
    for (int mode : {DataMode::Mesh, DataMode::Map, DataMode::FitSet}) {
        canvas->dataMode = mode;
        sendCommand(frame, ID_SURFACE_VMS);
        EXPECT_EQ(canvas->surface.vertexCount, 0) << mode;
        EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Unset);
    }
}

}  // namespace
