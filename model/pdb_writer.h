// The PDB writer of Save PDB: every atom as it was read, at its place under a fit transform.
#pragma once

#include <cstdio>
#include <vector>

struct AtomRecord;
class Molecule;

// Three-letter name of a residue code as the tables give it ("UNK" for a code outside them).
void pdbResidueName(int residueCode, char out[3]);

// The four characters of the atom-name field: the stored name put back at its offset.
void pdbAtomNameField(const AtomRecord& atom, char out[4]);

// A serial or residue number in `width` columns (out holds width + 1 characters): decimal
// while it fits, then hybrid-36 (upper-case "A000".. after 10^width - 1, then lower case).
// False when the number fits neither (a negative number of more than width - 1 digits, or
// beyond the lower-case range).
bool pdbHybrid36(long long value, int width, char* out);

// Whether a coordinate fits the eight columns of "%8.3f".
bool pdbCoordinateFits(double v);

// Writes what snprintf with "%*.*f" (width, decimals 2 or 3) writes for v, without a NUL;
// v must fit the width.
void pdbFixedColumns(double v, int decimals, int width, char* out);

// A character of a text column as written: printable characters as they are, anything else
// (a NUL of a short input line, a control character) as a blank.
char pdbTextChar(char c);

// Columns 21-22 of an atom line: the chain identifier as read, right-aligned. The identifier
// of the file is written even where the program relabelled the atom (a fit-set model).
void pdbChainColumns(const AtomRecord& atom, char out[2]);

// An occupancy or B-factor as "%6.2f", or six blanks when it does not fit the six columns.
void pdbSixColumns(float v, char out[7]);

// First atom of each model of a structure of several models (none for a single model).
std::vector<int> pdbModelStarts(const Molecule& m);

// Writes m with the fit transform of a slot: the CRYST1 line that was read, then each atom as
// read (record kind, atom name, alternate location, residue name, chain, residue number,
// insertion code, occupancy, B-factor, element and charge columns) at its moved position, the
// serials renumbered from 1, and a "TER" line after each chain. A structure of several models
// is written model by model, each between "MODEL" and "ENDMDL" lines.
// False (with a message) when a moved coordinate or a number does not fit its columns; the
// caller then drops the file.
bool writePdbAtoms(std::FILE* fp, const Molecule& m, const float shift[3], const float rotation[3]);
