/*
 * Tests the main frame's four save commands (PARA, PDB, Model and Image) through the
 * MainWindowTest fixture, with the file chooser's answer queued in the fixture's prompt recorder
 * before each command is sent. Written files are compared with expected text, read back by the
 * program's own readers and, when installed, read by gemmi under python3 and by ImageMagick's
 * identify. Failure cases cover a missing or non-folder parent, a read-only target, a file-size
 * limit hit part-way, and coordinates too wide for PDB columns. In each failure the old file must
 * stay intact and exactly one log message must appear. Small helpers split text into lines, list a
 * folder, and cut PDB lines into their fixed columns.
 */
#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/image.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/frame_save.h"
#include "app_fixture.h"
#include "model/fit_files.h"
#include "model/fit_transform.h"
#include "model/molecule.h"
#include "tests/support/test_support.h"
#include "view/scene_renderer.h"

using testsupport::readFile;
using testsupport::StdoutCapture;
using testsupport::TempDir;

namespace {

// Splits on newlines; a trailing newline adds no empty element, so "a\nb\n" gives two lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

bool exists(const std::string& path) {
    struct stat st;
    // stat follows links, so this is true for any existing file, folder or link target.
    return stat(path.c_str(), &st) == 0;
}

// Names in a folder other than . and ..
std::vector<std::string> folderEntries(const std::string& path) {
    // A folder that cannot be opened gives an empty list, the same as an empty folder. readdir
    // order is unspecified, so callers compare only sizes.
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    return names;
}

// The atom lines of a PDB file as written by a reader of the standard columns.
struct InputAtom {
    std::string nameField;  // columns 13-16
    std::string residue;    // columns 18-20
    std::string number;     // columns 23-26
    std::string coords;     // columns 31-54
    std::string record;     // columns 1-6
    std::string chain;      // columns 21-22
    std::string values;     // columns 55-66: occupancy and B-factor
    std::string tail;       // columns 67-80: element and charge
};

// Offsets are zero-based: substr(12, 4) is columns 13-16. Each atom line needs at least 54
// characters, or substr(54, 12) throws std::out_of_range. The tail is empty when a line ends at
// column 66.
std::vector<InputAtom> inputAtoms(const std::string& path) {
    std::vector<InputAtom> atoms;
    for (const std::string& l : lines(readFile(path))) {
        // compare returns nonzero on a mismatch, so a line is skipped unless its first six columns
        // match one of the two record names.
        if (l.compare(0, 6, "ATOM  ") && l.compare(0, 6, "HETATM")) continue;
        atoms.push_back({l.substr(12, 4), l.substr(17, 3), l.substr(22, 4), l.substr(30, 24),
                         l.substr(0, 6), l.substr(20, 2), l.substr(54, 12),
                         l.size() > 66 ? l.substr(66) : std::string()});
    }
    return atoms;
}

// The ATOM and HETATM lines of a written file.
std::vector<std::string> atomLines(const std::string& text) {
    // Lines keep their order and TER, MODEL and other records are dropped, so index i is the i-th
    // atom written.
    std::vector<std::string> out;
    for (const std::string& l : lines(text))
        if (!l.compare(0, 6, "ATOM  ") || !l.compare(0, 6, "HETATM")) out.push_back(l);
    return out;
}

// Fixture whose helpers queue the chooser's answer and then send the command. Results can be
// checked right after the call returns.
class SaveCommandsTest : public MainWindowTest {
protected:
    void save(int id, const std::string& path) {
        // The queued name answers the next file chooser. With nothing queued the chooser comes
        // back empty, which the dialog test treats as a cancel.
        prompts.queueFile(path);
        sendCommand(frame, id);
    }
    void openFile(const std::string& path) {
        prompts.queueFile(path);
        sendCommand(frame, ID_OPEN);
    }
    // A density map, then the structure in fit mode.
    void openFitMode(const std::string& pdb) {
        // The map is opened first, then a copy of the structure inside the temp folder, which puts
        // the structure in fit mode over the map.
        openFile(dir.write("map.mrc", mrcBytes(3)));
        std::string copy = dir.write("fit.pdb", readFile(pdb));
        openFile(copy);
        ASSERT_EQ(canvas->dataMode, DataMode::Structure);
        ASSERT_TRUE(canvas->densityMap.loaded());
    }
    // A fit set of n copies of the structure.
    void openFitSet(const std::string& pdb, int n) {
        dir.write("m.pdb", readFile(pdb));
        // The names file holds the model count on its first line, then one file name per line,
        // here n times the same copy.
        std::string names = std::to_string(n) + "\n";
        for (int i = 0; i < n; ++i) names += "m.pdb\n";
        dir.write("modelnames.txt", names);
        prompts.queueFile(dir.write("set.mrc", mrcBytes(3)));
        sendCommand(frame, ID_OPEN_EM_PDB);
        ASSERT_EQ(canvas->dataMode, DataMode::FitSet);
        ASSERT_EQ(canvas->fitModelCount, n);
    }
    // Only log messages are returned; file chooser prompts are left out.
    std::vector<wxString> messages() const { return prompts.texts(UiPromptKind::LogMessage); }
    const UiPrompt& lastChooser() const {
        // Walks backward to find the newest chooser. When none was shown, a static prompt with
        // empty text is returned, which fails any title check.
        for (size_t i = prompts.prompts.size(); i-- > 0;)
            if (prompts.prompts[i].kind == UiPromptKind::FileSelector) return prompts.prompts[i];
        static UiPrompt none{UiPromptKind::FileSelector, "", "", 0, ""};
        return none;
    }

    // A fresh folder per test; several tests count its entries, so every file a test writes must
    // land here.
    TempDir dir;
    const std::string mixed = testsupport::testData("save_mixed.pdb");
};

// ---- The dialogs ----------------------------------------------------------------------------

TEST_F(SaveCommandsTest, DialogsHaveTheirTitlesFiltersAndSaveStyle) {
    struct Case {
        int id;
        const char* title;
        const char* filter;
    } cases[] = {
        {ID_SAVE_PARA, "Save PARA", "TXT files (*.txt)|*.txt"},
        {ID_SAVE_PDB, "Save PDB", "PDB files (*.pdb)|*.pdb|ENT files (*.ent)|*.ent"},
        {ID_SAVE_MODEL, "Save Model", "PLY files (*.ply)|*.ply|OFF files (*.off)|*.off|PDB files (*.pdb)|*.pdb"},
        {ID_SAVE_IMAGE, "Save Image",
         "PNG files (*.png)|*.png|BMP files (*.bmp)|*.bmp|JPEG files (*.jpg)|*.jpg|GIF files (*.gif)|*.gif|"
         "TIFF files (*.tif)|*.tif|PCX files (*.pcx)|*.pcx"},
    };
    // A structure is loaded so each command has something to save. Even so, a cancelled chooser
    // must not repaint, log or create a file.
    frame->openFileByName(mixed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The repaint count is compared to show that the cancel requested no redraw.
        int before = frame->repaintRequests;
        sendCommand(frame, c.id);  // cancelled: nothing happens
        const UiPrompt& chooser = lastChooser();
        EXPECT_EQ(chooser.text, c.title);
        EXPECT_EQ(chooser.caption, c.filter);
        EXPECT_EQ(chooser.style, wxFD_SAVE);
        EXPECT_EQ(frame->repaintRequests, before);
        EXPECT_TRUE(messages().empty());
    }
    // After four cancelled choosers the folder is still empty.
    EXPECT_TRUE(folderEntries(dir.path()).empty());
}

// ---- Save Para ------------------------------------------------------------------------------

TEST_F(SaveCommandsTest, ParaOfAStructureInFitModeIsOneBlockReadBackAlike) {
    // For a single structure in fit mode, each of the six lines is a %f value and a name, with no
    // model number.
    openFitMode(mixed);
    const std::string path = dir.file("out.txt");
    save(ID_SAVE_PARA, path);
    EXPECT_EQ(readFile(path),
              "0.000000 tranx\n0.000000 trany\n0.000000 tranz\n0.000000 rotx\n0.000000 roty\n"
              "0.000000 rotz\n");

    // After a fit move the six values, and the reader of "para.txt" takes them back.
    const float shift[3] = {1.25f, -2.5f, 30.0f}, rotation[3] = {1.0f, 359.0f, 12.5f};
    // Slot 0 holds the fit of the one structure.
    for (int k = 0; k < 3; ++k) {
        canvas->fitShift[0][k] = shift[k];
        canvas->fitRotation[0][k] = rotation[k];
    }
    save(ID_SAVE_PARA, path);
    std::vector<std::string> text = lines(readFile(path));
    ASSERT_EQ(text.size(), 6u);
    EXPECT_EQ(text[0], "1.250000 tranx");
    // 359 is written as given, not wrapped to -1.
    EXPECT_EQ(text[4], "359.000000 roty");
    float s[3] = {0, 0, 0}, r[3] = {0, 0, 0};
    // The values read back must equal what was set, so the writer and readParaBlock agree on order
    // and names.
    ASSERT_TRUE(readParaBlock(path.c_str(), s, r));
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(s[k], shift[k]);
        EXPECT_FLOAT_EQ(r[k], rotation[k]);
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(SaveCommandsTest, ParaOfAFitSetIsOneNumberedBlockPerModel) {
    // Each slot gets its own tranx and rotz, i + 0.5 and 10 * i, so blocks cannot be mistaken for
    // one another.
    openFitSet(mixed, 3);
    for (int i = 0; i < 3; ++i) {
        canvas->fitShift[i][0] = float(i) + 0.5f;
        canvas->fitRotation[i][2] = float(10 * i);
    }
    const std::string path = dir.file("para.txt");
    save(ID_SAVE_PARA, path);
    std::vector<std::string> text = lines(readFile(path));
    // Three models times six lines gives 18. The first line of each block carries a 1-based model
    // number, so text[6] is slot 1; the last line is rotz of slot 2, which is 10 * 2 = 20.
    ASSERT_EQ(text.size(), 18u);
    EXPECT_EQ(text[0], "0.500000 tranx 1");
    EXPECT_EQ(text[6], "1.500000 tranx 2");
    EXPECT_EQ(text[12], "2.500000 tranx 3");
    EXPECT_EQ(text[17], "20.000000 rotz");

    // Read back by the fit-set reader into fresh slots.
    float s[kMaxFitModels][3] = {}, r[kMaxFitModels][3] = {};
    // readParaBlocks returns how many blocks it read, at most kMaxFitModels.
    ASSERT_EQ(readParaBlocks(path.c_str(), s, r, kMaxFitModels), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(s[i][0], canvas->fitShift[i][0]);
        EXPECT_FLOAT_EQ(r[i][2], canvas->fitRotation[i][2]);
    }
}

// ---- Nothing to save ------------------------------------------------------------------------

TEST_F(SaveCommandsTest, NothingToSaveLeavesTheChosenFileAndTellsTheUser) {
    // Each chosen file already holds user data, so each case proves the refused save left it
    // untouched and logged exactly the given message.
    struct Case {
        int id;
        const char* name;
        const char* message;
    } cases[] = {
        {ID_SAVE_PARA, "keep.txt", "Nothing to save: no structure or fit set is loaded"},
        {ID_SAVE_PDB, "keep.pdb", "Nothing to save: no structure is loaded"},
        {ID_SAVE_MODEL, "keep.ply", "Nothing to save: no surface of the loaded structure"},
        {ID_SAVE_MODEL, "keep.off", "Nothing to save: no surface of the loaded structure"},
        {ID_SAVE_MODEL, "keep.pdb", "Save Model writes PLY and OFF files; File > Save PDB writes the structure"},
        {ID_SAVE_MODEL, "keep.xyz", "Unknown model file type: choose a name ending in .ply or .off"},
        {ID_SAVE_IMAGE, "keep.xyz",
         "Unknown image type: choose a name ending in .png, .bmp, .jpg, .gif, .tif, .pcx, .pnm or .xpm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, "the user's data\n");
        // Cleared so that the message count covers only the current case.
        prompts.prompts.clear();
        save(c.id, path);
        EXPECT_EQ(readFile(path), "the user's data\n");
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0], c.message);
    }
    // A name without the file: none is created.
    save(ID_SAVE_PDB, dir.file("new.pdb"));
    save(ID_SAVE_MODEL, dir.file("new.pdb"));
    save(ID_SAVE_IMAGE, dir.file("new.xyz"));
    EXPECT_FALSE(exists(dir.file("new.pdb")));
    EXPECT_FALSE(exists(dir.file("new.xyz")));
    EXPECT_EQ(folderEntries(dir.path()).size(), std::size(cases) - 2);  // keep.pdb and keep.xyz twice
}

// ---- Save PDB -------------------------------------------------------------------------------

TEST_F(SaveCommandsTest, UnmovedStructureIsWrittenBackWithItsCoordinates) {
    // The test file holds 18 atoms in two chains, 13 of them in chain A.
    frame->openFileByName(mixed);
    ASSERT_EQ(canvas->model.atomCount, 18);
    const std::string path = dir.file("out.pdb");
    save(ID_SAVE_PDB, path);
    std::vector<std::string> all = lines(readFile(path));
    std::vector<InputAtom> in = inputAtoms(mixed);
    ASSERT_EQ(all.size(), in.size() + 2);  // a TER line after each of the two chains
    EXPECT_EQ(all[13], "TER");  // after the 13 atoms of chain A
    EXPECT_EQ(all.back(), "TER");
    std::vector<std::string> text = atomLines(readFile(path));
    ASSERT_EQ(text.size(), in.size());

    // Rebuilt from the input's columns. The serial is renumbered from 1 in columns 7-11, and the
    // blanks fill columns 12 and 17 (alternate location) and columns 27-30 (insertion code and
    // spacing), so the expected line holds only for input without alternate locations or insertion
    // codes.
    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE(text[i]);
        char serial[16];
        snprintf(serial, sizeof serial, "%5d", int(i) + 1);
        const std::string expected = in[i].record + serial + " " + in[i].nameField + " " +
                                     in[i].residue + in[i].chain + in[i].number + "    " +
                                     in[i].coords + in[i].values + in[i].tail;
        EXPECT_EQ(text[i], expected);
    }

    // Our own reader takes the same atoms back.
    Molecule back;
    {
        // Keeps the reader's stdout out of the test output.
        StdoutCapture quiet;
        ASSERT_TRUE(back.readPdbFile(path.c_str()));
    }
    const Molecule& m = canvas->model;
    ASSERT_EQ(back.atomCount, m.atomCount);
    for (int i = 0; i < m.atomCount; ++i) {
        EXPECT_EQ(std::string(back.atoms[i].name, 4), std::string(m.atoms[i].name, 4));
        EXPECT_EQ(back.atoms[i].nameOffset, m.atoms[i].nameOffset);
        EXPECT_EQ(back.atoms[i].residueNumber, m.atoms[i].residueNumber);
        // Written serials count from 1, whatever the input had.
        EXPECT_EQ(back.atoms[i].serial, i + 1);
        EXPECT_EQ(back.atoms[i].chainId, m.atoms[i].chainId);
        // 5e-4 covers the rounding of coordinates to three decimals in the PDB columns.
        EXPECT_NEAR(back.atoms[i].x, m.atoms[i].x, 5e-4);
        EXPECT_NEAR(back.atoms[i].y, m.atoms[i].y, 5e-4);
        EXPECT_NEAR(back.atoms[i].z, m.atoms[i].z, 5e-4);
    }
}

TEST_F(SaveCommandsTest, WrittenFileReadsAlikeInAnIndependentReader) {
    // Skipped when python3 or its gemmi module is missing. Both sides are printed with %.3f, so
    // they compare at file precision.
    if (std::system("/usr/bin/python3 -c 'import gemmi' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with gemmi is not installed";
    frame->openFileByName(mixed);
    const std::string path = dir.file("out.pdb");
    save(ID_SAVE_PDB, path);
    const std::string script = dir.write("read.py",
                                         "import sys, gemmi\n"
                                         "st = gemmi.read_structure(sys.argv[1])\n"
                                         "for ch in st[0]:\n"
                                         "    for res in ch:\n"
                                         "        for a in res:\n"
                                         "            print('%s|%d|%.3f|%.3f|%.3f' % (a.name, res.seqid.num,"
                                         " a.pos.x, a.pos.y, a.pos.z))\n");
    const std::string listing = dir.file("atoms.txt");
    // The script's output goes to a file; a nonzero exit fails the test.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + path + " > " + listing).c_str()), 0);
    std::vector<std::string> got = lines(readFile(listing));
    const Molecule& m = canvas->model;
    ASSERT_EQ(int(got.size()), m.atomCount);
    for (int i = 0; i < m.atomCount; ++i) {
        const AtomRecord& a = m.atoms[i];
        char expected[96];
        // The name is printed with nameLength characters, so it must match gemmi's name without
        // padding.
        snprintf(expected, sizeof expected, "%.*s|%d|%.3f|%.3f|%.3f", int(a.nameLength), a.name,
                 int(a.residueNumber), a.x, a.y, a.z);
        EXPECT_EQ(got[i], expected);
    }
}

// The renderer's model-view matrix of the main structure, applied to p, in Angstrom.
Vec3 rendererPlace(const float mv[16], Vec3 p) {
    Vec3 q;
    // OpenGL matrices are column-major: mv[12] to mv[14] are the translation. Dividing by
    // kSceneScale turns scene units back into Angstrom.
    q.x = (mv[0] * p.x + mv[4] * p.y + mv[8] * p.z + mv[12]) / kSceneScale;
    q.y = (mv[1] * p.x + mv[5] * p.y + mv[9] * p.z + mv[13]) / kSceneScale;
    q.z = (mv[2] * p.x + mv[6] * p.y + mv[10] * p.z + mv[14]) / kSceneScale;
    return q;
}

TEST_F(SaveCommandsTest, MovedStructureIsWrittenWhereTheRendererPlacesIt) {
    openFitMode(mixed);
    canvas->fitShift[0][0] = 1.5f;
    canvas->fitShift[0][1] = -2.0f;
    canvas->fitShift[0][2] = 3.25f;
    canvas->fitRotation[0][0] = 1.0f;  // as one press of W
    canvas->fitRotation[0][1] = 20.0f;
    canvas->fitRotation[0][2] = 300.0f;
    const std::string path = dir.file("moved.pdb");
    save(ID_SAVE_PDB, path);

    // The GL context must be current before the matrix calls below.
    ASSERT_TRUE(canvas->makeCurrent());
    float mv[16];
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Starting from identity and applying only the main transform leaves mv as that transform,
    // without the camera.
    glLoadIdentity();
    pushSceneTransform(mainTransformOf(*canvas));
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glPopMatrix();
    glPopMatrix();

    const Molecule& m = canvas->model;
    // The box centre is the centre that fitTransformPoint turns the structure about.
    const Vec3 c = boxCentre(m);
    std::vector<std::string> text = atomLines(readFile(path));
    ASSERT_EQ(int(text.size()), m.atomCount);
    double farthest = 0.0;
    for (int i = 0; i < m.atomCount; ++i) {
        Vec3 p;
        p.x = m.atoms[i].x;
        p.y = m.atoms[i].y;
        p.z = m.atoms[i].z;
        // Columns 31-38, 39-46 and 47-54 hold x, y and z.
        double x = std::atof(text[i].substr(30, 8).c_str());
        double y = std::atof(text[i].substr(38, 8).c_str());
        double z = std::atof(text[i].substr(46, 8).c_str());
        // The renderer draws the map's frame with the map's centre at the scene origin.
        Vec3 drawn = rendererPlace(mv, p);
        const Vec3 o = fitFrameCentre(*canvas);
        // Adding the map's centre back puts the drawn point in the same frame as the file's
        // coordinates.
        drawn = Vec3{drawn.x + o.x, drawn.y + o.y, drawn.z + o.z};
        EXPECT_NEAR(x, drawn.x, 2e-3) << i;
        EXPECT_NEAR(y, drawn.y, 2e-3) << i;
        EXPECT_NEAR(z, drawn.z, 2e-3) << i;
        // This uses the model's own transform, so only the file's rounding separates it from the
        // written value, hence the tighter tolerance.
        Vec3 fit = fitTransformPoint(p, c, canvas->fitShift[0], canvas->fitRotation[0]);
        EXPECT_NEAR(x, fit.x, 5.1e-4) << i;
        // Turned about the box centre: the distance to the moved centre is kept.
        double d0 = std::sqrt((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) +
                              (p.z - c.z) * (p.z - c.z));
        // The moved centre is c plus the shift (1.5, -2.0, 3.25), which is subtracted from the
        // written point here.
        double dx = x - c.x - 1.5, dy = y - c.y + 2.0, dz = z - c.z - 3.25;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), d0, 2e-3) << i;
        // The largest change in x must exceed 1 Angstrom, so a file with the unmoved coordinates
        // cannot pass.
        farthest = std::max(farthest, std::fabs(x - p.x));
    }
    EXPECT_GT(farthest, 1.0);  // the move shows
}

// The model keeps the chain identifiers of its file, though the fit set shows it in the chain
// colour of its slot.
TEST_F(SaveCommandsTest, FitSetWritesTheSelectedModelWithItsSlot) {
    openFitSet(mixed, 3);
    // Index 2 is the third model. Its slot moves z by 10, while the -50 set in slot 1 must not
    // appear in the output.
    canvas->selectedFitModel = 2;
    canvas->fitShift[2][2] = 10.0f;
    canvas->fitShift[1][2] = -50.0f;  // another slot: not applied
    const std::string path = dir.file("model3.pdb");
    save(ID_SAVE_PDB, path);
    std::vector<std::string> text = atomLines(readFile(path));
    const Molecule& m = canvas->fitModels[2];
    ASSERT_EQ(int(text.size()), m.atomCount);
    EXPECT_EQ(m.atoms[0].chainId, 'C');  // relabelled for the colour of slot 2
    std::vector<InputAtom> in = inputAtoms(mixed);
    ASSERT_EQ(in.size(), text.size());
    for (int i = 0; i < m.atomCount; ++i) {
        // Each written z is the model's own z plus slot 2's 10.
        EXPECT_NEAR(std::atof(text[i].substr(46, 8).c_str()), m.atoms[i].z + 10.0, 6e-4) << i;
        // Columns 21-22 come from the input file, not from the 'C' used for colour.
        EXPECT_EQ(text[i].substr(20, 2), in[i].chain) << i;
    }
    // The input's last atom belongs to chain B.
    EXPECT_EQ(text.back().substr(20, 2), " B");
}

// The lines a gemmi script (after "import sys, gemmi" and st, the structure read from the
// file) prints for a PDB file.
std::vector<std::string> gemmiListing(const TempDir& dir, const std::string& path,
                                      const std::string& body) {
    // The script is the fixed prefix plus body. The path is single-quoted for the shell. A failed
    // run returns a one-line message, so later comparisons fail with a readable difference.
    const std::string script = dir.write(
        "listing.py", "import sys, gemmi\nst = gemmi.read_structure(sys.argv[1])\n" + body);
    const std::string listing = dir.file("listing.txt");
    if (std::system(("/usr/bin/python3 " + script + " '" + path + "' > " + listing).c_str()) != 0)
        return {"gemmi failed on " + path};
    return lines(readFile(listing));
}

// What an independent reader sees of a PDB file: per atom its chain, residue (name, number,
// insertion code, record kind), name, alternate location, occupancy, B-factor and position.
std::vector<std::string> gemmiAtoms(const TempDir& dir, const std::string& path) {
    // An empty alternate location prints as '-', so every line has the same number of fields.
    return gemmiListing(dir, path,
                        "for ch in st[0]:\n"
                        "    for r in ch:\n"
                        "        for a in r:\n"
                        "            print('%s|%s|%d|%s|%s|%s|%s|%.2f|%.2f|%.3f|%.3f|%.3f' % (\n"
                        "                ch.name, r.name, r.seqid.num, r.seqid.icode, r.het_flag,\n"
                        "                a.name, a.altloc if a.altloc != '\\0' else '-',\n"
                        "                a.occ, a.b_iso, a.pos.x, a.pos.y, a.pos.z))\n");
}

// Models, chains and residues as gemmi reads them: one line per chain of each model with its
// residues.
std::vector<std::string> gemmiChains(const TempDir& dir, const std::string& path) {
    // One line per chain per model; the insertion code is stripped, so residue 52A prints as
    // GLY52A and 52 as SER52.
    return gemmiListing(dir, path,
                        "for m in st:\n"
                        "    for ch in m:\n"
                        "        print(m.name, ch.name, ' '.join('%s%d%s' % (r.name,"
                        " r.seqid.num, r.seqid.icode.strip()) for r in ch))\n");
}

// The same probe as the earlier test: python3 must be able to import gemmi.
bool haveGemmi() { return std::system("/usr/bin/python3 -c 'import gemmi' >/dev/null 2>&1") == 0; }

// Chains, insertion codes, ligand names, occupancies, B-factors and HETATM records come back.
TEST_F(SaveCommandsTest, SavedFileKeepsWhatWasRead) {
    if (!haveGemmi()) GTEST_SKIP() << "python3 with gemmi is not installed";
    // The input covers insertion code 52A, alternate location A, occupancies 0.50 and 0.75,
    // B-factor 99.99, a second chain C, the ATP ligand, a zinc name starting in column 13, and a
    // water.
    const std::string input = dir.write("input.pdb",
        "ATOM      1  N   SER A  52      11.104  -6.134  -6.504  1.00 12.34           N\n"
        "ATOM      2  CA  SER A  52      11.639  -6.071  -5.147  1.00 13.50           C\n"
        "ATOM      3  C   SER A  52      13.076  -6.573  -5.168  1.00 14.00           C\n"
        "ATOM      4  N   GLY A  52A     13.622  -6.770  -3.970  0.50 15.25           N\n"
        "ATOM      5  CA AGLY A  52A     14.992  -7.257  -3.848  0.50 16.00           C\n"
        "ATOM      6  C   GLY A  52A     15.027  -8.772  -3.676  1.00 99.99           C\n"
        "ATOM      7  N   LYS C   1      20.000   1.000   2.000  1.00  5.00           N\n"
        "ATOM      8  CA  LYS C   1      21.000   1.500   2.500  1.00  6.00           C\n"
        "TER\n"
        "HETATM    9  PG  ATP A 301       1.000   2.000   3.000  0.75 30.00           P\n"
        "HETATM   10  O1G ATP A 301       1.500   2.500   3.500  0.75 31.00           O\n"
        "HETATM   11 ZN    ZN C 302      -1.000  -2.000  -3.000  1.00 40.00          ZN\n"
        "HETATM   12  O   HOH C 401       5.000   5.000   5.000  1.00 50.00           O\n"
        "END\n");
    frame->openFileByName(input);
    ASSERT_EQ(canvas->model.atomCount, 12);
    const std::string path = dir.file("saved.pdb");
    save(ID_SAVE_PDB, path);
    // What gemmi reads from the input is the reference for what it reads from the saved file.
    const std::vector<std::string> read = gemmiAtoms(dir, input);
    ASSERT_EQ(read.size(), 12u);
    EXPECT_EQ(gemmiAtoms(dir, path), read);
    EXPECT_EQ(gemmiChains(dir, path), gemmiChains(dir, input));
    std::vector<std::string> text = lines(readFile(path));
    // Atom 5 must come out byte for byte as in the input, with its alternate location and
    // insertion code.
    EXPECT_EQ(text[4], "ATOM      5  CA AGLY A  52A     14.992  -7.257  -3.848  0.50 16.00           C");
    // A TER closes the polymer part before the HETATM lines, which keep serial 9 onward.
    EXPECT_EQ(text[9], "TER");
    EXPECT_EQ(text[10], "HETATM    9  PG  ATP A 301       1.000   2.000   3.000  0.75 30.00           P");
}

// Two-character chain ids of large assemblies go out in both columns: "LA" stays apart from "A".
TEST_F(SaveCommandsTest, TwoCharacterChainsKeepBothColumns) {
    if (!haveGemmi()) GTEST_SKIP() << "python3 with gemmi is not installed";
    // Atoms 3 and 4 have "LA" in columns 21-22, directly after the residue name ALA.
    const std::string input = dir.write("assembly.pdb",
        "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.00  5.00           C\n"
        "ATOM      2  CA  GLY A   2       4.000   5.000   6.000  1.00  5.00           C\n"
        "ATOM      3  CA  ALALA   1       7.000   8.000   9.000  1.00  5.00           C\n"
        "ATOM      4  CA  GLYLA   2      10.000  11.000  12.000  1.00  5.00           C\n"
        "END\n");
    frame->openFileByName(input);
    ASSERT_EQ(canvas->model.atomCount, 4);
    const std::string path = dir.file("saved.pdb");
    save(ID_SAVE_PDB, path);
    std::vector<std::string> text = atomLines(readFile(path));
    ASSERT_EQ(text.size(), 4u);
    // A one-letter chain is written right-aligned as " A".
    EXPECT_EQ(text[0].substr(20, 2), " A");
    EXPECT_EQ(text[2].substr(20, 2), "LA");
    EXPECT_EQ(gemmiChains(dir, path), gemmiChains(dir, input));
}

// Real structures keep their models, chains and residues: four chains with ligands and
// waters, and ten NMR models.
TEST_F(SaveCommandsTest, RealStructuresKeepTheirModelsChainsAndResidues) {
    if (!haveGemmi()) GTEST_SKIP() << "python3 with gemmi is not installed";
    for (const char* name : {"3o21.pdb", "1d3z.pdb"}) {
        SCOPED_TRACE(name);
        // Skipped when the shared file is not present.
        REQUIRE_SHARED_DATA(name);
        const std::string input = testsupport::sharedData(name);
        // Each structure gets a fresh main window: the old one is destroyed, idle processing runs,
        // and the fixture starts a new one.
        frame->Destroy();
        processIdle();
        start({"quorin"});
        {
            StdoutCapture quiet;
            frame->openFileByName(input);
        }
        ASSERT_NE(canvas->model.atoms, nullptr);
        const std::string path = dir.file("saved.pdb");
        save(ID_SAVE_PDB, path);
        const std::vector<std::string> read = gemmiChains(dir, input);
        // More than one line means more than one chain or model, so the comparison spans several.
        ASSERT_GT(read.size(), 1u);
        EXPECT_EQ(gemmiChains(dir, path), read);
    }
}

TEST_F(SaveCommandsTest, ModelsAreWrittenBetweenModelRecords) {
    std::string text;
    for (int k = 1; k <= 2; ++k)
        text += "MODEL        " + std::to_string(k) + "\n"
                "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.00  0.00           C\n"
                "ATOM      2  CA  GLY A   2       4.000   5.000   6.000  1.00  0.00           C\n"
                "ENDMDL\n";
    frame->openFileByName(dir.write("two.pdb", text));
    // The assert checks that the reader kept both models of the file before the save.
    ASSERT_EQ(canvas->model.lastModel, 1);
    const std::string path = dir.file("saved.pdb");
    save(ID_SAVE_PDB, path);
    std::vector<std::string> out = lines(readFile(path));
    // Each model writes MODEL, two ATOM lines, TER and ENDMDL, 5 lines each. Serials keep
    // counting, so model 2 starts at atom 3.
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[0], "MODEL        1");
    EXPECT_EQ(out[3], "TER");
    EXPECT_EQ(out[4], "ENDMDL");
    EXPECT_EQ(out[5], "MODEL        2");
    EXPECT_EQ(out[6].substr(0, 11), "ATOM      3");
    EXPECT_EQ(out[8], "TER");
    EXPECT_EQ(out[9], "ENDMDL");
}

TEST_F(SaveCommandsTest, CoordinatesBeyondTheColumnsKeepTheOldFile) {
    openFitMode(mixed);
    // A shift of 20000 Angstrom in x cannot fit the eight-column %8.3f field, whose largest value
    // is 9999.999.
    canvas->fitShift[0][0] = 20000.0f;
    const std::string path = dir.write("old.pdb", "old\n");
    StdoutCapture out;
    save(ID_SAVE_PDB, path);
    // The reason is printed on stdout; the log message carries only the path.
    EXPECT_NE(out.finish().find("outside the range of PDB coordinates"), std::string::npos);
    EXPECT_EQ(readFile(path), "old\n");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "Could not write " + path);
    EXPECT_EQ(folderEntries(dir.path()).size(), 3u);  // map.mrc, fit.pdb, old.pdb
}

// ---- Failed writes --------------------------------------------------------------------------

TEST_F(SaveCommandsTest, AFolderThatCannotHoldTheFileWritesNothing) {
    frame->openFileByName(mixed);
    // A mesh of the structure, so that Save Model has something to write.
    MolecularSurface& s = canvas->surface;
    // A one-triangle mesh whose vertices belong to atoms 0, 1 and 2. Together with the atom source
    // and the van der Waals mode, this makes it a surface Save Model accepts, as the Save Model
    // test shows.
    s.vertices = new MeshVertex[3]();
    s.faces = new MeshFace[1]();
    s.vertexCount = 3;
    s.faceCount = 1;
    for (int k = 0; k < 3; ++k) {
        s.vertices[k].x = k;
        s.vertices[k].atom = k;
        s.faces[0].vertexIndex[k] = k;
    }
    s.faces[0].outer = 1;
    s.meshSource = MeshSource::Atoms;
    canvas->surfaceMode = SurfaceMode::Vms;

    const std::string plainFile = dir.write("plain", "x");
    // A missing parent gives ENOENT, and a regular file used as a folder gives ENOTDIR.
    const std::string folders[] = {dir.file("missing"), plainFile};
    const struct {
        int id;
        const char* name;
    } cases[] = {{ID_SAVE_PARA, "p.txt"}, {ID_SAVE_PDB, "s.pdb"}, {ID_SAVE_MODEL, "m.ply"},
                 {ID_SAVE_MODEL, "m.off"}, {ID_SAVE_IMAGE, "i.png"}};
    for (const std::string& folder : folders)
        for (const auto& c : cases) {
            const std::string path = folder + "/" + c.name;
            SCOPED_TRACE(path);
            prompts.prompts.clear();
            StdoutCapture out;
            save(c.id, path);
            // Capture ends per case, so each save's printing is consumed before the next.
            out.finish();
            EXPECT_FALSE(exists(path));
            ASSERT_EQ(messages().size(), 1u);
            // The system's reason: the folder is missing, or is a file.
            EXPECT_EQ(messages()[0], "Could not write " + path + ": " +
                                         std::strerror(folder == plainFile ? ENOTDIR : ENOENT));
        }
    EXPECT_EQ(readFile(plainFile), "x");
    // Only the plain file remains, so no temporary or partial file stays behind.
    EXPECT_EQ(folderEntries(dir.path()).size(), 1u);

    // The same mesh in a usable folder.
    save(ID_SAVE_MODEL, dir.file("mesh.ply"));
    save(ID_SAVE_MODEL, dir.file("mesh.off"));
    // The PLY header declares the three vertices, and the OFF file starts with its magic line.
    EXPECT_NE(readFile(dir.file("mesh.ply")).find("element vertex 3"), std::string::npos);
    EXPECT_EQ(readFile(dir.file("mesh.off")).substr(0, 4), "OFF\n");
}

// A file without write permission is refused with the reason, also for the superuser; a file
// that may be written keeps its mode and stays behind its link.
TEST_F(SaveCommandsTest, ReadOnlyTargetsAreRefusedAndSavesKeepTheFile) {
    openFitMode(mixed);
    const struct {
        int id;
        const char* name;
    } cases[] = {{ID_SAVE_PARA, "p.txt"}, {ID_SAVE_PDB, "s.pdb"}, {ID_SAVE_IMAGE, "i.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, "the user's data\n");
        // Mode 0444 must be refused with the program's own reason, not a system error. The file
        // must stay as it was.
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        prompts.prompts.clear();
        StdoutCapture out;
        save(c.id, path);
        out.finish();
        EXPECT_EQ(readFile(path), "the user's data\n");
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0], "Could not write " + path + ": the file is read-only");

        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        const std::string link = dir.file(std::string("link-") + c.name);
        // Saving through a symlink must change the target's contents while lstat still finds a
        // link. Renaming a new file onto the link's name would replace the link itself.
        ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
        save(c.id, link);
        EXPECT_NE(readFile(path), "the user's data\n");
        struct stat st;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // 07777 keeps the permission bits plus setuid, setgid and sticky, so the target must still
        // be exactly 0600.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(folderEntries(dir.path()).size(), 2u + 2 * std::size(cases));  // map, fit, files, links
}

// A write that fails half-way (the file-size limit stands in for a full disk).
TEST_F(SaveCommandsTest, AWriteFailingHalfWayKeepsTheOldFile) {
    openFitMode(mixed);
    const struct {
        int id;
        const char* name;
    } cases[] = {{ID_SAVE_PARA, "p.txt"}, {ID_SAVE_PDB, "s.pdb"}, {ID_SAVE_IMAGE, "i.png"},
                 {ID_SAVE_IMAGE, "i.bmp"}};
    // The old 40 bytes fit under the 60-byte limit set below; each save here writes more than
    // that, so its write fails part-way.
    const std::string old(40, 'o');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, old);
        prompts.prompts.clear();
        rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // SIGXFSZ is ignored so that writing past the limit fails with EFBIG instead of killing
        // the test process.
        void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 60;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        save(c.id, path);
        // The limit and the signal handler are restored right after the save, so later writes and
        // tests are unaffected.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(readFile(path), old);
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0], "Could not write " + path + ": " + std::strerror(EFBIG));
    }
    // No temporary file stays behind.
    EXPECT_EQ(folderEntries(dir.path()).size(), 2u + std::size(cases));
}

// ---- Save Model -----------------------------------------------------------------------------

TEST_F(SaveCommandsTest, ModelIsWrittenOnlyForASurfaceOfTheLoadedStructure) {
    frame->openFileByName(mixed);
    MolecularSurface& s = canvas->surface;
    s.vertices = new MeshVertex[3]();
    s.faces = new MeshFace[1]();
    s.vertexCount = 3;
    s.faceCount = 1;
    for (int k = 0; k < 3; ++k) {
        s.vertices[k].x = k;
        // The vertices point at atoms 0, 3 and 6 of the 18-atom structure.
        s.vertices[k].atom = 3 * k;
        s.faces[0].vertexIndex[k] = k;
    }
    s.faces[0].outer = 1;
    s.meshSource = MeshSource::Atoms;  // a surface of the structure

    struct Case {
        const char* what;
        int surfaceMode;
        int staleAtom;  // atom of vertex 2, or 0 for the regular one
        bool written;
    } cases[] = {
        {"no surface shown", SurfaceMode::NoSurface, 0, false},
        {"a mesh file", SurfaceMode::MeshFile, 0, false},
        {"van der Waals", SurfaceMode::Vms, 0, true},
        {"cavities", SurfaceMode::Cavity, 0, true},
        {"vertex of an atom the structure lacks", SurfaceMode::Ses, 18, false},
        {"vertex without an atom", SurfaceMode::Sas, -1, true},
        {"negative atom index", SurfaceMode::Sas, -7, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        canvas->surfaceMode = c.surfaceMode;
        // A staleAtom of 0 keeps atom 6. 18 is one past the last atom index, -1 is accepted as "no
        // atom", and -7 is refused.
        s.vertices[2].atom = c.staleAtom ? c.staleAtom : 6;
        // Files are named m0.ply to m6.ply in case order, so m2.ply is the van der Waals case.
        const std::string path = dir.file("m" + std::to_string(n++) + ".ply");
        save(ID_SAVE_MODEL, path);
        EXPECT_EQ(exists(path), c.written);
    }
    // Header, three vertices and one face.
    EXPECT_EQ(lines(readFile(dir.file("m2.ply"))).size(), 20u);

    // The mesh says what it is: the structure's surface is written also with a density map
    // loaded; the map's iso-surface never, with a message.
    canvas->surfaceMode = SurfaceMode::Vms;
    s.vertices[2].atom = 6;
    // The map is read straight into the canvas instead of through Open, so the data mode stays
    // Structure, as the next line asserts.
    ASSERT_TRUE(canvas->densityMap.readMrc(dir.write("map.mrc", mrcBytes(3)).c_str()));
    ASSERT_EQ(canvas->dataMode, DataMode::Structure);
    save(ID_SAVE_MODEL, dir.file("withmap.ply"));
    EXPECT_TRUE(exists(dir.file("withmap.ply")));
    EXPECT_EQ(lines(readFile(dir.file("withmap.ply"))).size(), 20u);
    // The same mesh, now labelled as the map's iso-surface, must be refused with one added
    // message.
    s.meshSource = MeshSource::DensityMap;
    const size_t said = messages().size();
    save(ID_SAVE_MODEL, dir.file("mapmesh.ply"));
    EXPECT_FALSE(exists(dir.file("mapmesh.ply")));
    ASSERT_EQ(messages().size(), said + 1);
    EXPECT_NE(messages().back().find("iso-surface"), wxString::npos) << messages().back();
}

// ---- Save Image -----------------------------------------------------------------------------

TEST(ImageFormat, RowsAreExchangedTopToBottom) {
    for (int h : {1, 2, 3, 4}) {
        // Width 2 at three bytes a pixel gives six bytes a row, and each byte is set to its row
        // index (k / 6). After the flip row r holds h - 1 - r; with h = 3 the middle row stays.
        std::vector<unsigned char> rgb(size_t(2) * h * 3);
        for (size_t k = 0; k < rgb.size(); ++k) rgb[k] = static_cast<unsigned char>(k / 6);
        flipRows(rgb.data(), 2, h);
        for (int row = 0; row < h; ++row)
            for (int k = 0; k < 6; ++k) EXPECT_EQ(rgb[row * 6 + k], h - 1 - row) << h;
    }
    EXPECT_EQ(imageTypeOf("png"), wxBITMAP_TYPE_PNG);
    EXPECT_EQ(imageTypeOf("bmp"), wxBITMAP_TYPE_BMP);
    EXPECT_EQ(imageTypeOf("xpm"), wxBITMAP_TYPE_XPM);
    // An unknown extension gives -1.
    EXPECT_EQ(imageTypeOf("peg"), -1);
    // Takes the last three characters in lower case; a shorter name gives an empty string.
    EXPECT_EQ(lastThreeLower("a/B.PnG"), "png");
    EXPECT_EQ(lastThreeLower("ng"), "");
}

// Lit pixels of an image in rows y0 .. y1 - 1 (top-down).
int litRows(const wxImage& image, int y0, int y1) {
    // Counts pixels, not rows: a pixel is lit when any channel exceeds 40.
    int lit = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetRed(x, y) > 40 || image.GetGreen(x, y) > 40 || image.GetBlue(x, y) > 40)
                ++lit;
    return lit;
}

TEST_F(SaveCommandsTest, ImageIsTheUprightViewAtTheCanvasSize) {
    frame->openFileByName(mixed);
    // Spacefill draws solid spheres, giving enough lit pixels for the position checks below.
    canvas->renderStyle = RenderStyle::Spacefill;
    canvas->panY = 3.0f;  // the structure in the upper part of the view only
    canvas->panX = -2.0f;
    // The saved image must match the canvas client size in pixels.
    const wxSize size = canvas->GetClientSize();
    ASSERT_GT(size.x, 0);
    ASSERT_GT(size.y, 0);

    for (const char* name : {"view.png", "view.BMP"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        save(ID_SAVE_IMAGE, path);
        wxImage image;
        // The upper-case "view.BMP" checks that the type is found without regard to case.
        ASSERT_TRUE(image.LoadFile(path, std::string(name).find("png") != std::string::npos
                                             ? wxBITMAP_TYPE_PNG
                                             : wxBITMAP_TYPE_BMP));
        ASSERT_EQ(image.GetWidth(), size.x);
        ASSERT_EQ(image.GetHeight(), size.y);
        EXPECT_FALSE(image.HasAlpha());

        // Row y of the file is row h - 1 - y of the frame buffer (which starts at the bottom).
        ASSERT_TRUE(canvas->renderFrame(false));
        glFinish();
        std::vector<unsigned char> gl(size_t(size.x) * size.y * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, size.x, size.y, GL_RGB, GL_UNSIGNED_BYTE, gl.data());
        int mismatched = 0;
        // File row y is compared with GL row h - 1 - y; the count of rows that differ must be
        // zero.
        for (int y = 0; y < size.y; ++y)
            if (std::memcmp(image.GetData() + size_t(y) * size.x * 3,
                            gl.data() + size_t(size.y - 1 - y) * size.x * 3, size_t(size.x) * 3))
                ++mismatched;
        EXPECT_EQ(mismatched, 0);

        // The known scene: the structure lies above the middle and left of it.
        const int h = size.y;
        // The top half needs more than 50 lit pixels, and nothing may be lit from h/2 + h/8 down:
        // with h = 400, rows 250 to 399 must be dark.
        EXPECT_GT(litRows(image, 0, h / 2), 50);
        EXPECT_EQ(litRows(image, h / 2 + h / 8, h), 0);
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(SaveCommandsTest, ImageWithMovieOnShowsTheAngleLastShown) {
    frame->openFileByName(mixed);
    // With the movie on, saving must not advance spinAngle, so the image shows the angle last
    // drawn.
    canvas->movie = true;
    canvas->spinAngle = 40;
    save(ID_SAVE_IMAGE, dir.file("spin.png"));
    EXPECT_EQ(canvas->spinAngle, 40);
    canvas->spinAngle = 0;
    save(ID_SAVE_IMAGE, dir.file("spin0.png"));
    EXPECT_EQ(canvas->spinAngle, 0);
    canvas->movie = false;
    EXPECT_TRUE(exists(dir.file("spin0.png")));
}

// Every type the dialog offers (and the two more the name may end in) gives a file that an
// independent reader, ImageMagick's identify, takes for an image of the view's size.
TEST_F(SaveCommandsTest, EveryOfferedImageTypeWritesAFileIdentifyReads) {
    if (std::system("identify -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no identify";
    frame->openFileByName(mixed);
    const wxSize size = canvas->GetClientSize();
    ASSERT_GT(size.x, 0);
    const struct {
        const char* name;
        const char* format;
    } cases[] = {{"v.png", "PNG"}, {"v.bmp", "BMP3"}, {"v.jpg", "JPEG"}, {"v.gif", "GIF"},
                 {"v.tif", "TIFF"}, {"v.pcx", "PCX"}, {"v.pnm", "PPM"},  {"v.xpm", "XPM"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.prompts.clear();
        const std::string path = dir.file(c.name);
        save(ID_SAVE_IMAGE, path);
        EXPECT_TRUE(messages().empty()) << messages()[0];
        const std::string out = dir.file("identify.txt");
        // %m %w %h prints format, width and height. stderr goes to the same file, so a failure
        // shows identify's complaint.
        ASSERT_EQ(std::system(("identify -format '%m %w %h' '" + path + "' >'" + out + "' 2>&1").c_str()), 0)
            << readFile(out);
        EXPECT_EQ(readFile(out), std::string(c.format) + " " + std::to_string(size.x) + " " +
                                     std::to_string(size.y));
    }
    // Each offered pattern of the dialog is one of them.
    for (const char* pattern : {"*.png", "*.bmp", "*.jpg", "*.gif", "*.tif", "*.pcx"})
        EXPECT_NE(std::string(kSaveImageFilter).find(pattern), std::string::npos);
}

}  // namespace

