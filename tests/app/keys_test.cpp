// The view's keys in the running program: Esc ends the application's event loop, and the
// frame keys act on the trajectory that File > Open loaded.
#include <gtest/gtest.h>
#include <wx/timer.h>

#include <string>

#include "tests/app/app_fixture.h"
#include "tests/support/test_support.h"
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

}  // namespace
