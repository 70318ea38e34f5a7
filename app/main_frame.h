// The main window: menu bar, toolbar, status bar, the OpenGL view as its client window, and
// the handlers of every menu and toolbar command.
#pragma once

#include <wx/frame.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <memory>

class ViewCanvas;
class RadiusWindow;
class SliceWindow;
class Molecule;
struct SurfaceJob;

// Status text after File > Close has closed the structure.
extern const char* const kClosedStatus;

// Help string of every check item.
extern const char* const kCheckItemHelp;

// Menu items (and the "Clear all" tool) that no handler serves: shown disabled.
extern const int kCommandsWithoutBehaviour[3];

// Builds the backbone spline, its frames and the secondary structure of m, in that order.
void rebuildBackboneSpline(Molecule& m);

class MainFrame : public wxFrame {
public:
    MainFrame(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
              long style);
    virtual ~MainFrame();

    MainFrame(const MainFrame&) = delete;
    MainFrame& operator=(const MainFrame&) = delete;

    // ---- Command handlers (static event table) ----
    void OnOpen(wxCommandEvent& event);
    void OnOpenEmPdb(wxCommandEvent& event);
    void OnCloseFile(wxCommandEvent& event);
    void OnSavePara(wxCommandEvent& event);
    void OnSavePdb(wxCommandEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnManual(wxCommandEvent& event);
    void OnSetRadius(wxCommandEvent& event);
    void OnEmSlice(wxCommandEvent& event);
    void OnPca(wxCommandEvent& event);
    void OnSurface(wxCommandEvent& event);
    void OnViewStyle(wxCommandEvent& event);
    void OnInformation(wxCommandEvent& event);
    void OnTrajectory(wxCommandEvent& event);
    void OnSmooth(wxCommandEvent& event);
    void OnSpecular(wxCommandEvent& event);
    void OnBackground(wxCommandEvent& event);
    void OnFullScreen(wxCommandEvent& event);
    void OnChessboard(wxCommandEvent& event);
    void OnAxis(wxCommandEvent& event);
    void OnLabel(wxCommandEvent& event);
    void OnFps(wxCommandEvent& event);
    void OnMovie(wxCommandEvent& event);
    void OnColorScheme(wxCommandEvent& event);
    void OnSaveImage(wxCommandEvent& event);
    void OnSaveModel(wxCommandEvent& event);
    // Every way out of the program (File > Exit, the window manager's close button, Esc)
    // asks first while the fit parameters are unsaved; No keeps the window.
    void OnCloseWindow(wxCloseEvent& event);

    // ---- The work of the opening, editing and saving commands (frame_open.cpp,
    // frame_edit.cpp, frame_save.cpp) ----
    void openWithDialog();                  // File > Open
    void openFileByName(wxString path);     // the same loading without the dialog
    void openEmPdbWithDialog();             // File > Open EM+PDB
    void runSurfaceCommand(int id);         // Edit, ids 40 to 48
    void runColorCommand(int id);           // Color, ids 20 to 33
    void runPca();                          // Edit > PCA

    // ---- Long computations off the GUI thread (frame_edit.cpp) ----
    // A surface, cavity or depth chain is running (or cancelled and not yet ended). The
    // commands that touch its data are refused meanwhile.
    bool surfaceJobRunning() const { return surfaceJob != nullptr; }
    // Cancels the running chain: its result is dropped, the surface and colours stay.
    void cancelSurfaceJob();
    // Waits for the chain to end and applies (or drops) its result.
    void finishSurfaceJob();
    // Whether command id would touch what a running chain works on.
    static bool commandWaitsForSurfaceJob(int id);
    void savePara();
    void savePdb();
    void saveModel();
    void saveImage();

    // Puts the marks of the View and Color radio sets, of the Edit surface and map items and
    // of the option items in step with the view's state. Every command that may change that
    // state ends with it, since a program-side change moves no mark by itself and a radio
    // item that already shows checked sends no command when picked again.
    void syncMenuMarks();

    // Every repaint request of the window passes here and is counted (repaintRequests), with
    // the erase flag of the last one (lastRepaintErased).
    void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override {
        ++repaintRequests;
        lastRepaintErased = eraseBackground;
        wxFrame::Refresh(eraseBackground, rect);
    }
    int repaintRequests = 0;
    bool lastRepaintErased = false;

    // Text of View > Information for the main structure ("" when nothing is loaded).
    wxString informationText() const;

    wxString lastPath;
    wxString lastFileName;
    // Counts the structures opened; the potential grid belongs to the one it was read for.
    int structureSerial = 0;
    int potentialGridSerial = -1;
    ViewCanvas* canvas;
    RadiusWindow* radiusWindow;
    SliceWindow* sliceWindow;

private:
    void startSurfaceJob(std::unique_ptr<SurfaceJob> job);
    void pollSurfaceJob();
    // A job whose thread could not be started: dropped with the message, the view's data as
    // before.
    void dropUnstartedSurfaceJob(const wxString& message);
    // The view as it was before the job: the depth origin back, a grid the job took forgotten.
    void dropSurfaceJobResult(SurfaceJob& job);
    std::unique_ptr<SurfaceJob> surfaceJob;
    wxTimer surfaceJobTimer;

    void buildMenus();
    void buildToolBar();
    void setOption(bool& flag, wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
