/*
 * Exercises how the main window opens files: dispatch by extension through openKindOf, File > Open
 * and the map-with-models dialog, start-up from command-line arguments, and the failure messages
 * built by openFailureText. Each fixture test works on the fixture's frame and canvas. A dialog is
 * answered by queuing a path in prompts before the command is sent, and StdoutCapture collects
 * what the loaders print. Cases that need an empty window call restart, because a loaded structure
 * makes later opens refuse. Two tests run code in a child process: one drops privileges after
 * fork, the other runs this test binary again under several locales.
 */
#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/statusbr.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "app/command_ids.h"
#include "app/frame_open.h"
#include "app/open_report.h"
#include "app_fixture.h"
#include "model/molecule.h"
#include "tests/support/test_support.h"

using testsupport::StdoutCapture;
using testsupport::TempDir;

namespace {

// Copies a file into the folder under a new name and returns the new path.
std::string copyAs(const TempDir& dir, const std::string& from, const std::string& name) {
    return dir.write(name, testsupport::readFile(from));
}

// Builds para.txt text of `blocks` blocks of six "value key" lines, where the value for block b
// and key k is b+1 with digit k after the point. Block 0 gives 1.000000 tranx up to 1.500000 rotz,
// and block 1 starts at 2.000000. The fit tests check fitShift[b][0] == b+1, fitShift[b][2] ==
// b+1.2 and fitRotation[b][2] == b+1.5 against exactly these values.
std::string paraText(int blocks) {
    std::string s;
    // Three translations, then three rotations, in the order the fit tests read them back as
    // fitShift[b][0..2] and fitRotation[b][0..2].
    static const char* const keys[6] = {"tranx", "trany", "tranz", "rotx", "roty", "rotz"};
    for (int b = 0; b < blocks; ++b)
        for (int k = 0; k < 6; ++k) s += std::to_string(b + 1) + "." + std::to_string(k) + "00000 " + keys[k] + "\n";
    return s;
}

// Fixture helpers drive the real menu commands, so the code under test always goes through its
// file dialog. The queued path is the dialog's answer, and a command sent with nothing queued sees
// a cancelled dialog.
class OpenFilesTest : public MainWindowTest {
protected:
    // File > Open answering the dialog with path.
    void open(const std::string& path) {
        prompts.queueFile(path);
        sendCommand(frame, ID_OPEN);
    }
    void openEmPdb(const std::string& path) {
        prompts.queueFile(path);
        sendCommand(frame, ID_OPEN_EM_PDB);
    }
    // Field 0 of the status bar, where a successful open writes the path and a fresh window shows
    // "Welcome!".
    wxString status() const { return frame->GetStatusBar()->GetStatusText(0); }
    // Starts over with a fresh main window.
    void restart() {
        // Destroy on a top-level wxWidgets window is deferred to idle time, so processIdle runs
        // before start builds the new frame and canvas.
        frame->Destroy();
        processIdle();
        start({"quorin"});
    }

    // Per-test temporary folder; the fit-set tests also place para.txt, flexible.txt and
    // modelnames.txt in it next to the map or model.
    TempDir dir;
};

// The map flag turns .pdb and .ent into FitStructure while other kinds ignore it. Most extensions
// match in any case, but ".tra1" matches only in lower case. A bare extension with no name, an
// empty name, or a path ending in a slash gives Unknown.
TEST(OpenKind, DispatchOnTheExtension) {
    struct Case {
        const char* name;
        bool map;
        OpenKind kind;
    } cases[] = {
        {"a.pdb", false, OpenKind::Structure},     {"a.pdb", true, OpenKind::FitStructure},
        {"A.PDB", false, OpenKind::Structure},     {"a.ent", false, OpenKind::Structure},
        {"a.ent", true, OpenKind::FitStructure},   {"a.ply", false, OpenKind::Mesh},
        {"a.ply", true, OpenKind::Mesh},           {"a.MRC", false, OpenKind::Map},
        {"a.map", true, OpenKind::Map},            {"a.tra", false, OpenKind::Trajectory},
        {"a.TRA", false, OpenKind::Trajectory},    {"a.tra1", false, OpenKind::Trajectory2},
        {"a.traj", true, OpenKind::Trajectory2},   {"a.TRA1", false, OpenKind::Unknown},
        {"a.cif", false, OpenKind::Unknown},       {"pdb", false, OpenKind::Unknown},
        {"", false, OpenKind::Unknown},            {"/data/x.pdb/", false, OpenKind::Unknown},
        {"a.ccp4", false, OpenKind::Map},          {"A.CCP4", true, OpenKind::Map},
        {"ccp4", false, OpenKind::Unknown},
    };
    // The streamed name and flag label a failing row, since every row shares one EXPECT.
    for (const Case& c : cases) EXPECT_EQ(openKindOf(c.name, c.map), c.kind) << c.name << " " << c.map;
}

// Two frames of three CA points in the ".tra" format and in the second format.
const char* const kTraText =
    "MODEL     1    3  -10.5\n"
    "ATOM      1  CA  ALA A   1       0.000   0.000   0.000\n"
    "ATOM      2  CA  ALA A   2       3.800   0.000   0.000\n"
    "ATOM      3  CA  ALA A   3       3.800   3.800   0.000\n"
    "MODEL     2    3  -12.0\n"
    "ATOM      1  CA  ALA A   1       0.000   0.000   1.000\n"
    "ATOM      2  CA  ALA A   2       3.800   0.000   1.000\n"
    "ATOM      3  CA  ALA A   3       3.800   3.800   1.000\n";
// Each frame of the second format is a one-line header followed by three coordinate lines; the
// second frame is again the first moved by 1 along z.
const char* const kTra2Text =
    "3 -5.0 1 1\n0 0 0\n3.8 0 0\n3.8 3.8 0\n"
    "3 -6.0 2 2\n0 0 1\n3.8 0 1\n3.8 3.8 1\n";

// Every branch through the dialog, each in a fresh window: what is loaded and the modes set.
TEST_F(OpenFilesTest, FileOpenDispatchTable) {
    const std::string pdb = testsupport::readFile(testsupport::testData("app_two_chains.pdb"));
    const std::string ply = testsupport::readFile(testsupport::testData("mesh_cavity.ply"));
    // The map is written once and opened before the f.pdb row only, so that row takes the
    // fit-structure branch: mesh map display and the Flexible scheme.
    const std::string map = dir.write("map.mrc", mrcBytes(3));
    struct Case {
        std::string name;
        std::string content;
        bool mapFirst;
        int dataMode, surfaceMode, mapDisplay, colorScheme, renderStyle;
        bool structure;
        int frames;
    } cases[] = {
        {"s.pdb", pdb, false, DataMode::Structure, SurfaceMode::NoSurface, MapDisplay::Unset, ColorScheme::Group, RenderStyle::Cartoon, true, 0},
        {"f.pdb", pdb, true, DataMode::Structure, SurfaceMode::NoSurface, MapDisplay::Mesh, ColorScheme::Flexible, RenderStyle::Cartoon, true, 0},
        {"s.ent", pdb, false, DataMode::Structure, SurfaceMode::NoSurface, MapDisplay::Unset, ColorScheme::Group, RenderStyle::Cartoon, true, 0},
        {"m.ply", ply, false, DataMode::Mesh, SurfaceMode::MeshFile, MapDisplay::Unset, ColorScheme::Group, RenderStyle::Cartoon, false, 0},
        {"d.MRC", mrcBytes(3), false, DataMode::Map, SurfaceMode::Unset, MapDisplay::Mesh, ColorScheme::Group, RenderStyle::Cartoon, false, 0},
        {"t.tra", kTraText, false, DataMode::Trajectory, SurfaceMode::NoSurface, MapDisplay::Unset, ColorScheme::Group, RenderStyle::Backbone, false, 2},
        {"t.TRA", kTraText, false, DataMode::Trajectory, SurfaceMode::NoSurface, MapDisplay::Unset, ColorScheme::Group, RenderStyle::Backbone, false, 2},
        {"t.tra2", kTra2Text, false, DataMode::Trajectory, SurfaceMode::NoSurface, MapDisplay::Unset, ColorScheme::Group, RenderStyle::Backbone, false, 2},
        {"t.TRA2", kTra2Text, false, DataMode::NoData, SurfaceMode::Unset, MapDisplay::Unset, ColorScheme::Group, RenderStyle::Cartoon, false, 0},
        {"x.cif", pdb, false, DataMode::NoData, SurfaceMode::Unset, MapDisplay::Unset, ColorScheme::Group, RenderStyle::Cartoon, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts in a fresh window, because a structure loaded by an earlier row would
        // make this open refuse with "Close file first".
        restart();
        if (c.mapFirst) open(map);
        std::string path = dir.write(c.name, c.content);
        StdoutCapture out;
        open(path);
        out.finish();
        EXPECT_EQ(canvas->dataMode, c.dataMode);
        EXPECT_EQ(canvas->surfaceMode, c.surfaceMode);
        EXPECT_EQ(canvas->mapDisplay, c.mapDisplay);
        EXPECT_EQ(canvas->colorScheme, c.colorScheme);
        EXPECT_EQ(canvas->renderStyle, c.renderStyle);
        EXPECT_EQ(canvas->model.atoms != nullptr, c.structure);
        EXPECT_EQ(canvas->model.frameCount, c.frames);
        // A name of no kind loads nothing, says so and keeps the last path and status text.
        const bool refused = c.dataMode == DataMode::NoData;
        EXPECT_EQ(frame->lastPath, refused ? wxString() : wxString(path));
        EXPECT_EQ(frame->lastFileName, refused ? wxString() : wxString(c.name));
        EXPECT_EQ(status(), refused ? wxString("Welcome!") : wxString(path));
        EXPECT_EQ(prompts.count(UiPromptKind::LogMessage), refused ? 1u : 0u);
        ASSERT_FALSE(prompts.prompts.empty());
        // On a refused open the log message is the last prompt, so the file chooser is the one
        // before it.
        const UiPrompt& chooser = prompts.prompts[prompts.prompts.size() - (refused ? 2 : 1)];
        EXPECT_EQ(chooser.text, "Choose structure file");
        EXPECT_EQ(chooser.caption,
                  "(*.map;*.mrc;*.ccp4)|*.map;*.mrc;*.ccp4|(*.pdb;*.ent)|*.pdb;*.ent|(*.ply)|*.ply|"
                  "(*.tra)|*.tra|All files (*.*)|*.*");
        EXPECT_EQ(chooser.style, wxFD_OPEN);
        // Drawing one frame must succeed whatever state the row left, including an empty window.
        EXPECT_TRUE(canvas->renderFrame(false));
        // Cleared so the prompt counts of the next row start from zero.
        prompts.prompts.clear();
    }
}

TEST_F(OpenFilesTest, TrajectoryFramesAreSuperposedAndTheFrameIndexRestarts) {
    // Set beforehand so the check below proves that loading a trajectory resets the frame index to
    // 0.
    canvas->trajectoryFrame = 5;
    open(dir.write("t.tra", kTraText));
    const Molecule& m = canvas->model;
    ASSERT_EQ(m.frameCount, 2);
    ASSERT_EQ(m.pointsPerFrame, 3);
    EXPECT_EQ(canvas->trajectoryFrame, 0);
    // The energies come from the MODEL lines: -12.0 from model 2 is the minimum and -10.5 from
    // model 1 the maximum.
    EXPECT_DOUBLE_EQ(m.minEnergy, -12.0);
    EXPECT_DOUBLE_EQ(m.maxEnergy, -10.5);
    // Frame 1 is frame 0 shifted by 1 along z: superposed, it lies on frame 0.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(m.framePoints[9 + k], m.framePoints[k], 1e-4) << k;
    EXPECT_LE(m.boxMin[0], m.boxMax[0]);

    StdoutCapture out;
    // A missing trajectory only prints a message; the two frames and the trajectory mode loaded
    // before are kept.
    open(dir.file("none.tra"));
    EXPECT_NE(out.finish().find("no trajectory file"), std::string::npos);
    EXPECT_EQ(m.frameCount, 2);
    EXPECT_EQ(canvas->dataMode, DataMode::Trajectory);
}

// The contact files of the command line: set 0 from the third argument is read first, then
// set 1 from the second.
TEST_F(OpenFilesTest, StartUpContactFilesInTheirOrder) {
    const std::string pdb = testsupport::testData("app_two_chains.pdb");
    frame->Destroy();
    processIdle();
    {
        StdoutCapture out;
        // Both contact files are missing here, so the test only reads the order of their messages
        // and checks that the structure still loads.
        start({"quorin", pdb, dir.file("second.txt"), dir.file("third.txt")});
        std::string text = out.finish();
        size_t third = text.find("cannot open contact file " + dir.file("third.txt"));
        size_t second = text.find("cannot open contact file " + dir.file("second.txt"));
        ASSERT_NE(third, std::string::npos) << text;
        ASSERT_NE(second, std::string::npos) << text;
        EXPECT_LT(third, second);
        EXPECT_NE(canvas->model.atoms, nullptr);
    }
    frame->Destroy();
    processIdle();
    // Pairs are stored flat. third.txt becomes set 0 = {3,4}, and second.txt becomes set 1 =
    // {1,5,2,6}, so index 2 is 2 and index 3 is 6.
    start({"quorin", pdb, dir.write("second.txt", "1 5\n2 6\n"), dir.write("third.txt", "3 4\n")});
    const Molecule& m = canvas->model;
    ASSERT_EQ(m.contactSetCounts[0], 1);
    EXPECT_EQ(m.contactSetPairs[0][0], 3);
    EXPECT_EQ(m.contactSetPairs[0][1], 4);
    ASSERT_EQ(m.contactSetCounts[1], 2);
    EXPECT_EQ(m.contactSetPairs[1][2], 2);
    EXPECT_EQ(m.contactSetPairs[1][3], 6);

    // With only the second argument, set 0 stays empty.
    frame->Destroy();
    processIdle();
    // second.txt still exists from the run above; with no third argument, set 0 gets no pairs.
    start({"quorin", pdb, dir.file("second.txt")});
    EXPECT_EQ(canvas->model.contactSetCounts[0], 0);
    EXPECT_EQ(canvas->model.contactSetCounts[1], 2);
}

// The window starts in Cartoon style, which needs the spline, so a plain open builds bonds,
// residues and the spline. Outside fit mode every residue keeps movableFlag 0.
TEST_F(OpenFilesTest, StructureGetsItsDerivedDataAndTheSplineForCartoon) {
    const std::string pdb = testsupport::testData("app_two_chains.pdb");
    open(pdb);
    const Molecule& m = canvas->model;
    ASSERT_NE(m.atoms, nullptr);
    EXPECT_GT(m.residueCount, 0);
    EXPECT_NE(m.bonds, nullptr);
    EXPECT_NE(m.splinePoints, nullptr);
    EXPECT_TRUE(m.splineValid);
    EXPECT_EQ(m.residues[0].movableFlag, 0);
    EXPECT_LE(m.boxMin[0], m.boxMax[0]);
}

// The spline is built when the style needs it or when the scheme is Structure. Backbone with Group
// gets none; Sticks gets one only through the Structure scheme; Bspline gets one whatever the
// scheme.
TEST_F(OpenFilesTest, SplineOnlyForSplineStylesOrTheStructureScheme) {
    const std::string pdb = testsupport::testData("app_two_chains.pdb");
    struct Case {
        int style, scheme;
        bool spline;
    } cases[] = {
        {RenderStyle::Backbone, ColorScheme::Group, false},
        {RenderStyle::Sticks, ColorScheme::Structure, true},
        {RenderStyle::Bspline, ColorScheme::Cpk, true},
    };
    for (const Case& c : cases) {
        restart();
        canvas->renderStyle = c.style;
        canvas->colorScheme = c.scheme;
        open(pdb);
        EXPECT_EQ(canvas->model.splinePoints != nullptr, c.spline) << c.style << " " << c.scheme;
    }
}

TEST_F(OpenFilesTest, AStructureIsRefusedWhileOneIsLoaded) {
    const std::string pdb = testsupport::testData("app_two_chains.pdb");
    open(pdb);
    // Both open commands refuse before any dialog: exactly one prompt, the log message, and no
    // file chooser.
    for (int id : {ID_OPEN, ID_OPEN_EM_PDB}) {
        prompts.prompts.clear();
        sendCommand(frame, id);
        ASSERT_EQ(prompts.prompts.size(), 1u) << id;
        EXPECT_EQ(prompts.prompts[0].kind, UiPromptKind::LogMessage);
        EXPECT_EQ(prompts.prompts[0].text, "Close file first");
    }
    // After File > Close the next file opens.
    sendCommand(frame, ID_CLOSE);
    prompts.prompts.clear();
    open(pdb);
    EXPECT_NE(canvas->model.atoms, nullptr);
    EXPECT_EQ(prompts.count(UiPromptKind::LogMessage), 0u);
}

TEST_F(OpenFilesTest, CancelledDialogChangesNothing) {
    // Nothing is queued, so both dialogs return as cancelled and neither command changes the path,
    // the status text or the data mode.
    sendCommand(frame, ID_OPEN);
    sendCommand(frame, ID_OPEN_EM_PDB);
    EXPECT_EQ(prompts.count(UiPromptKind::FileSelector), 2u);
    // The second chooser belongs to the map-with-models command and offers only the map
    // extensions.
    EXPECT_EQ(prompts.prompts[1].caption,
              "(*.map;*.mrc;*.ccp4)|*.map;*.mrc;*.ccp4|All files (*.*)|*.*");
    EXPECT_TRUE(frame->lastPath.empty());
    EXPECT_EQ(status(), "Welcome!");
    EXPECT_EQ(canvas->dataMode, DataMode::NoData);
}

TEST_F(OpenFilesTest, UnreadableFileIsReportedAndWhatIsLoadedStays) {
    const std::string map = dir.write("map.mrc", mrcBytes(3));
    open(map);
    ASSERT_TRUE(canvas->densityMap.loaded());
    // A map and then a mesh are loaded, so each failed case below can show that neither was
    // dropped.
    open(testsupport::testData("mesh_cavity.ply"));
    ASSERT_EQ(canvas->dataMode, DataMode::Mesh);
    const int faces = canvas->surface.faceCount;
    ASSERT_GT(faces, 0);

    // A folder whose name ends in ".pdb" passes the extension dispatch but cannot be read as a
    // file.
    mkdir(dir.file("folder.pdb").c_str(), 0700);
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {dir.file("missing.pdb"), "PDB file can not be opened"},
        {dir.file("folder.pdb"), "PDB file can not be opened"},
        {dir.write("broken.ply", "ply\nformat binary\n"), ""},
        {dir.file("missing.ply"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        StdoutCapture out;
        open(c.path);
        std::string text = out.finish();
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(canvas->model.atoms, nullptr);
        EXPECT_EQ(canvas->dataMode, DataMode::Mesh);
        EXPECT_EQ(canvas->surfaceMode, SurfaceMode::MeshFile);
        EXPECT_EQ(canvas->surface.faceCount, faces);
        EXPECT_TRUE(canvas->densityMap.loaded());
        EXPECT_EQ(canvas->colorScheme, ColorScheme::Group);
        // The last path and the status text still name the mesh, the last file that opened.
        EXPECT_EQ(frame->lastPath, wxString(testsupport::testData("mesh_cavity.ply")));
        EXPECT_EQ(status(), wxString(testsupport::testData("mesh_cavity.ply")));
    }
}

// Every open that fails says why in the window; what was loaded, the last path and the status
// text stay.
TEST_F(OpenFilesTest, AFailedOpenSaysWhyInTheWindow) {
    const std::string pdb = testsupport::testData("app_two_chains.pdb");
    open(pdb);
    ASSERT_NE(canvas->model.atoms, nullptr);
    const int atoms = canvas->model.atomCount;
    // "kept" is not a path any open would write, so a failing open that touched lastPath would
    // show.
    frame->lastPath = "kept";  // File > Open refuses while a structure is loaded: call it
    mkdir(dir.file("folder.mrc").c_str(), 0700);
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir.file("missing.map"), "No such file or directory"},
        {dir.file("folder.mrc"), "Is a directory"},
        {dir.write("short.ccp4", "short"), ""},
        {dir.file("missing.ply"), "No such file or directory"},
        {dir.file("missing.tra"), ""},
        {dir.file("missing.tra2"), ""},
        {dir.write("model.cif", "data_x\n"), "does not end in .pdb, .ent, .map, .mrc, .ccp4, .ply or .tra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        prompts.prompts.clear();
        StdoutCapture out;
        frame->openFileByName(c.path);
        const std::string printed = out.finish();
        std::vector<wxString> shown = prompts.texts(UiPromptKind::LogMessage);
        ASSERT_EQ(shown.size(), 1u) << printed;
        EXPECT_TRUE(shown[0].StartsWith("Could not open " + c.path + ":\n")) << shown[0];
        // "Could not open " is 15 characters and ":\n" 2 more, so a length above path size + 17
        // means at least one character of reason follows the header.
        EXPECT_GT(shown[0].length(), c.path.size() + 17) << "no reason given";
        EXPECT_NE(shown[0].find(c.reason), wxString::npos) << shown[0];
        EXPECT_EQ(frame->lastPath, "kept");
        EXPECT_EQ(status(), pdb);
        EXPECT_EQ(canvas->model.atomCount, atoms);
        EXPECT_EQ(canvas->dataMode, DataMode::Structure);
    }
}

// A missing file, a folder, a pipe and a map whose header is not one of a map each get a
// message of their own in the window, the system's reason or the fault in words; a pipe is
// not read (a reader would wait on it for ever).
TEST_F(OpenFilesTest, EachKindOfUnreadableFileSaysItsOwnReason) {
    mkdir(dir.file("folder.pdb").c_str(), 0700);
    // A named pipe with a structure extension; the test expects it to be refused by kind rather
    // than read.
    ASSERT_EQ(mkfifo(dir.file("pipe.pdb").c_str(), 0600), 0);
    std::string text = "this is a text file, not a map\n";
    // Padded to 2048 bytes so the file is long enough to hold a map header, and the check below
    // fails on the header's content, not on its length.
    text.resize(2048, ' ');
    const std::string notAMap = dir.write("text.map", text);
    std::string modeOne = mrcBytes(2);
    // Byte 12 is the low byte of the MRC header's mode word, so the file claims mode 1 and is
    // otherwise well formed.
    modeOne[12] = 1;  // 16-bit integers
    const std::string intMap = dir.write("int.mrc", modeOne);
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir.file("missing.pdb"), std::strerror(ENOENT)},
        {dir.file("folder.pdb"), std::strerror(EISDIR)},
        {dir.file("pipe.pdb"), "not a regular file (a named pipe)"},
        {notAMap, "data mode "},
        {intMap, "data mode 1"},
    };
    // Both map cases sit at the end of the array, and the pointer comparison below selects exactly
    // these last two rows.
    const size_t maps = 2;  // the last cases: the file named, the mode and what is read, in words
    std::vector<wxString> all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        prompts.prompts.clear();
        StdoutCapture out;
        frame->openFileByName(c.path);
        out.finish();
        std::vector<wxString> shown = prompts.texts(UiPromptKind::LogMessage);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].find("Could not open " + c.path + ":\n"), 0u) << shown[0];
        EXPECT_NE(shown[0].find(c.reason), wxString::npos) << shown[0];
        if (&c >= cases + std::size(cases) - maps) {
            const wxString reason = shown[0].AfterFirst('\n');
            EXPECT_NE(reason.find(c.path), wxString::npos) << reason;
            EXPECT_NE(reason.find("only mode 2"), wxString::npos) << reason;
            EXPECT_EQ(reason.find("mode="), wxString::npos) << reason;
        }
        // No two cases may share the text after the header line, so each kind of failure is told
        // apart.
        for (const wxString& other : all) EXPECT_NE(other.AfterFirst('\n'), shown[0].AfterFirst('\n'));
        all.push_back(shown[0]);
        EXPECT_EQ(canvas->dataMode, DataMode::NoData);
    }
}

// A file the user may not read: the system's reason (checked as an unprivileged user, since
// the superuser reads every file).
TEST(OpenReport, AFileWithoutReadPermissionSaysSo) {
    TempDir dir;
    // Mode 0200 leaves the owner write permission only, and 0755 on the folder lets another user
    // reach the file. The open can therefore fail only on the file's own read permission.
    const std::string path = dir.write("secret.pdb", "ATOM\n");
    ASSERT_EQ(chmod(path.c_str(), 0200), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A root child first switches to another user id, because root would read the file anyway.
        // The exit codes mean: 0 the text matched, 1 it did not, 3 setuid failed. _exit keeps the
        // child from running the test framework's exit handlers.
        if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
        // The printed loader message is passed in, yet the expected text holds only the system's
        // reason for EACCES after the header.
        const wxString text = openFailureText(wxString::FromUTF8(path.c_str()), "PDB file can not be opened\n");
        _exit(text == "Could not open " + wxString::FromUTF8(path.c_str()) + ":\n" + std::strerror(EACCES) ? 0 : 1);
    }
    int status = 0;
    // The parent reaps the child and passes only on a normal exit with code 0.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ".ccp4" is the MRC/CCP4 format of ".map" and ".mrc": it opens on the command line and through
// both dialogs.
TEST_F(OpenFilesTest, CcpFourMapsOpenLikeMapAndMrc) {
    const std::string map = dir.write("emd.ccp4", mrcBytes(3));
    open(map);
    EXPECT_TRUE(canvas->densityMap.loaded());
    EXPECT_EQ(canvas->dataMode, DataMode::Map);
    EXPECT_EQ(status(), map);
    EXPECT_EQ(prompts.count(UiPromptKind::LogMessage), 0u);

    frame->Destroy();
    processIdle();
    // Upper-case ".CCP4" on the command line loads the map without raising a message box.
    start({"quorin", dir.write("EMD.CCP4", mrcBytes(3))});
    EXPECT_TRUE(canvas->densityMap.loaded());
    EXPECT_EQ(prompts.count(UiPromptKind::MessageBox), 0u);

    restart();
    // A model list of zero entries is enough for the map-with-models command to enter FitSet mode.
    dir.write("modelnames.txt", "0\n");
    openEmPdb(map);
    EXPECT_EQ(canvas->dataMode, DataMode::FitSet);
    EXPECT_TRUE(canvas->densityMap.loaded());
}

TEST_F(OpenFilesTest, FitSetFailuresSayWhyInTheWindow) {
    // Not a map.
    const std::string pdb = copyAs(dir, testsupport::testData("app_two_chains.pdb"), "s.pdb");
    // A structure given to the map-with-models command fails as a map and says so in one message.
    openEmPdb(pdb);
    std::vector<wxString> shown = prompts.texts(UiPromptKind::LogMessage);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].StartsWith("Could not open " + pdb + ":\n")) << shown[0];

    // A map without modelnames.txt, then an unreadable map with one model missing.
    prompts.prompts.clear();
    openEmPdb(dir.write("map.mrc", mrcBytes(3)));
    shown = prompts.texts(UiPromptKind::LogMessage);
    ASSERT_EQ(shown.size(), 1u);
    // With no modelnames.txt next to the map, the message names that list file, not the map.
    EXPECT_TRUE(shown[0].StartsWith("Could not open " + dir.file("modelnames.txt") + ":\n"))
        << shown[0];

    prompts.prompts.clear();
    dir.write("modelnames.txt", "2\ns.pdb\nnone.pdb\n");
    StdoutCapture out;
    // A map too short to read is reported, yet both listed models are still attempted. s.pdb loads
    // and none.pdb fails, so the window shows two messages, map first.
    openEmPdb(dir.write("bad.map", "short"));
    out.finish();
    EXPECT_EQ(canvas->fitModelCount, 2);
    EXPECT_NE(canvas->fitModels[0].atoms, nullptr);
    shown = prompts.texts(UiPromptKind::LogMessage);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].StartsWith("Could not open " + dir.file("bad.map") + ":\n")) << shown[0];
    EXPECT_TRUE(shown[1].StartsWith("Could not open " + dir.file("none.pdb") + ":\n")) << shown[1];
}

// The contact files of the command line that do not load are named in the window.
TEST_F(OpenFilesTest, StartUpContactFilesThatDoNotLoadSayWhy) {
    frame->Destroy();
    processIdle();
    prompts.prompts.clear();
    StdoutCapture out;
    // The third argument is read first, so the message for zero.txt comes before the one for
    // one.txt.
    start({"quorin", testsupport::testData("app_two_chains.pdb"), dir.file("one.txt"),
           dir.file("zero.txt")});
    out.finish();
    std::vector<wxString> shown = prompts.texts(UiPromptKind::LogMessage);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].StartsWith("Could not open " + dir.file("zero.txt") + ":\n")) << shown[0];
    EXPECT_NE(shown[0].find("No such file or directory"), wxString::npos) << shown[0];
    EXPECT_TRUE(shown[1].StartsWith("Could not open " + dir.file("one.txt") + ":\n")) << shown[1];
}

// Run in a child process under a given locale (see NonAsciiPaths below): file names with
// non-ASCII bytes, valid UTF-8 or not, open from the command line and the dialog and save.
class NonAsciiPathsChild : public OpenFilesTest {};

TEST_F(NonAsciiPathsChild, OpenAndSave) {
    // Skipped unless the parent test below sets QUORIN_LOCALE_CHILD; run directly, it would use
    // whatever locale the shell has.
    if (!std::getenv("QUORIN_LOCALE_CHILD")) GTEST_SKIP() << "runs in the locale test's child";
    const std::string pdbText = testsupport::readFile(testsupport::testData("app_two_chains.pdb"));
    const std::string plyText = testsupport::readFile(testsupport::testData("mesh_cavity.ply"));
    // The first name is valid UTF-8; the second holds single bytes above 0x7F that are not valid
    // UTF-8.
    for (const std::string name : {"\xc3\xa9t\xc3\xa9-\xe2\x82\xac", "\xe9t\xe9"}) {
        SCOPED_TRACE(testing::PrintToString(name));
        const std::string folder = dir.file(name);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string pdb = folder + "/" + name + ".pdb";
        const std::string ply = folder + "/" + name + ".ply";
        testsupport::writeFile(pdb, pdbText);
        testsupport::writeFile(ply, plyText);

        restart();
        // pathText turns the file-system bytes into the text the window shows, and fsPath turns
        // lastPath back into bytes. Comparing with ply checks the round trip through the dialog.
        prompts.queueFile(pathText(ply.c_str()));
        sendCommand(frame, ID_OPEN);
        EXPECT_EQ(canvas->dataMode, DataMode::Mesh);
        EXPECT_EQ(fsPath(frame->lastPath), ply);

        frame->Destroy();
        processIdle();
        std::string program = "quorin";
        // Built like the argv that main receives, so decodeArguments sees the raw bytes of the
        // path, as on a real command line.
        char* argv[] = {&program[0], const_cast<char*>(pdb.c_str())};
        start(decodeArguments(2, argv));
        ASSERT_NE(canvas->model.atoms, nullptr);
        EXPECT_EQ(fsPath(status()), pdb);

        // The saved name adds a space to the non-ASCII bytes; finding a " CA " record shows the
        // file was written under that name.
        const std::string saved = folder + "/saved " + name + ".pdb";
        prompts.prompts.clear();
        prompts.queueFile(pathText(saved.c_str()));
        sendCommand(frame, ID_SAVE_PDB);
        EXPECT_EQ(prompts.count(UiPromptKind::LogMessage), 0u);
        EXPECT_NE(testsupport::readFile(saved).find(" CA "), std::string::npos);

        // A message about a missing file names it as the window shows names.
        const std::string missing = folder + "/missing " + name + ".map";
        StdoutCapture out;
        frame->openFileByName(pathText(missing.c_str()));
        out.finish();
        std::vector<wxString> shown = prompts.texts(UiPromptKind::LogMessage);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].StartsWith("Could not open " + pathText(missing.c_str()) + ":\n"));
    }
}

// The child above under the C locale, plain and UTF-8.
TEST(NonAsciiPaths, OpenAndSaveInEveryLocale) {
    char self[4096];
    // readlink does not add a terminator, so one byte is kept free and set to '\0' after the call.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        // The sharding variables are removed so the child runs the filtered test itself instead of
        // a shard that might not include it.
        std::string command = std::string("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX LANG=") +
                              locale + " LC_ALL=" + locale + " QUORIN_LOCALE_CHILD=1 '" + self +
                              "' --gtest_filter=NonAsciiPathsChild.OpenAndSave 2>&1";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string output;
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, got);
        EXPECT_EQ(pclose(p), 0) << output;
        // A pass line alone is not enough: a SKIPPED in the output means the child did not see its
        // variable and tested nothing.
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
    }
}

TEST_F(OpenFilesTest, OpeningAStructureForgetsStateOfThePreviousOne) {
    const std::string pdb = testsupport::testData("app_two_chains.pdb");
    open(pdb);
    // Region and move settings are made on the first structure, then File > Close; the open
    // afterwards must start from zero.
    canvas->model.regionFirst = 3;
    canvas->model.regionLast = 9;
    canvas->model.moveType = 1;
    sendCommand(frame, ID_CLOSE);
    canvas->trajectoryFrame = 7;
    // Depth data is set after the close, so the second open itself must leave the pointer null and
    // the count zero.
    canvas->surface.atomDepth = new double[500]();
    canvas->surface.atomDepthCount = 500;
    open(pdb);
    EXPECT_EQ(canvas->model.regionFirst, 0);
    EXPECT_EQ(canvas->model.regionLast, 0);
    EXPECT_EQ(canvas->model.moveType, 0);
    EXPECT_EQ(canvas->trajectoryFrame, 0);
    EXPECT_EQ(canvas->surface.atomDepth, nullptr);
    EXPECT_EQ(canvas->surface.atomDepthCount, 0);
}

// Files the spline cannot be built on: the guard leaves no spline and nothing reads past it.
TEST_F(OpenFilesTest, StructuresWithoutAProteinChainOpenSafely) {
    // Five water oxygens spaced 3 Å apart: atoms but no residues of a chain the spline can be
    // built on.
    std::string waters;
    for (int k = 0; k < 5; ++k) {
        char line[100];
        snprintf(line, sizeof line, "HETATM%5d  O   HOH A%4d    %8.3f%8.3f%8.3f  1.00 20.00           O\n",
                 k + 1, k + 1, 3.0 * k, 0.0, 0.0);
        waters += line;
    }
    // A file without atoms is a failed open: a message, and the view keeps showing nothing.
    struct Case {
        std::string path;
        bool opens;
    } cases[] = {
        {dir.write("waters.pdb", waters), true},
        {dir.write("empty.pdb", ""), false},
        {dir.write("text.pdb", "not a structure\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        restart();
        prompts.prompts.clear();
        StdoutCapture out;
        open(c.path);
        EXPECT_EQ(canvas->dataMode, c.opens ? DataMode::Structure : DataMode::NoData);
        EXPECT_EQ(canvas->model.atoms != nullptr, c.opens);
        EXPECT_EQ(prompts.count(UiPromptKind::LogMessage), c.opens ? 0u : 1u);
        // A valid spline over zero residues would let drawing read spline data that does not
        // exist, so the two may never hold together.
        EXPECT_FALSE(canvas->model.splineValid && canvas->model.residueCount == 0);
        EXPECT_TRUE(canvas->renderFrame(false));
    }
    // Uses the optional shared-data file only when present, checking that residues are found and a
    // frame is drawn.
    if (testsupport::haveSharedData("1zff.ent")) {
        restart();
        StdoutCapture out;
        open(testsupport::sharedData("1zff.ent"));
        EXPECT_GT(canvas->model.residueCount, 0);
        EXPECT_TRUE(canvas->renderFrame(false));
    }
}

TEST_F(OpenFilesTest, StartUpOpensTheCommandLineFileWithoutTheFitBranch) {
    const std::string pdb = testsupport::testData("app_two_chains.pdb");
    frame->Destroy();
    processIdle();
    // Start-up with one argument opens it like File > Open, setting path, file name and status.
    start({"quorin", pdb});
    EXPECT_NE(canvas->model.atoms, nullptr);
    EXPECT_EQ(canvas->dataMode, DataMode::Structure);
    EXPECT_EQ(frame->lastPath, pdb);
    EXPECT_EQ(frame->lastFileName, "app_two_chains.pdb");
    EXPECT_EQ(status(), pdb);

    // With a map loaded, opening by name still takes the plain structure branch.
    restart();
    open(dir.write("map.mrc", mrcBytes(3)));
    dir.write("para.txt", paraText(1));
    // Even with a map loaded and para.txt present, openFileByName takes the plain structure
    // branch. The scheme stays Group, fitShift stays 0 and movableFlag stays 0, unlike the f.pdb
    // row of the dispatch table opened through the dialog.
    frame->openFileByName(copyAs(dir, pdb, "s.pdb"));
    EXPECT_EQ(canvas->colorScheme, ColorScheme::Group);
    EXPECT_EQ(canvas->fitShift[0][0], 0.0f);
    EXPECT_EQ(canvas->model.residues[0].movableFlag, 0);
}

TEST_F(OpenFilesTest, FitModeReadsParaAndFlexibleNextToTheFile) {
    REQUIRE_SHARED_DATA("offset_map.ccp4");
    REQUIRE_SHARED_DATA("offset_model.pdb");
    open(copyAs(dir, testsupport::sharedData("offset_map.ccp4"), "offset.map"));
    ASSERT_TRUE(canvas->densityMap.loaded());
    dir.write("para.txt", "1.5 tranx\n-2.25 trany\n3 tranz\n10 rotx\n20 roty\n350 rotz\n");
    // Ranges "3 7" and "70 200": the first covers residues 2..6 counted from 0, and the second
    // starts beyond the model, which has fewer than 70 residues.
    dir.write("flexible.txt", "2\n3 7\n70 200\n");
    canvas->renderStyle = RenderStyle::Sticks;
    StdoutCapture out;
    open(copyAs(dir, testsupport::sharedData("offset_model.pdb"), "model.pdb"));
    EXPECT_NE(out.finish().find("flexible range 70 200 lies outside"), std::string::npos);

    const Molecule& m = canvas->model;
    ASSERT_NE(m.atoms, nullptr);
    EXPECT_EQ(canvas->dataMode, DataMode::Structure);
    EXPECT_EQ(canvas->colorScheme, ColorScheme::Flexible);
    EXPECT_EQ(canvas->surfaceMode, SurfaceMode::NoSurface);
    EXPECT_FLOAT_EQ(canvas->fitShift[0][0], 1.5f);
    EXPECT_FLOAT_EQ(canvas->fitShift[0][1], -2.25f);
    EXPECT_FLOAT_EQ(canvas->fitShift[0][2], 3.0f);
    EXPECT_FLOAT_EQ(canvas->fitRotation[0][0], 10.0f);
    EXPECT_FLOAT_EQ(canvas->fitRotation[0][1], 20.0f);
    EXPECT_FLOAT_EQ(canvas->fitRotation[0][2], 350.0f);
    const int n = m.residueCount;
    // More than 8 residues keep range 3 7 inside the model, and fewer than 70 put range 70 200
    // outside it.
    ASSERT_GT(n, 8);
    ASSERT_LT(n, 70);
    for (int i = 0; i < n; ++i) {
        bool flexible = (i >= 2 && i <= 6);
        // Residues inside the range are marked 2 and every other residue 1; the 0 of the plain
        // branch never appears in fit mode.
        EXPECT_EQ(m.residues[i].movableFlag, flexible ? 2 : 1) << i;
    }
    EXPECT_EQ(m.flexibleFirst, 2);
    EXPECT_EQ(m.flexibleLast, 6);
    // Side-chain internal coordinates were stored for the region moves.
    bool stored = false;
    // Any non-zero bondLength shows that internal coordinates were stored.
    for (int a = 0; a < m.atomCount; ++a) stored = stored || m.atoms[a].bondLength != 0.0;
    EXPECT_TRUE(stored);
    // Colours of the Flexible scheme are written.
    EXPECT_TRUE(m.atoms[0].r || m.atoms[0].g || m.atoms[0].b);
}

TEST_F(OpenFilesTest, FitModeWithoutItsFilesKeepsTheFitValuesAndAnEmptyRange) {
    open(dir.write("map.mrc", mrcBytes(3)));
    // Values set by hand before the open; with no para.txt next to s.pdb they must survive it.
    canvas->fitShift[0][0] = 4.0f;
    canvas->fitRotation[0][2] = 90.0f;
    open(copyAs(dir, testsupport::testData("app_two_chains.pdb"), "s.pdb"));
    const Molecule& m = canvas->model;
    ASSERT_NE(m.residues, nullptr);
    EXPECT_EQ(canvas->fitShift[0][0], 4.0f);
    EXPECT_EQ(canvas->fitRotation[0][2], 90.0f);
    for (int i = 0; i < m.residueCount; ++i) EXPECT_EQ(m.residues[i].movableFlag, 1);
    // With no flexible file the range is empty: first is residueCount-1 and last is 0, so first >
    // last for any model of two or more residues.
    EXPECT_EQ(m.flexibleFirst, m.residueCount - 1);
    EXPECT_EQ(m.flexibleLast, 0);
}

TEST_F(OpenFilesTest, FitSetFromAFolderWithRealStructures) {
    REQUIRE_SHARED_DATA("offset_map.ccp4");
    REQUIRE_SHARED_DATA("offset_model.pdb");
    REQUIRE_SHARED_DATA("1ubq.pdb");
    REQUIRE_SHARED_DATA("1zff.ent");
    const std::string map = copyAs(dir, testsupport::sharedData("offset_map.ccp4"), "offset_map.map");
    copyAs(dir, testsupport::sharedData("offset_model.pdb"), "offset_model.pdb");
    copyAs(dir, testsupport::sharedData("1ubq.pdb"), "1ubq.pdb");
    copyAs(dir, testsupport::sharedData("1zff.ent"), "dna.ent");
    // Five entries: a name followed by an extra word, a plain name, a blank line, a file that does
    // not exist and a ".ent" file. The blank line is reported as "model 3 skipped", counted from
    // 1.
    dir.write("modelnames.txt", "5\noffset_model.pdb note\n1ubq.pdb\n\nmissing.pdb\ndna.ent\n");
    dir.write("para.txt", paraText(2));
    // Wireframe is set beforehand, and the check below shows that loading the set keeps it.
    canvas->renderStyle = RenderStyle::Wireframe;

    StdoutCapture out;
    openEmPdb(map);
    std::string text = out.finish();

    ASSERT_EQ(prompts.count(UiPromptKind::FileSelector), 1u);
    EXPECT_EQ(prompts.prompts[0].caption,
              "(*.map;*.mrc;*.ccp4)|*.map;*.mrc;*.ccp4|All files (*.*)|*.*");
    EXPECT_EQ(canvas->dataMode, DataMode::FitSet);
    EXPECT_TRUE(canvas->densityMap.loaded());
    EXPECT_EQ(canvas->mapDisplay, MapDisplay::Mesh);
    EXPECT_EQ(canvas->fitModelCount, 5);
    EXPECT_EQ(canvas->colorScheme, ColorScheme::Group);
    EXPECT_EQ(canvas->renderStyle, RenderStyle::Wireframe);
    EXPECT_EQ(status(), map);
    EXPECT_EQ(frame->lastFileName, "offset_map.map");
    EXPECT_NE(text.find("model 3 skipped"), std::string::npos) << text;
    EXPECT_NE(text.find("PDB file can not be opened"), std::string::npos) << text;

    // Slot i takes chain id 'A'+i, whatever the file holds. Slot 2, the blank line, and slot 3,
    // the missing file, stay empty (marked 0).
    const char chains[5] = {'A', 'B', 0, 0, 'E'};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Molecule& fm = canvas->fitModels[i];
        if (!chains[i]) {
            EXPECT_EQ(fm.atoms, nullptr);
            continue;
        }
        ASSERT_NE(fm.atoms, nullptr);
        for (int a = 0; a < fm.atomCount; ++a) ASSERT_EQ(fm.atoms[a].chainId, chains[i]) << a;
        EXPECT_GT(fm.residueCount, 0);
        EXPECT_NE(fm.bonds, nullptr);
        EXPECT_LE(fm.boxMin[0], fm.boxMax[0]);
    }
    // Only the two protein models are required to have a spline.
    EXPECT_NE(canvas->fitModels[0].splinePoints, nullptr);
    EXPECT_NE(canvas->fitModels[1].splinePoints, nullptr);
    // Chain colours: the two models differ in colour.
    const AtomRecord& a0 = canvas->fitModels[0].atoms[0];
    const AtomRecord& a1 = canvas->fitModels[1].atoms[0];
    EXPECT_TRUE(a0.r != a1.r || a0.g != a1.g || a0.b != a1.b);
    // Two para.txt blocks fill fitShift and fitRotation for slots 0 and 1 only; slot 2 stays 0.
    for (int b = 0; b < 2; ++b) {
        EXPECT_FLOAT_EQ(canvas->fitShift[b][0], b + 1.0f);
        EXPECT_FLOAT_EQ(canvas->fitShift[b][2], b + 1.2f);
        EXPECT_FLOAT_EQ(canvas->fitRotation[b][2], b + 1.5f);
    }
    EXPECT_EQ(canvas->fitShift[2][0], 0.0f);
    EXPECT_TRUE(canvas->renderFrame(false));

    // A second set in which model 1 cannot be read leaves slot 1 empty, not holding 1ubq.
    dir.write("modelnames.txt", "2\noffset_model.pdb\ngone.pdb\n");
    StdoutCapture again;
    openEmPdb(map);
    again.finish();
    EXPECT_EQ(canvas->fitModelCount, 2);
    EXPECT_NE(canvas->fitModels[0].atoms, nullptr);
    EXPECT_EQ(canvas->fitModels[1].atoms, nullptr);
    EXPECT_EQ(canvas->fitModels[4].atoms, nullptr);
}

TEST_F(OpenFilesTest, FitSetOfFiftyModelsLoadsForty) {
    copyAs(dir, testsupport::testData("app_two_chains.pdb"), "m.pdb");
    std::string names = "50\n";
    for (int i = 0; i < 50; ++i) names += "m.pdb\n";
    dir.write("modelnames.txt", names);
    openEmPdb(dir.write("map.mrc", mrcBytes(3)));
    // The set is cut off at 40 models, and chain ids keep counting past 'Z': 'A'+25 is 'Z' and
    // 'A'+26 is '['.
    EXPECT_EQ(canvas->fitModelCount, 40);
    ASSERT_NE(canvas->fitModels[39].atoms, nullptr);
    EXPECT_EQ(canvas->fitModels[0].atoms[0].chainId, 'A');
    EXPECT_EQ(canvas->fitModels[25].atoms[0].chainId, 'Z');
    EXPECT_EQ(canvas->fitModels[26].atoms[0].chainId, '[');
    // Without para.txt the status bar names the map all the same.
    EXPECT_EQ(status(), dir.file("map.mrc"));
}

TEST_F(OpenFilesTest, FitSetStopsWhereItsFilesAreMissing) {
    // A structure file: only the status text.
    const std::string pdb = copyAs(dir, testsupport::testData("app_two_chains.pdb"), "s.pdb");
    // A structure file given to this command loads nothing, and the status text keeps "Welcome!".
    openEmPdb(pdb);
    EXPECT_EQ(status(), "Welcome!");
    EXPECT_EQ(canvas->dataMode, DataMode::NoData);
    EXPECT_EQ(canvas->fitModels[0].atoms, nullptr);

    // A map without modelnames.txt: the map is loaded and the status bar names it.
    frame->SetStatusText("before", 0);
    const std::string map = dir.write("map.mrc", mrcBytes(3));
    openEmPdb(map);
    EXPECT_EQ(canvas->dataMode, DataMode::FitSet);
    EXPECT_TRUE(canvas->densityMap.loaded());
    EXPECT_EQ(canvas->fitModelCount, 0);
    EXPECT_EQ(status(), map);
    EXPECT_EQ(frame->lastPath, map);

    // A map file that cannot be read still reads the models.
    dir.write("modelnames.txt", "1\ns.pdb\n");
    dir.write("para.txt", paraText(1));
    StdoutCapture out;
    // para.txt is read even though the map fails, so slot 0's shift is 1.0 from block 0 and the
    // status bar names the failed map.
    openEmPdb(dir.write("bad.map", "short"));
    out.finish();
    EXPECT_EQ(canvas->dataMode, DataMode::FitSet);
    EXPECT_EQ(canvas->fitModelCount, 1);
    EXPECT_NE(canvas->fitModels[0].atoms, nullptr);
    EXPECT_FLOAT_EQ(canvas->fitShift[0][0], 1.0f);
    EXPECT_EQ(status(), dir.file("bad.map"));
}

// Spline styles rebuild the spline only when it is not valid.
TEST_F(OpenFilesTest, SplineStylesRebuildOnlyAnInvalidSpline) {
    open(testsupport::testData("app_two_chains.pdb"));
    Molecule& m = canvas->model;
    ASSERT_TRUE(m.splineValid);
    ASSERT_NE(m.splinePoints, nullptr);
    const Vec3 kept = m.splinePoints[0].position;
    // A rebuild would overwrite this marker, so finding it again means the spline was not rebuilt.
    m.splinePoints[0].position.x = 999.0;  // a marker that a rebuild would overwrite

    pickMenuItem(bar, ID_STYLE_RIBBONS);
    EXPECT_EQ(m.splinePoints[0].position.x, 999.0);

    m.splineValid = false;  // as after a move of atoms
    // Backbone does not need the spline, so it leaves the spline invalid and does not rebuild it.
    pickMenuItem(bar, ID_STYLE_BACKBONE);
    EXPECT_FALSE(m.splineValid);
    EXPECT_EQ(m.splinePoints[0].position.x, 999.0);

    // Strands is a spline style and finds the spline invalid, so it rebuilds it and restores the
    // original first point.
    pickMenuItem(bar, ID_STYLE_STRANDS);
    EXPECT_TRUE(m.splineValid);
    EXPECT_DOUBLE_EQ(m.splinePoints[0].position.x, kept.x);
}

}  // namespace
