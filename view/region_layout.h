// Plain decisions of the movable-region markers, the fit-set model labels and the residue
// labels: which atoms they use, the label texts and where a label's raster point lies. Every
// function range-checks the indices it follows against the arrays present, so a structure
// whose arrays are gone while the counts survive yields nothing. No wx, no GL here.
#pragma once

#include <cstddef>

#include "model/molecule.h"
#include "numerics/math_toolkit.h"

// ---- Constants ----
constexpr float kRegionSphereRadius = 1.7f;
constexpr int kRegionSphereSlices = 12;
constexpr float kRegionMarkerOffset = 0.2f;      // along x: first end -0.2, last end +0.2
constexpr float kRegionAxisLength = 20.0f;       // translation axes from the marker
constexpr float kRegionLineWidth = 5.5f;         // translation axes, first-residue rotation
constexpr float kRegionLastAxisWidth = 3.5f;     // last-residue rotation axis
constexpr double kRotationAxisReach = 50.0;      // the axis extends this far to either side
constexpr double kLabelOffsetX = 0.01;           // residue labels
constexpr double kModelLabelOffsetX = 0.02;      // "Model %d" labels
constexpr double kModelLabelOffsetY = 0.01;
constexpr int kLabelTextSize = 32;

// The CA atom of the residue, or -1 when the residue lies outside the table or has no CA
// inside the atom array.
int residueCaAtom(const Molecule& molecule, int residue);

// ---- Movable region ----

// What the movable-region step draws for the main model's region.
struct RegionMarkers {
    bool firstSphere;        // marker at the first end residue's CA (moved by -0.2 along x)
    bool lastSphere;         // marker at the last end residue's CA (moved by +0.2 along x)
    bool axisLines;          // translation axes at each marker (moveType 1)
    Vec3 firstCentre;        // sphere centres, model frame
    Vec3 lastCentre;
    bool rotationAxis;       // the bond the region turns about (moveType 2 or 3)
    Vec3 axisFrom, axisTo;   // a - 50 w and a + 50 w
    bool axisOfLast;         // axis at the last residue: thinner and reddish
    int labelCount;          // end-residue labels (moveType > 0), residues in table order
    int labelResidues[2];
};

// The markers, axes and labels of molecule's region. Nothing with moveType 0 or below; an
// end whose residue index lies outside the residue table or whose CA is missing gets neither
// sphere nor label; no axis when the rotation residue lacks one of its two atoms.
RegionMarkers regionMarkers(const Molecule& molecule, MathToolkit& toolkit);

// Atoms of the rotation axis of residue r: N and CA for rotationKind 0 or 1, else CA and C.
// False when either is missing or the residue lies outside the table.
bool rotationAxisAtoms(const Molecule& molecule, int residue, int rotationKind, int& a, int& b);

// ---- Labels ----

// "%c%c%c%d": the three-letter name of the residue's CA atom (a nucleotide name with its
// leading blanks) and its residue number. False, with buf empty, when the residue has no CA.
bool residueLabelText(const Molecule& molecule, int residue, char* buf, size_t size);

// "Model %d" with the slot number plus one.
void modelLabelText(int slot, char* buf, size_t size);

// The model label's anchor and colour: the CA atom of residue 0 and the colour of atom 0.
// False when the model has no residue, residue 0 has no CA, or atom 0 is missing.
bool modelLabelAnchor(const Molecule& molecule, int& caAtom, uint8_t rgb[3]);

// Raster point of a label whose anchor projects to the window point (wx, wy) in a viewport
// of width x height: u = wx / width - 0.5, v = wy / height - 0.5, rx = width / height 0.6 u
// + dx, ry = 0.6 v + dy. False when the viewport has no area.
bool labelRasterPoint(double wx, double wy, int width, int height, double dx, double dy,
                      double& rx, double& ry);
