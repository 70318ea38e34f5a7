// The surface, density-map, colour-scheme and principal-axes commands.
#include "app/command_ids.h"
#include "app/main_frame.h"
#include "model/molecule.h"
#include "view/surface_rules.h"
#include "view/ui_prompts.h"
#include "view/view_canvas.h"

namespace {

// Depth and Potential: the preparations on the surface object. False stops the command
// without a repaint (Potential without a readable "pot.dx").
bool prepareSurfaceScheme(ViewCanvas& v, int scheme) {
    MolecularSurface& s = v.surface;
    if (scheme == ColorScheme::Depth) {
        int first, last;
        if (v.dataMode == DataMode::Structure && firstModelAtomRange(v.model, first, last))
            ensureAtomDepth(s, v.model, first, last);
        return true;
    }
    if (scheme == ColorScheme::Potential && s.vertexCount > 0 && s.vertices) {
        if (!s.potentialGrid.values && !s.readPotentialGrid("pot.dx")) return false;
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
    // The mesh (or the map's iso-surface), the map itself and the depth colours may change.
    v.sceneChanged(SceneChange::Surface | SceneChange::Map | SceneChange::Colours);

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
    v.colorScheme = scheme;
    v.sceneChanged(SceneChange::Colours);  // rewritten in place

    if (scheme == ColorScheme::Depth || scheme == ColorScheme::Potential) {
        if (!prepareSurfaceScheme(v, scheme)) return;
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
    canvas->sceneChanged(SceneChange::Structure);
    m.splineValid = false;                   // the atoms have moved
    m.computeBoundingBox(0, m.atomCount - 1);
    if (canvas->renderStyle >= RenderStyle::Bspline && canvas->renderStyle <= RenderStyle::Cartoon)
        m.ensureSpline(true);
    Refresh(false);
}
