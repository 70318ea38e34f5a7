// The surface, density-map, colour-scheme and principal-axes commands.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/main_frame.h"
#include "app/open_report.h"
#include "model/fit_files.h"
#include "model/molecule.h"
#include "view/surface_rules.h"
#include "view/ui_prompts.h"
#include "view/view_canvas.h"

namespace {

const char* const kPotentialFile = "pot.dx";

// The potential grid of the structure: "pot.dx" beside the opened structure, else in the
// working directory; read again for every newly opened structure. False, with the reason
// shown in the window, when there is none or it is refused.
bool loadPotentialGrid(MainFrame& frame) {
    MolecularSurface& s = frame.canvas->surface;
    if (s.potentialGrid.values && frame.potentialGridSerial == frame.structureSerial) return true;
    std::vector<std::string> places;
    if (frame.canvas->model.atoms && !frame.lastPath.empty())
        places.push_back(pathDirectory(fsPath(frame.lastPath)) + kPotentialFile);
    places.push_back(kPotentialFile);
    std::string file;
    for (const std::string& p : places)
        if (openProblemOf(p) != std::strerror(ENOENT)) {
            file = p;
            break;
        }
    if (file.empty()) {
        wxString where;
        if (places.size() > 1) where = " beside " + pathText(pathDirectory(places[0]).c_str()) + " nor";
        uiLogMessage(wxString("Could not colour by potential: there is no \"") + kPotentialFile +
                     "\"" + where + " in the working directory");
        return false;
    }
    PrintedMessages printed;
    const bool read = openProblemOf(file).empty() && s.readPotentialGrid(file.c_str());
    const std::string text = printed.finish();
    if (!read) {
        uiLogMessage("Could not colour by potential. " + openFailureText(pathText(file.c_str()), text));
        return false;
    }
    frame.potentialGridSerial = frame.structureSerial;
    return true;
}

// Depth and Potential: the preparations on the surface object. False stops the command
// without a repaint (Potential without a usable "pot.dx").
bool prepareSurfaceScheme(MainFrame& frame, int scheme) {
    ViewCanvas& v = *frame.canvas;
    MolecularSurface& s = v.surface;
    if (scheme == ColorScheme::Depth) {
        int first, last;
        if (v.dataMode == DataMode::Structure && firstModelAtomRange(v.model, first, last))
            ensureAtomDepth(s, v.model, first, last);
        return true;
    }
    if (scheme == ColorScheme::Potential && s.vertexCount > 0 && s.vertices) {
        if (!loadPotentialGrid(frame)) return false;
        s.mapPotential();
    }
    return true;
}

// Depth colours from the depth table, for the atoms it covers.
void applyDepthColors(ViewCanvas& v) {
    int first, last;
    if (firstModelAtomRange(v.model, first, last)) applyDepthColorsTo(v.surface, v.model, first);
}

}  // namespace

void MainFrame::runSurfaceCommand(int id) {
    if (id < ID_SURFACE_VMS || id > ID_EM_DENOISE) return;
    ViewCanvas& v = *canvas;
    MolecularSurface& s = v.surface;
    v.invalidateScene();  // the mesh, the map's iso-surface or the atoms may change in place

    if (id <= ID_SURFACE_CAVITY) {
        // The surfaces of the main structure's first model.
        Molecule& m = v.model;
        int first, last;
        if (v.dataMode == DataMode::Structure && firstModelAtomRange(m, first, last)) {
            static const int kinds[3] = {Vms, Sas, Ses};
            if (id == ID_SURFACE_CAVITY) {
                if (v.surfaceMode < SurfaceMode::Vms || v.surfaceMode > SurfaceMode::Ses) {
                    uiLogMessage("generate surface first please");
                    return;
                }
                const int kind = kinds[v.surfaceMode - SurfaceMode::Vms];
                if (markCavities(s, m, kind, first, last)) v.surfaceMode = SurfaceMode::Cavity;
            } else {
                const int k = id - ID_SURFACE_VMS;
                if (buildVoxelSurface(s, m, kinds[k], first, last))
                    v.surfaceMode = SurfaceMode::Vms + k;
            }
        }
    } else if (v.densityMap.loaded()) {
        if (id == ID_EM_DENOISE) {
            v.densityMap.smoothMap();
            extractMapSurface(s, v.densityMap);
        } else {
            if (mapSurfaceNeeded(s, v.densityMap)) extractMapSurface(s, v.densityMap);
            v.mapDisplay = id - ID_EM_POINTS;
        }
    }
    Refresh(false);
}

void MainFrame::runColorCommand(int id) {
    if (id < ID_COLOR_PURE || id > ID_COLOR_MOVABLE) return;
    ViewCanvas& v = *canvas;
    Molecule& m = v.model;
    int scheme = id - ID_COLOR_PURE;
    const int previousScheme = v.colorScheme;
    v.colorScheme = scheme;
    v.invalidateScene();  // the colours are rewritten in place

    if (scheme == ColorScheme::Depth || scheme == ColorScheme::Potential) {
        if (!prepareSurfaceScheme(*this, scheme)) {
            v.colorScheme = previousScheme;  // the colours stay as they were
            return;
        }
        if (scheme == ColorScheme::Depth) applyDepthColors(v);
        Refresh(false);
        return;
    }

    // Movable shows the rigid and flexible parts of a fit-mode structure, which exists only
    // next to a density map; otherwise the Group ramp.
    if (scheme == ColorScheme::Movable) {
        scheme = v.densityMap.loaded() ? ColorScheme::Flexible : ColorScheme::Group;
        v.colorScheme = scheme;
    }

    // A closed structure may keep its counts, but never its arrays: colour only what exists.
    if (m.atoms && m.atomCount > 0) {
        if (scheme == ColorScheme::Structure) m.ensureSpline();  // the colours need the ssCodes
        m.applyColorScheme(scheme);
    }
    Refresh(false);
}

void MainFrame::runPca() {
    Molecule& m = canvas->model;
    if (!m.atoms || m.atomCount <= 0 || !m.residues || m.residueCount <= 0) return;
    if (!m.orientToPrincipalAxes()) return;  // no CA atom: nothing moved
    canvas->invalidateScene();
    m.splineValid = false;                   // the atoms have moved
    m.computeBoundingBox(0, m.atomCount - 1);
    if (canvas->renderStyle >= RenderStyle::Bspline && canvas->renderStyle <= RenderStyle::Cartoon)
        m.ensureSpline(true);
    Refresh(false);
}
