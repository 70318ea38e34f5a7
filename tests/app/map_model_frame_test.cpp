// A density map and the model fitted into it in one frame, meshes that keep the grid they were
// built on and know what they were built from, and the Potential item of the Color menu: the
// real files and commands of a fitting session.
#include <gtest/gtest.h>
#include <GL/gl.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app_fixture.h"
#include "model/fit_transform.h"
#include "model/molecule.h"
#include "tests/support/test_support.h"
#include "view/map_drawing.h"
#include "view/scene_renderer.h"
#include "view/surface_rules.h"

namespace {

using testsupport::StdoutCapture;
using testsupport::TempDir;

// Skips the test rather than failing it when a shared data file is absent; GTEST_SKIP returns from
// the function it expands in, so the macro belongs in a test body.
#define REQUIRE_FILE(name)                                                    \
    if (!testsupport::haveSharedData(name)) {                                 \
        GTEST_SKIP() << "shared data file missing: " << name;                 \
    }

// Copies a shared data file into dir under a new name and returns the path dir.write gives back,
// so opened files, and anything written beside them, stay in the temporary directory.
std::string copyTo(const TempDir& dir, const char* shared, const std::string& name) {
    return dir.write(name, testsupport::readFile(testsupport::sharedData(shared)));
}

// Window bounding box of what one paint draws, from the vertices GL keeps after clipping.
struct Painted {
    int vertices = 0;
    // Bounds start inverted so the first add sets all four; with vertices at 0 nothing was drawn
    // and the bounds mean nothing.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    void add(float x, float y) {
        ++vertices;
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

// Renders one frame in GL feedback mode, so nothing reaches the screen; GL instead returns, token
// by token, the window coordinates of each vertex that survived clipping, and these fold into one
// Painted box. An empty Painted comes back when the context cannot be made current.
Painted paintInFeedback(ViewCanvas& v) {
    Painted p;
    if (!v.makeCurrent()) return p;
    // 1 << 22 floats, about four million; glRenderMode returns a negative count when the buffer
    // overflows, which the check below reports.
    std::vector<GLfloat> buffer(1 << 22);
    // GL_2D stores each vertex as an x, y pair in window coordinates, and switching back to
    // GL_RENDER returns how many floats were written.
    glFeedbackBuffer((GLsizei)buffer.size(), GL_2D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    v.renderFrame(false);
    const GLint n = glRenderMode(GL_RENDER);
    EXPECT_GE(n, 0) << "feedback buffer too small";
    for (GLint i = 0; i < n;) {
        const GLenum token = (GLenum)buffer[i++];
        int count = 0;
        // Point, bitmap and pixel tokens carry one vertex and line tokens carry two; a polygon
        // token is followed by its vertex count, and a pass-through token carries one value and no
        // vertex.
        if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
            token == GL_COPY_PIXEL_TOKEN)
            count = 1;
        else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN)
            count = 2;
        else if (token == GL_POLYGON_TOKEN)
            count = (int)buffer[i++];
        else if (token == GL_PASS_THROUGH_TOKEN) {
            ++i;
            continue;
        }
        // Bitmap positions are stepped over but left out of the box; any other token has count 0,
        // so only the token itself is consumed.
        for (int k = 0; k < count; ++k, i += 2)
            if (token != GL_BITMAP_TOKEN) p.add(buffer[i], buffer[i + 1]);
    }
    return p;
}

class MapModelFrameTest : public MainWindowTest {
protected:
    // Queues the path for the file prompt, then sends Open with stdout captured so the load's
    // printing stays out of the test log.
    void open(const std::string& path) {
        prompts.queueFile(path);
        StdoutCapture quiet;
        sendCommand(frame, ID_OPEN);
    }
    // Returns how many repaint requests the command caused: for example 1 for a command that
    // redraws once, and 0 for one that changed nothing.
    int run(int id) {
        StdoutCapture quiet;
        const int before = frame->repaintRequests;
        sendCommand(frame, id);
        return frame->repaintRequests - before;
    }
    void save(int id, const std::string& path) {
        prompts.queueFile(path);
        sendCommand(frame, id);
    }
    // The offset map, then its model in fit mode (para.txt next to it when given).
    void openOffsetPair(const char* para = nullptr) {
        // The map is opened first, then the model; para.txt, when given, is written into dir
        // before the model is opened, so it is already in place beside model.pdb.
        open(copyTo(dir, "offset_map.ccp4", "offset.map"));
        ASSERT_TRUE(canvas->densityMap.loaded());
        if (para) dir.write("para.txt", para);
        open(copyTo(dir, "offset_model.pdb", "model.pdb"));
        ASSERT_EQ(canvas->dataMode, DataMode::Structure);
        ASSERT_NE(canvas->model.residues, nullptr);
    }
    std::vector<wxString> messages() const { return prompts.texts(UiPromptKind::LogMessage); }

    MolecularSurface& surface() { return canvas->surface; }
    TempDir dir;
};

// ---- Map and model in one frame -------------------------------------------------------------

TEST_F(MapModelFrameTest, OffsetMapAndItsModelOpenOnTopOfEachOtherInView) {
    REQUIRE_FILE("offset_map.ccp4");
    REQUIRE_FILE("offset_model.pdb");
    openOffsetPair();
    ViewCanvas& v = *canvas;
    const wxSize size = v.GetClientSize();

    // The model alone (map hidden), then the map alone (no structure style drawn).
    v.mapDisplay = MapDisplay::Hidden;
    // Hiding the map leaves only the model in the paint; Map mode with the mesh shown leaves only
    // the map.
    const Painted model = paintInFeedback(v);
    v.mapDisplay = MapDisplay::Mesh;
    v.dataMode = DataMode::Map;
    const Painted map = paintInFeedback(v);
    v.dataMode = DataMode::Structure;

    // More than 100 clipped vertices for each means both are in view before any key or mouse
    // input.
    ASSERT_GT(model.vertices, 100) << "the model is in view without a key pressed";
    ASSERT_GT(map.vertices, 100) << "the map is in view";
    // The whole model inside the window, inside the map's picture.
    EXPECT_GT(model.x0, 1.0f);
    EXPECT_GT(model.y0, 1.0f);
    EXPECT_LT(model.x1, size.x - 1.0f);
    EXPECT_LT(model.y1, size.y - 1.0f);
    EXPECT_GE(model.x0, map.x0);
    EXPECT_LE(model.x1, map.x1);
    EXPECT_GE(model.y0, map.y0);
    EXPECT_LE(model.y1, map.y1);
}

TEST_F(MapModelFrameTest, EveryAtomLiesInTheMapWhereTheMapsOwnVoxelsAre) {
    REQUIRE_FILE("offset_map.ccp4");
    REQUIRE_FILE("offset_model.pdb");
    openOffsetPair();
    const ViewCanvas& v = *canvas;
    const DensityMap& map = v.densityMap;
    // Scene positions of the atoms (the fit transform is zero) and of the map's corners.
    const SceneTransform st = mainTransformOf(v);
    // The map's transform uses the surface's EM step; lo and hi are the scene positions of voxel
    // (0,0,0) and voxel (nx-1, ny-1, nz-1).
    const MapTransform mt = mapTransformOf(map, surface().emStep, true);
    const Vec3 lo = mapScenePoint(mt, {0, 0, 0});
    const Vec3 hi = mapScenePoint(mt, {(double)map.header.nx - 1, (double)map.header.ny - 1,
                                       (double)map.header.nz - 1});
    for (int i = 0; i < v.model.atomCount; ++i) {
        const AtomRecord& a = v.model.atoms[i];
        const Vec3 p = scenePoint(st, {a.x, a.y, a.z});
        // Min and max are taken per axis because the transform may put lo above hi; each atom must
        // lie strictly between them.
        EXPECT_GT(p.x, std::min(lo.x, hi.x)) << i;
        EXPECT_LT(p.x, std::max(lo.x, hi.x)) << i;
        EXPECT_GT(p.y, std::min(lo.y, hi.y)) << i;
        EXPECT_LT(p.y, std::max(lo.y, hi.y)) << i;
        EXPECT_GT(p.z, std::min(lo.z, hi.z)) << i;
        EXPECT_LT(p.z, std::max(lo.z, hi.z)) << i;
        // The scene point is 0.3 (A - map centre).
        const Vec3 o = fitFrameCentre(v);
        // Only x is checked against the formula; y and z are held by the corner bounds above.
        EXPECT_NEAR(p.x, 0.3 * (a.x - o.x), 1e-4) << i;
    }
}

TEST_F(MapModelFrameTest, SavePdbAndSaveParaKeepTheirMeaning) {
    REQUIRE_FILE("offset_map.ccp4");
    REQUIRE_FILE("offset_model.pdb");
    // para.txt gives a shift of (1.5, -2.25, 3) and rotations of 10, 20 and 350 degrees.
    openOffsetPair("1.5 tranx\n-2.25 trany\n3 tranz\n10 rotx\n20 roty\n350 rotz\n");
    const Molecule& m = canvas->model;
    const std::string pdb = dir.file("out.pdb");
    save(ID_SAVE_PDB, pdb);
    const std::string text = testsupport::readFile(pdb);

    // c + shift + Rx(10) Ry(20) Rz(350) (p - c), computed here from the angles.
    const double deg = 4.0 * std::atan(1.0) / 180.0;
    auto rx = [&](double a, Vec3 p) {
        return Vec3{p.x, std::cos(a) * p.y - std::sin(a) * p.z, std::sin(a) * p.y + std::cos(a) * p.z};
    };
    auto ry = [&](double a, Vec3 p) {
        return Vec3{std::cos(a) * p.x + std::sin(a) * p.z, p.y, -std::sin(a) * p.x + std::cos(a) * p.z};
    };
    auto rz = [&](double a, Vec3 p) {
        return Vec3{std::cos(a) * p.x - std::sin(a) * p.y, std::sin(a) * p.x + std::cos(a) * p.y, p.z};
    };
    const Vec3 c = boxCentre(m);
    size_t at = 0;
    // i advances only on atom lines, so it counts atoms in file order while other lines are
    // skipped; running out of lines fails the test.
    for (int i = 0; i < m.atomCount;) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // The cell and TER lines stand between the atom lines.
        if (line.compare(0, 4, "ATOM") != 0 && line.compare(0, 6, "HETATM") != 0) continue;
        const int atom = i++;
        Vec3 d{m.atoms[atom].x - c.x, m.atoms[atom].y - c.y, m.atoms[atom].z - c.z};
        // Rz is applied first, then Ry, then Rx, to the offset from the box centre; the centre and
        // the shift are added afterwards.
        const Vec3 r = rx(10 * deg, ry(20 * deg, rz(350 * deg, d)));
        // Coordinates sit in the fixed PDB columns 31-38, 39-46 and 47-54, each 8 wide; a
        // tolerance of 6e-4 allows the 5e-4 of three-decimal rounding plus float error.
        EXPECT_NEAR(std::atof(line.substr(30, 8).c_str()), c.x + 1.5 + r.x, 6e-4) << atom;
        EXPECT_NEAR(std::atof(line.substr(38, 8).c_str()), c.y - 2.25 + r.y, 6e-4) << atom;
        EXPECT_NEAR(std::atof(line.substr(46, 8).c_str()), c.z + 3.0 + r.z, 6e-4) << atom;
    }
    // Save Para writes back the values read.
    const std::string para = dir.file("saved.txt");
    save(ID_SAVE_PARA, para);
    // Each value comes back with six decimals, in the order and under the names it was read.
    EXPECT_EQ(testsupport::readFile(para),
              "1.500000 tranx\n-2.250000 trany\n3.000000 tranz\n10.000000 rotx\n20.000000 roty\n"
              "350.000000 rotz\n");
}

// ---- A mesh knows where it came from ---------------------------------------------------------

TEST_F(MapModelFrameTest, OpeningAMapAgainShowsItsOwnIsoSurfaceNeverTheMoleculesMesh) {
    REQUIRE_FILE("D7.ccp4");
    REQUIRE_FILE("1ubq.pdb");
    const std::string mapPath = copyTo(dir, "D7.ccp4", "d7.map");
    open(mapPath);
    ASSERT_TRUE(canvas->densityMap.loaded());
    // After the map opens, the mesh is the map's iso-surface with a positive face count.
    ASSERT_TRUE(meshIsMapSurface(surface()));
    const int mapFaces = surface().faceCount;
    ASSERT_GT(mapFaces, 0);

    open(copyTo(dir, "1ubq.pdb", "ubq.pdb"));
    ASSERT_EQ(canvas->dataMode, DataMode::Structure);
    // VMS causes exactly one repaint and replaces the mesh with the molecule's surface, whose face
    // count differs from the map's.
    EXPECT_EQ(run(ID_SURFACE_VMS), 1);
    ASSERT_TRUE(meshIsMolecular(surface()));
    ASSERT_NE(surface().faceCount, mapFaces);
    // While the molecule's surface holds the mesh, the map's iso-surface displays draw nothing.
    EXPECT_FALSE(mapMeshShown(*canvas));
    EXPECT_TRUE(meshIsMolecular(surface())) << "the paint does not take the mesh away";

    // The same file again: extracted again before it is drawn.
    sendCommand(frame, ID_CLOSE);
    open(mapPath);
    // The same face count as at the first open shows the mesh came from the map again, not from
    // the molecular geometry left behind.
    EXPECT_TRUE(meshIsMapSurface(surface()));
    EXPECT_EQ(surface().faceCount, mapFaces);
    EXPECT_TRUE(mapMeshShown(*canvas));
}

TEST_F(MapModelFrameTest, AMapCommandBringsTheIsoSurfaceBackAfterAMolecularSurface) {
    REQUIRE_FILE("D7.ccp4");
    REQUIRE_FILE("1ubq.pdb");
    open(copyTo(dir, "D7.ccp4", "d7.map"));
    const int mapFaces = surface().faceCount;
    open(copyTo(dir, "1ubq.pdb", "ubq.pdb"));
    run(ID_SURFACE_VMS);
    ASSERT_TRUE(meshIsMolecular(surface()));
    // The threshold has not changed, yet EMMesh shows the map again.
    EXPECT_EQ(run(ID_EM_MESH), 1);
    EXPECT_TRUE(meshIsMapSurface(surface()));
    // The face count matches the first open, so the iso-surface was rebuilt from the same map.
    EXPECT_EQ(surface().faceCount, mapFaces);
    // The molecular surface's mode stays, but a map mesh is never written as its surface.
    EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Vms);
    save(ID_SAVE_MODEL, dir.file("vms.ply"));
    // access gives -1 when the file does not exist: the save refused to write a map mesh and
    // logged a message naming the iso-surface.
    EXPECT_EQ(access(dir.file("vms.ply").c_str(), F_OK), -1);
    ASSERT_FALSE(messages().empty());
    EXPECT_NE(messages().back().find("iso-surface"), wxString::npos);
    // VMS again: written, map loaded or not.
    run(ID_SURFACE_VMS);
    save(ID_SAVE_MODEL, dir.file("vms2.ply"));
    // Once VMS rebuilds the molecular mesh, the save writes the file even though the map is still
    // loaded.
    EXPECT_EQ(access(dir.file("vms2.ply").c_str(), F_OK), 0);
}

// ---- One mesh, one grid ----------------------------------------------------------------------

class MeshGridTest : public MapModelFrameTest {
protected:
    // Every MeshGrid test starts with 1ubq loaded as a structure; GTEST_SKIP in SetUp stops the
    // test body from running when the file is missing.
    void SetUp() override {
        MapModelFrameTest::SetUp();
        if (!testsupport::haveSharedData("1ubq.pdb")) GTEST_SKIP() << "shared data file missing: 1ubq.pdb";
        open(copyTo(dir, "1ubq.pdb", "ubq.pdb"));
        ASSERT_EQ(canvas->dataMode, DataMode::Structure);
    }
    // Saves the current mesh through Save Model and returns the file's bytes, so two meshes can be
    // compared exactly.
    std::string plyOf(const std::string& name) {
        const std::string path = dir.file(name);
        save(ID_SAVE_MODEL, path);
        return testsupport::readFile(path);
    }
};

TEST_F(MeshGridTest, DepthAfterASurfaceLeavesItWhereItWas) {
    run(ID_SURFACE_VMS);
    const std::string before = plyOf("before.ply");
    ASSERT_GT(before.size(), 1000u);
    // Depth after VMS computes per-atom depths but must leave the saved mesh byte for byte as it
    // was.
    run(ID_COLOR_DEPTH);
    ASSERT_NE(surface().atomDepth, nullptr);
    EXPECT_EQ(plyOf("after.ply"), before) << "the mesh keeps the grid transform it was built on";
}

TEST_F(MeshGridTest, CavityAfterDepthMarksTheSurfacesOwnGrid) {
    run(ID_SURFACE_VMS);
    run(ID_SURFACE_CAVITY);
    ASSERT_EQ(canvas->surfaceMode, SurfaceMode::Cavity);
    const int cavities = surface().cavityCount;
    const double area = surface().cavityArea, volume = surface().cavityVolume;
    // The cavity result taken straight after VMS is the reference.
    const std::string direct = plyOf("direct.ply");

    run(ID_SURFACE_VMS);
    run(ID_COLOR_DEPTH);
    // With Depth run in between, Cavity must give the same count, area, volume and mesh file.
    run(ID_SURFACE_CAVITY);
    ASSERT_EQ(canvas->surfaceMode, SurfaceMode::Cavity);
    EXPECT_EQ(surface().cavityCount, cavities);
    EXPECT_DOUBLE_EQ(surface().cavityArea, area);
    EXPECT_DOUBLE_EQ(surface().cavityVolume, volume);
    EXPECT_EQ(plyOf("afterDepth.ply"), direct);
}

TEST_F(MeshGridTest, PotentialIsSampledAtTheSurfacesOwnPositions) {
    REQUIRE_FILE("1ubq_pot.dx");
    // The potential is read from pot.dx in the working directory, so the test moves into a temp
    // dir holding that file and returns afterward.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    TempDir work;
    work.write("pot.dx", testsupport::readFile(testsupport::sharedData("1ubq_pot.dx")));
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    run(ID_SURFACE_VMS);
    run(ID_COLOR_POTENTIAL);
    std::vector<float> direct;
    for (int v = 0; v < surface().vertexCount; ++v) direct.push_back(surface().vertices[v].potential);
    run(ID_COLOR_DEPTH);
    run(ID_COLOR_POTENTIAL);
    // The directory is restored before the comparing assertions, so a failure there cannot leave
    // later tests inside the temp dir.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ((int)direct.size(), surface().vertexCount);
    int differ = 0;
    // Floats are compared exactly: running Depth in between must not move the positions the
    // potentials are sampled at.
    for (int v = 0; v < surface().vertexCount; ++v) differ += surface().vertices[v].potential != direct[v];
    EXPECT_EQ(differ, 0);
}

// ---- Potential in the Color menu -------------------------------------------------------------

TEST_F(MapModelFrameTest, PotentialItemSelectsTheSchemeAndCarriesTheMark) {
    REQUIRE_FILE("1ubq.pdb");
    REQUIRE_FILE("1ubq_pot.dx");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    TempDir work;
    // The temp dir starts empty, so no pot.dx exists for the first pick.
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    open(copyTo(dir, "1ubq.pdb", "ubq.pdb"));
    run(ID_SURFACE_VMS);

    // Without "pot.dx": the window says why; scheme, mark, colours and view stay.
    int before = frame->repaintRequests;
    // The repaint count and the scheme are recorded so the failed pick can be shown to change
    // neither.
    const int scheme = canvas->colorScheme;
    {
        StdoutCapture quiet;
        pickMenuItem(bar, ID_COLOR_POTENTIAL);
    }
    EXPECT_EQ(canvas->colorScheme, scheme);
    EXPECT_EQ(frame->repaintRequests, before);
    EXPECT_FALSE(checked(ID_COLOR_POTENTIAL));
    // Colour item ids follow Pure in scheme order, so Pure plus the scheme value is the item of
    // the current scheme, and it keeps the mark.
    EXPECT_TRUE(checked(ID_COLOR_PURE + scheme));

    // With it: the vertices get their potentials and the surface is drawn by them.
    work.write("pot.dx", testsupport::readFile(testsupport::sharedData("1ubq_pot.dx")));
    // Group is picked first so the mark can be seen moving away from it.
    pickMenuItem(bar, ID_COLOR_GROUP);
    before = frame->repaintRequests;
    {
        StdoutCapture quiet;
        pickMenuItem(bar, ID_COLOR_POTENTIAL);
    }
    ASSERT_EQ(chdir(cwd), 0);
    // The successful pick causes exactly one repaint.
    EXPECT_EQ(frame->repaintRequests, before + 1);
    EXPECT_NE(surface().potentialGrid.values, nullptr);
    int nonZero = 0;
    for (int v = 0; v < surface().vertexCount; ++v) nonZero += surface().vertices[v].potential != 0;
    // More than half of the vertices must get a nonzero potential; for example, over 500 of 1000.
    EXPECT_GT(nonZero, surface().vertexCount / 2);
    EXPECT_TRUE(checked(ID_COLOR_POTENTIAL));
    EXPECT_FALSE(checked(ID_COLOR_GROUP));
}

}  // namespace
