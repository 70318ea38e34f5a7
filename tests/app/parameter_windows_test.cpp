#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

#include "app/command_ids.h"
#include "app/parameter_windows.h"
#include "app_fixture.h"

namespace {

void moveSlider(wxSlider* slider, int value, wxEventType type = wxEVT_SCROLL_THUMBTRACK) {
    slider->SetValue(value);
    wxScrollEvent event(type, slider->GetId(), value, wxHORIZONTAL);
    event.SetEventObject(slider);
    slider->ProcessWindowEvent(event);
}

void pressButton(wxWindow* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

TEST(ManualWindow, HoldsTheFixedText) {
    wxFrame* manual = openManualWindow();
    EXPECT_EQ(manual->GetTitle(), "Quorin Manual");
    EXPECT_TRUE(manual->IsShown());
    wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(manual->FindWindow("text"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->IsMultiLine());
    EXPECT_FALSE(text->IsEditable());
    wxString value = text->GetValue();
    ASSERT_TRUE(value.EndsWith("\n"));
    wxArrayString lines = wxSplit(value.BeforeLast('\n'), '\n', 0);
    ASSERT_EQ(lines.size(), 302u);
    EXPECT_EQ(lines[0], "This is the manual v1.0");
    EXPECT_EQ(lines[1], "Hot key use:");
    EXPECT_EQ(lines[2], "Mouse use:   0");
    EXPECT_EQ(lines[301], "Mouse use: 299");
    manual->Destroy();
    processIdle();
}

TEST(RadiusWindow, SliderShowsTheRadiusAndOkKeepsIt) {
    RadiusWindow* w = new RadiusWindow(nullptr, "Set Radius", wxDefaultPosition, wxSize(250, 150),
                                       wxDEFAULT_FRAME_STYLE);
    w->Show();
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
    const Step steps[] = {{30, "3.00", wxEVT_SCROLL_THUMBTRACK}, {3, "0.30", wxEVT_SCROLL_TOP},
                          {17, "1.70", wxEVT_SCROLL_LINEDOWN},   {25, "2.50", wxEVT_SCROLL_PAGEDOWN},
                          {20, "2.00", wxEVT_SCROLL_CHANGED},    {30, "3.00", wxEVT_SCROLL_THUMBRELEASE}};
    for (const Step& s : steps) {
        moveSlider(w->slider, s.value, s.type);
        EXPECT_EQ(w->text->GetValue(), s.text);
    }
    pressButton(w->okButton);
    EXPECT_FLOAT_EQ(w->radius, 3.0f);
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
    for (int v : {1, 250, 500, 0}) {
        moveSlider(w->slider, v);
        EXPECT_EQ(w->sliceNumber, v);
        EXPECT_EQ(w->numberText->GetValue(), wxString::Format("%d", v));
    }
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
    for (wxWindow* w : wxTopLevelWindows)
        if (static_cast<wxFrame*>(w)->GetTitle() == "Quorin Manual") manualFound = true;
    EXPECT_TRUE(manualFound);

    for (wxWindow* w : wxTopLevelWindows)
        if (w != frame) w->Destroy();
}

}  // namespace
