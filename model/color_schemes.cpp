// Display colours of the atoms (r, g, b bytes) for each colour scheme.
#include "model/molecule.h"
#include "numerics/math_toolkit.h"
#include "numerics/molecular_tables.h"

namespace {

namespace mt = MolecularTables;

// Index into the per-residue tables: nucleotides -1 .. -8 use entries 0 .. 7; codes outside
// the tables count as unknown.
int residueTableIndex(int code) {
    // Negative nucleotide codes fold onto the table start: -1 becomes 0 and -8 becomes 7.
    if (code < 0) code = -code - 1;
    return code >= 0 && code < mt::residueTableSize ? code : ResidueCode::Unknown;
}

int chainColorIndex(char id) {
    if (id >= 'A' && id <= 'Z') return id - 'A';
    // Lower-case a..p reuse the colours of A..P, and every other id takes the last chain colour.
    if (id >= 'a' && id <= 'p') return id - 'a';
    return mt::chainColorCount - 1;
}

void setColor(AtomRecord& a, const uint8_t* rgb) {
    a.r = rgb[0];
    a.g = rgb[1];
    a.b = rgb[2];
}

void setWhite(AtomRecord& a) { a.r = a.g = a.b = 255; }

void setRamp(MathToolkit& tk, AtomRecord& a, float v) {
    float r, g, b;
    tk.rampColor(v, r, g, b);
    // Each channel is scaled to 0..255 by truncation, so a channel value of 0.5 gives 127.
    a.r = static_cast<uint8_t>(r * 255.0f);
    a.g = static_cast<uint8_t>(g * 255.0f);
    a.b = static_cast<uint8_t>(b * 255.0f);
}

}  // namespace

// Schemes with no case here leave every atom's colour as it was.
void Molecule::applyColorScheme(int scheme) {
    if (!atoms || atomCount <= 0) return;
    MathToolkit tk;
    // Residue atom range clipped to the atom array; false when nothing is left.
    auto residueAtoms = [this](const ResidueRecord& r, int& from, int& to) {
        from = r.firstAtom < 0 ? 0 : r.firstAtom;
        to = r.lastAtom > atomCount - 1 ? atomCount - 1 : r.lastAtom;
        return from <= to;
    };
    // Atoms are coloured by position in the array, i / atomCount, which stays below 1: four atoms
    // get 0, 0.25, 0.5 and 0.75.
    auto groupRamp = [&]() {
        for (int i = 0; i < atomCount; ++i)
            setRamp(tk, atoms[i], static_cast<float>(i) / static_cast<float>(atomCount));
    };

    switch (scheme) {
    case 0:
        for (int i = 0; i < atomCount; ++i) setWhite(atoms[i]);
        break;
    case 1:
        for (int i = 0; i < atomCount; ++i)
            setColor(atoms[i], mt::chainColors[chainColorIndex(atoms[i].chainId)]);
        break;
    case 2:
        for (int i = 0; i < atomCount; ++i) {
            int kind = atoms[i].atomKind;
            if (kind < 0 || kind >= mt::atomKindCount) kind = AtomKind::Other;
            setColor(atoms[i], mt::atomKindColors[kind]);
        }
        break;
    case 3:
        if (!residues || residueCount <= 0) {
            for (int i = 0; i < atomCount; ++i) setWhite(atoms[i]);
            break;
        }
        // Atoms outside every residue's range keep their previous colours.
        for (int k = 0; k < residueCount; ++k) {
            int from, to;
            if (!residueAtoms(residues[k], from, to)) continue;
            int ss = residues[k].ssCode;
            // An out-of-range structure code is coloured as coil.
            if (ss < 0 || ss >= mt::structureColorCount) ss = SecondaryStructureCode::Coil;
            for (int i = from; i <= to; ++i) setColor(atoms[i], mt::structureColors[ss]);
        }
        break;
    case 4:
        for (int i = 0; i < atomCount; ++i)
            setColor(atoms[i], mt::aminoColors[residueTableIndex(atoms[i].residueCode)]);
        break;
    case 5:
        for (int i = 0; i < atomCount; ++i)
            setColor(atoms[i], mt::shapelyColors[residueTableIndex(atoms[i].residueCode)]);
        break;
    case 6:
        groupRamp();
        break;
    case 7:
        for (int i = 0; i < atomCount; ++i) {
            // Hydropathy is shifted and scaled so that -4.5 maps to 0 and 4.5 maps to 1; for
            // example, 1.8 gives 0.7.
            double h = mt::hydropathy[residueTableIndex(atoms[i].residueCode)];
            setRamp(tk, atoms[i], static_cast<float>((h + 4.5) / 9.0));
        }
        break;
    case 8:
        for (int i = 0; i < atomCount; ++i)
            setRamp(tk, atoms[i], mt::polarity[residueTableIndex(atoms[i].residueCode)]);
        break;
    case 9:
        for (int i = 0; i < atomCount; ++i)
            setRamp(tk, atoms[i],
                    mt::acidity[residueTableIndex(atoms[i].residueCode)] / 4.0f);
        break;
    case 10:
        for (int i = 0; i < atomCount; ++i)
            setRamp(tk, atoms[i], mt::charge[residueTableIndex(atoms[i].residueCode)] / 2.0f);
        break;
    case 20:
        groupRamp();
        if (!residues) break;
        for (int k = 0; k < residueCount; ++k) {
            // After the position ramp, every residue whose movableFlag is not 1 turns white, so
            // only movable residues and atoms outside any residue keep the ramp.
            if (residues[k].movableFlag == 1) continue;
            int from, to;
            if (!residueAtoms(residues[k], from, to)) continue;
            for (int i = from; i <= to; ++i) setWhite(atoms[i]);
        }
        break;
    default:
        break;
    }
}
