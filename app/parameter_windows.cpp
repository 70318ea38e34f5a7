/*
 * Builds the manual window and two parameter frames whose controls sit at fixed pixel positions on
 * one panel per frame. Each frame keeps the user's choice in its own public members, which only
 * its event handlers write. RadiusWindow turns the slider's integer into a radius in tenths and
 * stores it only when OK is pressed. SliceWindow copies the slider into sliceNumber while it moves
 * and reads its three radio boxes only on Show. Nothing here passes the values on: they stay in
 * the members for whoever holds the window.
 */
#include "app/parameter_windows.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/command_ids.h"
#include "view/input_rules.h"

namespace {
// Shared by both sliders: a horizontal bar with tick marks and the slider's own value labels.
const long kSliderStyle = wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_LABELS;
}

// The fixed introduction comes first. The view's key reference is decoded as UTF-8, so non-ASCII
// characters in it survive whatever the current locale is.
wxString manualText() {
    wxString body = "Quorin manual\n\n";
    body +=
        "File > Open reads a structure (.pdb, .ent), a density map (.map, .mrc, .ccp4), a mesh "
        "(.ply) or a trajectory (.tra). A structure opened while a map is loaded is in fit mode: "
        "\"para.txt\" and \"flexible.txt\" beside it give its fit parameters and flexible "
        "residues. File > Open EM+PDB reads a map and the models \"modelnames.txt\" beside it "
        "names. The Edit menu builds surfaces and shows the map, the Color menu colours the "
        "structure, File > Save Para keeps the fit parameters.\n\n";
    body += wxString::FromUTF8(viewKeyReference().c_str());
    return body;
}

// The frame has no parent, so it is a top-level window of its own. The read-only text is its only
// child, and the manual is appended after the frame is shown.
wxFrame* openManualWindow() {
    wxFrame* frame = new wxFrame(nullptr, -1, "Quorin Manual", wxDefaultPosition, wxDefaultSize,
                                 wxDEFAULT_FRAME_STYLE, "frame");
    wxTextCtrl* text = new wxTextCtrl(frame, -1, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                      wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
    frame->Show(true);
    text->AppendText(manualText());
    return frame;
}

// ---- Radius ----

wxBEGIN_EVENT_TABLE(RadiusWindow, wxFrame)
    EVT_BUTTON(ID_RADIUS_OK, RadiusWindow::OnOk)
    EVT_COMMAND_SCROLL(ID_RADIUS_SLIDER, RadiusWindow::OnSlider)
wxEND_EVENT_TABLE()

RadiusWindow::RadiusWindow(wxWindow* parent, const wxString& title, const wxPoint& pos,
                           const wxSize& size, long style)
    : wxFrame(parent, -1, title, pos, size, style, "frame"), radius(0.0f) {
    panel = new wxPanel(this, -1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    text = new wxTextCtrl(panel, ID_PARAM_TEXT, wxEmptyString, wxPoint(10, 90), wxDefaultSize, 0,
                          wxDefaultValidator, "text");
    text->SetEditable(false);
    // The shown text starts at 1.40, which matches the slider's start value 14 times 0.1. The
    // radius member stays 0 until OK is pressed.
    text->SetValue(wxString::Format("%.2f", 1.4));
    okButton = new wxButton(panel, ID_RADIUS_OK, "OK", wxPoint(150, 90), wxDefaultSize, 0,
                            wxDefaultValidator, "button");
    // The range is in tenths: 3 to 30 gives radii from 0.3 to 3.0, starting at 1.4.
    slider = new wxSlider(panel, ID_RADIUS_SLIDER, 14, 3, 30, wxPoint(10, 10), wxSize(200, 40),
                          kSliderStyle, wxDefaultValidator, "slider");
}

RadiusWindow::~RadiusWindow() {}

void RadiusWindow::OnSlider(wxScrollEvent&) {
    // Only the display changes here. For example, position 17 gives 1.7, shown as "1.70".
    float r = slider->GetValue() * 0.1f;
    text->SetValue(wxString::Format("%.2f", r));
}

void RadiusWindow::OnOk(wxCommandEvent&) {
    // This is the only place radius is written, so a window closed any other way leaves it at 0.
    radius = slider->GetValue() * 0.1f;
    Close(true);
}

// ---- Slices ----

wxBEGIN_EVENT_TABLE(SliceWindow, wxFrame)
    EVT_BUTTON(ID_SLICE_CLOSE, SliceWindow::OnCloseButton)
    EVT_BUTTON(ID_SLICE_SHOW, SliceWindow::OnShow)
    EVT_COMMAND_SCROLL(ID_SLICE_SLIDER, SliceWindow::OnSlider)
wxEND_EVENT_TABLE()

SliceWindow::SliceWindow(wxWindow* parent, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style)
    : wxFrame(parent, -1, title, pos, size, style, "frame") {
    panel = new wxPanel(this, -1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    // All four members start at 0, matching each radio box's first entry (X, gray, cumulative) and
    // the slider's start position.
    sliceNumber = 0;
    sliceContent = 0;
    sliceColor = 0;
    sliceDirection = 0;

    const wxString directions[] = {"X", "Y", "Z"};
    const wxString colors[] = {"gray", "color"};
    const wxString contents[] = {"cumulative", "one slice"};
    // The selected index (0, 1, 2 for X, Y, Z) is what OnShow copies into sliceDirection; the
    // colour and content boxes map 0 and 1 the same way.
    directionBox = new wxRadioBox(panel, -1, "&Slice Direction", wxPoint(10, 0), wxDefaultSize, 3,
                                  directions, 0, wxRA_SPECIFY_COLS, wxDefaultValidator, "radioBox");
    colorBox = new wxRadioBox(panel, -1, "&Slice Color", wxPoint(150, 0), wxDefaultSize, 2, colors, 0,
                              wxRA_SPECIFY_COLS, wxDefaultValidator, "radioBox");
    contentBox = new wxRadioBox(panel, -1, "&Slice Content", wxPoint(300, 0), wxDefaultSize, 2,
                                contents, 0, wxRA_SPECIFY_COLS, wxDefaultValidator, "radioBox");

    label = new wxStaticText(panel, ID_PARAM_TEXT, "Slice No.", wxPoint(250, 580), wxDefaultSize, 0,
                             "staticText");
    numberText = new wxTextCtrl(panel, ID_PARAM_TEXT, wxEmptyString, wxPoint(320, 580), wxSize(60, 20),
                                0, wxDefaultValidator, "text");
    // Read-only, so the number changes only through the slider.
    numberText->SetEditable(false);
    numberText->SetValue(wxString::Format("%d", sliceNumber));

    showButton = new wxButton(panel, ID_SLICE_SHOW, "Show", wxPoint(400, 580), wxDefaultSize, 0,
                              wxDefaultValidator, "button");
    closeButton = new wxButton(panel, ID_SLICE_CLOSE, "Close", wxPoint(500, 580), wxDefaultSize, 0,
                               wxDefaultValidator, "button");
    // Slice numbers run from 0 to 500 and start at 0, the same as sliceNumber.
    slider = new wxSlider(panel, ID_SLICE_SLIDER, 0, 0, 500, wxPoint(5, 560), wxSize(230, 40),
                          kSliderStyle, wxDefaultValidator, "slider");
}

SliceWindow::~SliceWindow() {}

void SliceWindow::OnSlider(wxScrollEvent&) {
    // Updated on every scroll event, unlike the three radio choices, which wait for Show.
    sliceNumber = slider->GetValue();
    numberText->SetValue(wxString::Format("%d", sliceNumber));
}

void SliceWindow::OnShow(wxCommandEvent&) {
    // The radio boxes are read only here. Changing a box without pressing Show leaves the members
    // at their previous values.
    sliceDirection = directionBox->GetSelection();
    sliceColor = colorBox->GetSelection();
    sliceContent = contentBox->GetSelection();
}

// Close(true) forces the frame to close; the chosen values stay in the members.
void SliceWindow::OnCloseButton(wxCommandEvent&) { Close(true); }
