// Pieces of the save commands that need no window: the file formats and the choice of what
// is saved.
#pragma once

#include <wx/string.h>

#include <cstdio>
#include <string>

class Molecule;
class ViewCanvas;

// Dialog filters of the four save commands.
extern const char* const kSaveParaFilter;
extern const char* const kSavePdbFilter;
extern const char* const kSaveModelFilter;
extern const char* const kSaveImageFilter;

// The last three characters of a path in lower case ("" for a shorter path).
wxString lastThreeLower(const wxString& path);

// Blocks Save Para writes: 1 for a main structure with its residue table, else the number
// of fit-set models when the first has its residue table (at most 40), else 0.
int paraBlockCount(const ViewCanvas& view);

// Writes the fit parameters of the view: one block for slot 0 when the main structure has
// its residue table, else one numbered block per fit-set model. Returns the number of blocks
// written (0: nothing to save, nothing written).
int writeParaBlocks(FILE* fp, const ViewCanvas& view);

// The structure Save PDB writes and its fit slot: the main structure when it has its residue
// table (slot 0), else the selected fit-set model when it has one. Null when neither has.
const Molecule* structureToSave(const ViewCanvas& view, int* slot);

// Whether the surface mesh is a surface of the loaded main structure that Save Model may
// write: structure mode, no density map (whose iso-surface shares the mesh), a voxel-surface
// mode, vertices, and every vertex naming an atom of the structure (or none).
bool meshOfStructure(const ViewCanvas& view);

// Image type of the last three characters of a path (lower case), -1 for none of the list.
int imageTypeOf(const wxString& lastThree);

// Exchanges row i with row h - 1 - i for every i below h / 2 in a w x h RGB buffer.
void flipRows(unsigned char* rgb, int w, int h);
