/*
 * Implements the main window. The constructor builds the menus, toolbar and status bar, then binds
 * a menu filter that refuses commands while a surface job exists; commands it lets through reach
 * the static event table. Most handlers change a field of the view, request a repaint and end with
 * syncMenuMarks, which sets every mark from the view's state. canvas is null after construction:
 * syncMenuMarks tolerates that, but most handlers dereference it and need it set first. The
 * destructor stops any running surface job before the frame goes, then ends the main loop.
 */
#include "app/main_frame.h"

#include <wx/aboutdlg.h>
#include <wx/app.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "app/command_ids.h"
#include "app/parameter_windows.h"
#include "app/surface_job.h"
#include "model/molecule.h"
#include "view/ui_prompts.h"
#include "view/view_canvas.h"
#include "view/view_input.h"

#include "resources/quorin_icon.xpm"
#include "resources/tool_about.xpm"
#include "resources/tool_clear_all.xpm"
#include "resources/tool_manual.xpm"
#include "resources/tool_open.xpm"
#include "resources/tool_snapshot.xpm"

const char* const kCheckItemHelp = "Enable or disable the last menu";

// buildMenus disables these ids in the menu bar. The Clear all tool is disabled by its own
// EnableTool call in buildToolBar, so editing this list does not reach the toolbar.
const int kCommandsWithoutBehaviour[3] = {ID_CLOSE_ALL, ID_TORSION, ID_ALIGN};
// If the ids are renumbered, the build fails here instead of Esc sending a command that does not
// toggle full screen.
static_assert(ID_FULL_SCREEN == kFullScreenCommand, "the command Esc sends to leave full screen");

// OnViewStyle calls this only for a spline style when the spline is missing or invalid.
void rebuildBackboneSpline(Molecule& m) { m.ensureSpline(); }

// clang-format off
wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_MENU(ID_OPEN, MainFrame::OnOpen)
    EVT_MENU(ID_EXIT, MainFrame::OnExit)
    EVT_MENU(ID_CLOSE, MainFrame::OnCloseFile)
    EVT_MENU(ID_SAVE_PARA, MainFrame::OnSavePara)
    EVT_MENU(ID_SAVE_PDB, MainFrame::OnSavePdb)
    EVT_MENU(ID_OPEN_EM_PDB, MainFrame::OnOpenEmPdb)
    EVT_MENU(ID_INFORMATION, MainFrame::OnInformation)
    EVT_MENU(ID_ABOUT, MainFrame::OnAbout)
    EVT_MENU(ID_MANUAL, MainFrame::OnManual)
    EVT_MENU(ID_SAVE_IMAGE, MainFrame::OnSaveImage)
    EVT_MENU(ID_SAVE_MODEL, MainFrame::OnSaveModel)
    EVT_MENU(ID_COLOR_PURE, MainFrame::OnColorScheme)
    EVT_MENU(ID_COLOR_CHAIN, MainFrame::OnColorScheme)
    EVT_MENU(ID_COLOR_CPK, MainFrame::OnColorScheme)
    EVT_MENU(ID_COLOR_STRUCTURE, MainFrame::OnColorScheme)
    EVT_MENU(ID_COLOR_AMINO, MainFrame::OnColorScheme)
    EVT_MENU(ID_COLOR_SHAPELY, MainFrame::OnColorScheme)
    EVT_MENU(ID_COLOR_GROUP, MainFrame::OnColorScheme)
    EVT_MENU(ID_COLOR_HYDROPATHY, MainFrame::OnColorScheme)
    EVT_MENU(ID_COLOR_POLARITY, MainFrame::OnColorScheme)
    EVT_MENU(ID_COLOR_ACIDITY, MainFrame::OnColorScheme)
    EVT_MENU(ID_COLOR_CHARGE, MainFrame::OnColorScheme)
    EVT_MENU(ID_COLOR_DEPTH, MainFrame::OnColorScheme)
    EVT_MENU(ID_COLOR_POTENTIAL, MainFrame::OnColorScheme)
    EVT_MENU(ID_COLOR_MOVABLE, MainFrame::OnColorScheme)
    EVT_MENU(ID_FULL_SCREEN, MainFrame::OnFullScreen)
    EVT_MENU(ID_STYLE_BACKBONE, MainFrame::OnViewStyle)
    EVT_MENU(ID_STYLE_SPACEFILL, MainFrame::OnViewStyle)
    EVT_MENU(ID_STYLE_WIREFRAME, MainFrame::OnViewStyle)
    EVT_MENU(ID_STYLE_STICKS, MainFrame::OnViewStyle)
    EVT_MENU(ID_STYLE_BALLSTICK, MainFrame::OnViewStyle)
    EVT_MENU(ID_STYLE_BSPLINE, MainFrame::OnViewStyle)
    EVT_MENU(ID_STYLE_RIBBONS, MainFrame::OnViewStyle)
    EVT_MENU(ID_STYLE_STRANDS, MainFrame::OnViewStyle)
    EVT_MENU(ID_STYLE_CARTOON, MainFrame::OnViewStyle)
    EVT_MENU(ID_TRAJECTORY, MainFrame::OnTrajectory)
    EVT_MENU(ID_MOVIE, MainFrame::OnMovie)
    EVT_MENU(ID_CHESSBOARD, MainFrame::OnChessboard)
    EVT_MENU(ID_AXIS, MainFrame::OnAxis)
    EVT_MENU(ID_LABEL, MainFrame::OnLabel)
    EVT_MENU(ID_FPS, MainFrame::OnFps)
    EVT_MENU(ID_SMOOTH, MainFrame::OnSmooth)
    EVT_MENU(ID_SPECULAR, MainFrame::OnSpecular)
    EVT_MENU(ID_BACKGROUND, MainFrame::OnBackground)
    EVT_MENU(ID_EM_SLICE, MainFrame::OnEmSlice)
    EVT_MENU(ID_SET_RADIUS, MainFrame::OnSetRadius)
    EVT_MENU(ID_PCA, MainFrame::OnPca)
    EVT_MENU(ID_SURFACE_VMS, MainFrame::OnSurface)
    EVT_MENU(ID_SURFACE_SAS, MainFrame::OnSurface)
    EVT_MENU(ID_SURFACE_SES, MainFrame::OnSurface)
    EVT_MENU(ID_SURFACE_CAVITY, MainFrame::OnSurface)
    EVT_MENU(ID_EM_POINTS, MainFrame::OnSurface)
    EVT_MENU(ID_EM_MESH, MainFrame::OnSurface)
    EVT_MENU(ID_EM_SURF, MainFrame::OnSurface)
    EVT_MENU(ID_EM_NONE, MainFrame::OnSurface)
    EVT_MENU(ID_EM_DENOISE, MainFrame::OnSurface)
    EVT_CLOSE(MainFrame::OnCloseWindow)
wxEND_EVENT_TABLE()
// clang-format on

MainFrame::MainFrame(wxWindow* parent, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style)
    : wxFrame(parent, -1, title, pos, size, style, "frame"),
      canvas(nullptr),
      radiusWindow(nullptr),
      sliceWindow(nullptr) {
    SetIcon(wxIcon(quorin_icon_xpm));
    SetBackgroundColour(wxColour(0, 0, 0, 255));
    // The menus are built before the toolbar. Both exist before the filter below is bound, but no
    // command can arrive until the frame runs its event loop.
    buildMenus();
    buildToolBar();
    // While a surface is computed off the GUI thread, the commands that touch its data are
    // refused; the static table runs the others.
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
        // Handlers bound with Bind are tried before the static event table, so every menu command
        // passes this check first. A refused command never reaches its table handler.
        if (surfaceJob && commandWaitsForSurfaceJob(event.GetId())) {
            uiLogMessage(kBackgroundWorkMessage);
            syncMenuMarks();  // a radio item picked meanwhile shows its mark again
            return;
        }
        // Skip lets the static table run the handler; without it every menu command would stop
        // here.
        event.Skip();
    });
    // One field, index 0, which the constructor and OnCloseFile write to.
    CreateStatusBar(1, wxSTB_DEFAULT_STYLE, 0, "status_line");
    SetStatusText("Welcome!", 0);
}

MainFrame::~MainFrame() {
    // A computation still running reads the view's structure: it ends first.
    if (surfaceJob) {
        // The cancel flag is set before the wait so the chain can stop early. Only after wait()
        // returns are the depth origin and grid put back, matching what dropSurfaceJobResult does.
        surfaceJob->control.cancel.store(true);
        surfaceJob->task->wait();
        restoreDepthOrigin(surfaceJob->savedOrigin);
        // canvas may still be null; the grid is forgotten only when the job reports it left one.
        if (surfaceJob->gridLeft && canvas) forgetDepthGrid(canvas->surface);
        surfaceJob.reset();
    }
    // The manual and parameter windows have no parent and would keep the program running
    // after the main window has gone: the run ends with the main window.
    if (wxTheApp) wxTheApp->ExitMainLoop();
}

void MainFrame::buildMenus() {
    // One help string shared by every check item in every menu.
    const wxString check = kCheckItemHelp;

    wxMenu* fileMenu = new wxMenu;
    fileMenu->Append(ID_OPEN, "&Open");
    fileMenu->Append(ID_OPEN_EM_PDB, "&Open EM+PDB");
    fileMenu->Append(ID_CLOSE, "&Close");
    fileMenu->Append(ID_CLOSE_ALL, "&Close all");
    fileMenu->Append(ID_SAVE_PARA, "&Save Para");
    fileMenu->Append(ID_SAVE_PDB, "&Save PDB");
    fileMenu->AppendSeparator();
    fileMenu->Append(ID_EXIT, "&Exit\tALT-X");

    wxMenu* helpMenu = new wxMenu;
    helpMenu->Append(ID_ABOUT, "&About\tF1");
    helpMenu->Append(ID_MANUAL, "&Manual");

    wxMenu* setParaMenu = new wxMenu;
    setParaMenu->Append(ID_SET_RADIUS, "&Radius");
    setParaMenu->Append(ID_EM_SLICE, "&EMProj");

    // The surface and map commands are check items whose marks follow the view's surface and
    // map display: a command must run every time it is picked (a rebuilt structure needs its
    // surface again, a map can be denoised repeatedly), and a radio item that already shows
    // checked sends nothing when picked again.
    wxMenu* editMenu = new wxMenu;
    editMenu->Append(ID_SET_PARA, "&Set Para", setParaMenu);
    editMenu->AppendSeparator();
    editMenu->Append(ID_PCA, "&PCA");
    editMenu->Append(ID_TORSION, "&Torsion");
    editMenu->Append(ID_ALIGN, "&Align");
    editMenu->AppendSeparator();
    static const char* const editLabels[] = {"&VMS",    "&SAS",   "&SES",  "&Cavity",   "&EMPoints",
                                             "&EMMesh", "&EMSurf", "&NoEM", "&EMDenoise"};
    // This relies on the nine Edit ids being consecutive in label order. With the header's 40 to
    // 48, i = 4 gives 44, the EMPoints item, which OnSurface later receives as its id.
    for (int i = 0; i < 9; ++i) editMenu->AppendCheckItem(ID_SURFACE_VMS + i, editLabels[i], check);

    wxMenu* viewMenu = new wxMenu;
    static const char* const styleLabels[] = {"&Backbone", "&Spacefill", "&Wireframe",
                                              "&Sticks",   "&Ballstick", "&Bspline",
                                              "&Ribbons",  "&Strands",   "&Cartoon"};
    // The nine style ids must be consecutive and ordered like RenderStyle, because syncMenuMarks
    // adds renderStyle to ID_STYLE_BACKBONE and OnViewStyle subtracts it. Consecutive radio items
    // form one group, so checking one unchecks the rest.
    for (int i = 0; i < 9; ++i) viewMenu->AppendRadioItem(ID_STYLE_BACKBONE + i, styleLabels[i]);
    viewMenu->AppendSeparator();
    viewMenu->Append(ID_INFORMATION, "&Information");
    viewMenu->AppendCheckItem(ID_TRAJECTORY, "&Trajectory", check);

    wxMenu* optionMenu = new wxMenu;
    optionMenu->AppendCheckItem(ID_SMOOTH, "&Smooth", check);
    optionMenu->AppendCheckItem(ID_SPECULAR, "&Specular", check);
    optionMenu->AppendCheckItem(ID_BACKGROUND, "&Background", check);
    optionMenu->AppendCheckItem(ID_FULL_SCREEN, "&Full Screen\tALT-S", check);
    optionMenu->AppendCheckItem(ID_CHESSBOARD, "&Chessboard", check);
    optionMenu->AppendCheckItem(ID_AXIS, "&Axis", check);
    optionMenu->AppendCheckItem(ID_LABEL, "&Label", check);
    optionMenu->AppendCheckItem(ID_FPS, "&FPS", check);
    optionMenu->AppendCheckItem(ID_MOVIE, "&Movie", check);

    wxMenu* colorMenu = new wxMenu;
    static const char* const schemeLabels[] = {"&Pure",    "&Chain",      "&CPK",      "&Structure",
                                               "&Amino",   "&Shapely",    "&Group",    "&Hydropathy",
                                               "&Polarity", "&Acidity",   "&Charge",   "&Depth"};
    // The twelve schemes from Pure to Depth are added in a loop. Potential and Movable follow
    // directly, so all fourteen stay in one radio group.
    for (int i = 0; i < 12; ++i) colorMenu->AppendRadioItem(ID_COLOR_PURE + i, schemeLabels[i]);
    colorMenu->AppendRadioItem(ID_COLOR_POTENTIAL, "&Potential");
    colorMenu->AppendRadioItem(ID_COLOR_MOVABLE, "&Movable");

    wxMenu* exportMenu = new wxMenu;
    exportMenu->Append(ID_SAVE_IMAGE, "&Image");
    exportMenu->Append(ID_SAVE_MODEL, "&Ply");

    wxMenuBar* bar = new wxMenuBar;
    bar->Append(fileMenu, "&File");
    bar->Append(viewMenu, "&View");
    bar->Append(editMenu, "&Edit");
    bar->Append(colorMenu, "&Color");
    bar->Append(optionMenu, "&Option");
    bar->Append(exportMenu, "&Export");
    bar->Append(helpMenu, "&Help");

    // These are the start-up marks only; the first syncMenuMarks call replaces them with the
    // view's actual state.
    static const int offAtStart[] = {ID_TRAJECTORY, ID_CHESSBOARD, ID_AXIS,   ID_LABEL,    ID_FULL_SCREEN,
                                     ID_FPS,        ID_MOVIE,      ID_SMOOTH, ID_SPECULAR, ID_BACKGROUND};
    for (int id : offAtStart) bar->Check(id, false);
    bar->Check(ID_STYLE_CARTOON, true);
    bar->Check(ID_COLOR_GROUP, true);
    for (int id : kCommandsWithoutBehaviour) bar->Enable(id, false);

    SetMenuBar(bar);
}

void MainFrame::buildToolBar() {
    wxToolBar* tools = CreateToolBar(wxTB_DEFAULT_STYLE, -1, "toolbar");
    struct Tool {
        int id;
        const char* help;
        const char* const* xpm;
    };
    const Tool list[] = {
        {ID_CLOSE_ALL, "Clear all", tool_clear_all_xpm},
        {ID_OPEN, "Open", tool_open_xpm},
        {ID_SAVE_IMAGE, "Snapshot", tool_snapshot_xpm},
        {ID_ABOUT, "About", tool_about_xpm},
        {ID_MANUAL, "Manual", tool_manual_xpm},
    };
    // Tools have no label. The translated text becomes their short help, and each uses the same id
    // as its menu command, so the static table serves both.
    for (const Tool& t : list)
        tools->AddTool(t.id, wxEmptyString, wxBitmap(t.xpm), wxBitmapBundle(), wxITEM_NORMAL,
                       wxGetTranslation(t.help), wxEmptyString, nullptr);
    tools->Realize();
    // Clear all is disabled for the same reason as its menu item: no handler serves ID_CLOSE_ALL.
    tools->EnableTool(ID_CLOSE_ALL, false);
}

// ---- Marks ----

void MainFrame::syncMenuMarks() {
    wxMenuBar* bar = GetMenuBar();
    if (!bar || !canvas) return;
    const ViewCanvas& v = *canvas;

    // A renderStyle outside Backbone to Cartoon leaves the style radio group's mark where it was.
    if (v.renderStyle >= RenderStyle::Backbone && v.renderStyle <= RenderStyle::Cartoon)
        bar->Check(ID_STYLE_BACKBONE + v.renderStyle, true);

    int schemeId = -1;
    // Pure to Potential map one to one onto consecutive ids. Flexible and Movable share the
    // Movable item. Any other value leaves the Color mark unchanged.
    if (v.colorScheme >= ColorScheme::Pure && v.colorScheme <= ColorScheme::Potential)
        schemeId = ID_COLOR_PURE + v.colorScheme;
    else if (v.colorScheme == ColorScheme::Flexible || v.colorScheme == ColorScheme::Movable)
        schemeId = ID_COLOR_MOVABLE;
    if (schemeId >= 0) bar->Check(schemeId, true);

    // Each of the four surface items is checked only when surfaceMode equals its id minus 29, so
    // at most one shows a mark.
    for (int id = ID_SURFACE_VMS; id <= ID_SURFACE_CAVITY; ++id)
        bar->Check(id, v.surfaceMode == id - 29);
    // mapDisplay counts from 0 at EMPoints. For example, mapDisplay 3 checks NoEM, and a value
    // outside 0 to 3 leaves all four unchecked.
    for (int id = ID_EM_POINTS; id <= ID_EM_NONE; ++id) bar->Check(id, v.mapDisplay == id - ID_EM_POINTS);
    // Denoise is an action, not a state, so its mark is cleared each time and picking it always
    // sends a command.
    bar->Check(ID_EM_DENOISE, false);

    bar->Check(ID_TRAJECTORY, v.playTrajectory);
    bar->Check(ID_SMOOTH, v.smoothShading);
    bar->Check(ID_SPECULAR, v.specularLight);
    bar->Check(ID_BACKGROUND, v.whiteBackground);
    // This mark follows the window, not the view, so a full-screen change made outside the menu is
    // also reflected.
    bar->Check(ID_FULL_SCREEN, IsFullScreen());
    bar->Check(ID_CHESSBOARD, v.showChessboard);
    bar->Check(ID_AXIS, v.showAxis);
    bar->Check(ID_LABEL, v.showLabels);
    bar->Check(ID_FPS, v.showFps);
    bar->Check(ID_MOVIE, v.movie);
}

// ---- Options ----

void MainFrame::setOption(bool& flag, wxCommandEvent& event) {
    // No syncMenuMarks call is needed here, because the item the user clicked already shows the
    // new state. Refresh(false) repaints without erasing the background.
    flag = event.IsChecked();
    Refresh(false);
}

void MainFrame::OnTrajectory(wxCommandEvent& event) { setOption(canvas->playTrajectory, event); }
void MainFrame::OnSmooth(wxCommandEvent& event) { setOption(canvas->smoothShading, event); }
void MainFrame::OnSpecular(wxCommandEvent& event) { setOption(canvas->specularLight, event); }
void MainFrame::OnBackground(wxCommandEvent& event) { setOption(canvas->whiteBackground, event); }
void MainFrame::OnChessboard(wxCommandEvent& event) { setOption(canvas->showChessboard, event); }
void MainFrame::OnAxis(wxCommandEvent& event) { setOption(canvas->showAxis, event); }
void MainFrame::OnLabel(wxCommandEvent& event) { setOption(canvas->showLabels, event); }
void MainFrame::OnFps(wxCommandEvent& event) { setOption(canvas->showFps, event); }
void MainFrame::OnMovie(wxCommandEvent& event) { setOption(canvas->movie, event); }

void MainFrame::OnFullScreen(wxCommandEvent& event) {
    ShowFullScreen(event.IsChecked(), wxFULLSCREEN_ALL);
    Refresh(false);
    // The mark is read back from IsFullScreen, so it shows the real state even if the switch did
    // not happen.
    if (GetMenuBar()) GetMenuBar()->Check(ID_FULL_SCREEN, IsFullScreen());
}

// ---- View ----

void MainFrame::OnViewStyle(wxCommandEvent& event) {
    // The id offset equals the RenderStyle value; for example, ID_STYLE_BACKBONE + 6 gives style
    // 6, Ribbons.
    int style = event.GetId() - ID_STYLE_BACKBONE;
    canvas->renderStyle = style;  // each style keeps its own geometry: nothing is rebuilt
    Refresh(false);
    Molecule& m = canvas->model;
    // Refresh only queues a repaint, so a spline rebuilt here is ready before the paint runs.
    // Backbone through Ballstick never trigger a rebuild; Bspline through Cartoon rebuild when
    // residues exist and the spline is missing or marked invalid.
    if (m.residues && (!m.splinePoints || !m.splineValid) && style >= RenderStyle::Bspline &&
        style <= RenderStyle::Cartoon)
        rebuildBackboneSpline(m);
    syncMenuMarks();
}

wxString MainFrame::informationText() const {
    const Molecule& m = canvas->model;
    if (!m.atoms) return wxString();
    // Only the first model's spans are counted: lastSpan 3 gives 4 chains. With no models the
    // count is 0, and models are reported as lastModel + 1.
    int chains = m.models ? m.models[0].lastSpan + 1 : 0;
    return wxString::Format("ID: %s, models %d, chains %d, residues %d, atoms %d", lastFileName,
                            m.lastModel + 1, chains, m.residueCount, m.atomCount);
}

void MainFrame::OnInformation(wxCommandEvent&) { uiLogMessage(informationText()); }

// ---- File ----

// Status text after File > Close has closed the structure.
const char* const kClosedStatus = "No structure open";

void MainFrame::OnCloseFile(wxCommandEvent&) {
    // The status bar named the structure (a structure is opened only when none is loaded).
    if (canvas->model.atoms) SetStatusText(kClosedStatus, 0);
    canvas->model.clear();
    canvas->invalidateScene();
    Refresh(false);
}

void MainFrame::OnExit(wxCommandEvent&) {
    // The question is asked here. Close(true) then forces the close, so OnCloseWindow sees CanVeto
    // false and does not ask a second time.
    if (canvas && !canvas->confirmQuit()) return;
    Close(true);
    Refresh(false);
}

void MainFrame::OnCloseWindow(wxCloseEvent& event) {
    // A forced close (File > Exit) has asked already.
    if (event.CanVeto() && canvas && !canvas->confirmQuit()) {
        event.Veto();
        return;
    }
    // Destroying the frame runs the destructor, which stops any surface job and ends the main
    // loop.
    Destroy();
}

void MainFrame::OnOpen(wxCommandEvent&) {
    openWithDialog();
    // Loading can change the style, scheme, surface and option state, so the marks are set again
    // afterwards.
    syncMenuMarks();
}

void MainFrame::OnOpenEmPdb(wxCommandEvent&) {
    openEmPdbWithDialog();
    syncMenuMarks();
}

void MainFrame::OnSavePara(wxCommandEvent&) { savePara(); }
void MainFrame::OnSavePdb(wxCommandEvent&) { savePdb(); }
void MainFrame::OnSaveModel(wxCommandEvent&) { saveModel(); }
void MainFrame::OnSaveImage(wxCommandEvent&) { saveImage(); }

// ---- Edit and Color ----

void MainFrame::OnSurface(wxCommandEvent& event) {
    // runSurfaceCommand may leave the view's surface or map unchanged, so the marks are resynced
    // either way.
    runSurfaceCommand(event.GetId());
    syncMenuMarks();
}

void MainFrame::OnColorScheme(wxCommandEvent& event) {
    runColorCommand(event.GetId());
    syncMenuMarks();
}

void MainFrame::OnPca(wxCommandEvent&) { runPca(); }

// ---- Help and parameter windows ----

void MainFrame::OnAbout(wxCommandEvent&) {
    wxAboutDialogInfo info;
    info.SetName(wxGetTranslation("Quorin"));
    info.SetVersion(wxGetTranslation("2.0"));
    info.SetCopyright("The Quorin developers");
    info.SetIcon(wxIcon(quorin_icon_xpm));
    uiAboutBox(info);
}

void MainFrame::OnManual(wxCommandEvent&) { openManualWindow(); }

void MainFrame::OnSetRadius(wxCommandEvent&) {
    // Each pick opens a new parentless window, and radiusWindow keeps only the latest one. Windows
    // without a parent do not close with the frame; the destructor's ExitMainLoop ends them.
    radiusWindow = new RadiusWindow(nullptr, "Set Radius", wxDefaultPosition, wxSize(250, 150),
                                    wxDEFAULT_FRAME_STYLE);
    radiusWindow->Show();
}

void MainFrame::OnEmSlice(wxCommandEvent&) {
    // As with Set Radius, each pick creates a new window, and sliceWindow keeps only the last one.
    sliceWindow = new SliceWindow(nullptr, "EM Show Slice", wxDefaultPosition, wxSize(600, 650),
                                  wxDEFAULT_FRAME_STYLE);
    sliceWindow->Show();
}
