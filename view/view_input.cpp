// Keyboard and mouse of the view: the key table and the drags, applied to the view state.
#include "view/view_input.h"

#include <wx/app.h>
#include <wx/defs.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>


#include "view/input_rules.h"
#include "view/ui_prompts.h"
#include "view/view_canvas.h"

static_assert(kKeyLeft == WXK_LEFT && kKeyUp == WXK_UP && kKeyRight == WXK_RIGHT &&
                  kKeyDown == WXK_DOWN && kKeyEscape == WXK_ESCAPE,
              "key codes of the input rules");
static_assert(kInputFitSlots == kFitSlotCount, "fit slots of the input rules");

namespace {

ViewQuitFunction gQuit = nullptr;
int gRepaints = 0;

void requestRepaint(ViewCanvas& view) {
    ++gRepaints;
    view.Refresh(false);
}

void quitProgram() {
    if (gQuit) {
        gQuit();
        return;
    }
    if (wxTheApp) wxTheApp->ExitMainLoop();
}

}  // namespace

void setViewQuitFunction(ViewQuitFunction quit) { gQuit = quit; }

const char* const kUnsavedFitQuestion =
    "The fit parameters changed since they were last saved. Quit without saving them?";

int viewInputRepaintRequests() { return gRepaints; }

const char* const kBackgroundWorkMessage =
    "A surface is being computed: wait until it is done, or press Esc to cancel it";

void ViewCanvas::OnChar(wxKeyEvent& event) {
    // Keys held with Alt, Ctrl or Meta are the menus' accelerators and mnemonics (Alt+X,
    // Alt+S, Alt+F): passed on untouched, so that the window system gives them to the menus.
    if (event.AltDown() || event.ControlDown() || event.MetaDown()) {
        event.Skip();
        return;
    }

    KeyContext ctx;
    ctx.fitShift = fitShift;
    ctx.fitRotation = fitRotation;
    ctx.selectedFitModel = &selectedFitModel;
    ctx.fitModelCount = fitModelCount;
    ctx.dataMode = dataMode;
    ctx.renderStyle = renderStyle;
    ctx.trajectoryFrame = &trajectoryFrame;
    ctx.panX = &panX;
    ctx.panY = &panY;
    ctx.model = &model;
    ctx.densityMap = &densityMap;
    ctx.fitSetPresent = fitModels[0].residues != nullptr && fitModels[0].residueCount > 0;

    // While a computation runs off the GUI thread, Esc cancels it and no key moves the atoms
    // it reads.
    if (cancelBackgroundWork) {
        const int code = event.GetKeyCode();
        if (code == WXK_ESCAPE) {
            cancelBackgroundWork();
            requestRepaint(*this);
            return;
        }
        if (code == ';') {
            uiLogMessage(kBackgroundWorkMessage);
            return;
        }
    }

    KeyResult result = applyViewKey(event.GetKeyCode(), ctx);
    // A region move moves atoms of the main structure in place and nothing else.
    if (result.atomsMoved) sceneChanged(SceneChange::Coordinates);
    if (!result.message.empty()) uiLogMessage(wxString::FromUTF8(result.message.c_str()));
    switch (result.action) {
        case KeyAction::Skip: event.Skip(); break;
        case KeyAction::Quit: {
            // In full screen Esc means "leave full screen": the frame's own command does it,
            // so that its menu mark follows.
            wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this));
            if (top && top->IsFullScreen()) {
                wxCommandEvent leave(wxEVT_MENU, kFullScreenCommand);
                leave.SetInt(0);
                leave.SetEventObject(top);
                top->GetEventHandler()->ProcessEvent(leave);
                break;
            }
            if (confirmQuit()) quitProgram();
            break;
        }
        case KeyAction::Repaint: requestRepaint(*this); break;
    }
}

void ViewCanvas::OnMouse(wxMouseEvent& event) {
    // A click gives the view the keyboard focus, so that the keys reach it.
    if (event.ButtonDown()) SetFocus();

    const wxSize size = GetClientSize();
    const float x = (float)event.GetX();
    const float y = (float)event.GetY();
    if (event.LeftIsDown() && event.Dragging()) {
        if (applyTrackballDrag(trackballQuat, lastMouseX, lastMouseY, x, y, size.x, size.y))
            requestRepaint(*this);
    } else if (event.RightIsDown() && event.Dragging()) {
        cameraZ = cameraZAfterDrag(cameraZ, lastMouseX, x);
        requestRepaint(*this);
    }
    lastMouseX = x;
    lastMouseY = y;
    event.Skip();
}

bool ViewCanvas::confirmQuit() {
    return !fitParametersUnsaved(*this, *this) ||
           uiMessageBox(kUnsavedFitQuestion, "Quorin", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION,
                        this) == wxYES;
}
