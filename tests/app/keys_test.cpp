// The view's keys in the running program: Esc ends the application's event loop (asking first
// while fit parameters are unsaved), the frame keys act on the trajectory that File > Open
// loaded, and keys typed on the X display with Alt, Ctrl or Meta reach the menus.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/command_ids.h"
#include "tests/app/app_fixture.h"
#include "tests/support/test_support.h"
#include "app/surface_job.h"
#include "surface/molecular_surface.h"
#include "view/surface_rules.h"
#include "view/view_input.h"

namespace {

// n frames of three CA points in the ".tra" format, frame f shifted by f along z.
std::string traText(int frames) {
    std::string s;
    for (int f = 0; f < frames; ++f) {
        char line[128];
        std::snprintf(line, sizeof line, "MODEL %5d    3  %.1f\n", f + 1, -10.0 - f);
        s += line;
        const float xy[3][2] = {{0.0f, 0.0f}, {3.8f, 0.0f}, {3.8f, 3.8f}};
        for (int p = 0; p < 3; ++p) {
            std::snprintf(line, sizeof line, "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f\n", p + 1,
                          p + 1, xy[p][0], xy[p][1], (float)f);
            s += line;
        }
    }
    return s;
}

class KeysTest : public MainWindowTest {
protected:
    void press(int code) {
        wxKeyEvent event(wxEVT_CHAR);
        event.m_keyCode = code;
        event.SetEventObject(canvas);
        canvas->GetEventHandler()->ProcessEvent(event);
    }
    testsupport::TempDir dir;
};

TEST_F(KeysTest, EscEndsTheApplicationsEventLoopWithoutARepaint) {
    setViewQuitFunction(nullptr);  // the program's own quit
    bool timedOut = false;
    int repaints = -1;
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        timedOut = true;
        wxTheApp->ExitMainLoop();
    });
    guard.StartOnce(5000);
    wxTheApp->CallAfter([&] {
        const int before = viewInputRepaintRequests();
        press(WXK_ESCAPE);
        repaints = viewInputRepaintRequests() - before;
    });
    wxTheApp->MainLoop();
    guard.Stop();
    EXPECT_FALSE(timedOut) << "Esc did not end the event loop";
    EXPECT_EQ(repaints, 0);
}

TEST_F(KeysTest, FrameKeysStayWithinTheOpenedTrajectory) {
    frame->openFileByName(dir.write("five.tra", traText(5)));
    ASSERT_EQ(canvas->model.frameCount, 5);
    ASSERT_EQ(canvas->dataMode, DataMode::Trajectory);
    press('[');
    EXPECT_EQ(canvas->trajectoryFrame, 4);
    press(']');
    EXPECT_EQ(canvas->trajectoryFrame, 0);
    press('[');

    // A shorter trajectory starts at its first frame and the keys wrap within it.
    frame->openFileByName(dir.write("two.tra", traText(2)));
    ASSERT_EQ(canvas->model.frameCount, 2);
    EXPECT_EQ(canvas->trajectoryFrame, 0);
    press('[');
    EXPECT_EQ(canvas->trajectoryFrame, 1);
    press(']');
    EXPECT_EQ(canvas->trajectoryFrame, 0);
}

// ---- Esc with unsaved fit parameters ----

int gQuits = 0;
void countQuit() { ++gQuits; }

class EscTest : public KeysTest {
protected:
    void SetUp() override {
        KeysTest::SetUp();
        gQuits = 0;
        setViewQuitFunction(countQuit);
    }
    void TearDown() override {
        setViewQuitFunction(nullptr);
        KeysTest::TearDown();
    }

    // A map, then a structure opened in fit mode beside the given "para.txt" (none when empty).
    void openFitMode(const std::string& para) {
        prompts.queueFile(dir.write("map.mrc", mrcBytes(6)));
        sendCommand(frame, ID_OPEN);
        ASSERT_TRUE(canvas->densityMap.loaded());
        const std::string pdb = testsupport::readFile(testsupport::testData("app_two_chains.pdb"));
        ASSERT_FALSE(pdb.empty());
        if (!para.empty()) dir.write("para.txt", para);
        prompts.queueFile(dir.write("model.pdb", pdb));
        sendCommand(frame, ID_OPEN);
        ASSERT_EQ(canvas->colorScheme, ColorScheme::Flexible) << "not in fit mode";
    }

    size_t questions() const {
        size_t n = 0;
        for (const wxString& text : prompts.texts(UiPromptKind::MessageBox))
            if (text == kUnsavedFitQuestion) ++n;
        return n;
    }
};

TEST_F(EscTest, QuitsAtOnceWhileTheFitParametersAreAsLoaded) {
    openFitMode("3.0 tranx\n-2.0 trany\n1.0 tranz\n10 rotx\n20 roty\n30 rotz\n");
    ASSERT_EQ(canvas->fitShift[0][0], 3.0f);
    press(WXK_ESCAPE);
    EXPECT_EQ(gQuits, 1);
    EXPECT_EQ(questions(), 0u);
}

TEST_F(EscTest, AsksFirstWhenAFitKeyMovedTheStructure) {
    openFitMode("");
    press('s');  // x + 1 A
    ASSERT_EQ(canvas->fitShift[0][0], 1.0f);
    prompts.queueAnswer(wxNO);
    press(WXK_ESCAPE);
    EXPECT_EQ(questions(), 1u);
    EXPECT_EQ(gQuits, 0) << "No keeps the program running";
    prompts.queueAnswer(wxYES);
    press(WXK_ESCAPE);
    EXPECT_EQ(questions(), 2u);
    EXPECT_EQ(gQuits, 1) << "Yes ends it";

    // Stepping back to the saved values leaves nothing unsaved.
    press('a');
    press(WXK_ESCAPE);
    EXPECT_EQ(questions(), 2u);
    EXPECT_EQ(gQuits, 2);
}

TEST_F(EscTest, SaveParaMakesTheCurrentParametersTheSavedOnes) {
    openFitMode("");
    press('w');  // x rotation + 1 degree
    prompts.queueFile(dir.file("fitted.txt"));
    sendCommand(frame, ID_SAVE_PARA);
    press(WXK_ESCAPE);
    EXPECT_EQ(questions(), 0u);
    EXPECT_EQ(gQuits, 1);

    // Changed again after the save: asked again.
    press('w');
    press(WXK_ESCAPE);
    EXPECT_EQ(questions(), 1u);
    EXPECT_EQ(gQuits, 1);
}

// ---- Every way out asks while the fit parameters are unsaved ----

// Leaves the program one way; true when the main window went (it is then gone for good).
bool windowClosedBy(MainFrame*& frame, const std::function<void(wxFrame*)>& leave) {
    bool destroyed = false;
    frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == frame) destroyed = true;
        e.Skip();
    });
    leave(frame);
    for (int i = 0; i < 20 && !destroyed; ++i) {
        if (wxPendingDelete.Member(frame)) processIdle();
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (destroyed) frame = nullptr;
    return destroyed;
}

// The window manager's close button: GTK's delete request on the frame's window.
void closeLikeTheWindowManager(wxFrame* frame) {
    using CloseFunction = void (*)(void*);
    static CloseFunction close = reinterpret_cast<CloseFunction>(dlsym(RTLD_DEFAULT, "gtk_window_close"));
    ASSERT_NE(close, nullptr);
    close(frame->GetHandle());
}

TEST_F(EscTest, ExitAndTheCloseButtonAskLikeEsc) {
    struct Way {
        const char* name;
        std::function<void(wxFrame*)> leave;
    } ways[] = {
        {"File > Exit", [](wxFrame* f) { sendCommand(f, ID_EXIT); }},
        {"close button", [](wxFrame* f) { closeLikeTheWindowManager(f); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        prompts.prompts.clear();
        openFitMode("");
        press('s');
        prompts.queueAnswer(wxNO);
        EXPECT_FALSE(windowClosedBy(frame, way.leave)) << "No keeps the window";
        EXPECT_EQ(questions(), 1u);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->IsShown());

        prompts.queueAnswer(wxYES);
        EXPECT_TRUE(windowClosedBy(frame, way.leave)) << "Yes closes it";
        EXPECT_EQ(questions(), 2u);
        if (frame) frame->Destroy();
        processIdle();
        start({"quorin"});
    }
}

TEST_F(EscTest, NothingUnsavedQuitsWithoutAQuestion) {
    EXPECT_TRUE(windowClosedBy(frame, [](wxFrame* f) { sendCommand(f, ID_EXIT); }));
    start({"quorin"});
    EXPECT_TRUE(windowClosedBy(frame, closeLikeTheWindowManager));
    EXPECT_EQ(prompts.count(UiPromptKind::MessageBox), 0u);
}

TEST_F(EscTest, EscInFullScreenLeavesFullScreen) {
    openFitMode("");
    press('s');  // unsaved, so that a quit would ask
    sendCommand(frame, ID_FULL_SCREEN, true);
    ASSERT_TRUE(frame->IsFullScreen());
    press(WXK_ESCAPE);
    EXPECT_FALSE(frame->IsFullScreen());
    EXPECT_FALSE(checked(ID_FULL_SCREEN));
    EXPECT_EQ(gQuits, 0);
    EXPECT_EQ(questions(), 0u);
    // Out of full screen, Esc asks again as before.
    prompts.queueAnswer(wxYES);
    press(WXK_ESCAPE);
    EXPECT_EQ(questions(), 1u);
    EXPECT_EQ(gQuits, 1);
}

// ---- Keys typed on the X display ----

using IsFocusFunction = int (*)(void*);

class TypedKeysTest : public EscTest {
protected:
    void SetUp() override {
        EscTest::SetUp();
        loop.reset(new wxGUIEventLoop);
        activator.reset(new wxEventLoopActivator(loop.get()));
        frame->Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& e) {
            openedMenus.push_back(e.GetMenu());
            e.Skip();
        });
        frame->Bind(wxEVT_MENU_CLOSE, [this](wxMenuEvent& e) {
            ++closedMenus;
            e.Skip();
        });
        focusView();
    }
    void TearDown() override {
        pumpFor(50);
        activator.reset();
        loop.reset();
        EscTest::TearDown();
    }

    void pumpFor(int ms) {
        pumpUntil([] { return false; }, ms);
    }
    bool pumpUntil(const std::function<bool()>& done, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            while (loop->Pending()) loop->Dispatch();
            wxTheApp->ProcessPendingEvents();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The frame raised, the pointer over the view and the view holding the keyboard focus.
    void focusView() {
        static IsFocusFunction isFocus =
            reinterpret_cast<IsFocusFunction>(dlsym(RTLD_DEFAULT, "gtk_widget_is_focus"));
        ASSERT_NE(isFocus, nullptr);
        frame->Raise();
        pumpUntil([&] { return canvas->IsShownOnScreen(); }, 30000);
        const wxSize size = canvas->GetClientSize();
        sim.MouseMove(canvas->ClientToScreen(wxPoint(size.x / 2, size.y / 2)));
        canvas->SetFocus();
        ASSERT_TRUE(pumpUntil([&] { return isFocus(canvas->GetConnectWidget()) != 0; }, 30000));
        pumpFor(50);
    }

    bool menuOpened(int index) const {
        for (wxMenu* m : openedMenus)
            if (m == bar->GetMenu(index)) return true;
        return false;
    }

    wxUIActionSimulator sim;
    std::unique_ptr<wxGUIEventLoop> loop;
    std::unique_ptr<wxEventLoopActivator> activator;
    std::vector<wxMenu*> openedMenus;
    int closedMenus = 0;
};

TEST_F(TypedKeysTest, AltXExits) {
    sim.Char('x', wxMOD_ALT);
    EXPECT_TRUE(pumpUntil([&] { return wxPendingDelete.Member(frame); }, 30000))
        << "Alt+X did not close the main window";
}

TEST_F(TypedKeysTest, AltSLeavesFullScreen) {
    pickMenuItem(bar, ID_FULL_SCREEN);
    ASSERT_TRUE(frame->IsFullScreen());
    focusView();
    sim.Char('s', wxMOD_ALT);
    EXPECT_TRUE(pumpUntil([&] { return !frame->IsFullScreen(); }, 30000))
        << "Alt+S did not leave full screen";
    EXPECT_FALSE(checked(ID_FULL_SCREEN));
}

TEST_F(TypedKeysTest, AltFOpensTheFileMenuAndEscClosesItWithoutQuitting) {
    sim.Char('f', wxMOD_ALT);
    ASSERT_TRUE(pumpUntil([&] { return menuOpened(0); }, 30000)) << "Alt+F did not open File";
    sim.Char(WXK_ESCAPE);
    EXPECT_TRUE(pumpUntil([&] { return closedMenus > 0; }, 30000)) << "Esc left the menu open";
    pumpFor(200);
    EXPECT_EQ(gQuits, 0) << "the Esc that closed the menu ended the program";

    // With the menu closed, Esc reaches the view again.
    sim.Char(WXK_ESCAPE);
    EXPECT_TRUE(pumpUntil([&] { return gQuits == 1; }, 30000));
}

TEST_F(TypedKeysTest, LetterKeysActOnlyWithoutAltCtrlOrMeta) {
    Molecule& m = canvas->model;
    ASSERT_EQ(m.moveType, 0);
    sim.Char('c', wxMOD_CONTROL);
    sim.Char('c', wxMOD_ALT);  // the mnemonic of the Color menu
    ASSERT_TRUE(pumpUntil([&] { return menuOpened(3); }, 30000)) << "Alt+C did not open Color";
    EXPECT_EQ(m.moveType, 0);
    sim.Char(WXK_ESCAPE);
    ASSERT_TRUE(pumpUntil([&] { return closedMenus > 0; }, 30000));
    pumpFor(100);
    EXPECT_EQ(m.moveType, 0);
    EXPECT_EQ(gQuits, 0);

    // The plain key and the shifted one still act.
    sim.Char('c');
    EXPECT_TRUE(pumpUntil([&] { return m.moveType == 1; }, 30000));
    sim.Char('c', wxMOD_SHIFT);
    EXPECT_TRUE(pumpUntil([&] { return m.moveType == 2; }, 30000));
}

// ---- Surfaces computed off the GUI thread ----

std::atomic<bool> gHoldChain{false};
std::atomic<int> gChainSteps{0};
void holdChain() {
    ++gChainSteps;
    while (gHoldChain.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct MeshCopy {
    std::vector<MeshVertex> vertices;
    std::vector<MeshFace> faces;
};
MeshCopy meshOf(const MolecularSurface& s) {
    MeshCopy c;
    if (s.vertices) c.vertices.assign(s.vertices, s.vertices + s.vertexCount);
    if (s.faces) c.faces.assign(s.faces, s.faces + s.faceCount);
    return c;
}
void expectSameMesh(const MeshCopy& a, const MolecularSurface& s) {
    MeshCopy b = meshOf(s);
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    ASSERT_EQ(a.faces.size(), b.faces.size());
    int differing = 0;
    for (size_t i = 0; i < a.vertices.size(); ++i) {
        const MeshVertex &p = a.vertices[i], &q = b.vertices[i];
        differing += !(p.x == q.x && p.y == q.y && p.z == q.z && p.normal.x == q.normal.x &&
                       p.normal.y == q.normal.y && p.normal.z == q.normal.z && p.atom == q.atom &&
                       p.outer == q.outer && p.boundary == q.boundary && p.potential == q.potential);
    }
    for (size_t i = 0; i < a.faces.size(); ++i) {
        const MeshFace &p = a.faces[i], &q = b.faces[i];
        differing += !(p.vertexIndex[0] == q.vertexIndex[0] && p.vertexIndex[1] == q.vertexIndex[1] &&
                       p.vertexIndex[2] == q.vertexIndex[2] && p.outer == q.outer);
    }
    EXPECT_EQ(differing, 0);
}

class BackgroundSurfaceTest : public TypedKeysTest {
protected:
    void SetUp() override {
        TypedKeysTest::SetUp();
        if (HasFatalFailure()) return;
        testsupport::StdoutCapture quiet;
        frame->openFileByName(testsupport::testData("app_two_chains.pdb"));
        ASSERT_NE(canvas->model.atoms, nullptr);
        sendCommand(frame, ID_SURFACE_VMS);  // waits for the result
        ASSERT_EQ(canvas->surfaceMode, SurfaceMode::Vms);
        ASSERT_GT(canvas->surface.faceCount, 0);
        gChainSteps = 0;
        setSurfaceJobStepHook(holdChain);
    }
    void TearDown() override {
        gHoldChain = false;
        if (frame) frame->finishSurfaceJob();
        setSurfaceJobStepHook(nullptr);
        TypedKeysTest::TearDown();
    }
};

// An Esc typed while the surface is computed cancels the computation: the previous surface and
// colours stay, and the key does not end the program once the work is over.
TEST_F(BackgroundSurfaceTest, EscTypedDuringTheBuildCancelsItAndDoesNotQuitAfterwards) {
    const MeshCopy before = meshOf(canvas->surface);
    const std::vector<AtomRecord> atoms(canvas->model.atoms, canvas->model.atoms + canvas->model.atomCount);
    const wxString status = frame->GetStatusBar()->GetStatusText(0);
    gHoldChain = true;
    sim.Char(WXK_ESCAPE);                    // typed as the command starts
    startCommand(frame, ID_SURFACE_SES);     // returns while the chain works
    EXPECT_TRUE(frame->surfaceJobRunning());
    EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(0).StartsWith("Computing the SES surface"));
    // The window runs while the chain is held: the Esc arrives meanwhile (a loaded machine
    // may take a while to deliver it) and asks the chain to stop.
    EXPECT_TRUE(pumpUntil([&] {
        return frame->GetStatusBar()->GetStatusText(0).StartsWith("Cancelling the computation");
    }, 30000));
    EXPECT_EQ(gQuits, 0);
    gHoldChain = false;
    EXPECT_TRUE(pumpUntil([&] { return !frame->surfaceJobRunning(); }, 30000));
    pumpFor(100);
    EXPECT_EQ(gQuits, 0) << "the Esc ended the program";
    EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Vms);
    expectSameMesh(before, canvas->surface);
    ASSERT_EQ(canvas->model.atomCount, (int)atoms.size());
    EXPECT_EQ(std::memcmp(atoms.data(), canvas->model.atoms, atoms.size() * sizeof(AtomRecord)), 0);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), status);
    EXPECT_FALSE(checked(ID_SURFACE_SES));
    EXPECT_TRUE(checked(ID_SURFACE_VMS));
}

// Cancelled cavities and depths leave the surface, the scheme and the colours as they were;
// the next search gives what an uninterrupted one gives.
TEST_F(BackgroundSurfaceTest, CancelledCavitiesAndDepthsLeaveWhatWasShown) {
    const MeshCopy before = meshOf(canvas->surface);
    const std::vector<AtomRecord> atoms(canvas->model.atoms, canvas->model.atoms + canvas->model.atomCount);
    for (int id : {ID_SURFACE_CAVITY, ID_COLOR_DEPTH}) {
        SCOPED_TRACE(id);
        gHoldChain = true;
        startCommand(frame, id);
        ASSERT_TRUE(frame->surfaceJobRunning());
        press(WXK_ESCAPE);
        gHoldChain = false;
        frame->finishSurfaceJob();
        EXPECT_EQ(gQuits, 0);
        EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Vms);
        EXPECT_EQ(canvas->colorScheme, ColorScheme::Group);
        EXPECT_TRUE(checked(ID_COLOR_GROUP));
        expectSameMesh(before, canvas->surface);
        EXPECT_EQ(std::memcmp(atoms.data(), canvas->model.atoms, atoms.size() * sizeof(AtomRecord)), 0);
    }
    setSurfaceJobStepHook(nullptr);
    sendCommand(frame, ID_SURFACE_CAVITY);
    EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Cavity);
    Molecule& m = canvas->model;
    int first, last;
    ASSERT_TRUE(firstModelAtomRange(m, first, last));
    MolecularSurface reference;
    ASSERT_TRUE(markCavities(reference, m, Vms, first, last));
    expectSameMesh(meshOf(reference), canvas->surface);
    EXPECT_EQ(reference.cavityCount, canvas->surface.cavityCount);
}

// While the chain runs, the commands and keys that touch its data are refused with a message;
// the others act at once.
TEST_F(BackgroundSurfaceTest, CommandsOnTheSameDataAreRefusedWhileItRuns) {
    gHoldChain = true;
    startCommand(frame, ID_SURFACE_SAS);
    ASSERT_TRUE(frame->surfaceJobRunning());
    prompts.prompts.clear();
    for (int id : {ID_CLOSE, ID_PCA, ID_SURFACE_CAVITY, ID_COLOR_CPK, ID_OPEN}) startCommand(frame, id);
    press(';');
    EXPECT_EQ(prompts.count(UiPromptKind::LogMessage), 6u);
    for (const wxString& text : prompts.texts(UiPromptKind::LogMessage)) EXPECT_EQ(text, kBackgroundWorkMessage);
    EXPECT_EQ(prompts.count(UiPromptKind::FileSelector), 0u);
    EXPECT_NE(canvas->model.atoms, nullptr);
    EXPECT_EQ(canvas->colorScheme, ColorScheme::Group);
    const float pan = canvas->panX;
    press(WXK_RIGHT);  // a view key acts
    EXPECT_EQ(canvas->panX, pan + 1.0f);
    gHoldChain = false;
    frame->finishSurfaceJob();
    EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Sas);
    EXPECT_TRUE(checked(ID_SURFACE_SAS));
    EXPECT_GT(gChainSteps.load(), 3);
}

// A chain that runs out of memory off the GUI thread says so; the program goes on with the
// surface and colours it had.
void chainOutOfMemory() { throw std::bad_alloc(); }

TEST_F(BackgroundSurfaceTest, AChainOutOfMemorySaysSoAndKeepsWhatWasShown) {
    const MeshCopy before = meshOf(canvas->surface);
    setSurfaceJobStepHook(chainOutOfMemory);
    prompts.prompts.clear();
    startCommand(frame, ID_SURFACE_SES);
    ASSERT_TRUE(pumpUntil([&] { return !frame->surfaceJobRunning(); }, 30000));
    EXPECT_EQ(prompts.texts(UiPromptKind::LogMessage),
              std::vector<wxString>{"Not enough memory to compute the SES surface"});
    EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Vms);
    EXPECT_TRUE(checked(ID_SURFACE_VMS));
    expectSameMesh(before, canvas->surface);
    setSurfaceJobStepHook(nullptr);
    sendCommand(frame, ID_SURFACE_SES);  // the next build runs as ever
    EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Ses);
}

// A chain whose thread cannot be started says so and leaves the surface and the colours as
// they were; the cavity search's grid comes back from its copy, so the next search runs on it
// without building the surface again.
TEST_F(BackgroundSurfaceTest, AChainWithoutAThreadSaysSoAndKeepsWhatWasShown) {
    const MeshCopy before = meshOf(canvas->surface);
    ASSERT_TRUE(canvas->surface.gridIsMeshGrid());
    const struct {
        int command;
        const char* message;
    } cases[] = {{ID_SURFACE_CAVITY, "Could not compute the cavities: no thread could be started"},
                 {ID_SURFACE_SES, "Could not compute the SES surface: no thread could be started"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        prompts.prompts.clear();
        surfacethreads::BackgroundTask::refuseStarts(1);
        startCommand(frame, c.command);
        EXPECT_FALSE(frame->surfaceJobRunning());
        EXPECT_EQ(prompts.texts(UiPromptKind::LogMessage), std::vector<wxString>{c.message});
        EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Vms);
        EXPECT_TRUE(checked(ID_SURFACE_VMS));
        expectSameMesh(before, canvas->surface);
        if (c.command == ID_SURFACE_CAVITY) {
            EXPECT_TRUE(canvas->surface.gridIsMeshGrid());
            sendCommand(frame, ID_SURFACE_CAVITY);
            EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Cavity);
            EXPECT_EQ(gChainSteps.load(), 3);  // outside fill, cavities, cavity faces
            sendCommand(frame, ID_SURFACE_VMS);
        }
    }
}

// A chain that the structure stops (no atom a solvent-excluded surface uses) says so.
TEST_F(BackgroundSurfaceTest, AChainTheStructureStopsSaysSo) {
    setSurfaceJobStepHook(nullptr);
    sendCommand(frame, ID_CLOSE);
    frame->openFileByName(dir.write("hydrogens.pdb",
        "ATOM      1  H1  HOH A   1      10.000  10.000  10.000  1.00  0.00           H\n"
        "ATOM      2  H2  HOH A   1      10.800  10.000  10.000  1.00  0.00           H\n"
        "END\n"));
    ASSERT_NE(canvas->model.atoms, nullptr);
    prompts.prompts.clear();
    sendCommand(frame, ID_SURFACE_SES);
    EXPECT_EQ(prompts.texts(UiPromptKind::LogMessage),
              std::vector<wxString>{"Could not compute the SES surface of this structure"});
    EXPECT_NE(canvas->surfaceMode, SurfaceMode::Ses);
    EXPECT_FALSE(checked(ID_SURFACE_SES));
}

// Quitting while a chain runs stops the chain and waits for it before the window's data goes.
std::atomic<int> gSlowSteps{0};
void slowChain() {
    ++gSlowSteps;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

TEST_F(BackgroundSurfaceTest, QuittingDuringTheBuildEndsTheChainFirst) {
    gSlowSteps = 0;
    setSurfaceJobStepHook(slowChain);
    startCommand(frame, ID_SURFACE_SES);
    ASSERT_TRUE(frame->surfaceJobRunning());
    ASSERT_TRUE(pumpUntil([&] { return gSlowSteps.load() > 0; }, 30000));
    startCommand(frame, ID_EXIT);  // File > Exit
    ASSERT_TRUE(wxPendingDelete.Member(frame));
    processIdle();  // the window is destroyed here
    frame = nullptr;
    EXPECT_LT(gSlowSteps.load(), voxelSurfaceSteps(Ses, false)) << "the chain was not stopped";
}

// What may act during a build (fit, threshold and region keys, view styles, trajectory, saving
// the structure, the parameters and the current mesh, repaints) leaves the build's data alone:
// the result is the chain's on the structure as it stood.
TEST_F(BackgroundSurfaceTest, WhatActsDuringTheBuildLeavesItsResultAlone) {
    setSurfaceJobStepHook(nullptr);
    sendCommand(frame, ID_CLOSE);
    openFitMode("");
    ASSERT_EQ(canvas->dataMode, DataMode::Structure);
    Molecule& m = canvas->model;
    int first, last;
    ASSERT_TRUE(firstModelAtomRange(m, first, last));
    MolecularSurface reference;
    ASSERT_TRUE(buildVoxelSurface(reference, m, Ses, first, last));
    sendCommand(frame, ID_EM_MESH);
    setSurfaceJobStepHook(holdChain);
    gHoldChain = true;
    startCommand(frame, ID_SURFACE_SES);
    ASSERT_TRUE(frame->surfaceJobRunning());
    for (int code : {'Z', 'X', 'Z', 'A', 'Q', 'K', 'C', 'V', 'M', '[', ']', 'J'}) press(code);
    startCommand(frame, ID_STYLE_BSPLINE);
    startCommand(frame, ID_TRAJECTORY, true);
    startCommand(frame, ID_MOVIE, true);
    prompts.queueFile(dir.file("during.pdb"));
    startCommand(frame, ID_SAVE_PDB);
    prompts.queueFile(dir.file("during.txt"));
    startCommand(frame, ID_SAVE_PARA);
    prompts.queueFile(dir.file("during.ply"));
    startCommand(frame, ID_SAVE_MODEL);
    const wxSize size = canvas->GetClientSize();
    sim.MouseMove(canvas->ClientToScreen(wxPoint(size.x / 2, size.y / 2)));
    sim.MouseDown();
    sim.MouseMove(canvas->ClientToScreen(wxPoint(size.x / 2 + 40, size.y / 2 + 20)));
    sim.MouseUp();
    for (int i = 0; i < 5; ++i) {
        canvas->Refresh(false);
        pumpFor(40);
    }
    EXPECT_TRUE(frame->surfaceJobRunning());
    gHoldChain = false;
    frame->finishSurfaceJob();
    EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Ses);
    expectSameMesh(meshOf(reference), canvas->surface);
    EXPECT_FALSE(testsupport::readFile(dir.file("during.pdb")).empty());
    sendCommand(frame, ID_MOVIE, false);
}

// The surfaces, cavities and depths computed off the GUI thread are those the chains give on
// the calling thread.
TEST_F(BackgroundSurfaceTest, ResultsAreThoseOfTheChainOnTheGuiThread) {
    setSurfaceJobStepHook(nullptr);
    Molecule& m = canvas->model;
    int first, last;
    ASSERT_TRUE(firstModelAtomRange(m, first, last));
    for (int kind : {Vms, Sas, Ses}) {
        SCOPED_TRACE(kind);
        sendCommand(frame, kind == Vms ? ID_SURFACE_VMS : kind == Sas ? ID_SURFACE_SAS : ID_SURFACE_SES);
        MolecularSurface reference;
        ASSERT_TRUE(buildVoxelSurface(reference, m, kind, first, last));
        expectSameMesh(meshOf(reference), canvas->surface);
        EXPECT_EQ(canvas->surface.dimX, reference.dimX);
        EXPECT_EQ(canvas->surface.dimZ, reference.dimZ);
    }
    sendCommand(frame, ID_SURFACE_VMS);
    sendCommand(frame, ID_SURFACE_CAVITY);
    EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Cavity);
    {
        MolecularSurface reference;
        ASSERT_TRUE(buildVoxelSurface(reference, m, Vms, first, last));
        std::vector<AtomRecord> marked(m.atoms, m.atoms + m.atomCount);
        ASSERT_TRUE(markCavities(reference, m, Vms, first, last, nullptr));
        expectSameMesh(meshOf(reference), canvas->surface);
        EXPECT_EQ(reference.cavityCount, canvas->surface.cavityCount);
        EXPECT_EQ(std::memcmp(marked.data(), m.atoms, marked.size() * sizeof(AtomRecord)), 0)
            << "the window marked the atoms as the chain does";
    }
    sendCommand(frame, ID_COLOR_DEPTH);
    EXPECT_EQ(canvas->colorScheme, ColorScheme::Depth);
    // The status bar's step count is the chain's.
    {
        ChainControl control;
        MolecularSurface s;
        ASSERT_TRUE(ensureAtomDepth(s, m, first, last, &control));
        EXPECT_EQ(control.step.load(), kAtomDepthSteps);
        for (int kind : {Vms, Sas, Ses}) {
            ChainControl c;
            ASSERT_TRUE(buildVoxelSurface(s, m, kind, first, last, &c));
            EXPECT_EQ(c.step.load(), voxelSurfaceSteps(kind, false)) << kind;
        }
        MolecularSurface fresh;
        ChainControl afterDepth;
        ASSERT_TRUE(ensureAtomDepth(fresh, m, first, last));
        ASSERT_TRUE(sesReusesDepthGrid(fresh, m, first, last));
        ASSERT_TRUE(buildVoxelSurface(fresh, m, Ses, first, last, &afterDepth));
        EXPECT_EQ(afterDepth.step.load(), voxelSurfaceSteps(Ses, true));
        for (bool rebuild : {false, true}) {
            if (rebuild) fresh.releaseGrid();
            ChainControl c;
            const int expected = cavitySteps(fresh, Ses);
            ASSERT_TRUE(markCavities(fresh, m, Ses, first, last, &c));
            EXPECT_EQ(c.step.load(), expected) << rebuild;
        }
    }
    ASSERT_NE(canvas->surface.atomDepth, nullptr);
    std::vector<double> depth(canvas->surface.atomDepth, canvas->surface.atomDepth + canvas->surface.atomDepthCount);
    MolecularSurface reference;
    ASSERT_TRUE(ensureAtomDepth(reference, m, first, last));
    ASSERT_EQ(reference.atomDepthCount, (int)depth.size());
    EXPECT_EQ(std::memcmp(reference.atomDepth, depth.data(), depth.size() * sizeof(double)), 0);
}

}  // namespace
