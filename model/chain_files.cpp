// Chain extraction with renumbering, and one PDB file per chain span of the loaded structure.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "model/molecule.h"
#include "numerics/atomic_file.h"
#include "numerics/input_file.h"

namespace {

constexpr int chainLineBuffer = 300;

// atoi from text on; saturates instead of overflowing.
int64_t leadingInt(const char* text) {
    // Leading whitespace and one sign are skipped, then digits are read until the first non-digit,
    // so "  -42 A" gives -42 and text with no digits gives 0.
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f' || *p == '\r' || *p == '\n') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        // Once v reaches ten billion, further digits are consumed but ignored, so v stays far
        // inside int64_t and the clamps below then return INT32_MAX or INT32_MIN.
        if (v < 10000000000LL) v = v * 10 + (*p - '0');
        ++p;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return v;
}

// A chain identifier as it may stand in a file name.
char fileNameChain(char c) {
    // A blank chain id is named A, and path separators and control characters become '_', so the
    // chain id always yields one plain file name character.
    if (c == ' ') return 'A';
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32 || c == 127) return '_';
    return c;
}

// Whether path names the file that is open as f (also through a link or another name).
bool sameFile(FILE* f, const char* path) {
    struct stat open, named;
    // If either file cannot be stat'ed (for example, an output path that does not exist yet), the
    // answer is false; matching device and inode catches the same file reached through a link or
    // another path.
    if (fstat(fileno(f), &open) != 0 || stat(path, &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

bool Molecule::extractChain(const char* inputPath, char chain, const char* outputPath) {
    FILE* in = inputPath ? openInputFile(inputPath) : nullptr;
    if (!in) {
        printf("no input pdbfile %s%s\n", inputPath ? inputPath : "", inputPath ? inputRefusalNote().c_str() : "");
        return false;
    }
    // Writing the output onto the file being read would overwrite the records that are still to be
    // read.
    if (outputPath && sameFile(in, outputPath)) {
        printf("can not extract a chain onto its input file %s\n", outputPath);
        std::fclose(in);
        return false;
    }
    AtomicFile output;
    FILE* out = outputPath ? output.open(outputPath) : nullptr;
    if (!out) {
        printf("can not create %s: %s\n", outputPath ? outputPath : "", output.error().c_str());
        std::fclose(in);
        return false;
    }
    char line[chainLineBuffer];
    bool first = true;
    int64_t offset = 0;
    while (std::fgets(line, sizeof line, in)) {
        // Text and line break apart; a short line reads as blanks to column 26.
        size_t length = std::strlen(line);
        size_t text = length;
        while (text > 0 && (line[text - 1] == '\n' || line[text - 1] == '\r')) --text;
        // Column 22 (index 21) holds the chain id; a line too short to reach it compares as blank,
        // so chain ' ' also takes short ATOM and HETATM lines.
        bool taken = (std::strncmp(line, "ATOM", 4) == 0 || std::strncmp(line, "HETA", 4) == 0) &&
                     (text > 21 ? line[21] : ' ') == chain;
        if (!taken) continue;
        // The extra 32 bytes leave room to pad a short line to 26 columns plus its terminator.
        char buffer[chainLineBuffer + 32];
        std::memcpy(buffer, line, text);
        // Padding makes the residue number field, columns 23 to 26, always present before it is
        // read and overwritten.
        for (size_t k = text; k < 26; ++k) buffer[k] = ' ';
        size_t body = text < 26 ? 26 : text;
        buffer[body] = '\0';

        int64_t n = leadingInt(buffer + 22);
        // The first taken line fixes the offset, so the chain's first residue becomes 1: a first
        // residue of 45 gives offset 44, and residue 47 is then written as 3.
        if (first) {
            offset = n - 1;
            first = false;
        }
        int64_t m = n - offset;
        if (m > INT32_MAX) m = INT32_MAX;
        if (m < INT32_MIN) m = INT32_MIN;
        char number[16];
        snprintf(number, sizeof number, "%4d", static_cast<int>(m));
        std::memcpy(buffer + 22, number, 4);  // a longer number keeps its first four characters

        // The padded text goes out first, then the original line break, so CRLF or a missing final
        // newline is kept as it was.
        std::fwrite(buffer, 1, body, out);
        std::fwrite(line + text, 1, length - text, out);
    }
    // The error flag is read before fclose, because the stream cannot be queried after it is
    // closed.
    bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    if (readFailed) {
        printf("can not read %s\n", inputPath);
        return false;  // the output is abandoned
    }
    // TER is written only after the whole input has been read without error.
    std::fputs("TER\n", out);
    if (!output.commit()) {
        printf("can not write %s: %s\n", outputPath, output.error().c_str());
        return false;
    }
    return true;
}

void Molecule::writeChainFiles() {
    if (!atoms || !models) return;
    char stem[5] = {0, 0, 0, 0, 0};
    // The stem is at most four characters of fileId and stops at its first NUL.
    for (int k = 0; k < 4 && fileId[k]; ++k) stem[k] = fileId[k];
    for (int mi = 0; mi <= lastModel; ++mi) {
        const ModelRecord& model = models[mi];
        for (int s = 0; s <= model.lastSpan && s < maxChainSpans; ++s) {
            const ChainSpan& span = model.spans[s];
            if (span.firstAtom < 0 || span.firstAtom >= atomCount) continue;
            if (atoms[span.firstAtom].recordKind != AtomRecordKind::Atom) continue;
            // An out-of-range end of span runs the span to the last atom.
            int last = span.lastAtom < 0 || span.lastAtom >= atomCount ? atomCount - 1
                                                                      : span.lastAtom;
            char name[64];
            char chain = fileNameChain(span.chainId);
            // With several models, the model number gets at least two digits: stem 1abc, chain A
            // and model 3 give 1abcA03.pdb, and model 12 gives 1abcA12.pdb.
            if (lastModel > 0)
                snprintf(name, sizeof name, mi < 10 ? "%s%c0%d.pdb" : "%s%c%d.pdb", stem, chain,
                         mi);
            else
                snprintf(name, sizeof name, "%s%c.pdb", stem, chain);
            AtomicFile output;
            FILE* f = output.open(name);
            if (!f) {
                printf("can not create %s: %s\n", name, output.error().c_str());
                continue;
            }
            for (int i = span.firstAtom; i <= last; ++i) {
                const AtomRecord& a = atoms[i];
                if (a.recordKind != AtomRecordKind::Atom) continue;
                char field[4] = {' ', ' ', ' ', ' '};
                // The atom name is shifted right by nameOffset, clamped to 0..4, inside the
                // four-column name field; with offset 1, name[0..2] fill columns 2 to 4.
                int offset = a.nameOffset < 0 ? 0 : (a.nameOffset > 4 ? 4 : a.nameOffset);
                for (int k = 0; k < 4 - offset; ++k) field[offset + k] = a.name[k];
                fprintf(f, "ATOM  %5d %c%c%c%c %c%c%c %c%4d    %8.3f%8.3f%8.3f\n", a.serial,
                        field[0], field[1], field[2], field[3], a.residueName[0],
                        a.residueName[1], a.residueName[2], a.chainId, a.residueNumber, a.x, a.y,
                        a.z);
            }
            // A failed commit is reported, and the remaining spans are still written.
            if (!output.commit()) printf("can not write %s: %s\n", name, output.error().c_str());
        }
    }
}
