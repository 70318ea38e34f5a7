// The surface, density-map, colour-scheme and principal-axes commands.
#include <wx/statusbr.h>

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/command_ids.h"
#include "app/main_frame.h"
#include "app/open_report.h"
#include "app/surface_job.h"
#include "model/fit_files.h"
#include "model/molecule.h"
#include "surface/large_blocks.h"
#include "surface/surface_copy.h"
#include "view/surface_rules.h"
#include "view/ui_prompts.h"
#include "view/view_canvas.h"
#include "view/view_input.h"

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
    for (const std::string& p : places) {
        struct stat st;
        if (stat(p.c_str(), &st) == 0 || errno != ENOENT) {
            file = p;
            break;
        }
    }
    if (file.empty()) {
        wxString where;
        if (places.size() > 1) where = " beside " + pathText(pathDirectory(places[0]).c_str()) + " nor";
        uiLogMessage(wxString("Could not colour by potential: there is no \"") + kPotentialFile +
                     "\"" + where + " in the working directory");
        return false;
    }
    PrintedMessages printed;
    const bool read = s.readPotentialGrid(file.c_str());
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
    // The mesh (or the map's iso-surface), the map itself and the depth colours may change.
    v.sceneChanged(SceneChange::Surface | SceneChange::Map | SceneChange::Colours);

    if (id <= ID_SURFACE_CAVITY) {
        // The surfaces of the main structure's first model, computed off the GUI thread.
        Molecule& m = v.model;
        int first, last;
        if (v.dataMode == DataMode::Structure && firstModelAtomRange(m, first, last)) {
            static const int kinds[3] = {Vms, Sas, Ses};
            static const char* const titles[3] = {"the VMS surface", "the SAS surface",
                                                  "the SES surface"};
            std::unique_ptr<SurfaceJob> job(new SurfaceJob);
            job->command = id;
            job->first = first;
            job->last = last;
            if (id == ID_SURFACE_CAVITY) {
                if (v.surfaceMode < SurfaceMode::Vms || v.surfaceMode > SurfaceMode::Ses) {
                    uiLogMessage("generate surface first please");
                    return;
                }
                job->kind = kinds[v.surfaceMode - SurfaceMode::Vms];
                job->title = "the cavities";
            } else {
                job->kind = kinds[id - ID_SURFACE_VMS];
                job->title = titles[id - ID_SURFACE_VMS];
            }
            startSurfaceJob(std::move(job));
            return;  // the repaint follows the result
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

// ---- Long computations off the GUI thread ----

namespace {
void (*gSurfaceJobStepHook)() = nullptr;
}

void setSurfaceJobStepHook(void (*hook)()) { gSurfaceJobStepHook = hook; }

bool MainFrame::commandWaitsForSurfaceJob(int id) {
    return id == ID_OPEN || id == ID_OPEN_EM_PDB || id == ID_CLOSE || id == ID_PCA ||
           (id >= ID_SURFACE_VMS && id <= ID_EM_DENOISE) ||
           (id >= ID_COLOR_PURE && id <= ID_COLOR_MOVABLE);
}

void MainFrame::startSurfaceJob(std::unique_ptr<SurfaceJob> job) {
    ViewCanvas& v = *canvas;
    Molecule& m = v.model;
    // The chain works on a copy; the view draws the mesh it has meanwhile. A new surface
    // replaces the mesh and (unless Ses starts from the Depth chain's grid) the grid: neither
    // is copied, and the view's grid is freed at once, so that the new one does not come on
    // top of it. The depths keep the mesh (copied) and lay out a grid of their own. The
    // cavities mark the mesh (copied) and label the grid, which moves to the copy. A cancelled
    // chain thus leaves the surface without a grid: the next cavity search builds the surface
    // again first.
    const bool sesFromDepthGrid =
        job->command == ID_SURFACE_SES && sesReusesDepthGrid(v.surface, m, job->first, job->last);
    unsigned parts = SurfaceSettingsOnly;
    if (job->command == ID_SURFACE_CAVITY || job->command == ID_COLOR_DEPTH)
        parts = SurfaceMesh;
    else if (sesFromDepthGrid)
        parts = SurfaceGrid;
    if (job->command == ID_COLOR_DEPTH)
        job->steps = kAtomDepthSteps;
    else if (job->command == ID_SURFACE_CAVITY)
        job->steps = cavitySteps(v.surface, job->kind);
    else
        job->steps = voxelSurfaceSteps(job->kind, sesFromDepthGrid);
    job->savedOrigin = currentDepthOrigin();
    if (!copySurface(v.surface, job->work, parts)) {
        uiLogMessage("Not enough memory to compute " + job->title);
        return;
    }
    if (job->command == ID_SURFACE_CAVITY) {
        swapGrids(job->work, v.surface);
        job->gridLeft = true;
    } else if (!sesFromDepthGrid && v.surface.grid) {
        v.surface.releaseGrid();
        job->gridLeft = true;
    }
    carryDepthOrigin(v.surface, job->work);
    job->control.stepHook = gSurfaceJobStepHook;
    job->savedStatus = GetStatusBar() ? GetStatusBar()->GetStatusText(0) : wxString();
    SurfaceJob* j = job.get();
    surfaceJob = std::move(job);
    canvas->cancelBackgroundWork = [this] { cancelSurfaceJob(); };
    SetStatusText("Computing " + j->title + " (Esc cancels)", 0);
    try {
        j->task.reset(new surfacethreads::BackgroundTask([this, j, &m] {
            if (j->command == ID_COLOR_DEPTH)
                j->succeeded = ensureAtomDepth(j->work, m, j->first, j->last, &j->control);
            else if (j->command == ID_SURFACE_CAVITY)
                j->succeeded = markCavities(j->work, m, j->kind, j->first, j->last, &j->control);
            else
                j->succeeded = buildVoxelSurface(j->work, m, j->kind, j->first, j->last, &j->control);
            // The grid of the new mesh waits packed for a cavity search (a depth grid stays as
            // it is for a solvent-excluded surface built from it). A new surface's chain has
            // packed it already where it found the memory; a cavity search leaves it unpacked.
            if (j->succeeded && j->command != ID_COLOR_DEPTH && j->work.gridIsMeshGrid())
                j->work.packGrid();
        }, [this] { CallAfter([this] { pollSurfaceJob(); }); }));  // taken in at once, thrown or not
    } catch (const std::bad_alloc&) {
        dropUnstartedSurfaceJob("Not enough memory to compute " + j->title);
        return;
    } catch (const std::exception&) {
        dropUnstartedSurfaceJob("Could not compute " + j->title + ": no thread could be started");
        return;
    }
    if (!surfaceJobTimer.GetOwner()) {
        surfaceJobTimer.SetOwner(this);
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { pollSurfaceJob(); }, surfaceJobTimer.GetId());
    }
    surfaceJobTimer.Start(50);
}

void MainFrame::dropUnstartedSurfaceJob(const wxString& message) {
    std::unique_ptr<SurfaceJob> job = std::move(surfaceJob);
    if (!job) return;
    ViewCanvas& v = *canvas;
    canvas->cancelBackgroundWork = nullptr;
    SetStatusText(job->savedStatus, 0);
    // The chain never ran: a grid that went to the copy comes back as it was.
    if (job->command == ID_SURFACE_CAVITY) {
        swapGrids(job->work, v.surface);
        job->gridLeft = false;
    }
    uiLogMessage(message);
    dropSurfaceJobResult(*job);
}

void MainFrame::dropSurfaceJobResult(SurfaceJob& job) {
    restoreDepthOrigin(job.savedOrigin);
    if (job.gridLeft) forgetDepthGrid(canvas->surface);  // its grid is gone
    syncMenuMarks();
    Refresh(false);
}

void MainFrame::pollSurfaceJob() {
    if (!surfaceJob) {
        surfaceJobTimer.Stop();
        return;
    }
    SurfaceJob& j = *surfaceJob;
    if (!j.task->finished()) {
        if (!j.control.cancel.load())
            SetStatusText(wxString::Format("Computing %s: step %d of %d, %s (Esc cancels)", j.title,
                                           j.control.step.load(), j.steps, j.control.stepName.load()),
                          0);
        return;
    }
    finishSurfaceJob();
}

void MainFrame::cancelSurfaceJob() {
    if (!surfaceJob) return;
    surfaceJob->control.cancel.store(true);
    SetStatusText("Cancelling the computation of " + surfaceJob->title, 0);
}

void MainFrame::finishSurfaceJob() {
    if (!surfaceJob) return;
    surfaceJobTimer.Stop();
    std::unique_ptr<SurfaceJob> job = std::move(surfaceJob);
    job->task->wait();
    canvas->cancelBackgroundWork = nullptr;
    SetStatusText(job->savedStatus, 0);
    ViewCanvas& v = *canvas;
    const bool cancelled = job->control.cancel.load();
    if (job->task->error() && !cancelled) {
        // The chain stopped on an exception (out of memory, mostly): said, and dropped.
        try {
            std::rethrow_exception(job->task->error());
        } catch (const std::bad_alloc&) {
            uiLogMessage("Not enough memory to compute " + job->title);
        } catch (const std::exception& e) {
            uiLogMessage("Could not compute " + job->title + ": " + wxString::FromUTF8(e.what()));
        } catch (...) {
            uiLogMessage("Could not compute " + job->title);
        }
    } else if (!cancelled && !job->succeeded) {
        // A grid step refused the structure (the engine printed why on standard output).
        uiLogMessage("Could not compute " + job->title + " of this structure");
    }
    if (cancelled || !job->succeeded) {
        // The result is dropped: the surface and the colours stay as they were.
        dropSurfaceJobResult(*job);
        return;
    }
    swapSurfaces(v.surface, job->work);
    carryDepthOrigin(job->work, v.surface);
    const int command = job->command;
    const int first = job->first, last = job->last;
    job.reset();  // the previous surface goes
    largeblocks::returnFreedHeap();
    v.sceneChanged(SceneChange::Surface | SceneChange::Map | SceneChange::Colours);
    Molecule& m = v.model;
    if (command == ID_COLOR_DEPTH) {
        v.colorScheme = ColorScheme::Depth;
        applyDepthColors(v);
    } else if (command == ID_SURFACE_CAVITY) {
        if (m.atoms && last < m.atomCount) v.surface.markSurfaceAtoms(first, last, m.atoms);
        v.surfaceMode = SurfaceMode::Cavity;
    } else {
        v.surfaceMode = SurfaceMode::Vms + (command - ID_SURFACE_VMS);
    }
    syncMenuMarks();
    Refresh(false);
}

void MainFrame::runColorCommand(int id) {
    if (id < ID_COLOR_PURE || id > ID_COLOR_MOVABLE) return;
    ViewCanvas& v = *canvas;
    Molecule& m = v.model;
    int scheme = id - ID_COLOR_PURE;
    const int previousScheme = v.colorScheme;
    v.colorScheme = scheme;
    v.sceneChanged(SceneChange::Colours);  // rewritten in place

    if (scheme == ColorScheme::Depth) {
        int first, last;
        if (v.dataMode == DataMode::Structure && firstModelAtomRange(m, first, last) &&
            !atomDepthCurrent(v.surface, m, first, last)) {
            // The depths are computed off the GUI thread; the colours change when they are in.
            v.colorScheme = previousScheme;
            std::unique_ptr<SurfaceJob> job(new SurfaceJob);
            job->command = ID_COLOR_DEPTH;
            job->first = first;
            job->last = last;
            job->title = "the atom depths";
            startSurfaceJob(std::move(job));
            return;
        }
    }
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
    canvas->sceneChanged(SceneChange::Structure);
    m.splineValid = false;                   // the atoms have moved
    m.computeBoundingBox(0, m.atomCount - 1);
    if (canvas->renderStyle >= RenderStyle::Bspline && canvas->renderStyle <= RenderStyle::Cartoon)
        m.ensureSpline(true);
    Refresh(false);
}
