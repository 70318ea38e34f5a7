// Everything the PDB reader fills in a Molecule, field by field, as text: two reads that give
// the same text read the file alike. The fields kept since the first reader are listed; fields
// added later (element, charge, unit cell) are compared by their own tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "model/molecule.h"

namespace testsupport {

// Accumulates digest text: each add or chars call appends one " label=value" item and line starts
// a new record on its own line, so the order of the caller's calls fixes the text.
class DigestText {
public:
    void add(const char* label, long long v) {
        char s[64];
        snprintf(s, sizeof s, " %s=%lld", label, v);
        text += s;
    }
    // %a writes the double in hexadecimal floating point, exact to the last bit: 1.5 becomes
    // 0x1.8p+0, so two values that differ in any bit give different text.
    void add(const char* label, double v) {
        char s[64];
        snprintf(s, sizeof s, " %s=%a", label, v);
        text += s;
    }
    // Writes exactly n bytes and does not stop at a NUL, since the fixed-width fields need not be
    // terminated. Printable characters other than backslash are kept and every other byte becomes
    // \xNN, so a NUL reads \x00.
    void chars(const char* label, const char* p, int n) {
        text += ' ';
        text += label;
        text += "='";
        for (int k = 0; k < n; ++k) {
            const unsigned char c = static_cast<unsigned char>(p[k]);
            // Backslash is escaped as well, so the literal characters \x41 in a field cannot
            // produce the same text as an escaped byte.
            if (c >= 32 && c < 127 && c != '\\') {
                text += static_cast<char>(c);
            } else {
                char s[8];
                snprintf(s, sizeof s, "\\x%02x", c);
                text += s;
            }
        }
        text += '\'';
    }
    void line(const char* what) {
        text += '\n';
        text += what;
    }
    // Starts empty; the first line() call puts a newline before the first record.
    std::string text;
};

// The reader's part of a Molecule as text, one line per record.
inline std::string readerFieldsText(const Molecule& m) {
    // Records come in a fixed order: file id, SEQRES chains, the three matrices, each header
    // record list, the model spans and the atoms. Changing the order or a label changes every
    // digest built on this text.
    DigestText d;
    d.line("file");
    d.chars("fileId", m.fileId, 5);
    d.add("seqresLastChain", (long long)m.seqresLastChain);
    d.add("seqresFilled", (long long)m.seqresFilled);
    // Both bounds apply: seqresLastChain is -1 when there are no chains, which writes no seqres
    // lines, and maxSeqresChains caps the index at the table's size.
    for (int c = 0; c <= m.seqresLastChain && c < maxSeqresChains; ++c) {
        d.line("seqres");
        d.chars("id", &m.seqresChainIds[c], 1);
        d.chars("prefix", &m.seqresChainPrefixes[c], 1);
        d.add("count", (long long)m.seqresCounts[c]);
        // Only the last chain can still be partly filled, so its codes run to seqresFilled;
        // earlier chains are written to their declared count, and a null code array writes no
        // codes.
        const int filled = c == m.seqresLastChain ? m.seqresFilled : m.seqresCounts[c];
        for (int k = 0; k < filled && m.seqresCodes[c]; ++k) d.add("c", (long long)m.seqresCodes[c][k]);
    }
    const bool flags[3] = {m.hasOrigx, m.hasScale, m.hasMtrix};
    // Pointers to the three 3 x 4 matrices in the same order as flags, so record k pairs each
    // has-flag with its own matrix.
    const double (*matrices[3])[4] = {m.origxMatrix, m.scaleMatrix, m.mtrixMatrix};
    for (int k = 0; k < 3; ++k) {
        d.line("matrix");
        d.add("has", (long long)flags[k]);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) d.add("e", matrices[k][r][c]);
    }
    for (int i = 0; i < m.helixRecordCount; ++i) {
        const HelixRecord& r = m.helixRecords[i];
        d.line("helix");
        for (int k = 0; k < 2; ++k) {
            d.add("code", (long long)r.residueCode[k]);
            d.chars("chain", &r.chainId[k], 1);
            d.add("num", (long long)r.seqNum[k]);
        }
        d.add("class", (long long)r.helixClass);
        d.add("length", (long long)r.length);
    }
    for (int i = 0; i < m.sheetRecordCount; ++i) {
        const SheetRecord& r = m.sheetRecords[i];
        d.line("sheet");
        for (int k = 0; k < 4; ++k) {
            d.add("code", (long long)r.residueCode[k]);
            d.chars("chain", &r.chainId[k], 1);
            d.add("num", (long long)r.seqNum[k]);
        }
        d.chars("cur", r.currentAtom, 4);
        d.chars("prev", r.previousAtom, 4);
        d.add("sense", (long long)r.sense);
    }
    for (int i = 0; i < m.turnRecordCount; ++i) {
        const TurnRecord& r = m.turnRecords[i];
        d.line("turn");
        for (int k = 0; k < 2; ++k) {
            d.add("code", (long long)r.residueCode[k]);
            d.chars("chain", &r.chainId[k], 1);
            d.add("num", (long long)r.seqNum[k]);
        }
    }
    for (int i = 0; i < m.linkRecordCount; ++i) {
        const LinkRecord& r = m.linkRecords[i];
        d.line("link");
        d.chars("res1", r.residueName1, 3);
        d.chars("res2", r.residueName2, 3);
        d.chars("atom1", r.atomName1, 4);
        d.chars("atom2", r.atomName2, 4);
        for (int k = 0; k < 2; ++k) {
            d.chars("chain", &r.chainId[k], 1);
            d.add("num", (long long)r.seqNum[k]);
        }
    }
    for (int i = 0; i < m.ssbondRecordCount; ++i) {
        const SsbondRecord& r = m.ssbondRecords[i];
        d.line("ssbond");
        for (int k = 0; k < 2; ++k) {
            d.chars("chain", &r.chainId[k], 1);
            d.add("num", (long long)r.seqNum[k]);
        }
    }
    // H-bond and salt-bridge records share the HbondRecord layout, so one loop writes both lists,
    // each line labelled by the list it comes from.
    const HbondRecord* pairLists[2] = {m.hbondRecords, m.saltBridgeRecords};
    const int pairCounts[2] = {m.hbondRecordCount, m.saltBridgeRecordCount};
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < pairCounts[l]; ++i) {
            const HbondRecord& r = pairLists[l][i];
            d.line(l == 0 ? "hbond" : "saltbridge");
            d.chars("atom1", r.atomName1, 4);
            d.chars("atom2", r.atomName2, 4);
            for (int k = 0; k < 2; ++k) {
                d.add("code", (long long)r.residueCode[k]);
                d.chars("chain", &r.chainId[k], 1);
                d.add("num", (long long)r.seqNum[k]);
            }
        }
    for (int i = 0; i < m.cisPeptideRecordCount; ++i) {
        const CisPeptideRecord& r = m.cisPeptideRecords[i];
        d.line("cispep");
        for (int k = 0; k < 2; ++k) {
            d.add("code", (long long)r.residueCode[k]);
            d.chars("chain", &r.chainId[k], 1);
            d.add("num", (long long)r.seqNum[k]);
        }
    }
    for (int i = 0; i < m.siteRecordCount; ++i) {
        const SiteRecord& r = m.siteRecords[i];
        d.line("site");
        d.chars("name", r.siteName, 3);
        d.add("count", (long long)r.residueCount);
        for (int k = 0; k < 4; ++k) {
            d.add("code", (long long)r.residueCode[k]);
            d.chars("chain", &r.chainId[k], 1);
            d.add("num", (long long)r.seqNum[k]);
        }
    }
    d.line("models");
    d.add("lastModel", (long long)m.lastModel);
    d.add("noModelSeen", (long long)m.noModelSeen);
    d.add("spanPending", (long long)m.spanPending);
    // A null models array writes no model lines even when lastModel is 0. Spans are capped by
    // maxChainSpans, as SEQRES chains are capped by their table size.
    for (int mi = 0; mi <= m.lastModel && m.models; ++mi) {
        const ModelRecord& model = m.models[mi];
        d.line("model");
        d.add("lastSpan", (long long)model.lastSpan);
        for (int s = 0; s <= model.lastSpan && s < maxChainSpans; ++s) {
            d.add("first", (long long)model.spans[s].firstAtom);
            d.add("last", (long long)model.spans[s].lastAtom);
            d.chars("chain", &model.spans[s].chainId, 1);
            d.chars("prefix", &model.spans[s].chainPrefix, 1);
        }
    }
    d.line("atoms");
    d.add("count", (long long)m.atomCount);
    for (int i = 0; i < m.atomCount; ++i) {
        const AtomRecord& a = m.atoms[i];
        d.line("atom");
        d.add("kind", (long long)a.recordKind);
        d.add("serial", (long long)a.serial);
        d.chars("name", a.name, 4);
        d.add("offset", (long long)a.nameOffset);
        d.add("length", (long long)a.nameLength);
        d.add("atomKind", (long long)a.atomKind);
        d.chars("res", a.residueName, 3);
        d.add("code", (long long)a.residueCode);
        d.chars("chain", &a.chainId, 1);
        d.chars("prefix", &a.chainPrefix, 1);
        d.add("num", (long long)a.residueNumber);
        d.add("x", (double)a.x);
        d.add("y", (double)a.y);
        d.add("z", (double)a.z);
        d.add("occ", (double)a.occupancy);
        d.add("b", (double)a.bFactor);
        d.chars("alt", &a.altLoc, 1);
        d.chars("icode", &a.insertionCode, 1);
        // The colour is packed into one number with r in the high byte: r 1, g 2, b 3 give 1 *
        // 65536 + 2 * 256 + 3 = 66051.
        d.add("rgb", (long long)(a.r << 16 | a.g << 8 | a.b));
        d.add("mark", (long long)a.surfaceMark);
        d.add("bl", a.bondLength);
        d.add("t", a.torsion);
        d.add("ba", a.bondAngle);
    }
    return d.text;
}

// 64-bit FNV-1a of a text.
inline uint64_t fnv1a64(const std::string& text) {
    // Starts from the standard 64-bit FNV offset basis. For each byte it xors the byte in, then
    // multiplies by the 64-bit FNV prime, wrapping modulo 2^64. An empty text returns the basis
    // itself.
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

}  // namespace testsupport
