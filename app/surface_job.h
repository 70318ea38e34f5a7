// A surface, cavity or depth computation run off the GUI thread: the command chain works on
// a copy of the view's surface object, which replaces the view's own when the chain has
// finished, and is thrown away when the user cancels it.
#pragma once

#include <wx/string.h>

#include <memory>

#include "surface/molecular_surface.h"
#include "surface/parallel.h"
#include "view/surface_rules.h"

struct SurfaceJob {
    int command = 0;  // Edit id 40 to 43, or the Depth colour id
    int kind = 0;     // SurfaceKind of the chain (surfaces, cavities)
    int first = 0, last = -1;
    int steps = 0;    // steps the chain announces
    MolecularSurface work;
    ChainControl control;
    DepthOrigin savedOrigin;  // as before the copy: restored when the result is dropped
    bool gridLeft = false;    // the view's grid was freed or went to the copy
    bool succeeded = false;   // written by the chain's thread, read after it has ended
    wxString title;           // "the SES surface", ...
    wxString savedStatus;
    std::unique_ptr<surfacethreads::BackgroundTask> task;
};

// Called at every step of a background chain, on its thread (tests hold a chain with it).
void setSurfaceJobStepHook(void (*hook)());
