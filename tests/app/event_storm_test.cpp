// Event storm: long seeded random sequences of menu commands, keys, mouse events and resizes
// drive the real main window and its view in every data mode, with a paint after each step.
// After every paint there is no GL error, the matrix and attribute stacks are where they
// were, and the view state holds its invariants; the sanitizer build adds its own checks.
//
// QUORIN_STORM_SEED sets the seed, QUORIN_STORM_EVENTS the number of events over all modes and
// QUORIN_STORM_MODE (a mode name) restricts the run to one mode. A failure prints the seed,
// the mode, the event number and the last events, so the run can be replayed.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/toplevel.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/command_ids.h"
#include "app/main_frame.h"
#include "tests/app/app_fixture.h"
#include "tests/support/test_support.h"
#include "view/view_input.h"

// A weak declaration: the address is null unless a sanitizer runtime is linked, which is why SetUp
// tests it before calling.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

// ---- Configuration ----

// The sanitizer build runs several times slower per paint: fewer events by default there.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kDefaultStormEvents = 1800;
#else
constexpr long kDefaultStormEvents = 3000;
#endif

// The defaults, which stormConfig replaces from the environment.
struct StormConfig {
    uint64_t seed = 20240601;
    long events = kDefaultStormEvents;  // over all modes
    std::string onlyMode;
};

// strtoull and strtol return 0 for text that is not a number, so a malformed seed becomes 0. A
// negative event count is clamped to 0, which runs no events but still enters each mode.
StormConfig stormConfig() {
    StormConfig c;
    if (const char* s = std::getenv("QUORIN_STORM_SEED")) c.seed = std::strtoull(s, nullptr, 10);
    if (const char* s = std::getenv("QUORIN_STORM_EVENTS")) c.events = std::strtol(s, nullptr, 10);
    if (const char* s = std::getenv("QUORIN_STORM_MODE")) c.onlyMode = s;
    if (c.events < 0) c.events = 0;
    return c;
}

// The order of these values matters in three places: the expected array in enterMode is indexed by
// int(mode), kModes sets the order in which modes run, and the storm's seed mixes in the mode's
// number. Change them together.
enum class Mode { Empty, Structure, NmrModels, Trajectory, Mesh, Map, FitStructure, FitSet };
const Mode kModes[] = {Mode::Empty, Mode::Structure,    Mode::NmrModels, Mode::Trajectory,
                       Mode::Mesh,  Mode::Map,          Mode::FitStructure, Mode::FitSet};

// Share of the events per mode: the modes whose paints draw large structures, surfaces or
// map meshes take many times longer per event and get fewer.
int modeShare(Mode m) {
    switch (m) {
        case Mode::Empty:
        case Mode::Trajectory:
        case Mode::Mesh:
        case Mode::FitSet: return 6;
        default: return 1;
    }
}

// These names are also what QUORIN_STORM_MODE must match, and what the replay line prints.
const char* modeName(Mode m) {
    switch (m) {
        case Mode::Empty: return "empty";
        case Mode::Structure: return "structure";
        case Mode::NmrModels: return "nmr";
        case Mode::Trajectory: return "trajectory";
        case Mode::Mesh: return "mesh";
        case Mode::Map: return "map";
        case Mode::FitStructure: return "fitstructure";
        case Mode::FitSet: return "fitset";
    }
    return "?";
}

// ---- The last events, shown with a failure and on a sanitizer report ----

struct EventLog {
    // index is the number of the event within the current mode, set before each step.
    uint64_t seed = 0;
    const char* mode = "";
    long index = 0;
    std::deque<std::string> recent;

    // Only the last 40 entries are kept, so memory stays bounded however long the storm runs.
    void add(std::string text) {
        recent.push_back(std::move(text));
        if (recent.size() > 40) recent.pop_front();
    }
    // The first line gives the environment settings that replay this mode from the same seed.
    std::string describe() const {
        std::string s = "replay: QUORIN_STORM_SEED=" + std::to_string(seed) +
                        " QUORIN_STORM_MODE=" + mode + " (event " + std::to_string(index) +
                        ")\nlast events:\n";
        for (const std::string& e : recent) s += "  " + e + "\n";
        return s;
    }
};

// A global, because the sanitizer's death callback is a plain function with no context argument.
EventLog gLog;

void printLogOnDeath() {
    fprintf(stderr, "\n=== event storm died ===\n%s", gLog.describe().c_str());
    fflush(stderr);
}

// Counts calls to the view's quit function, which SetUp installs in place of ending the process.
// keyStep compares the count before and after each key.
int gQuitCalls = 0;
void countQuit() { ++gQuitCalls; }

// Messages that reach the library's log: a user would get a message box the program did not
// mean to show.
class RecordingLog : public wxLog {
public:
    std::vector<wxString> messages;

protected:
    // wxLOG_Message and the levels below it (fatal error, error, warning) are recorded. Status,
    // info, verbose and debug records are not. checkState turns each recorded message into a
    // failure.
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        if (level <= wxLOG_Message) messages.push_back(msg);
    }
};

// ---- GL checks of one paint ----

struct GlState {
    // A snapshot of the matrix and attribute stacks, both projection matrices and the
    // fixed-function switches, taken before and after a paint.
    GLint modelviewDepth, projectionDepth, textureDepth, matrixMode, attribDepth, clientAttribDepth;
    GLfloat modelview[16], projection[16];
    GLboolean lighting, light4, depthTest, colorMaterial, cullFace, blend;
};

// Reads whichever GL context is current, so it is only called after makeCurrent has succeeded.
GlState glState() {
    GlState s;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelviewDepth);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projectionDepth);
    glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &s.textureDepth);
    glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &s.attribDepth);
    glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &s.clientAttribDepth);
    glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
    s.lighting = glIsEnabled(GL_LIGHTING);
    s.light4 = glIsEnabled(GL_LIGHT4);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.colorMaterial = glIsEnabled(GL_COLOR_MATERIAL);
    s.cullFace = glIsEnabled(GL_CULL_FACE);
    s.blend = glIsEnabled(GL_BLEND);
    return s;
}

// glGetError clears one flag per call. The loop drains the flags so the next paint starts clean,
// stopping after 32 so a context that keeps reporting cannot loop forever. An empty string means
// no error.
std::string glErrors() {
    std::string errors;
    for (int i = 0; i < 32; ++i) {
        GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        char buf[16];
        std::snprintf(buf, sizeof buf, " 0x%04x", e);
        errors += buf;
    }
    return errors;
}

// The tolerance is relative: with tol 1e-6 and a[i] = 100, a difference up to 1.01e-4 passes. NaN
// must sit at the same positions in both matrices, since comparisons with NaN are always false.
bool sameMatrix(const GLfloat* a, const GLfloat* b, float tol) {
    for (int i = 0; i < 16; ++i) {
        if (std::isnan(a[i]) != std::isnan(b[i])) return false;
        if (!std::isnan(a[i]) && std::fabs(a[i] - b[i]) > tol * (1.0f + std::fabs(a[i]))) return false;
    }
    return true;
}

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// ---- Files of the storm ----

std::string readShared(const std::string& name) { return testsupport::readFile(testsupport::sharedData(name)); }

// frames frames of points CA points in the ".tra" format; frame f bends the line a little.
std::string traText(int frames, int points) {
    std::string s;
    char line[128];
    for (int f = 0; f < frames; ++f) {
        std::snprintf(line, sizeof line, "MODEL %5d %4d  %.1f\n", f + 1, points, -10.0 - 0.5 * f);
        s += line;
        for (int p = 0; p < points; ++p) {
            std::snprintf(line, sizeof line, "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f\n", p + 1,
                          p + 1, 3.8 * p, 0.3 * f * std::sin(0.5 * p), 0.2 * f);
            s += line;
        }
    }
    return s;
}

// The second trajectory format: a header line "n energy a b", then n coordinate lines.
std::string tra2Text(int frames, int points) {
    std::string s;
    char line[128];
    for (int f = 0; f < frames; ++f) {
        // Frame f writes the point count, -5 - f, and f + 1 twice.
        std::snprintf(line, sizeof line, "%d %.1f %d %d\n", points, -5.0 - f, f + 1, f + 1);
        s += line;
        for (int p = 0; p < points; ++p) {
            std::snprintf(line, sizeof line, "%.3f %.3f %.3f\n", 3.8 * p, 0.2 * f, 0.1 * p * f);
            s += line;
        }
    }
    return s;
}

// Every byte value, zero included, can occur. The generator is passed in, so its seed decides the
// content.
std::string garbage(std::mt19937_64& rng, size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

struct StormFiles {
    testsupport::TempDir dir;
    std::string fitDir;
    std::string structure, nmr, dna, trajectory, mesh, map, fitMap, fitModel;
    std::vector<std::string> opens;  // answers of the open dialogs
    std::vector<std::string> saves;  // answers of the save dialogs

    StormFiles() {
        // A fixed seed, independent of the storm's seed, so the garbage files are the same bytes
        // on every run.
        std::mt19937_64 rng(7);
        structure = dir.write("1ubq.pdb", readShared("1ubq.pdb"));
        nmr = dir.write("1d3z.pdb", readShared("1d3z.pdb"));
        dna = dir.write("1zff.ent", readShared("1zff.ent"));
        // The CCP4 source is written under a .map name, so loading goes through that extension.
        map = dir.write("d7.map", readShared("D7.ccp4"));
        trajectory = dir.write("walk.tra", traText(12, 20));
        mesh = dir.write("ball.ply", testsupport::readFile(testsupport::testData("mesh_cavity.ply")));

        // The fit folder: a map, its fit set (modelnames.txt, para.txt) and the flexible
        // residues of a structure opened onto the map.
        fitDir = dir.path() + "/fit";
        // The result of mkdir is not checked; a failure shows up later when the fit files are
        // read.
        mkdir(fitDir.c_str(), 0755);
        const std::string offsetMap = readShared("offset_map.ccp4");
        fitMap = fitDir + "/offset.map";
        testsupport::writeFile(fitMap, offsetMap);
        fitModel = fitDir + "/offset_model.pdb";
        testsupport::writeFile(fitModel, readShared("offset_model.pdb"));
        testsupport::writeFile(fitDir + "/1ubq.pdb", readShared("1ubq.pdb"));
        testsupport::writeFile(fitDir + "/dna.ent", readShared("1zff.ent"));
        // A count of four, then the names of the fit set, one of them an empty line. enterMode
        // expects fitModelCount to be 4 after loading this set.
        testsupport::writeFile(fitDir + "/modelnames.txt",
                               "4\noffset_model.pdb\n1ubq.pdb\n\ndna.ent\n");
        std::string para;
        const char* keys[6] = {"tranx", "trany", "tranz", "rotx", "roty", "rotz"};
        // Four blocks of six "value key" lines. The shifts are b - 1.5 (so -1.5, -0.5, 0.5, 1.5)
        // and the angles are 30 * (b + k), from 90 up to 240. All of them lie within the [0, 360)
        // range that checkState requires. std::to_string writes six decimals, as in "-1.500000
        // tranx".
        for (int b = 0; b < 4; ++b)
            for (int k = 0; k < 6; ++k)
                para += std::to_string(k < 3 ? b - 1.5 : 30.0 * (b + k)) + " " + keys[k] + "\n";
        testsupport::writeFile(fitDir + "/para.txt", para);
        // A count of two, followed by two pairs of numbers.
        testsupport::writeFile(fitDir + "/flexible.txt", "2\n2 5\n7 9\n");

        const std::string ubq = readShared("1ubq.pdb");
        const std::string d7 = readShared("D7.ccp4");
        const std::string ply = testsupport::readFile(mesh);
        // Good files of every kind, files cut at odd offsets, headers that declare counts far
        // beyond their bodies, empty files, a text file, missing paths, a folder and a bare name.
        // The three empty answers triple the chance of a cancelled dialog.
        opens = {
            structure, nmr, dna, map, trajectory, mesh, fitMap, fitModel,
            dir.write("mini.tra", traText(1, 1)),
            dir.write("long.tra1", tra2Text(30, 12)),
            dir.write("one.traj", tra2Text(1, 3)),
            dir.write("d7.mrc", d7),
            // bad files
            dir.write("garbage.pdb", garbage(rng, 3000)),
            dir.write("garbage.map", garbage(rng, 5000)),
            dir.write("garbage.ply", garbage(rng, 800)),
            dir.write("garbage.tra", garbage(rng, 2000)),
            dir.write("garbage.tra1", garbage(rng, 2000)),
            dir.write("cut.pdb", ubq.substr(0, ubq.size() / 2 + 17)),
            dir.write("cut.map", d7.substr(0, 1024 + d7.size() / 3 + 3)),
            dir.write("header.map", d7.substr(0, 700)),
            dir.write("cut.ply", ply.substr(0, ply.size() * 2 / 3)),
            dir.write("cut.tra", traText(4, 20).substr(0, 1000)),
            dir.write("huge.ply", "ply\nformat ascii 1.0\nelement vertex 2000000000\nend_header\n1 2 3\n"),
            dir.write("huge.tra", "MODEL     1 99999999  -1.0\nATOM      1  CA  ALA A   1       0.000   0.000   0.000\n"),
            dir.write("huge.tra1", "2000000000 -1.0 1 1\n0 0 0\n"),
            dir.write("empty.pdb", ""),
            dir.write("empty.map", ""),
            dir.write("empty.ply", ""),
            dir.write("empty.tra", ""),
            dir.write("notes.txt", "not a structure\n"),
            dir.path() + "/missing.pdb",
            dir.path() + "/missing.map",
            fitDir,  // a folder
            "x",
            "",  // cancel
            "",
            "",
        };

        const std::string out = dir.path() + "/out";
        mkdir(out.c_str(), 0755);
        // Every supported image and model extension, a name with no extension, paths whose folder
        // does not exist, a folder, and three cancels.
        saves = {
            out + "/view.png", out + "/view.bmp", out + "/view.jpg", out + "/view.gif",
            out + "/view.xyz", out + "/mesh.ply", out + "/mesh.off",  out + "/model.pdb",
            out + "/model.ent", out + "/para.txt", out + "/noext",    dir.path() + "/no/such/folder/x.png",
            dir.path() + "/no/such/folder/x.pdb", dir.path() + "/no/such/folder/para.txt",
            out,  // a folder
            "", "", "",  // cancel
        };
    }
};

// Every command id of the table, the unbound ones and the parameter windows' controls too.
std::vector<int> allCommandIds() {
    std::vector<int> ids;
    for (int id = ID_CHESSBOARD; id <= ID_OPEN_EM_PDB; ++id) ids.push_back(id);
    for (int id : {ID_OPEN, ID_CLOSE, ID_EXIT, ID_ABOUT, ID_CLOSE_ALL}) ids.push_back(id);
    return ids;
}

bool opensFile(int id) { return id == ID_OPEN || id == ID_OPEN_EM_PDB; }
bool savesFile(int id) {
    return id == ID_SAVE_PARA || id == ID_SAVE_PDB || id == ID_SAVE_IMAGE || id == ID_SAVE_MODEL;
}

// Opening, closing and exit change or end the current mode, so commandStep draws them less often.
bool rareCommand(int id) { return opensFile(id) || id == ID_CLOSE || id == ID_EXIT; }

// Keys the view handles, in both cases, and keys it does not.
std::vector<int> allKeys() {
    // Each letter of the string is added in lower and upper case, and its space is skipped. The
    // unhandled list covers negative values, values beyond Unicode, the extremes of int, and
    // special keys.
    std::vector<int> keys = {WXK_ESCAPE, WXK_LEFT, WXK_RIGHT, WXK_UP, WXK_DOWN, ',', ';', '\'', '[', ']'};
    for (const char* c = "asdfghqwertykl zxjcvmnb"; *c; ++c) {
        if (*c == ' ') continue;
        keys.push_back(*c);
        keys.push_back(*c - 'a' + 'A');
    }
    const int unhandled[] = {'p', 'u', 'i', 'o', 'P', '0', '9', ' ', '.', '/', '-', '=', '\\',
                             0, 1, 8, 9, 13, 127, 128, 233, 255, 256, 313, 318, -1, -1000,
                             0x7fffffff, int(0x80000000u), WXK_F1, WXK_F12, WXK_HOME, WXK_END,
                             WXK_PAGEUP, WXK_DELETE, WXK_RETURN, WXK_TAB, WXK_BACK,
                             WXK_NUMPAD_LEFT, WXK_NUMPAD_ENTER, WXK_SHIFT, WXK_CONTROL};
    for (int k : unhandled) keys.push_back(k);
    return keys;
}

// ---- The storm ----

class EventStormTest : public MainWindowTest {
protected:
    // Library log messages are redirected into log, and the quit function is replaced, so that Esc
    // is counted instead of ending the test process. The sanitizer callback prints the replay log
    // if the process dies.
    void SetUp() override {
        MainWindowTest::SetUp();
        previousLog = wxLog::SetActiveTarget(&log);
        setViewQuitFunction(&countQuit);
        if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(&printLogOnDeath);
    }
    // Undoes SetUp in reverse order before the base fixture tears the window down.
    void TearDown() override {
        setViewQuitFunction(nullptr);
        wxLog::SetActiveTarget(previousLog);
        closeSideWindows();
        MainWindowTest::TearDown();
    }

    template <class T>
    const T& pick(const std::vector<T>& v) {
        // The vector must not be empty: size() - 1 would wrap around.
        return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
    }
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

    // A fresh main window, then the files of the mode opened as a user would.
    void enterMode(Mode mode) {
        // Destroy only schedules the deletion. processIdle completes it before start() builds the
        // next window.
        if (frame) {
            frame->Destroy();
            processIdle();
            frame = nullptr;
        }
        start({"quorin"});
        // A new window has no buttons held, so the simulated drag state starts over.
        leftHeld = rightHeld = middleHeld = false;
        setSize(240, 180);
        // One script serves the whole switch, so the two opens of FitStructure take their queued
        // answers in order.
        UiPromptScript script;
        auto open = [&](const std::string& path) {
            script.queueFile(path);
            sendCommand(frame, ID_OPEN);
        };
        switch (mode) {
            case Mode::Empty: break;
            case Mode::Structure: open(files->structure); break;
            case Mode::NmrModels: open(files->nmr); break;
            case Mode::Trajectory: open(files->trajectory); break;
            case Mode::Mesh: open(files->mesh); break;
            case Mode::Map: open(files->map); break;
            case Mode::FitStructure:
                open(files->fitMap);
                open(files->fitModel);
                break;
            case Mode::FitSet:
                script.queueFile(files->fitMap);
                sendCommand(frame, ID_OPEN_EM_PDB);
                break;
        }
        // Indexed by int(mode), so this array must follow the order of Mode.
        const int expected[] = {DataMode::NoData, DataMode::Structure, DataMode::Structure,
                                DataMode::Trajectory, DataMode::Mesh, DataMode::Map,
                                DataMode::Structure, DataMode::FitSet};
        bool ready = canvas->dataMode == expected[int(mode)];
        if (mode == Mode::FitStructure) ready = ready && canvas->densityMap.loaded() && canvas->model.residues;
        if (mode == Mode::FitSet) ready = ready && canvas->fitModelCount == 4;
        if (!ready) {
            fail(std::string("the files of mode ") + modeName(mode) + " did not load");
            // The limit also stops the test loop after this mode, so a failed load skips the modes
            // that follow.
            failures = kFailureLimit;  // nothing more to learn in this mode
        }
    }

    // Client size of the frame; the canvas follows once the toolkit has laid it out.
    void setSize(int w, int h) {
        frame->SetClientSize(w, h);
        // Gives up silently after 100 ms. A size the toolkit refuses is left to the later checks.
        pumpUntil([&] { return canvas->GetClientSize() == wxSize(w, h); }, 100);
    }

    // done() is checked at least once, even when ms is 0, with 1 ms of sleep between rounds.
    void pumpUntil(const std::function<bool()>& done, int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            pumpPending();
            if (done()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < end);
    }

    // Window-system events (paints through OnPaint, sizes, focus) and idle processing.
    void pumpPending() {
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        // Window-system events are dispatched only while an event loop is active. Pending
        // application events and idle work are handled either way.
        if (loop)
            while (loop->Pending()) loop->Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }

    // The manual and parameter windows a command opened: closed again, so that the storm
    // does not pile up windows.
    void closeSideWindows() {
        // Windows already being deleted are skipped, so none is destroyed twice. processIdle
        // carries out the deferred deletions.
        bool any = false;
        for (wxWindow* w : wxTopLevelWindows)
            if (w != frame && !w->IsBeingDeleted()) {
                w->Destroy();
                any = true;
            }
        if (any) processIdle();
    }

    // The main window ended (File > Exit or closing the window): observed, then a fresh
    // window in the same mode.
    void reopenAfterClose(const char* what) {
        // Closing defers the deletion, so the frame must be either marked as being deleted or
        // queued for deletion.
        if (!frame->IsBeingDeleted() && !wxPendingDelete.Member(frame))
            fail(std::string(what) + " did not close the main window");
        processIdle();
        // Both pointers are cleared before enterMode, which would otherwise call Destroy on the
        // frame a second time.
        frame = nullptr;
        canvas = nullptr;
        ++windowsClosed;
        enterMode(mode);
    }

    void commandStep() {
        int id = pick(commandIds);
        // Opening and closing change the mode: rarer than the rest.
        if (rareCommand(id) && !chance(0.25)) id = pick(commandIds);
        // Half of the exits close the window through Close, the way the window manager would,
        // instead of sending the command.
        if (id == ID_EXIT && chance(0.5)) {
            // Closing the window as the window manager does.
            gLog.add("close window");
            frame->Close();
            reopenAfterClose("Closing the window");
            return;
        }
        // A script of its own per command: an answer the command did not ask for (Open with
        // a structure loaded asks nothing) is not left for the next dialog.
        UiPromptScript script;
        char text[160];
        if (opensFile(id) || savesFile(id)) {
            const std::string& answer = opensFile(id) ? pick(files->opens) : pick(files->saves);
            script.queueFile(answer);
            std::snprintf(text, sizeof text, "command %d answer \"%s\"", id, answer.c_str());
        } else {
            std::snprintf(text, sizeof text, "command %d", id);
        }
        // The menu path is used only for ids that have a menu item.
        const bool viaMenu = bar->FindItem(id) && id != ID_SET_PARA && chance(0.5);
        gLog.add(std::string(text) + (viaMenu ? " (menu)" : ""));
        if (id == ID_EXIT) {
            sendCommand(frame, id);
            reopenAfterClose("File > Exit");
            return;
        }
        if (viaMenu) {
            pickMenuItem(bar, id);
        } else {
            wxMenuItem* item = bar->FindItem(id);
            // A checkable item is sent with the opposite of its current state, so the command
            // always changes something. For other ids the flag is random.
            bool check = item && item->IsCheckable() ? !item->IsChecked() : chance(0.5);
            sendCommand(frame, id, check);
        }
        closeSideWindows();
        ++commands;
    }

    void keyStep() {
        const int code = pick(keys);
        gLog.add("key " + std::to_string(code));
        // Nine keys in ten arrive as character events, the rest as key-down events.
        wxKeyEvent event(chance(0.9) ? wxEVT_CHAR : wxEVT_KEY_DOWN);
        event.m_keyCode = code;
        // The Unicode character is set only for codes in the Unicode range; others carry 0.
        event.m_uniChar = code >= 0 && code < 0x110000 ? code : 0;
        event.m_shiftDown = chance(0.2);
        event.m_controlDown = chance(0.05);
        event.SetEventObject(canvas);
        // The quit count, repaint requests, unsaved fit parameters and full-screen state are
        // captured before the key, since the key may change any of them.
        const int quits = gQuitCalls;
        const int repaints = viewInputRepaintRequests();
        const bool unsaved = fitParametersUnsaved(*canvas, *canvas);
        const bool fullScreen = frame->IsFullScreen();
        size_t questions = 0;
        {
            UiPromptScript script;  // the key's message boxes (answered OK, not Yes)
            canvas->GetEventHandler()->ProcessEvent(event);
            for (const wxString& text : script.texts(UiPromptKind::MessageBox))
                if (text == kUnsavedFitQuestion) ++questions;
        }
        // Keys held with Ctrl belong to the menus; a plain Esc leaves full screen, else ends
        // the program, asking first while fit parameters are unsaved.
        if (event.GetEventType() == wxEVT_CHAR && code == WXK_ESCAPE && !event.m_controlDown) {
            // In full screen, Esc must only leave full screen: no quit and no question.
            if (fullScreen) {
                if (frame->IsFullScreen()) fail("Esc did not leave full screen");
                if (gQuitCalls != quits || questions != 0) fail("Esc in full screen meant to quit");
            } else if (unsaved) {
                if (questions != 1) fail("Esc did not ask about the unsaved fit parameters");
                if (gQuitCalls != quits) fail("Esc ended the program without a Yes");
            } else if (gQuitCalls != quits + 1) {
                fail("Esc did not end the program");
            }
            // No branch of Esc may request a repaint.
            if (viewInputRepaintRequests() != repaints) fail("Esc requested a repaint");
        } else {
            // Every other key, including key-down Esc and Ctrl+Esc, must never call the quit
            // function.
            if (gQuitCalls != quits) fail("key " + std::to_string(code) + " ended the program");
        }
        ++keyEvents;
    }

    void mouseStep() {
        const wxSize size = canvas->GetClientSize();
        // Positions reach up to 40 pixels outside the view on each side, so events outside its
        // area are tested too.
        const int x = uniform(-40, size.x + 40), y = uniform(-40, size.y + 40);
        static const wxEventType types[] = {
            wxEVT_LEFT_DOWN,   wxEVT_LEFT_UP,     wxEVT_RIGHT_DOWN,  wxEVT_RIGHT_UP,
            wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,   wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DCLICK,
            wxEVT_MIDDLE_DCLICK, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_MOUSEWHEEL};
        // Mostly motion, so that drags happen.
        wxEventType type = chance(0.6) ? wxEventType(wxEVT_MOTION) : types[uniform(0, 11)];
        // A double click counts as a press. The held flags are carried on every later event, so
        // motion becomes a drag until the matching button-up.
        if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) leftHeld = true;
        if (type == wxEVT_LEFT_UP) leftHeld = false;
        if (type == wxEVT_RIGHT_DOWN || type == wxEVT_RIGHT_DCLICK) rightHeld = true;
        if (type == wxEVT_RIGHT_UP) rightHeld = false;
        if (type == wxEVT_MIDDLE_DOWN || type == wxEVT_MIDDLE_DCLICK) middleHeld = true;
        if (type == wxEVT_MIDDLE_UP) middleHeld = false;
        wxMouseEvent event(type);
        event.m_x = x;
        event.m_y = y;
        event.m_leftDown = leftHeld;
        event.m_rightDown = rightHeld;
        event.m_middleDown = middleHeld;
        if (type == wxEVT_MOUSEWHEEL) {
            // One notch of the wheel in either direction.
            event.m_wheelRotation = chance(0.5) ? 120 : -120;
            event.m_wheelDelta = 120;
        }
        event.SetEventObject(canvas);
        char text[96];
        std::snprintf(text, sizeof text, "mouse %d at %d,%d buttons %d%d%d", int(type), x, y,
                      leftHeld, middleHeld, rightHeld);
        gLog.add(text);
        canvas->GetEventHandler()->ProcessEvent(event);
        ++mouseEvents;
    }

    void resizeStep() {
        static const int widths[] = {0, 1, 2, 17, 64, 160, 240, 320, 401};
        static const int heights[] = {0, 0, 1, 3, 48, 120, 180, 241};
        // Both lists include 0, and heights lists it twice, so a zero height is drawn with a
        // chance of two in eight.
        const int w = widths[uniform(0, 8)], h = heights[uniform(0, 7)];
        const bool canvasOnly = chance(0.3);
        gLog.add("resize " + std::string(canvasOnly ? "view " : "frame ") + std::to_string(w) + "x" +
                 std::to_string(h));
        if (canvasOnly) {
            // The view itself (as a layout would): a height of 0 reaches it exactly.
            canvas->SetSize(w, h);
            // The canvas gets 50 ms to reach the size, half the time the frame gets.
            pumpUntil([&] { return canvas->GetClientSize() == wxSize(w, h); }, 50);
        } else {
            setSize(w, h);
        }
        ++resizes;
    }

    // One paint through the view's own frame road, and the checks after it.
    void paintAndCheck() {
        // A view that cannot be made current is counted in paintsSkipped, not treated as a
        // failure.
        if (!canvas->makeCurrent()) {
            ++paintsSkipped;
            return;
        }
        std::string before = glErrors();
        // Errors left over before the paint come from the step itself, not from the paint, so they
        // are reported separately.
        if (!before.empty()) fail("GL errors before the paint:" + before);
        GlState a = glState();
        if (!canvas->renderFrame(true)) {
            fail("the paint drew nothing although the view could be made current");
            return;
        }
        // glFinish makes sure the errors of all the paint's commands are reported by the check
        // that follows.
        glFinish();
        std::string errors = glErrors();
        GlState b = glState();
        ++paints;
        std::string broken;
        if (!errors.empty()) broken += "GL errors:" + errors + "; ";
        auto same = [&](const char* what, GLint x, GLint y) {
            if (x != y) broken += std::string(what) + " " + std::to_string(x) + " -> " + std::to_string(y) + "; ";
        };
        same("model-view depth", a.modelviewDepth, b.modelviewDepth);
        same("projection depth", a.projectionDepth, b.projectionDepth);
        same("texture depth", a.textureDepth, b.textureDepth);
        same("matrix mode", a.matrixMode, b.matrixMode);
        // The attribute stacks are compared with 0, not with the snapshot taken before: the paint
        // must leave them empty.
        same("attribute depth", 0, b.attribDepth);
        same("client attribute depth", 0, b.clientAttribDepth);
        if (!sameMatrix(a.projection, b.projection, 1e-6f)) broken += "projection changed; ";
        // Each of these six switches must be on after every paint.
        if (!(b.lighting && b.light4 && b.depthTest && b.colorMaterial && b.cullFace && b.blend))
            broken += "fixed GL state switched off; ";
        float dir[3];
        // loadCamera writes the camera into the model-view matrix and fills dir. The paint must
        // already have left exactly that matrix.
        canvas->loadCamera(dir);
        GlState camera = glState();
        if (!sameMatrix(camera.modelview, b.modelview, 1e-5f)) broken += "model-view is not the camera; ";
        if (!finite3(dir)) broken += "viewing direction not finite; ";
        if (!broken.empty()) fail(broken);
    }

    // The view state stays within its ranges whatever happened.
    void checkState() {
        const ViewCanvas& v = *canvas;
        // Coverage only, printed at the end of the test. dataMode -1 sets bit 0 and dataMode 4
        // sets bit 5. Surfaces are numbered from Vms.
        if (v.dataMode >= -1 && v.dataMode <= 4) seenDataModes |= 1u << (v.dataMode + 1);
        if (v.surfaceMode >= SurfaceMode::Vms && v.surfaceMode <= SurfaceMode::Cavity)
            seenSurfaces |= 1u << (v.surfaceMode - SurfaceMode::Vms);
        if (v.renderStyle >= 0 && v.renderStyle <= 8) seenStyles |= 1u << v.renderStyle;
        // Counts steps with a movable region while a map and residues are loaded, the case where
        // the fit region matters.
        if (v.model.moveType != 0 && v.densityMap.loaded() && v.model.residues) ++regionSteps;
        std::string broken;
        const float* q = v.trackballQuat;
        const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        // Written as a negation, so a NaN norm also fails.
        if (!(std::fabs(norm - 1.0f) < 1e-3f)) broken += "trackball not a unit quaternion (" + std::to_string(norm) + "); ";
        if (!std::isfinite(v.panX) || !std::isfinite(v.panY) || !std::isfinite(v.cameraZ)) broken += "camera not finite; ";
        if (v.spinAngle < 0 || v.spinAngle > 359) broken += "spin " + std::to_string(v.spinAngle) + "; ";
        if (v.fitModelCount < 0 || v.fitModelCount > kFitSlotCount) broken += "fit model count; ";
        // The selection must always be a valid slot, and it must be below the count once any fit
        // model is loaded. With no models, any slot index passes.
        if (v.selectedFitModel < 0 || v.selectedFitModel >= kFitSlotCount ||
            (v.fitModelCount > 0 && v.selectedFitModel >= v.fitModelCount))
            broken += "selected fit model " + std::to_string(v.selectedFitModel) + "; ";
        for (int s = 0; s < kFitSlotCount; ++s) {
            if (!finite3(v.fitShift[s]) || !finite3(v.fitRotation[s])) broken += "fit transform not finite; ";
            for (int k = 0; k < 3; ++k)
                if (v.fitRotation[s][k] < 0.0f || v.fitRotation[s][k] >= 360.0f)
                    broken += "fit angle " + std::to_string(v.fitRotation[s][k]) + "; ";
        }
        const Molecule& m = v.model;
        // File > Close keeps the frame index of a closed trajectory; the renderer and the
        // frame keys treat an index without frames as frame 0.
        if (v.trajectoryFrame < 0 || (m.frameCount > 0 && v.trajectoryFrame >= m.frameCount))
            broken += "trajectory frame " + std::to_string(v.trajectoryFrame) + " of " + std::to_string(m.frameCount) + "; ";
        if (m.moveType < 0 || m.moveType > 3) broken += "move type; ";
        if (m.residues && m.residueCount > 0 && m.moveType != 0 &&
            (m.regionFirst < 0 || m.regionLast >= m.residueCount || m.regionFirst > m.regionLast))
            broken += "region [" + std::to_string(m.regionFirst) + "," + std::to_string(m.regionLast) + "]; ";
        // Only every 97th atom (0, 97, 194 and so on) is checked, to keep the cost of a step low
        // on large structures.
        if (m.atoms)
            for (int i = 0; i < m.atomCount; i += 97)
                if (!std::isfinite(m.atoms[i].x) || !std::isfinite(m.atoms[i].y) || !std::isfinite(m.atoms[i].z)) {
                    broken += "atom " + std::to_string(i) + " not finite; ";
                    break;
                }
        const DensityMap& map = v.densityMap;
        // Written as a negation, so a NaN threshold also fails.
        if (map.loaded() && !(map.threshold >= map.minValue && map.threshold <= map.maxValue))
            broken += "threshold outside the map's range; ";
        // Messages are cleared once reported, so each one fails only once.
        for (const wxString& message : log.messages) broken += "library log: " + std::string(message.utf8_str()) + "; ";
        log.messages.clear();
        if (!broken.empty()) fail(broken);
    }

    // A broken invariant: reported on stderr at once (standard output is captured during the
    // storm) and as a test failure.
    void fail(const std::string& what) {
        // Counting failures is what stops a storm once kFailureLimit is reached.
        ++failures;
        const std::string text = what + "\n" + gLog.describe();
        fprintf(stderr, "event storm failure: %s", text.c_str());
        ADD_FAILURE() << text;
    }

    void storm(Mode m, long count) {
        mode = m;
        gLog.mode = modeName(m);
        gLog.recent.clear();
        // The seed mixes in the mode's number, so each mode's sequence is the same whether it runs
        // alone through QUORIN_STORM_MODE or after the others.
        rng.seed(config.seed * 1000003u + uint64_t(m));
        fprintf(stderr, "event storm: seed %llu mode %s events %ld\n", (unsigned long long)config.seed,
                modeName(m), count);
        enterMode(m);
        // The readers' messages of the storm would flood the log.
        std::unique_ptr<testsupport::StdoutCapture> quiet(new testsupport::StdoutCapture);
        // Stops early once failures reach kFailureLimit, which a failed load in enterMode forces
        // at once.
        for (long i = 0; i < count && failures < kFailureLimit; ++i) {
            gLog.index = i;
            if (i % 500 == 499) {  // bounded output: the old capture ends before the new one
                quiet.reset();
                quiet.reset(new testsupport::StdoutCapture);
            }
            // About 30% commands (0 to 29), 32% keys, 30% mouse events, 5% resizes, and 3% plain
            // pumps of the event queue.
            const int kind = uniform(0, 99);
            if (kind < 30)
                commandStep();
            else if (kind < 62)
                keyStep();
            else if (kind < 92)
                mouseStep();
            else if (kind < 97)
                resizeStep();
            else {
                gLog.add("pump");
                pumpPending();
            }
            // A fatal failure inside a step leaves the window in an unknown state, so the paint is
            // not attempted.
            if (HasFatalFailure()) break;
            paintAndCheck();
            checkState();
            if (HasFatalFailure()) break;
            // Counts only the steps that finished both checks.
            ++events;
        }
        quiet.reset();
        // The window-system paints that the storm queued.
        pumpPending();
        paintAndCheck();
    }

    // Read once per fixture, that is, once per test.
    StormConfig config = stormConfig();
    std::unique_ptr<StormFiles> files;
    std::mt19937_64 rng;
    Mode mode = Mode::Empty;
    const std::vector<int> commandIds = allCommandIds();
    const std::vector<int> keys = allKeys();
    bool leftHeld = false, rightHeld = false, middleHeld = false;
    RecordingLog log;
    wxLog* previousLog = nullptr;

    // Totals over all modes, printed in the summary at the end.
    long events = 0, commands = 0, keyEvents = 0, mouseEvents = 0, resizes = 0, windowsClosed = 0;
    long paints = 0, paintsSkipped = 0;
    unsigned seenDataModes = 0, seenSurfaces = 0, seenStyles = 0;
    long regionSteps = 0;
    int failures = 0;
    // enterMode also sets failures to this value when a mode's files fail to load.
    static constexpr int kFailureLimit = 5;  // a storm stops after this many broken invariants
};

TEST_F(EventStormTest, RandomInputNeverBreaksTheViewer) {
    for (const char* name : {"1ubq.pdb", "1d3z.pdb", "1zff.ent", "D7.ccp4", "offset_map.ccp4", "offset_model.pdb"})
        REQUIRE_SHARED_DATA(name);
    // Built once for all modes. Only the window is rebuilt in each mode.
    files.reset(new StormFiles);
    gLog.seed = config.seed;

    std::vector<Mode> modes;
    for (Mode m : kModes)
        if (config.onlyMode.empty() || config.onlyMode == modeName(m)) modes.push_back(m);
    ASSERT_FALSE(modes.empty()) << "unknown QUORIN_STORM_MODE " << config.onlyMode;

    const auto begin = std::chrono::steady_clock::now();
    long shares = 0;
    for (Mode m : modes) shares += modeShare(m);
    long given = 0;
    for (size_t k = 0; k < modes.size(); ++k) {
        // Shares are 6 or 1, so with all eight modes they add up to 28. At 3000 events, empty gets
        // 3000 * 6 / 28 = 642 and structure gets 107. The last mode, fitset, takes the remainder,
        // 3000 - 2354 = 646, so the counts always add up to the configured total.
        const long count = k + 1 == modes.size() ? config.events - given
                                                 : config.events * modeShare(modes[k]) / shares;
        given += count;
        const auto modeBegin = std::chrono::steady_clock::now();
        const long before = events;
        storm(modes[k], count);
        fprintf(stderr, "event storm: mode %s: %ld events in %.1f s\n", modeName(modes[k]),
                events - before,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - modeBegin).count());
        // A storm that hit the failure limit ends the whole test, not just its own mode.
        if (HasFatalFailure() || failures >= kFailureLimit) break;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    fprintf(stderr,
            "event storm: seed %llu, %ld events (%ld commands, %ld keys, %ld mouse, %ld resizes), "
            "%ld paints checked, %ld skipped, %ld main windows closed and reopened, %d Esc "
            "quits, %.1f s\n",
            (unsigned long long)config.seed, events, commands, keyEvents, mouseEvents, resizes, paints,
            paintsSkipped, windowsClosed, gQuitCalls, seconds);
    fprintf(stderr,
            "event storm: seen data modes 0x%02x (bit k: mode k - 1), surfaces 0x%x (VMS SAS SES "
            "cavity), styles 0x%03x, %ld steps with a movable region over a map\n",
            seenDataModes, seenSurfaces, seenStyles, regionSteps);
    // The failures were already reported one by one. This line makes the test fail with the replay
    // line if there were any.
    EXPECT_EQ(failures, 0) << gLog.describe();
}

}  // namespace
