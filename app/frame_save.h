// Pieces of the save commands that need no window: the file formats and the choice of what
// is saved.
#pragma once

#include <wx/string.h>

#include <cstdio>
#include <string>
#include <vector>

struct AtomRecord;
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

// Three-letter name of a residue code as the tables give it ("UNK" for a code outside them).
void pdbResidueName(int residueCode, char out[3]);

// The four characters of the atom-name field: the stored name put back at its offset.
void pdbAtomNameField(const AtomRecord& atom, char out[4]);

// Serial written for atom index i: i + 1, wrapping after 99999 so that the column stays five
// characters wide.
int pdbSerial(int index);

// Whether a coordinate fits the eight columns of "%8.3f".
bool pdbCoordinateFits(double v);

// A character of a text column as written: printable characters as they are, anything else
// (a NUL of a short input line, a control character) as a blank.
char pdbTextChar(char c);

// Columns 21-22 of an atom line: the chain identifier as read, right-aligned.
void pdbChainColumns(const AtomRecord& atom, char out[2]);

// An occupancy or B-factor as "%6.2f", or six blanks when it does not fit the six columns.
void pdbSixColumns(float v, char out[7]);

// First atom of each model of a structure of several models (none for a single model).
std::vector<int> pdbModelStarts(const Molecule& m);

// Writes every atom of m with the fit transform of the slot, then "TER": each atom as read
// (record kind, atom name, alternate location, residue name, chain, residue number,
// insertion code, occupancy, B-factor) at its moved position, the serials renumbered from 1.
// A structure of several models is written model by model, each between "MODEL" and
// "ENDMDL" lines and ended by "TER".
// False (with a message) when a moved coordinate does not fit its columns; the caller then
// drops the file.
bool writePdbAtoms(FILE* fp, const Molecule& m, const float shift[3], const float rotation[3]);

// Whether the surface mesh is a surface of the loaded main structure that Save Model may
// write: structure mode, no density map (whose iso-surface shares the mesh), a voxel-surface
// mode, vertices, and every vertex naming an atom of the structure (or none).
bool meshOfStructure(const ViewCanvas& view);

// Image type of the last three characters of a path (lower case), -1 for none of the list.
int imageTypeOf(const wxString& lastThree);

// Exchanges row i with row h - 1 - i for every i below h / 2 in a w x h RGB buffer.
void flipRows(unsigned char* rgb, int w, int h);
