// File > Open, File > Open EM+PDB and the loading of the start-up file.
#include "app/frame_open.h"

#include <wx/filedlg.h>

#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/open_report.h"
#include "model/fit_files.h"
#include "model/molecule.h"
#include "view/camera_fit.h"
#include "view/surface_rules.h"
#include "view/ui_prompts.h"
#include "view/view_canvas.h"

const char* const kOpenFilter =
    "(*.map;*.mrc;*.ccp4)|*.map;*.mrc;*.ccp4|(*.pdb;*.ent)|*.pdb;*.ent|(*.ply)|*.ply|"
    "(*.tra)|*.tra|All files (*.*)|*.*";
const char* const kOpenEmPdbFilter =
    "(*.map;*.mrc;*.ccp4)|*.map;*.mrc;*.ccp4|All files (*.*)|*.*";

OpenKind openKindOf(const wxString& path, bool mapLoaded) {
    if (path.length() < 4) return OpenKind::Unknown;
    const wxString last4 = path.Right(4);
    const wxString x4 = last4.Lower();
    if (x4 == ".pdb" || x4 == ".ent") return mapLoaded ? OpenKind::FitStructure : OpenKind::Structure;
    if (x4 == ".ply") return OpenKind::Mesh;
    if (x4 == ".mrc" || x4 == ".map" || path.Right(5).Lower() == ".ccp4") return OpenKind::Map;
    if (x4 == ".tra") return OpenKind::Trajectory;
    if (last4.StartsWith("tra")) return OpenKind::Trajectory2;
    return OpenKind::Unknown;
}

namespace {

// The part of a path after its last slash or backslash.
wxString fileNameOf(const wxString& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == wxString::npos ? path : path.Mid(cut + 1);
}

// A trajectory of either format into m, its frames superposed and boxed.
bool readTrajectoryFile(Molecule& m, const std::string& path, bool secondFormat) {
    if (!(secondFormat ? m.readTrajectory2(path.c_str()) : m.readTrajectory(path.c_str())))
        return false;
    m.superposeTrajectoryFrames();
    m.computeFrameBoundingBox();
    return true;
}

// State that belongs to the previous structure and indexes its atoms or frames: forgotten
// once a new structure or trajectory has been read.
void forgetPreviousStructure(ViewCanvas& v) {
    Molecule& m = v.model;
    m.moveType = 0;
    m.regionFirst = m.regionLast = 0;
    v.trajectoryFrame = 0;
    v.trajectoryTick = 0;
    delete[] v.surface.atomDepth;
    v.surface.atomDepth = nullptr;
    v.surface.atomDepthCount = 0;
}

// A map just read: statistics, its iso-surface (whatever mesh the surface object held, also
// one of the same file read before) and the mesh display.
void startMapDisplay(ViewCanvas& v) {
    v.densityMap.computeStatistics();
    extractMapSurface(v.surface, v.densityMap);
    v.mapDisplay = MapDisplay::Mesh;
}

// Residue table, bounding box and bonds of a freshly read structure.
void deriveStructure(Molecule& m, bool fitMode) {
    m.computeBoundingBox(0, m.atomCount - 1);
    m.buildResidueTable(0, -1, 3);
    if (fitMode) m.storeSideChainGeometry();
    m.detectBonds(-1, -1);
}

// Message for a name of no kind that File > Open reads.
wxString unknownKindText(const wxString& path) {
    return "Could not open " + path +
           ":\nthe name does not end in .pdb, .ent, .map, .mrc, .ccp4, .ply or .tra";
}

// Loads one file by its extension into the view; the fit-mode branch is taken only when
// fitModeAllowed. A file that does not load leaves everything as it was (the last path and
// the status text included) and tells the user why, with the reader's own message.
void loadByName(MainFrame& frame, const wxString& path, bool fitModeAllowed) {
    ViewCanvas& v = *frame.canvas;
    Molecule& m = v.model;
    const std::string file = fsPath(path);
    const std::string dir = pathDirectory(file);

    OpenKind kind = openKindOf(path, v.densityMap.loaded());
    if (kind == OpenKind::FitStructure && !fitModeAllowed) kind = OpenKind::Structure;
    if (kind == OpenKind::Unknown) {
        uiLogMessage(unknownKindText(path));
        return;
    }

    // The mode fields of a branch change only once its reader has succeeded, so that an
    // unreadable file leaves the view showing what it showed.
    PrintedMessages printed;
    bool loaded = false;
    switch (kind) {
        case OpenKind::FitStructure:
            if (!m.openPdbFile(file.c_str())) break;
            loaded = true;
            v.dataMode = DataMode::Structure;
            forgetPreviousStructure(v);
            deriveStructure(m, true);
            if (readParaBlock((dir + "para.txt").c_str(), v.fitShift[0], v.fitRotation[0]))
                v.markFitParametersSaved();
            {
                std::vector<FlexibleRange> ranges;
                readFlexibleRanges((dir + "flexible.txt").c_str(), ranges);
                markFlexibleResidues(m, ranges);
            }
            v.colorScheme = ColorScheme::Flexible;
            m.applyColorScheme(ColorScheme::Flexible);
            v.surfaceMode = SurfaceMode::NoSurface;
            break;
        case OpenKind::Structure:
            if (!m.openPdbFile(file.c_str())) break;
            loaded = true;
            v.dataMode = DataMode::Structure;
            forgetPreviousStructure(v);
            deriveStructure(m, false);
            m.applyColorScheme(v.colorScheme);
            v.surfaceMode = SurfaceMode::NoSurface;
            break;
        case OpenKind::Mesh:
            if (!v.surface.readPly(file.c_str())) break;
            loaded = true;
            v.dataMode = DataMode::Mesh;
            v.surface.computeNormals();
            v.surfaceMode = SurfaceMode::MeshFile;
            break;
        case OpenKind::Map:
            if (!v.densityMap.readMrc(file.c_str())) break;
            loaded = true;
            v.dataMode = DataMode::Map;
            startMapDisplay(v);
            break;
        case OpenKind::Trajectory:
        case OpenKind::Trajectory2:
            if (!readTrajectoryFile(m, file, kind == OpenKind::Trajectory2)) break;
            loaded = true;
            v.dataMode = DataMode::Trajectory;
            forgetPreviousStructure(v);
            v.surfaceMode = SurfaceMode::NoSurface;
            v.renderStyle = RenderStyle::Backbone;
            break;
        case OpenKind::Unknown:
            break;
    }
    const std::string messages = printed.finish();
    if (!loaded) {
        uiLogMessage(openFailureText(path, messages));
        return;
    }
    frame.lastPath = path;
    frame.lastFileName = fileNameOf(path);
    frame.SetStatusText(frame.lastPath, 0);
    if (kind == OpenKind::Structure || kind == OpenKind::FitStructure) ++frame.structureSerial;
    fitCameraToLoadedData(v);

    if (v.dataMode == DataMode::Structure &&
        ((v.renderStyle >= RenderStyle::Bspline && v.renderStyle <= RenderStyle::Cartoon) ||
         (v.colorScheme == ColorScheme::Structure && !m.splinePoints))) {
        m.ensureSpline();
        m.applyColorScheme(v.colorScheme);
    }
}

}  // namespace

void MainFrame::openWithDialog() {
    if (canvas->model.atoms) {
        uiLogMessage("Close file first");
        return;
    }
    wxString path = uiFileSelector("Choose structure file", kOpenFilter, wxFD_OPEN);
    if (path.empty()) return;
    canvas->invalidateScene();
    loadByName(*this, path, true);
}

void MainFrame::openFileByName(wxString path) {
    if (path.empty()) return;
    canvas->invalidateScene();
    loadByName(*this, path, false);
}

void MainFrame::openEmPdbWithDialog() {
    ViewCanvas& v = *canvas;
    if (v.model.atoms) {
        uiLogMessage("Close file first");
        return;
    }
    wxString path = uiFileSelector("Choose structure file", kOpenEmPdbFilter, wxFD_OPEN);
    if (path.empty()) return;
    v.invalidateScene();
    const std::string file = fsPath(path);
    const std::string dir = pathDirectory(file);
    if (openKindOf(path, false) != OpenKind::Map) {
        uiLogMessage("Could not open " + path +
                     ":\nOpen EM+PDB opens a density map (.map, .mrc or .ccp4)");
        return;
    }
    lastPath = path;
    lastFileName = fileNameOf(path);

    v.dataMode = DataMode::FitSet;
    // Whatever of the set could be read, the camera is fitted to it, its geometry is built
    // afresh (a paint under a message box may have built the slots' old models) and the
    // status bar names the map it belongs to.
    struct FitCameraOnReturn {
        MainFrame& frame;
        ViewCanvas& view;
        ~FitCameraOnReturn() {
            view.invalidateScene();
            fitCameraToLoadedData(view);
            frame.SetStatusText(frame.lastPath, 0);
        }
    } fitCamera{*this, v};
    {
        PrintedMessages printed;
        bool read = v.densityMap.readMrc(file.c_str());
        const std::string messages = printed.finish();
        if (read)
            startMapDisplay(v);
        else
            uiLogMessage(openFailureText(path, messages));
    }

    std::vector<std::string> names;
    const std::string namesFile = dir + "modelnames.txt";
    if (!readModelNames(namesFile.c_str(), names, kFitSlotCount)) {
        uiLogMessage(openFailureText(pathText(namesFile.c_str()), std::string()) +
                     "\nno fit-set models are loaded");
        return;
    }

    // The new set replaces the old one whole: no slot keeps a model of the previous set.
    v.fitModelCount = static_cast<int>(names.size());
    for (int i = 0; i < kFitSlotCount; ++i) v.fitModels[i].clear();
    wxString failures;
    for (int i = 0; i < v.fitModelCount; ++i) {
        if (names[i].empty()) continue;
        Molecule& fm = v.fitModels[i];
        const std::string model = dir + names[i];
        PrintedMessages printed;
        bool read = fm.openPdbFile(model.c_str());
        const std::string messages = printed.finish();
        if (!read) {
            fm.clear();
            failures += (failures.empty() ? "" : "\n") +
                        openFailureText(pathText(model.c_str()), messages);
            continue;
        }
        const char chain = static_cast<char>(65 + i);
        for (int a = 0; a < fm.atomCount; ++a) fm.atoms[a].chainId = chain;
        fm.computeBoundingBox(0, fm.atomCount - 1);
        fm.buildResidueTable(0, -1, 3);
        fm.detectBonds(-1, -1);
        fm.ensureSpline();
        fm.applyColorScheme(ColorScheme::Chain);
    }
    if (!failures.empty()) uiLogMessage(failures);

    if (readParaBlocks((dir + "para.txt").c_str(), v.fitShift, v.fitRotation, kFitSlotCount) < 0)
        return;
    v.markFitParametersSaved();
}
