/*
 * Tests the manual window and the two parameter windows, radius and slice, and the main frame
 * commands that open them. The window tests drive controls with synthetic wx events sent through
 * each control's own event chain, so the windows react as they would to user input. Each window
 * test ends by checking that the window was queued on wxPendingDelete, then runs idle processing
 * so the deletion happens before the next test starts.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

#include "app/command_ids.h"
#include "app/parameter_windows.h"
#include "app_fixture.h"
#include "view/input_rules.h"

namespace {

// The value is set before the event is dispatched, so a handler that reads the slider sees the new
// position. The default type is thumb tracking, which is the event a drag sends.
void moveSlider(wxSlider* slider, int value, wxEventType type = wxEVT_SCROLL_THUMBTRACK) {
    slider->SetValue(value);
    wxScrollEvent event(type, slider->GetId(), value, wxHORIZONTAL);
    event.SetEventObject(slider);
    slider->ProcessWindowEvent(event);
}

// The button is the event object and its id is the event id, as with a real click, so handlers
// bound by id or by source both fire.
void pressButton(wxWindow* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

// The manual shows every key the view's handler acts on, and every mouse action, with what it
// does: both come from the one key table.
TEST(ManualWindow, ListsEveryBoundKeyAndMouseAction) {
    // The text is copied before the frame is destroyed, and processIdle completes the deferred
    // destroy, so the key checks below work on a plain string after the window is gone.
    wxFrame* manual = openManualWindow();
    EXPECT_EQ(manual->GetTitle(), "Quorin Manual");
    EXPECT_TRUE(manual->IsShown());
    wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(manual->FindWindow("text"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->IsMultiLine());
    EXPECT_FALSE(text->IsEditable());
    const wxString value = text->GetValue();
    manual->Destroy();
    processIdle();

    // Every key code the handler does not pass on has its line in the manual.
    Molecule model;
    DensityMap map;
    float shift[kInputFitSlots][3] = {}, rotation[kInputFitSlots][3] = {};
    int slot = 0, frame = 0;
    float panX = 0, panY = 0;
    // The context points at zeroed local slots, an empty model and an empty map, so applyViewKey
    // can change its targets without touching any window.
    KeyContext ctx{shift, rotation, &slot, 0, 0, 0, &frame, &panX, &panY, &model, &map, false};
    int handled = 0;
    // Every code from 1 to 1023 is tried. Skip means the handler passes the key on; any other
    // result must have a table entry, and its exact manual line must appear.
    for (int code = 1; code < 1024; ++code) {
        KeyResult r = applyViewKey(code, ctx);
        if (r.action == KeyAction::Skip) continue;
        ++handled;
        const ViewKeyBinding* b = findViewKey(code);
        ASSERT_NE(b, nullptr) << "key " << code << " acts but is not in the key table";
        // The key is left-aligned in six columns after two spaces: a key "Esc" gives a line
        // starting "  Esc    ", followed by its action and a newline.
        EXPECT_NE(value.find(wxString::Format("  %-6s %s\n", b->key, b->action)), wxString::npos)
            << "key " << b->key;
    }
    EXPECT_EQ(handled, 8 + 2 * 22 + 2);  // Esc, arrows, quote, brackets; 22 letters twice; , ;
    // Spot checks that these keys start an entry: two spaces before the key and one space after
    // it.
    for (const char* key : {"Esc", "Left", "Up", "[", "Z", "X", "A", "W", "K", "J", ";"})
        EXPECT_NE(value.find(wxString("  ") + key + " "), wxString::npos) << key;

    size_t mouseCount = 0;
    const ViewMouseBinding* mouse = viewMouseBindings(mouseCount);
    // At least two mouse bindings are required. Each gesture and each action only has to appear
    // somewhere in the text.
    ASSERT_GE(mouseCount, 2u);
    for (size_t i = 0; i < mouseCount; ++i) {
        EXPECT_NE(value.find(mouse[i].gesture), wxString::npos);
        EXPECT_NE(value.find(mouse[i].action), wxString::npos);
    }
    EXPECT_EQ(value.find("Mouse use:"), wxString::npos) << "the placeholder text";
}

TEST(RadiusWindow, SliderShowsTheRadiusAndOkKeepsIt) {
    RadiusWindow* w = new RadiusWindow(nullptr, "Set Radius", wxDefaultPosition, wxSize(250, 150),
                                       wxDEFAULT_FRAME_STYLE);
    w->Show();
    // The slider works in tenths: 14 shows "1.40", and the range 3 to 30 covers 0.30 to 3.00.
    EXPECT_EQ(w->slider->GetValue(), 14);
    EXPECT_EQ(w->slider->GetMin(), 3);
    EXPECT_EQ(w->slider->GetMax(), 30);
    EXPECT_EQ(w->text->GetValue(), "1.40");
    EXPECT_FALSE(w->text->IsEditable());
    struct Step {
        int value;
        const char* text;
        wxEventType type;
    };
    // Each scroll event type the slider can send must update the text, not just thumb tracking.
    // The last step leaves the slider at 30, so OK stores 3.0.
    const Step steps[] = {{30, "3.00", wxEVT_SCROLL_THUMBTRACK}, {3, "0.30", wxEVT_SCROLL_TOP},
                          {17, "1.70", wxEVT_SCROLL_LINEDOWN},   {25, "2.50", wxEVT_SCROLL_PAGEDOWN},
                          {20, "2.00", wxEVT_SCROLL_CHANGED},    {30, "3.00", wxEVT_SCROLL_THUMBRELEASE}};
    for (const Step& s : steps) {
        moveSlider(w->slider, s.value, s.type);
        EXPECT_EQ(w->text->GetValue(), s.text);
    }
    pressButton(w->okButton);
    EXPECT_FLOAT_EQ(w->radius, 3.0f);
    // OK destroys the window, and a destroyed top-level window stays on wxPendingDelete until the
    // next idle event.
    EXPECT_TRUE(wxPendingDelete.Member(w));
    processIdle();
}

TEST(SliceWindow, NumberFollowsTheSliderAndShowKeepsTheChoices) {
    SliceWindow* w = new SliceWindow(nullptr, "EM Show Slice", wxDefaultPosition, wxSize(600, 650),
                                     wxDEFAULT_FRAME_STYLE);
    w->Show();
    EXPECT_EQ(w->numberText->GetValue(), "0");
    EXPECT_EQ(w->slider->GetMax(), 500);
    EXPECT_EQ(w->directionBox->GetCount(), 3u);
    EXPECT_EQ(w->directionBox->GetString(2), "Z");
    EXPECT_EQ(w->colorBox->GetString(1), "color");
    EXPECT_EQ(w->contentBox->GetString(1), "one slice");
    // The loop ends at 0, and sliceNumber and the text follow each move at once, without any
    // button press.
    for (int v : {1, 250, 500, 0}) {
        moveSlider(w->slider, v);
        EXPECT_EQ(w->sliceNumber, v);
        EXPECT_EQ(w->numberText->GetValue(), wxString::Format("%d", v));
    }
    // SetSelection sends no event, so the choices reach the window only when Show reads them;
    // sliceDirection stays 0 until then.
    w->directionBox->SetSelection(2);
    w->colorBox->SetSelection(1);
    w->contentBox->SetSelection(1);
    EXPECT_EQ(w->sliceDirection, 0);
    pressButton(w->showButton);
    EXPECT_EQ(w->sliceDirection, 2);
    EXPECT_EQ(w->sliceColor, 1);
    EXPECT_EQ(w->sliceContent, 1);
    pressButton(w->closeButton);
    EXPECT_TRUE(wxPendingDelete.Member(w));
    processIdle();
}

// Each menu pick builds a new parentless window, and the frame keeps a pointer to the newest one
// only.
TEST_F(MainWindowTest, ParameterCommandsOpenANewWindowEachTime) {
    pickMenuItem(bar, ID_SET_RADIUS);
    RadiusWindow* first = frame->radiusWindow;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetTitle(), "Set Radius");
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_EQ(first->GetSize(), wxSize(250, 150));
    pickMenuItem(bar, ID_SET_RADIUS);
    EXPECT_NE(frame->radiusWindow, first);

    pickMenuItem(bar, ID_EM_SLICE);
    ASSERT_NE(frame->sliceWindow, nullptr);
    EXPECT_EQ(frame->sliceWindow->GetTitle(), "EM Show Slice");
    EXPECT_EQ(frame->sliceWindow->GetSize(), wxSize(600, 650));

    sendCommand(frame, ID_MANUAL);  // the toolbar tool
    bool manualFound = false;
    // The static_cast relies on every top-level window here being a frame.
    for (wxWindow* w : wxTopLevelWindows)
        if (static_cast<wxFrame*>(w)->GetTitle() == "Quorin Manual") manualFound = true;
    EXPECT_TRUE(manualFound);

    // Every window the test opened is destroyed, leaving only the fixture's main frame.
    for (wxWindow* w : wxTopLevelWindows)
        if (w != frame) w->Destroy();
}

}  // namespace
