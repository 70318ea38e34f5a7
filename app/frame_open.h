// Choice of the loading branch for an opened file name.
#pragma once

#include <wx/string.h>

enum class OpenKind {
    FitStructure,  // ".pdb" / ".ent" while a density map is loaded (File > Open only)
    Structure,     // ".pdb" / ".ent"
    Mesh,          // ".ply"
    Map,           // ".mrc" / ".map"
    Trajectory,    // ".tra"
    Trajectory2,   // the last four characters begin with "tra", in lower case (".tra1")
    Unknown,       // nothing is loaded
};

// Extension tests in order, on the last four characters in lower case; the second trajectory
// format is recognised without case conversion.
OpenKind openKindOf(const wxString& path, bool mapLoaded);

// Filters of the two open dialogs.
extern const char* const kOpenFilter;
extern const char* const kOpenEmPdbFilter;
