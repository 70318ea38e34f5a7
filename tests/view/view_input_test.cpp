// Keyboard and mouse of the view: the key table driven through the real character handler of
// a shown view, the region keys, the trackball drag and camera move, and the focus on click.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/view/scene_gl_fixture.h"
#include "view/input_rules.h"
#include "view/trackball.h"
#include "view/ui_prompts.h"
#include "view/view_input.h"

namespace {

// Counts calls of the quit hook. SetUp installs it and resets the count, so Esc never ends the
// test process.
int gQuitCalls = 0;
void countQuit() { ++gQuitCalls; }

// What one key press did.
struct Press {
    // True when the handler called Skip, passing the key on to other handlers.
    bool skipped;
    int repaints;   // repaint requests of the handler
    std::vector<std::string> messages;
};

// A chain of n residues, one C-alpha atom each, 3.8 A apart along x.
void fillChain(Molecule& m, int n) {
    // Residue k is at x = 3.8 k. Its one atom is listed as its C-alpha by index k.
    std::vector<scenetest::AtomSpec> atoms;
    std::vector<int> cas;
    for (int k = 0; k < n; ++k) {
        atoms.push_back({3.8f * k, 0.0f, 0.0f, 1, 200, 200, 200});
        cas.push_back(k);
    }
    scenetest::fill(m, atoms, cas);
}

// Residues first .. last flexible (2), the rest rigid (1).
void setFlexible(Molecule& m, int first, int last) {
    for (int k = 0; k < m.residueCount; ++k)
        m.residues[k].movableFlag = (k >= first && k <= last) ? 2 : 1;
    // The flexible range is also stored on the molecule, since the region keys read these bounds
    // as well as the per-residue flags.
    m.flexibleFirst = first;
    m.flexibleLast = last;
}

class ViewInputTest : public scenetest::SceneGlTest {
protected:
    void SetUp() override {
        SceneGlTest::SetUp();
        gQuitCalls = 0;
        setViewQuitFunction(countQuit);
    }
    void TearDown() override {
        // The hook is removed before the base teardown, so nothing calls back into this test after
        // it ends.
        setViewQuitFunction(nullptr);
        SceneGlTest::TearDown();
    }

    Press press(int code) {
        // The script captures the prompts raised while it exists. Its log messages become the
        // press's messages.
        UiPromptScript script;
        wxKeyEvent event(wxEVT_CHAR);
        event.m_keyCode = code;
        // Only ASCII codes carry a Unicode character. Special keys such as WXK_LEFT get 0, as wx
        // gives for keys without one.
        event.m_uniChar = code < 128 ? code : 0;
        event.SetEventObject(canvas);
        event.SetId(canvas->GetId());
        // Repaints are counted as the difference of the global request counter around this one
        // event.
        const int before = viewInputRepaintRequests();
        canvas->GetEventHandler()->ProcessEvent(event);
        Press p;
        p.skipped = event.GetSkipped();
        p.repaints = viewInputRepaintRequests() - before;
        for (const wxString& text : script.texts(UiPromptKind::LogMessage))
            p.messages.push_back(text.ToStdString());
        return p;
    }

    // A map with the given statistics (the tiny map is all zeros).
    void loadMap(double threshold, double step, double lo, double hi) {
        // The tiny map is all zeros, so its statistics are overwritten to set the threshold, its
        // step and its limits.
        loadTinyMap();
        canvas->densityMap.threshold = threshold;
        canvas->densityMap.thresholdStep = step;
        canvas->densityMap.minValue = lo;
        canvas->densityMap.maxValue = hi;
    }

    void mouse(wxEventType type, int x, int y, bool left, bool right) {
        wxMouseEvent event(type);
        event.m_x = x;
        event.m_y = y;
        event.m_leftDown = left;
        event.m_rightDown = right;
        event.SetEventObject(canvas);
        canvas->GetEventHandler()->ProcessEvent(event);
    }

    // Press, one motion and release: a single drag step from (x0, y0) to (x1, y1).
    void leftDrag(int x0, int y0, int x1, int y1) {
        mouse(wxEVT_LEFT_DOWN, x0, y0, true, false);
        mouse(wxEVT_MOTION, x1, y1, true, false);
        mouse(wxEVT_LEFT_UP, x1, y1, false, false);
    }
};

// ---- Keys of the fitting group ----

TEST_F(ViewInputTest, FittingKeysMoveAndTurnTheSelectedSlotWithTheAngleWrap) {
    loadMap(0.0, 0.1, -1.0, 1.0);
    canvas->dataMode = DataMode::Structure;
    canvas->selectedFitModel = 2;

    // Each 'W' adds one degree to the x rotation of slot 2, so 360 presses wrap it back to 0. Then
    // 'q' steps 0 down to 359, and 'W' wraps 359 up to 0.
    for (int i = 0; i < 360; ++i) ASSERT_EQ(press('W').repaints, 1);
    EXPECT_EQ(canvas->fitRotation[2][0], 0.0f);
    press('q');
    EXPECT_EQ(canvas->fitRotation[2][0], 359.0f);
    press('W');
    EXPECT_EQ(canvas->fitRotation[2][0], 0.0f);

    struct Case { int key; int axis; bool rotation; float delta; };
    // Each key changes one axis by one unit. A lower rotation shows as 359, since rotations are
    // kept in [0, 360). Both letter cases are used, as the handler treats them alike.
    const Case cases[] = {
        {'A', 0, false, -1}, {'s', 0, false, 1}, {'D', 1, false, -1}, {'f', 1, false, 1},
        {'G', 2, false, -1}, {'h', 2, false, 1}, {'E', 1, true, 359}, {'r', 1, true, 1},
        {'T', 2, true, 359}, {'y', 2, true, 1},
    };
    for (const Case& c : cases) {
        // Every slot is cleared, so each case is measured from zero and a change to another slot
        // would show.
        std::memset(canvas->fitShift, 0, sizeof canvas->fitShift);
        std::memset(canvas->fitRotation, 0, sizeof canvas->fitRotation);
        Press p = press(c.key);
        EXPECT_FALSE(p.skipped) << (char)c.key;
        EXPECT_EQ(p.repaints, 1) << (char)c.key;
        float* v = c.rotation ? canvas->fitRotation[2] : canvas->fitShift[2];
        for (int k = 0; k < 3; ++k) EXPECT_EQ(v[k], k == c.axis ? c.delta : 0.0f) << (char)c.key;
        EXPECT_EQ(canvas->fitShift[0][0], 0.0f) << "only the selected slot moves";
    }

    // Without a map, or with a trajectory, the keys only repaint.
    canvas->dataMode = DataMode::Trajectory;
    std::memset(canvas->fitShift, 0, sizeof canvas->fitShift);
    EXPECT_EQ(press('S').repaints, 1);
    EXPECT_EQ(canvas->fitShift[2][0], 0.0f);
}

TEST_F(ViewInputTest, FittingKeysNeedAMap) {
    // Fit-set mode without a loaded map: the key only repaints and the rotation stays 0.
    canvas->dataMode = DataMode::FitSet;
    Press p = press('W');
    EXPECT_EQ(p.repaints, 1);
    EXPECT_EQ(canvas->fitRotation[0][0], 0.0f);
}

TEST_F(ViewInputTest, SlotKeysCycleThroughTheFitSet) {
    loadMap(0.0, 0.1, -1.0, 1.0);
    canvas->dataMode = DataMode::FitSet;
    canvas->fitModelCount = 3;
    std::vector<std::string> seen;
    // K moves the selection forward with wrap. The messages name one-based slots: from slot 0 they
    // read 2, 3, 1. Then l steps back from 0 to slot 2, reported as 3.
    for (int i = 0; i < 3; ++i) {
        Press p = press('K');
        ASSERT_EQ(p.messages.size(), 1u);
        seen.push_back(p.messages[0]);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"now select 2", "now select 3", "now select 1"}));
    EXPECT_EQ(canvas->selectedFitModel, 0);
    Press back = press('l');
    ASSERT_EQ(back.messages.size(), 1u);
    EXPECT_EQ(back.messages[0], "now select 3");
    EXPECT_EQ(canvas->selectedFitModel, 2);

    // Not in fit-set mode, or with no models: nothing but the repaint.
    canvas->dataMode = DataMode::Structure;
    Press off = press('K');
    EXPECT_TRUE(off.messages.empty());
    EXPECT_EQ(off.repaints, 1);
    canvas->dataMode = DataMode::FitSet;
    canvas->fitModelCount = 0;
    EXPECT_TRUE(press('K').messages.empty());
    EXPECT_EQ(canvas->selectedFitModel, 2);
}

TEST_F(ViewInputTest, ThresholdKeysStopAtTheGridExtremes) {
    // Threshold 0.5, step 0.3, range [0, 1]. Z lowers to 0.2, and z would reach -0.1, so it clamps
    // to 0.0. Three X presses reach 0.9, and x clamps to 1.0 instead of 1.2.
    loadMap(0.5, 0.3, 0.0, 1.0);
    press('Z');
    EXPECT_NEAR(canvas->densityMap.threshold, 0.2, 1e-12);
    press('z');
    EXPECT_EQ(canvas->densityMap.threshold, 0.0);
    press('Z');
    EXPECT_EQ(canvas->densityMap.threshold, 0.0);
    for (int i = 0; i < 3; ++i) press('X');
    EXPECT_NEAR(canvas->densityMap.threshold, 0.9, 1e-12);
    press('x');
    EXPECT_EQ(canvas->densityMap.threshold, 1.0);
}

TEST_F(ViewInputTest, JReportsTheFittingState) {
    Molecule& m = canvas->model;
    EXPECT_TRUE(press('J').messages.empty()) << "no map, no move type: nothing to report";

    loadMap(0.25, 0.1, 0.0, 1.0);
    EXPECT_EQ(press('J').messages, (std::vector<std::string>{"thresh 0.25000000"}));

    // A filled fit model adds the selected slot, one-based, with that slot's shift and rotation to
    // one decimal. The threshold is printed with eight decimals.
    fillChain(canvas->fitModels[0], 3);
    canvas->selectedFitModel = 1;
    canvas->fitShift[1][0] = 2.0f;
    canvas->fitRotation[1][2] = 30.0f;
    EXPECT_EQ(press('J').messages,
              (std::vector<std::string>{
                  "selected 2 trans 2.0 0.0 0.0 rot 0.0 0.0 30.0 thresh 0.25000000"}));

    // Once the main model has residues, the report drops the "selected" word but still shows the
    // slot 1 shift and rotation.
    fillChain(m, 5);
    EXPECT_EQ(press('J').messages, (std::vector<std::string>{
                                       "trans 2.0 0.0 0.0 rot 0.0 0.0 30.0 thresh 0.25000000"}));

    // A non-zero move type appends the region and the type. Type 1 adds the direction, while type
    // 3 adds the rotation kind instead.
    m.moveType = 1;
    m.regionFirst = 1;
    m.regionLast = 3;
    m.moveDirection = 4;
    EXPECT_EQ(press('J').messages,
              (std::vector<std::string>{"trans 2.0 0.0 0.0 rot 0.0 0.0 30.0 thresh 0.25000000 "
                                        "region [1,3] movetype 1 direction 4"}));
    m.moveType = 3;
    m.rotationKind = 2;
    EXPECT_EQ(press('J').messages,
              (std::vector<std::string>{"trans 2.0 0.0 0.0 rot 0.0 0.0 30.0 thresh 0.25000000 "
                                        "region [1,3] movetype 3 rotation 2"}));
}

// ---- Region keys ----

TEST_F(ViewInputTest, MoveTypeAndDirectionKeys) {
    Molecule& m = canvas->model;
    fillChain(m, 6);
    m.moveType = 0;
    m.regionFirst = 1;
    m.regionLast = 4;
    // With region 1..4 set, C cycles the move type 1, 2, 3 and back to 0, reporting each.
    const char* types[] = {"movetype 1", "movetype 2", "movetype 3", "movetype 0"};
    for (const char* t : types) EXPECT_EQ(press('C').messages, (std::vector<std::string>{t}));

    m.moveType = 1;
    m.moveDirection = 4;
    // From direction 4, V reports 5 and the following v reports 0. For type 2, V turns rotation
    // kind 3 into 0. Type 0 gives no message.
    EXPECT_EQ(press('V').messages, (std::vector<std::string>{"tran res 1 4 dir 5"}));
    EXPECT_EQ(press('v').messages, (std::vector<std::string>{"tran res 1 4 dir 0"}));
    m.moveType = 2;
    m.rotationKind = 3;
    EXPECT_EQ(press('V').messages, (std::vector<std::string>{"rot res 1 4 type 0"}));
    m.moveType = 0;
    EXPECT_TRUE(press('V').messages.empty());

    // With a fit set loaded the region keys are off.
    fillChain(canvas->fitModels[0], 3);
    Press p = press('C');
    EXPECT_TRUE(p.messages.empty());
    EXPECT_EQ(p.repaints, 1);
    EXPECT_EQ(m.moveType, 0);
}

TEST_F(ViewInputTest, RegionKeysWalkOverRigidResiduesAndJumpToTheChainEnds) {
    Molecule& m = canvas->model;
    fillChain(m, 30);
    setFlexible(m, 10, 20);
    m.moveType = 1;

    struct Case {
        int key;
        int first, last;        // before
        int wantFirst, wantLast;
    };
    const Case cases[] = {
        {',', 19, 19, 29, 29},  // 20 is at flexibleLast: to the chain end
        {'N', 12, 19, 12, 20},  // 20 is not beyond flexibleLast
        {'N', 12, 20, 12, 29},
        {',', 12, 15, 13, 15},
        {',', 15, 15, 16, 16},  // the end follows the start
        {'M', 15, 18, 14, 18},
        {'m', 10, 18, 0, 18},   // over the rigid 0 .. 9 to the chain start
        {'B', 12, 18, 12, 17},
        {'b', 12, 12, 11, 11},  // the start follows the end
        {'B', 12, 10, 0, 0},
        // A region left from another structure is first brought into the table.
        {',', 100, 200, 29, 29},
        {'N', -5, 200, 0, 29},
        {'M', -7, -3, 0, 0},
    };
    // ',' and 'm' move the region start forward and back, while 'N' and 'b' move its end. Steps go
    // over rigid residues and jump past the flexible bounds to a chain end. Each case starts from
    // its own region.
    for (const Case& c : cases) {
        m.regionFirst = c.first;
        m.regionLast = c.last;
        Press p = press(c.key);
        EXPECT_EQ(p.repaints, 1);
        EXPECT_EQ(m.regionFirst, c.wantFirst) << (char)c.key << " from " << c.first << ".." << c.last;
        EXPECT_EQ(m.regionLast, c.wantLast) << (char)c.key << " from " << c.first << ".." << c.last;
    }

    // Off with move type 0 and with a fit set.
    m.regionFirst = m.regionLast = 12;
    m.moveType = 0;
    press(',');
    EXPECT_EQ(m.regionFirst, 12);
    m.moveType = 1;
    fillChain(canvas->fitModels[0], 3);
    press(',');
    EXPECT_EQ(m.regionFirst, 12);
}

TEST_F(ViewInputTest, MoveKeyTranslatesTheRegionOnlyWithItsBackup) {
    Molecule& m = canvas->model;
    fillChain(m, 4);
    loadMap(0.0, 0.1, -1.0, 1.0);
    canvas->dataMode = DataMode::Structure;
    canvas->renderStyle = RenderStyle::Cartoon;
    m.moveType = 1;
    m.moveDirection = 0;
    m.regionFirst = 0;
    m.regionLast = 3;

    // No backup: the key refuses the move.
    ASSERT_EQ(m.atomBackup, nullptr);
    EXPECT_EQ(press(';').repaints, 1);
    EXPECT_EQ(m.atoms[0].x, 0.0f);

    // Any backup block of atomCount records lets the move proceed. Its zeroed content is not read
    // by the checks that follow.
    m.atomBackup = (AtomRecord*)std::calloc(m.atomCount, sizeof(AtomRecord));
    const SceneRevisions before = canvas->revisions;
    press(';');
    // With direction 0, one ';' press shifts every region atom by 0.5 along x.
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(m.atoms[k].x, 3.8f * k + 0.5f);
    // Only the moved coordinates are reported: the other items keep their geometry.
    const SceneRevisions& after = canvas->revisions;
    EXPECT_GT(after.coordinates, before.coordinates);
    EXPECT_EQ(after.structure, before.structure);
    EXPECT_EQ(after.colours, before.colours);
    EXPECT_EQ(after.surface, before.surface);
    EXPECT_EQ(after.map, before.map);
    EXPECT_TRUE(m.splineValid) << "a spline style gets the spline rebuilt after the move";
    EXPECT_EQ(m.splineResidueCount, 4);

    // Needs a map and structure mode.
    canvas->dataMode = DataMode::FitSet;
    press(';');
    EXPECT_FLOAT_EQ(m.atoms[0].x, 0.5f);
}

// ---- Trajectory, panning, quit, unknown keys ----

TEST_F(ViewInputTest, BracketKeysStepThroughTheLoadedFrames) {
    Molecule& m = canvas->model;
    m.frameCount = 5;
    struct Case { int key; int from; int want; };
    // With five frames, '[' steps back and ']' forward, wrapping between 0 and 4. An index outside
    // 0..4 lands on 4 or 0 depending on the key.
    const Case cases[] = {
        {'[', 0, 4}, {']', 4, 0}, {']', 2, 3}, {'[', 3, 2},
        {'[', 7, 4}, {']', 7, 0}, {'[', -3, 4},  // a stale index lands on a loaded frame
    };
    for (const Case& c : cases) {
        canvas->trajectoryFrame = c.from;
        EXPECT_EQ(press(c.key).repaints, 1);
        EXPECT_EQ(canvas->trajectoryFrame, c.want) << (char)c.key << " from " << c.from;
    }
    // With no frames, either key leaves the frame index at 0.
    m.frameCount = 0;
    canvas->trajectoryFrame = 3;
    press('[');
    EXPECT_EQ(canvas->trajectoryFrame, 0);
    press(']');
    EXPECT_EQ(canvas->trajectoryFrame, 0);
}

TEST_F(ViewInputTest, ArrowKeysPanTheCamera) {
    // Each arrow pans by one unit: two lefts and a right give panX -1, and two ups and a down give
    // panY 1.
    press(WXK_LEFT);
    press(WXK_LEFT);
    press(WXK_RIGHT);
    press(WXK_UP);
    press(WXK_UP);
    Press p = press(WXK_DOWN);
    EXPECT_EQ(p.repaints, 1);
    EXPECT_EQ(canvas->panX, -1.0f);
    EXPECT_EQ(canvas->panY, 1.0f);
    // The quote key is in the table: it is handled with one repaint.
    EXPECT_EQ(press('\'').repaints, 1);
}

TEST_F(ViewInputTest, EscQuitsWithoutARepaint) {
    // Esc calls the quit hook and consumes the key, but requests no repaint.
    Press p = press(WXK_ESCAPE);
    EXPECT_EQ(gQuitCalls, 1);
    EXPECT_EQ(p.repaints, 0);
    EXPECT_FALSE(p.skipped);
}

TEST_F(ViewInputTest, UnknownKeysArePassedOnWithoutARepaint) {
    // Keys outside the table are skipped so other handlers can use them, and they change nothing.
    const int keys[] = {'P', 'u', 'O', 'I', '1', ' ', '.', WXK_F1, WXK_HOME, WXK_RETURN};
    for (int key : keys) {
        Press p = press(key);
        EXPECT_TRUE(p.skipped) << key;
        EXPECT_EQ(p.repaints, 0) << key;
        EXPECT_TRUE(p.messages.empty()) << key;
    }
    EXPECT_EQ(gQuitCalls, 0);
    EXPECT_EQ(canvas->panX, 0.0f);
}

// ---- Mouse ----

// Rotation angle and unit axis of a quaternion (x, y, z, w).
void angleAxis(const float q[4], float& angle, float axis[3]) {
    // For a unit quaternion s is sin(angle / 2), so atan2(s, w) gives half the angle. With no
    // rotation s is 0 and the axis is left as zeros.
    float s = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    angle = 2.0f * std::atan2(s, q[3]);
    for (int k = 0; k < 3; ++k) axis[k] = s > 0 ? q[k] / s : 0.0f;
}

TEST_F(ViewInputTest, QuarterDragsUpAndSidewaysTurnByTheSameAngle) {
    const wxSize size = canvas->GetClientSize();  // 320 x 240: not square
    const int cx = size.x / 2, cy = size.y / 2;
    const float identity[4] = {0, 0, 0, 1};

    // windowToTrackball scales each axis to [-1, 1] on its own, as the plain test below shows. So
    // a quarter of the height and a quarter of the width are both 0.5 units and must turn by equal
    // angles.
    leftDrag(cx, cy, cx, cy - size.y / 4);
    float upAngle, upAxis[3];
    angleAxis(canvas->trackballQuat, upAngle, upAxis);

    std::memcpy(canvas->trackballQuat, identity, sizeof identity);
    leftDrag(cx, cy, cx + size.x / 4, cy);
    float sideAngle, sideAxis[3];
    angleAxis(canvas->trackballQuat, sideAngle, sideAxis);

    EXPECT_GT(upAngle, 0.5f);
    EXPECT_NEAR(upAngle, sideAngle, 1e-5f);
    EXPECT_NEAR(std::fabs(upAxis[0]), 1.0f, 1e-5f) << "an upward drag turns about screen x";
    EXPECT_NEAR(std::fabs(sideAxis[1]), 1.0f, 1e-5f) << "a sideways drag turns about screen y";
    // After the drag, the last pointer position is the release point.
    EXPECT_EQ(canvas->lastMouseX, (float)(cx + size.x / 4));
    EXPECT_EQ(canvas->lastMouseY, (float)cy);

    // Motion without a button, presses and the wheel only follow the pointer.
    std::memcpy(canvas->trackballQuat, identity, sizeof identity);
    const int before = viewInputRepaintRequests();
    mouse(wxEVT_MOTION, 10, 20, false, false);
    mouse(wxEVT_MIDDLE_DOWN, 30, 40, false, false);
    mouse(wxEVT_MOUSEWHEEL, 50, 60, false, false);
    EXPECT_EQ(viewInputRepaintRequests(), before);
    EXPECT_EQ(std::memcmp(canvas->trackballQuat, identity, sizeof identity), 0);
    EXPECT_EQ(canvas->lastMouseX, 50.0f);
    EXPECT_EQ(canvas->lastMouseY, 60.0f);
    EXPECT_EQ(canvas->cameraZ, kDefaultCameraZ);
}

TEST_F(ViewInputTest, RightDragMovesTheCameraByHalfTheHorizontalMotion) {
    // The right press records x = 100. Moving to 140 sets the camera 40 / 2 = 20 further back, and
    // moving back to 120 brings it 10 forward. Each motion requests one repaint and leaves the
    // trackball alone.
    mouse(wxEVT_RIGHT_DOWN, 100, 100, false, true);
    const int before = viewInputRepaintRequests();
    mouse(wxEVT_MOTION, 140, 30, false, true);  // right and up: only x counts
    EXPECT_EQ(canvas->cameraZ, kDefaultCameraZ - 20.0f);
    mouse(wxEVT_MOTION, 120, 90, false, true);
    EXPECT_EQ(canvas->cameraZ, kDefaultCameraZ - 10.0f);
    EXPECT_EQ(viewInputRepaintRequests(), before + 2);
    const float identity[4] = {0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(canvas->trackballQuat, identity, sizeof identity), 0);
}

TEST_F(ViewInputTest, AClickGivesTheViewTheKeyboardFocus) {
    typedef int (*IsFocusFn)(void*);
    IsFocusFn isFocus = (IsFocusFn)dlsym(RTLD_DEFAULT, "gtk_widget_is_focus");
    ASSERT_NE(isFocus, nullptr);
    // Another widget takes focus first, so the check proves that the left press on the canvas
    // pulls the focus back.
    wxButton* other = new wxButton(frame, wxID_ANY, "other", wxPoint(0, 0), wxSize(40, 20));
    other->SetFocus();
    ASSERT_TRUE(pumpUntil([&] { return isFocus(other->GetConnectWidget()) != 0; }, 30000));
    mouse(wxEVT_LEFT_DOWN, 5, 5, true, false);
    EXPECT_TRUE(pumpUntil([&] { return isFocus(canvas->GetConnectWidget()) != 0; }, 30000));
    other->Destroy();
}

// ---- Plain rules ----

TEST(InputRules, DragsInAWindowWithoutAreaLeaveTheRotation) {
    float q[4] = {0, 0, 0, 1};
    // A zero width or height returns false and leaves q untouched. windowToTrackball maps the
    // top-left corner to (-1, 1) and the bottom-right to (1, -1), flipping y.
    EXPECT_FALSE(applyTrackballDrag(q, 0, 0, 10, 10, 0, 100));
    EXPECT_FALSE(applyTrackballDrag(q, 0, 0, 10, 10, 100, 0));
    EXPECT_EQ(q[3], 1.0f);
    float tx, ty;
    ASSERT_TRUE(windowToTrackball(0, 0, 200, 100, tx, ty));
    EXPECT_EQ(tx, -1.0f);
    EXPECT_EQ(ty, 1.0f);
    ASSERT_TRUE(windowToTrackball(200, 100, 200, 100, tx, ty));
    EXPECT_EQ(tx, 1.0f);
    EXPECT_EQ(ty, -1.0f);
}

}  // namespace

namespace {

// A key typed on the X display (not a synthesised wx event) reaches the view that has the
// focus, through the window system and the library's key translation.
class ViewInputXTest : public ViewInputTest {};

TEST_F(ViewInputXTest, ATypedKeyReachesTheView) {
    typedef int (*IsFocusFn)(void*);
    IsFocusFn isFocus = (IsFocusFn)dlsym(RTLD_DEFAULT, "gtk_widget_is_focus");
    ASSERT_NE(isFocus, nullptr);
    // Raising and focusing first means the simulated key, sent through the display, goes to the
    // canvas. One left arrow must show as a pan of -1.
    frame->Raise();
    canvas->SetFocus();
    ASSERT_TRUE(pumpUntil([&] { return isFocus(canvas->GetConnectWidget()) != 0; }, 30000));
    wxUIActionSimulator sim;
    sim.Char(WXK_LEFT);
    EXPECT_TRUE(pumpUntil([&] { return canvas->panX == -1.0f; }, 30000))
        << "the left arrow did not reach the view";
}

}  // namespace
