/*
 * Formats a molecule's atoms as fixed-column PDB text. Small helpers turn residue codes, atom
 * names, chain identifiers, serial and residue numbers and decimals into exact-width fields, and
 * writePdbAtoms builds each ATOM/HETATM line from them after moving the coordinates by the fit
 * transform. Numbers and moved coordinates are checked before a line is written, so an atom that
 * does not fit stops the output with a message. pdbModelStarts decides where MODEL/ENDMDL pairs
 * go, and TER lines come from comparing the chain columns of neighbouring atoms.
 */
#include "model/pdb_writer.h"

#include <cmath>
#include <cstring>
#include <string>

#include "model/fit_transform.h"
#include "model/molecule.h"
#include "numerics/molecular_tables.h"

// Negative codes index the nucleotide table: -1 gives entry 0, -2 gives entry 1.
void pdbResidueName(int code, char out[3]) {
    const char* name = "UNK";
    if (code >= 0 && code < MolecularTables::residueTableSize)
        name = MolecularTables::residueNames[code];
    else if (code < 0 && -(code + 1) < MolecularTables::nucleotideCount)
        name = MolecularTables::nucleotideNames[-(code + 1)];
    // Exactly three characters are copied and out gets no NUL.
    std::memcpy(out, name, 3);
}

void pdbAtomNameField(const AtomRecord& a, char out[4]) {
    std::memset(out, ' ', 4);
    int offset = a.nameOffset < 0 ? 0 : a.nameOffset;
    // The name is cut at four characters, and the loop also stops at column four, so offset 1 with
    // a four-letter name writes only its first three letters.
    int length = a.nameLength < 0 ? 0 : (a.nameLength > 4 ? 4 : a.nameLength);
    for (int j = 0; j < length && offset + j < 4; ++j) out[offset + j] = a.name[j];
}

bool pdbHybrid36(long long value, int width, char* out) {
    if (width < 1 || width > 9) return false;
    long long decimalEnd = 1, place = 1;
    for (int k = 0; k < width; ++k) decimalEnd *= 10;
    for (int k = 1; k < width; ++k) place *= 36;
    if (value < decimalEnd) {
        // A negative number needs one column for its sign, so width 4 accepts down to -999 and
        // refuses -1000.
        if (value <= -decimalEnd / 10) return false;
        const std::string text = std::to_string(value);
        std::memset(out, ' ', width);
        // The text always fits here, since value lies between -10^(width-1) and 10^width, and it
        // is right-aligned with leading blanks.
        std::memcpy(out + width - text.size(), text.data(), text.size());
        out[width] = '\0';
        return true;
    }
    // Each letter range holds 26 leading digits (A..Z or a..z) of `place` values each.
    long long v = value - decimalEnd;
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (v >= 26 * place) {
        v -= 26 * place;
        digits = "0123456789abcdefghijklmnopqrstuvwxyz";
        // Past the lower-case range, at width 4 from 10000 + 52 * 36^3, no encoding exists.
        if (v >= 26 * place) return false;
    }
    // The offset of 10 * place makes the leading digit start at 'A'. At width 5, value 100000
    // gives v = 0 and then 10 * 36^4, which prints as "A0000".
    v += 10 * place;
    for (int k = width - 1; k >= 0; --k, v /= 36) out[k] = digits[v % 36];
    out[width] = '\0';
    return true;
}

// At these limits "%8.3f" would round to -1000.000 or 10000.000, which are nine characters.
bool pdbCoordinateFits(double v) { return std::isfinite(v) && v > -999.9995 && v < 9999.9995; }

namespace {

// The digits of "%*.*f" for decimals 2 or 3 straight from the scaled value. False where the
// scaled value lies so near a half that the rounding error of the scaling could decide it
// (printf rounds the exact binary value), or where the text would not fit.
bool quickFixed(double v, int decimals, int width, char* out) {
    const long long unit = decimals == 3 ? 1000 : 100;
    const double scaled = std::fabs(v) * static_cast<double>(unit);
    // This comparison also refuses NaN and infinities, leaving them to snprintf.
    if (!(scaled < 1e9)) return false;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    // For example, 1.2345 at three decimals scales to about 1234.5, so snprintf makes the rounding
    // choice.
    if (std::fabs(fraction - 0.5) < 1e-6) return false;
    const long long n = static_cast<long long>(whole) + (fraction > 0.5 ? 1 : 0);
    char text[24];
    int length = 0;
    long long integer = n / unit;
    long long rest = n % unit;
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + integer % 10);
        integer /= 10;
    } while (integer > 0);
    // signbit rather than v < 0, so -0.0004 prints as "-0.000" just as printf does.
    if (std::signbit(v)) text[length++] = '-';
    while (count > 0) text[length++] = digits[--count];
    text[length++] = '.';
    for (int k = decimals - 1; k >= 0; --k, rest /= 10)
        text[length + k] = static_cast<char>('0' + rest % 10);
    length += decimals;
    // Text wider than the field falls back to snprintf.
    if (length > width) return false;
    std::memset(out, ' ', width - length);
    std::memcpy(out + width - length, text, length);
    return true;
}

}  // namespace

void pdbFixedColumns(double v, int decimals, int width, char* out) {
    if (quickFixed(v, decimals, width, out)) return;
    char text[64];
    // The fallback gives printf's rounding of the exact binary value for near-half cases.
    snprintf(text, sizeof text, "%*.*f", width, decimals, v);
    std::memcpy(out, text, width);
}

// The blank itself (32) also maps to a blank.
char pdbTextChar(char c) { return c >= 33 && c <= 126 ? c : ' '; }

void pdbChainColumns(const AtomRecord& a, char out[2]) {
    out[0] = pdbTextChar(a.chainPrefix);
    // Atoms made by the program rather than read carry no file identifier.
    out[1] = pdbTextChar(a.fileChainId != '\0' ? a.fileChainId : a.chainId);
}

void pdbSixColumns(float v, char out[7]) {
    // -99.995 would round to "-100.00", which is seven characters.
    if (std::isfinite(v) && v > -99.995f && v < 999.995f) {
        pdbFixedColumns(v, 2, 6, out);
        out[6] = '\0';
    } else {
        std::memcpy(out, "      ", 7);
    }
}

std::vector<int> pdbModelStarts(const Molecule& m) {
    std::vector<int> starts;
    // lastModel below 1 means a single model, which gets no MODEL records.
    if (!m.models || m.lastModel < 1) return starts;
    for (int k = 0; k <= m.lastModel; ++k) {
        int first = m.models[k].spans[0].firstAtom;
        // Only first atoms that are in range and strictly increasing are kept, so repeated or
        // out-of-order model spans add no boundary.
        if (first >= 0 && first < m.atomCount && (starts.empty() || first > starts.back()))
            starts.push_back(first);
    }
    // One usable start is the same as a single model.
    if (starts.size() < 2) starts.clear();
    return starts;
}

bool writePdbAtoms(FILE* fp, const Molecule& m, const float shift[3], const float rotation[3]) {
    Vec3 c = boxCentre(m);
    Mat3 r;
    fitRotationMatrix(rotation, r);
    if (m.cryst1Record[0]) fprintf(fp, "%.80s\n", m.cryst1Record);
    const std::vector<int> modelStarts = pdbModelStarts(m);
    size_t nextModel = 0;
    for (int i = 0; i < m.atomCount; ++i) {
        // ENDMDL closes the previous model before the next MODEL, and the pre-increment numbers
        // models from 1.
        if (nextModel < modelStarts.size() && i == modelStarts[nextModel]) {
            if (nextModel > 0) fprintf(fp, "ENDMDL\n");
            fprintf(fp, "MODEL     %4d\n", int(++nextModel));
        }
        const AtomRecord& a = m.atoms[i];
        char name[4], chain[2], occupancy[7], bFactor[7], serial[6], number[5];
        if (!pdbHybrid36(static_cast<long long>(i) + 1, 5, serial)) {
            printf("atom %d: more atoms than the serial columns of a PDB file number\n", i + 1);
            return false;
        }
        if (!pdbHybrid36(a.residueNumber, 4, number)) {
            printf("atom %d: residue number %d does not fit the columns of a PDB file\n", i + 1,
                   int(a.residueNumber));
            return false;
        }
        pdbAtomNameField(a, name);
        pdbChainColumns(a, chain);
        pdbSixColumns(a.occupancy, occupancy);
        pdbSixColumns(a.bFactor, bFactor);
        Vec3 p;
        p.x = a.x;
        p.y = a.y;
        p.z = a.z;
        p = fitTransformPoint(p, c, shift, r);
        if (!pdbCoordinateFits(p.x) || !pdbCoordinateFits(p.y) || !pdbCoordinateFits(p.z)) {
            printf("atom %d at %.3f %.3f %.3f lies outside the range of PDB coordinates\n",
                   i + 1, p.x, p.y, p.z);
            return false;
        }
        // The longest line is 80 columns plus the newline.
        char line[96];
        std::memcpy(line, a.recordKind == AtomRecordKind::Hetatm ? "HETATM" : "ATOM  ", 6);
        std::memcpy(line + 6, serial, 5);
        line[11] = ' ';
        std::memcpy(line + 12, name, 4);
        line[16] = pdbTextChar(a.altLoc);
        for (int k = 0; k < 3; ++k) line[17 + k] = pdbTextChar(a.residueName[k]);
        line[20] = chain[0];
        line[21] = chain[1];
        std::memcpy(line + 22, number, 4);
        line[26] = pdbTextChar(a.insertionCode);
        std::memset(line + 27, ' ', 3);
        pdbFixedColumns(p.x, 3, 8, line + 30);
        pdbFixedColumns(p.y, 3, 8, line + 38);
        pdbFixedColumns(p.z, 3, 8, line + 46);
        std::memcpy(line + 54, occupancy, 6);
        std::memcpy(line + 60, bFactor, 6);
        int n = 66;
        const char tail[4] = {pdbTextChar(a.element[0]), pdbTextChar(a.element[1]),
                              pdbTextChar(a.charge[0]), pdbTextChar(a.charge[1])};
        // Element and charge only where the input had them: the line then runs to column 80.
        if (std::memcmp(tail, "    ", 4) != 0) {
            // Columns 67-76 are blank, the element goes in 77-78 and the charge in 79-80. Trailing
            // blanks are then trimmed, so an element with no charge ends at column 78.
            std::memset(line + n, ' ', 10);
            std::memcpy(line + n + 10, tail, 4);
            n += 14;
            while (line[n - 1] == ' ') --n;
        }
        line[n++] = '\n';
        std::fwrite(line, 1, n, fp);

        // A chain ends where the next atom starts a model or carries another chain identifier.
        const bool last = i + 1 == m.atomCount;
        // nextModel was already advanced at this model's start, so modelStarts[nextModel] is the
        // first atom of the next model.
        bool chainEnds = last || (nextModel < modelStarts.size() && i + 1 == modelStarts[nextModel]);
        if (!chainEnds) {
            char next[2];
            pdbChainColumns(m.atoms[i + 1], next);
            chainEnds = next[0] != chain[0] || next[1] != chain[1];
        }
        if (chainEnds) fprintf(fp, "TER\n");
    }
    // An empty molecule still gets one TER line.
    if (m.atomCount == 0) fprintf(fp, "TER\n");
    // Closes the last model, which no later MODEL line closed.
    if (!modelStarts.empty()) fprintf(fp, "ENDMDL\n");
    return true;
}
