// The surface, density-map, colour-scheme and principal-axes commands.
#include "app/command_ids.h"
#include "app/main_frame.h"
#include "model/molecule.h"
#include "view/view_canvas.h"

namespace {

// Depth and Potential: the preparations on the surface object and the depth colouring.
// Not written yet: they change nothing for now. False stops the command without a repaint.
bool prepareSurfaceScheme(ViewCanvas& v, int scheme) {
    (void)v;
    (void)scheme;
    return true;
}

void applyDepthColors(ViewCanvas& v) { (void)v; }

}  // namespace

// Not written yet: the surface and map commands change nothing for now.
void MainFrame::runSurfaceCommand(int id) { (void)id; }

void MainFrame::runColorCommand(int id) {
    if (id < ID_COLOR_PURE || id > ID_COLOR_MOVABLE) return;
    ViewCanvas& v = *canvas;
    Molecule& m = v.model;
    int scheme = id - ID_COLOR_PURE;
    v.colorScheme = scheme;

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
    m.splineValid = false;                   // the atoms have moved
    m.computeBoundingBox(0, m.atomCount - 1);
    if (canvas->renderStyle >= RenderStyle::Bspline && canvas->renderStyle <= RenderStyle::Cartoon)
        m.ensureSpline(true);
    Refresh(false);
}
