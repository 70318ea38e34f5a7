// The manual window and the two parameter windows (radius, density-map slices). The values
// chosen in the parameter windows stay in their own members.
#pragma once

#include <wx/frame.h>

class wxPanel;
class wxTextCtrl;
class wxSlider;
class wxButton;
class wxRadioBox;
class wxStaticText;

// The text of the manual window: how files are opened and the view's key and mouse reference.
wxString manualText();
// Opens a new manual window (a plain frame holding a read-only text) and returns it.
wxFrame* openManualWindow();

class RadiusWindow : public wxFrame {
public:
    RadiusWindow(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
                 long style);
    virtual ~RadiusWindow();

    void OnOk(wxCommandEvent& event);
    void OnSlider(wxScrollEvent& event);

    wxPanel* panel;
    wxTextCtrl* text;
    wxSlider* slider;
    wxButton* okButton;
    float radius;

private:
    wxDECLARE_EVENT_TABLE();
};

class SliceWindow : public wxFrame {
public:
    SliceWindow(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
                long style);
    virtual ~SliceWindow();

    void OnCloseButton(wxCommandEvent& event);
    void OnShow(wxCommandEvent& event);
    void OnSlider(wxScrollEvent& event);

    wxPanel* panel;
    wxRadioBox* directionBox;
    wxRadioBox* contentBox;
    wxRadioBox* colorBox;
    wxTextCtrl* numberText;
    wxStaticText* label;
    wxSlider* slider;
    wxButton* showButton;
    wxButton* closeButton;
    int sliceNumber;
    int sliceContent;
    int sliceColor;
    int sliceDirection;

private:
    wxDECLARE_EVENT_TABLE();
};
