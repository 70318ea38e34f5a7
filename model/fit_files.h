// The fit-set files read next to an opened file: "para.txt" (fit translations and rotations,
// six lines per slot), "flexible.txt" (flexible residue ranges of the main structure) and
// "modelnames.txt" (the structure files of a fit set). Lines and paths may have any length.
#pragma once

#include <string>
#include <vector>

class Molecule;

// Largest number of fit-set models and parameter blocks.
constexpr int kMaxFitModels = 40;

// Folder part of a path: everything up to and including the last '/' or '\\' ("" without
// one). The file name is the rest.
std::string pathDirectory(const std::string& path);
std::string pathFileName(const std::string& path);

// ---- "para.txt" ----
// Line k of a block holds, as its leading number, shift x, y, z then rotation x, y, z
// (degrees); the rest of the line is ignored.

// Reads the first six lines into shift and rotation. A missing line or one without a finite
// number leaves its value. False (nothing changed) when the file cannot be opened.
bool readParaBlock(const char* path, float shift[3], float rotation[3]);

// Reads L / 6 blocks of a file of L lines (a last line without a line break counts), at most
// maxBlocks, block k into shift[k] and rotation[k] with the rules of readParaBlock. Returns
// the number of blocks, -1 when the file cannot be opened.
int readParaBlocks(const char* path, float (*shift)[3], float (*rotation)[3], int maxBlocks);

// ---- "flexible.txt" ----

// One range line: residues first to last, 1-based positions in the residue table.
struct FlexibleRange {
    int first;
    int last;
};

// First line n (no number or a negative one: 0), then n lines; those with two integers give
// a range, the others are skipped. False when the file cannot be opened.
bool readFlexibleRanges(const char* path, std::vector<FlexibleRange>& ranges);

// Marks every residue rigid (movable flag 1) and empties the flexible range (first
// residueCount - 1, last 0); then every range, clipped to the residue table, marks its
// residues flexible (2) and widens flexibleFirst .. flexibleLast (0-based). A range with no
// residue inside the table is reported and changes nothing.
void markFlexibleResidues(Molecule& m, const std::vector<FlexibleRange>& ranges);

// ---- "modelnames.txt" ----

// First line n (no number or a negative one: 0, above maxModels: maxModels), then one line
// per model whose first blank-delimited word is the file name. A blank or missing line gives
// "" for that model, with a message. False when the file cannot be opened.
bool readModelNames(const char* path, std::vector<std::string>& names, int maxModels);
