/*
 * Checks the main window as built and as driven through its commands: the title, size, status line
 * and view canvas defaults, the menus with their items, kinds, help texts and accelerators, the
 * tool bar, and what picking items does to canvas flags, styles, marks and the frame itself. Each
 * test works on the MainWindowTest fixture's frame, canvas and menu bar. pickMenuItem acts through
 * a menu item, so check and radio marks change as a user would see them, while sendCommand hands a
 * command id to the frame. Dialogs and log messages land in the fixture's prompts record, where
 * tests read their kind and text.
 */
#include <gtest/gtest.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <cstdlib>

#include "app/command_ids.h"
#include "app_fixture.h"
#include "model/molecule.h"
#include "tests/support/test_support.h"

namespace {

// The ten check commands that start unmarked; the Option test below pairs nine of them with a
// canvas flag, while ID_FULL_SCREEN acts on the frame instead.
const int kCheckIds[] = {ID_TRAJECTORY, ID_SMOOTH, ID_SPECULAR, ID_BACKGROUND, ID_FULL_SCREEN,
                         ID_CHESSBOARD, ID_AXIS,   ID_LABEL,    ID_FPS,        ID_MOVIE};

TEST_F(MainWindowTest, StartsEmptyWithTheWelcomeText) {
    EXPECT_EQ(frame->GetTitle(), "Quorin");
    EXPECT_EQ(frame->GetSize(), wxSize(800, 600));
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetName(), "frame");
    ASSERT_NE(frame->GetStatusBar(), nullptr);
    EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 1);
    EXPECT_EQ(frame->GetStatusBar()->GetName(), "status_line");
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Welcome!");
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->GetParent(), frame);
    EXPECT_EQ(canvas->GetName(), "TestGLCanvas");
    // Cartoon style with Group colouring are the defaults later tests start from, matching the two
    // radio items InitialMarks finds checked.
    EXPECT_EQ(canvas->renderStyle, RenderStyle::Cartoon);
    EXPECT_EQ(canvas->colorScheme, ColorScheme::Group);
    // A null atom array is how an empty model shows; the Close and Information tests rely on the
    // same sign.
    EXPECT_EQ(canvas->model.atoms, nullptr);
    EXPECT_TRUE(frame->lastPath.empty());
    EXPECT_TRUE(frame->lastFileName.empty());
    EXPECT_EQ(frame->radiusWindow, nullptr);
    EXPECT_EQ(frame->sliceWindow, nullptr);
    EXPECT_TRUE(frame->GetIcon().IsOk());
    EXPECT_EQ(frame->GetBackgroundColour(), wxColour(0, 0, 0));
    // An empty prompts record shows that building the frame raised no dialog or log message.
    EXPECT_TRUE(prompts.prompts.empty());
}

TEST_F(MainWindowTest, InitialMarks) {
    EXPECT_TRUE(checked(ID_STYLE_CARTOON));
    EXPECT_TRUE(checked(ID_COLOR_GROUP));
    // Style ids run consecutively with Cartoon last, so this loop covers every style except the
    // marked one.
    for (int id = ID_STYLE_BACKBONE; id < ID_STYLE_CARTOON; ++id) EXPECT_FALSE(checked(id)) << id;
    for (int id : kCheckIds) EXPECT_FALSE(checked(id)) << id;
    // No surface and no map exist yet, so no Edit item is marked.
    for (int id = ID_SURFACE_VMS; id <= ID_EM_DENOISE; ++id) EXPECT_FALSE(checked(id)) << id;
}

TEST_F(MainWindowTest, MenuBarOrderAndItems) {
    const char* titles[] = {"&File", "&View", "&Edit", "&Color", "&Option", "&Export", "&Help"};
    // Exactly seven menus, in the order of titles; index 3 is Color, which is used below.
    ASSERT_EQ(bar->GetMenuCount(), 7u);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(bar->GetMenuLabel(i), titles[i]);

    struct Item {
        int id;
        const char* label;
        wxItemKind kind;
    };
    // Labels are compared in full, with the mnemonic ampersand and any tab-separated accelerator;
    // kind says whether the item is plain, a check box or part of a radio set.
    const Item items[] = {
        {ID_OPEN, "&Open", wxITEM_NORMAL},          {ID_OPEN_EM_PDB, "&Open EM+PDB", wxITEM_NORMAL},
        {ID_CLOSE, "&Close", wxITEM_NORMAL},        {ID_CLOSE_ALL, "&Close all", wxITEM_NORMAL},
        {ID_SAVE_PARA, "&Save Para", wxITEM_NORMAL}, {ID_SAVE_PDB, "&Save PDB", wxITEM_NORMAL},
        {ID_EXIT, "&Exit\tALT-X", wxITEM_NORMAL},   {ID_ABOUT, "&About\tF1", wxITEM_NORMAL},
        {ID_MANUAL, "&Manual", wxITEM_NORMAL},      {ID_SET_RADIUS, "&Radius", wxITEM_NORMAL},
        {ID_EM_SLICE, "&EMProj", wxITEM_NORMAL},    {ID_SET_PARA, "&Set Para", wxITEM_NORMAL},
        {ID_PCA, "&PCA", wxITEM_NORMAL},            {ID_TORSION, "&Torsion", wxITEM_NORMAL},
        {ID_ALIGN, "&Align", wxITEM_NORMAL},        {ID_SURFACE_VMS, "&VMS", wxITEM_CHECK},
        {ID_SURFACE_CAVITY, "&Cavity", wxITEM_CHECK}, {ID_EM_DENOISE, "&EMDenoise", wxITEM_CHECK},
        {ID_STYLE_BACKBONE, "&Backbone", wxITEM_RADIO}, {ID_STYLE_CARTOON, "&Cartoon", wxITEM_RADIO},
        {ID_INFORMATION, "&Information", wxITEM_NORMAL}, {ID_TRAJECTORY, "&Trajectory", wxITEM_CHECK},
        {ID_SMOOTH, "&Smooth", wxITEM_CHECK},       {ID_FULL_SCREEN, "&Full Screen\tALT-S", wxITEM_CHECK},
        {ID_CHESSBOARD, "&Chessboard", wxITEM_CHECK}, {ID_MOVIE, "&Movie", wxITEM_CHECK},
        {ID_COLOR_PURE, "&Pure", wxITEM_RADIO},     {ID_COLOR_DEPTH, "&Depth", wxITEM_RADIO},
        {ID_COLOR_POTENTIAL, "&Potential", wxITEM_RADIO},
        {ID_COLOR_MOVABLE, "&Movable", wxITEM_RADIO}, {ID_SAVE_IMAGE, "&Image", wxITEM_NORMAL},
        {ID_SAVE_MODEL, "&Ply", wxITEM_NORMAL},
    };
    for (const Item& it : items) {
        wxMenuItem* m = bar->FindItem(it.id);
        ASSERT_NE(m, nullptr) << it.label;
        EXPECT_EQ(m->GetItemLabel(), it.label);
        EXPECT_EQ(m->GetKind(), it.kind) << it.label;
        // Items with the library's stock ids (Open, Close, Exit) carry its stock help text.
        if (!wxIsStockID(it.id)) {
            // Among the other items, check items carry the shared kCheckItemHelp text, and plain
            // and radio items carry none.
            EXPECT_EQ(m->GetHelp(), it.kind == wxITEM_CHECK ? kCheckItemHelp : "") << it.label;
        }
    }
    // Potential sits between Depth and Movable in the Color menu's one radio set.
    wxMenu* color = bar->GetMenu(3);
    const wxMenuItemList& list = color->GetMenuItems();
    std::vector<int> ids;
    for (const wxMenuItem* m : list) ids.push_back(m->GetId());
    // With fourteen entries, indices 11 to 13 are the last three, so Depth, Potential and Movable
    // close the menu.
    ASSERT_EQ(ids.size(), 14u);
    EXPECT_EQ(ids[11], ID_COLOR_DEPTH);
    EXPECT_EQ(ids[12], ID_COLOR_POTENTIAL);
    EXPECT_EQ(ids[13], ID_COLOR_MOVABLE);
    // Set Para is listed as a plain item above but opens a submenu.
    EXPECT_TRUE(bar->FindItem(ID_SET_PARA)->IsSubMenu());

    // GetAccel hands back a new entry that the caller owns, hence the delete after each check;
    // ALT-X in the label becomes the Alt flag with key code 'X'.
    wxAcceleratorEntry* exitKey = bar->FindItem(ID_EXIT)->GetAccel();
    ASSERT_NE(exitKey, nullptr);
    EXPECT_EQ(exitKey->GetFlags(), wxACCEL_ALT);
    EXPECT_EQ(exitKey->GetKeyCode(), 'X');
    delete exitKey;
    wxAcceleratorEntry* aboutKey = bar->FindItem(ID_ABOUT)->GetAccel();
    ASSERT_NE(aboutKey, nullptr);
    // F1 in the About label parses to the special function-key code, not to a character.
    EXPECT_EQ(aboutKey->GetKeyCode(), WXK_F1);
    delete aboutKey;
}

TEST_F(MainWindowTest, ToolBarHasTheFiveTools) {
    wxToolBar* tools = frame->GetToolBar();
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->GetName(), "toolbar");
    struct Tool {
        int id;
        const char* help;
        wxSize size;
    };
    // Order, short help and bitmap size for each position; About's bitmap is 16 by 16 and the
    // other four are 16 by 15.
    const Tool expected[] = {{ID_CLOSE_ALL, "Clear all", {16, 15}},
                             {ID_OPEN, "Open", {16, 15}},
                             {ID_SAVE_IMAGE, "Snapshot", {16, 15}},
                             {ID_ABOUT, "About", {16, 16}},
                             {ID_MANUAL, "Manual", {16, 15}}};
    ASSERT_EQ(tools->GetToolsCount(), 5u);
    for (int i = 0; i < 5; ++i) {
        const wxToolBarToolBase* t = tools->GetToolByPos(i);
        EXPECT_EQ(t->GetId(), expected[i].id);
        EXPECT_EQ(t->GetShortHelp(), expected[i].help);
        // No tool has long help and none can be toggled, so all five act as plain buttons.
        EXPECT_TRUE(t->GetLongHelp().empty());
        EXPECT_FALSE(t->CanBeToggled());
        EXPECT_EQ(t->GetNormalBitmap().GetSize(), expected[i].size) << expected[i].help;
    }
}

TEST_F(MainWindowTest, OptionItemsSetTheirViewFlag) {
    struct Option {
        int id;
        // A pointer to a bool member of ViewCanvas, read through canvas->*flag, so one loop covers
        // every option.
        bool ViewCanvas::*flag;
    };
    const Option options[] = {{ID_TRAJECTORY, &ViewCanvas::playTrajectory}, {ID_SMOOTH, &ViewCanvas::smoothShading},
                              {ID_SPECULAR, &ViewCanvas::specularLight},    {ID_BACKGROUND, &ViewCanvas::whiteBackground},
                              {ID_CHESSBOARD, &ViewCanvas::showChessboard}, {ID_AXIS, &ViewCanvas::showAxis},
                              {ID_LABEL, &ViewCanvas::showLabels},          {ID_FPS, &ViewCanvas::showFps},
                              {ID_MOVIE, &ViewCanvas::movie}};
    for (const Option& o : options) {
        // Picking twice turns the flag and the mark on and then off, so each option ends where it
        // began and the next one starts from the defaults.
        pickMenuItem(bar, o.id);
        EXPECT_TRUE(canvas->*o.flag) << o.id;
        EXPECT_TRUE(checked(o.id));
        pickMenuItem(bar, o.id);
        EXPECT_FALSE(canvas->*o.flag) << o.id;
        EXPECT_FALSE(checked(o.id));
    }
}

TEST_F(MainWindowTest, FullScreenFollowsItsItem) {
    // Full Screen toggles the frame's own state rather than a canvas flag, which is why it is
    // tested apart from the other options.
    pickMenuItem(bar, ID_FULL_SCREEN);
    EXPECT_TRUE(frame->IsFullScreen());
    pickMenuItem(bar, ID_FULL_SCREEN);
    EXPECT_FALSE(frame->IsFullScreen());
}

TEST_F(MainWindowTest, StyleItemsSetTheStyle) {
    for (int id = ID_STYLE_BACKBONE; id <= ID_STYLE_CARTOON; ++id) {
        pickMenuItem(bar, id);
        // The style value equals the item id minus 6, so the style ids and the RenderStyle values
        // must keep the same order and spacing; the loop ends with Cartoon set again.
        EXPECT_EQ(canvas->renderStyle, id - 6);
        EXPECT_TRUE(checked(id));
    }
}

// A style set by the program (as opening a trajectory sets Backbone) moves the radio mark, so
// that picking the style the menu showed before is a real change that reaches the view.
TEST_F(MainWindowTest, ProgramSideStyleChangeMovesTheMarkAndCanBeUndoneFromTheMenu) {
    canvas->renderStyle = RenderStyle::Backbone;
    // syncMenuMarks copies the canvas style, colour scheme and Edit states into the menu marks.
    frame->syncMenuMarks();
    EXPECT_TRUE(checked(ID_STYLE_BACKBONE));
    EXPECT_FALSE(checked(ID_STYLE_CARTOON));
    // Picking Cartoon now changes the style back, which shows that a pick of the item marked
    // before the sync still reaches the view.
    pickMenuItem(bar, ID_STYLE_CARTOON);
    EXPECT_EQ(canvas->renderStyle, RenderStyle::Cartoon);

    // The Flexible scheme is marked by the Movable item; the enum name and the menu name differ.
    canvas->colorScheme = ColorScheme::Flexible;
    frame->syncMenuMarks();
    EXPECT_TRUE(checked(ID_COLOR_MOVABLE));
    canvas->colorScheme = ColorScheme::Depth;
    frame->syncMenuMarks();
    EXPECT_TRUE(checked(ID_COLOR_DEPTH));
    EXPECT_FALSE(checked(ID_COLOR_MOVABLE));
}

TEST_F(MainWindowTest, EditCommandsRunEveryTimeTheyArePicked) {
    // One counter per Edit id, indexed by id minus ID_SURFACE_VMS, with nine slots for the
    // consecutive range from VMS to EMDenoise.
    int commands[9] = {};
    frame->Bind(wxEVT_MENU, [&](wxCommandEvent& e) {
        // Skip lets the frame's own menu handler run after this counter.
        if (e.GetId() >= ID_SURFACE_VMS && e.GetId() <= ID_EM_DENOISE) ++commands[e.GetId() - ID_SURFACE_VMS];
        e.Skip();
    });
    for (int id = ID_SURFACE_VMS; id <= ID_EM_DENOISE; ++id) {
        pickMenuItem(bar, id);
        pickMenuItem(bar, id);
        // Both picks must reach the frame, even though the second one would uncheck a check item.
        EXPECT_EQ(commands[id - ID_SURFACE_VMS], 2) << id;
    }
}

TEST_F(MainWindowTest, EditMarksFollowTheSurfaceAndMapState) {
    // A SES surface with a mesh map displayed, so after the sync exactly these two Edit items are
    // marked.
    canvas->surfaceMode = SurfaceMode::Ses;
    canvas->mapDisplay = MapDisplay::Mesh;
    frame->syncMenuMarks();
    for (int id = ID_SURFACE_VMS; id <= ID_EM_DENOISE; ++id)
        EXPECT_EQ(checked(id), id == ID_SURFACE_SES || id == ID_EM_MESH) << id;
    // A command that changes nothing leaves the marks as the state says.
    pickMenuItem(bar, ID_SURFACE_SES);
    EXPECT_TRUE(checked(ID_SURFACE_SES));
    // Denoise stays unmarked after it is picked, and the map display mark stays on Mesh.
    pickMenuItem(bar, ID_EM_DENOISE);
    EXPECT_FALSE(checked(ID_EM_DENOISE));
    EXPECT_TRUE(checked(ID_EM_MESH));
}

TEST_F(MainWindowTest, UnboundCommandsDoNothing) {
    // Close all, Torsion and Align have no behaviour: sending them must raise no prompt, schedule
    // no deletion, keep the style and leave the status text alone.
    for (int id : {ID_CLOSE_ALL, ID_TORSION, ID_ALIGN}) sendCommand(frame, id);
    pickMenuItem(bar, ID_TORSION);
    EXPECT_TRUE(prompts.prompts.empty());
    // wxPendingDelete lists windows waiting to be destroyed at idle time, so the frame's absence
    // shows that none of these commands closed it.
    EXPECT_FALSE(wxPendingDelete.Member(frame));
    EXPECT_EQ(canvas->renderStyle, RenderStyle::Cartoon);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Welcome!");
}

TEST_F(MainWindowTest, CommandsWithoutBehaviourAreShownDisabled) {
    // The same three commands are disabled in the menu, and Close all is also disabled on the tool
    // bar.
    for (int id : {ID_CLOSE_ALL, ID_TORSION, ID_ALIGN}) EXPECT_FALSE(bar->IsEnabled(id)) << id;
    EXPECT_FALSE(frame->GetToolBar()->GetToolEnabled(ID_CLOSE_ALL));
    // Their neighbours stay usable.
    for (int id : {ID_OPEN, ID_CLOSE, ID_PCA, ID_SAVE_PARA}) EXPECT_TRUE(bar->IsEnabled(id)) << id;
    for (int id : {ID_OPEN, ID_SAVE_IMAGE, ID_ABOUT, ID_MANUAL})
        EXPECT_TRUE(frame->GetToolBar()->GetToolEnabled(id)) << id;
}

TEST_F(MainWindowTest, InformationWithNothingLoadedLogsAnEmptyMessage) {
    pickMenuItem(bar, ID_INFORMATION);
    // With no structure loaded, the text is empty but the message is still logged once.
    ASSERT_EQ(prompts.texts(UiPromptKind::LogMessage).size(), 1u);
    EXPECT_EQ(prompts.texts(UiPromptKind::LogMessage)[0], "");
}

TEST_F(MainWindowTest, InformationSummarisesTheStructure) {
    // Reading straight into the canvas model skips Open, so lastFileName is set by hand; it is the
    // name the message shows after ID.
    ASSERT_TRUE(canvas->model.readPdbFile(testsupport::testData("app_two_chains.pdb").c_str()));
    frame->lastFileName = "app_two_chains.pdb";
    sendCommand(frame, ID_INFORMATION);
    ASSERT_EQ(prompts.count(UiPromptKind::LogMessage), 1u);
    // The residue count is taken from the model, while the model, chain and atom counts are fixed
    // numbers for the test file.
    EXPECT_EQ(prompts.texts(UiPromptKind::LogMessage)[0],
              wxString::Format("ID: app_two_chains.pdb, models 1, chains 2, residues %d, atoms 12",
                               canvas->model.residueCount));
}

TEST_F(MainWindowTest, CloseClearsOnlyTheMainStructure) {
    const std::string pdb = testsupport::testData("app_two_chains.pdb");
    ASSERT_TRUE(canvas->model.readPdbFile(pdb.c_str()));
    // A fit model loaded from the same file, plus fit mode, a surface, a map mesh and a fit shift:
    // Close must leave all of these alone.
    ASSERT_TRUE(canvas->fitModels[0].readPdbFile(pdb.c_str()));
    canvas->dataMode = DataMode::FitSet;
    canvas->surfaceMode = SurfaceMode::Vms;
    canvas->mapDisplay = MapDisplay::Mesh;
    canvas->fitModelCount = 1;
    canvas->fitShift[0][0] = 2.5f;
    frame->lastPath = "/data/app_two_chains.pdb";
    frame->lastFileName = "app_two_chains.pdb";
    // The status line names the file, so the change Close makes to it can be seen.
    frame->SetStatusText(frame->lastPath, 0);

    pickMenuItem(bar, ID_CLOSE);

    EXPECT_EQ(canvas->model.atoms, nullptr);
    // Only the main model's atoms are freed; the fit model keeps its atoms.
    EXPECT_NE(canvas->fitModels[0].atoms, nullptr);
    EXPECT_EQ(canvas->dataMode, DataMode::FitSet);
    EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Vms);
    EXPECT_EQ(canvas->mapDisplay, MapDisplay::Mesh);
    EXPECT_EQ(canvas->fitModelCount, 1);
    EXPECT_EQ(canvas->fitShift[0][0], 2.5f);
    EXPECT_EQ(frame->lastPath, "/data/app_two_chains.pdb");
    // The status bar no longer names the closed file.
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), kClosedStatus);
    // Information now sees nothing loaded, although the counts were kept.
    EXPECT_EQ(frame->informationText(), "");
}

TEST_F(MainWindowTest, SplineStyleKeepsAValidSpline) {
    // A one-residue model built by hand from zeroed records, with a one-point spline flagged as
    // valid.
    Molecule& m = canvas->model;
    m.residueCount = 1;
    m.residues = static_cast<ResidueRecord*>(calloc(1, sizeof(ResidueRecord)));
    m.splinePoints = static_cast<SplinePoint*>(calloc(1, sizeof(SplinePoint)));
    m.splineValid = true;
    SplinePoint* before = m.splinePoints;
    for (int id = ID_STYLE_BSPLINE; id <= ID_STYLE_CARTOON; ++id) {
        pickMenuItem(bar, id);
        // Every style from BSpline to Cartoon keeps the same spline buffer and its valid flag, so
        // a style change neither rebuilds nor drops a valid spline.
        EXPECT_EQ(m.splinePoints, before);
        EXPECT_TRUE(m.splineValid);
    }
    // Resets the hand-built model before the fixture ends.
    m.clear();
}

TEST_F(MainWindowTest, BackboneNeverBuildsASpline) {
    ASSERT_TRUE(canvas->model.readPdbFile(testsupport::testData("app_two_chains.pdb").c_str()));
    pickMenuItem(bar, ID_STYLE_BACKBONE);
    EXPECT_EQ(canvas->renderStyle, RenderStyle::Backbone);
    // After a real load, choosing Backbone leaves the spline buffer unallocated.
    EXPECT_EQ(canvas->model.splinePoints, nullptr);
}

TEST_F(MainWindowTest, AboutShowsNameAndVersion) {
    sendCommand(frame, ID_ABOUT);
    ASSERT_EQ(prompts.count(UiPromptKind::AboutBox), 1u);
    // The about prompt carries the program name as its text and the version as its caption.
    EXPECT_EQ(prompts.prompts[0].text, "Quorin");
    EXPECT_EQ(prompts.prompts[0].caption, "2.0");
}

TEST_F(MainWindowTest, ExitClosesTheMainWindow) {
    pickMenuItem(bar, ID_EXIT);
    // Exit does not destroy the frame at once; the frame is queued in wxPendingDelete.
    EXPECT_TRUE(wxPendingDelete.Member(frame));
    // The idle pass performs the pending deletion, after which the frame is no longer a top-level
    // window.
    processIdle();
    EXPECT_EQ(wxTopLevelWindows.IndexOf(frame), wxNOT_FOUND);
    // The pointer is cleared because the window it named no longer exists.
    frame = nullptr;
}

}  // namespace
