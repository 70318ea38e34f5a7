// PDB reader: SEQRES sequences, matrices, header records, models with chain spans and atoms.
//
// The file is read in large blocks and cut into lines of at most 254 characters (the rest of a
// longer line is passed over); CR, LF and CR LF all end a line. Each line is copied into a
// buffer padded with blanks to padColumns columns, so every fixed column a record reads
// exists and a column beyond the text reads as a blank.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "model/molecule.h"
#include "numerics/input_file.h"
#include "numerics/math_toolkit.h"
#include "numerics/message_throttle.h"

namespace {

constexpr int maxLineText = pdbLineBuffer - 1;  // 254 characters
constexpr int padColumns = 96;                  // every column a record reads lies below this
constexpr int paddedSize = maxLineText + padColumns + 2;
constexpr size_t readBlock = 1 << 18;

enum HeaderKind { kHelix, kSheet, kTurn, kLink, kSsbond, kHbond, kSaltBridge, kCisPeptide, kSite };

inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// atoi of the columns first .. first + width - 1 (1-based); saturates instead of overflowing.
int columnInt(const char* line, int first, int width) {
    const char* p = line + first - 1;
    const char* end = p + width;
    while (p < end && isSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    int64_t v = 0;
    while (p < end && isDigit(*p)) {
        if (v < 10000000000LL) v = v * 10 + (*p - '0');
        ++p;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

// Hybrid-36 value of a field of `width` characters written past the decimal range: upper
// case "A000".."ZZZZ" follows 10^width - 1, lower case "a000".."zzzz" follows the upper-case
// range. False (value untouched) for any other field, which is then read as a decimal.
bool hybrid36(const char* field, int width, int& value) {
    const bool upper = field[0] >= 'A' && field[0] <= 'Z';
    const bool lower = field[0] >= 'a' && field[0] <= 'z';
    if (!upper && !lower) return false;
    int64_t v = 0;
    for (int k = 0; k < width; ++k) {
        const char c = field[k];
        int d;
        if (isDigit(c)) d = c - '0';
        else if (upper && c >= 'A' && c <= 'Z') d = c - 'A' + 10;
        else if (lower && c >= 'a' && c <= 'z') d = c - 'a' + 10;
        else return false;
        v = v * 36 + d;
    }
    int64_t power10 = 1, power36 = 1;
    for (int k = 0; k < width; ++k) power10 *= 10;
    for (int k = 1; k < width; ++k) power36 *= 36;
    // The first letter A (or a) stands for digit 10 of the leading place.
    v += power10 - 10 * power36;
    if (lower) v += 26 * power36;
    if (v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// Serial and residue numbers: hybrid-36 when the field is written that way, else as columnInt.
int columnNumber(const char* line, int first, int width) {
    int v;
    if (hybrid36(line + first - 1, width, v)) return v;
    return columnInt(line, first, width);
}

// atof of the columns first .. first + width - 1.
double columnDouble(const char* line, int first, int width) {
    char field[32];
    if (width > 31) width = 31;
    std::memcpy(field, line + first - 1, width);
    field[width] = '\0';
    return std::strtod(field, nullptr);
}

const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

// One free-format number at p (optional blanks, optional sign), with strtof's result;
// p moves past it. No number: 0, p unchanged.
// Plain decimals of at most 15 digits with at most 8 after the point are converted here:
// the quotient of two exact doubles rounds correctly, and rounding it once more to float
// gives strtof's value for such short decimals. Everything else goes to strtof.
float freeFloat(const char*& p) {
    const char* s = p;
    const char* q = s;
    while (isSpace(*q)) ++q;
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    uint64_t mantissa = 0;
    int digits = 0;
    int fraction = 0;
    bool any = false;
    while (isDigit(*q)) {
        if (mantissa != 0 || *q != '0') {
            mantissa = mantissa * 10 + (*q - '0');
            ++digits;
        }
        any = true;
        ++q;
    }
    if (*q == '.') {
        ++q;
        while (isDigit(*q)) {
            if (mantissa != 0 || *q != '0') ++digits;
            mantissa = mantissa * 10 + (*q - '0');
            ++fraction;
            any = true;
            ++q;
        }
    }
    char next = *q;
    if (any && digits <= 15 && fraction <= 8 && next != 'e' && next != 'E' && next != 'x' &&
        next != 'X') {
        double v = static_cast<double>(mantissa) / kPow10[fraction];
        p = q;
        return static_cast<float>(negative ? -v : v);
    }
    char* end = nullptr;
    float v = std::strtof(s, &end);
    if (end == s) return 0.0f;
    p = end;
    return v;
}

// False when the free-format number at p (after optional blanks) is no usable coordinate:
// not a number at all (an overflow mark such as "********", inf, nan), not finite, or of a
// magnitude that no 8-column field holds. Nothing but blanks to the end of the line is an
// absent number (read as 0) and usable.
bool usableCoordinate(const char* p, float value) {
    while (isSpace(*p)) ++p;
    if (*p == '\0') return true;
    if (*p == '+' || *p == '-') ++p;
    if (*p == '.') ++p;
    if (!isDigit(*p)) return false;
    return std::isfinite(value) && std::fabs(value) < 1e8f;
}

// Allocates or grows a header list: the first record allocates the capacity, and the
// capacity doubles when one free slot is left. Returns the new, zeroed record or null.
template <typename T>
T* appendRecord(T*& list, int& count, int& capacity) {
    if (!list) {
        if (capacity < 2) capacity = 30;
        list = static_cast<T*>(std::malloc(sizeof(T) * capacity));
        if (!list) return nullptr;
    } else if (count >= capacity - 1) {
        int grown = capacity * 2;
        if (grown < count + 2) grown = count + 2;
        T* p = static_cast<T*>(std::realloc(list, sizeof(T) * grown));
        if (!p) return nullptr;
        list = p;
        capacity = grown;
    }
    T* r = &list[count++];
    std::memset(static_cast<void*>(r), 0, sizeof(T));
    return r;
}

template <typename T>
void trimList(T*& list, int count, int& capacity) {
    if (!list) return;
    if (count > 0) {
        T* p = static_cast<T*>(std::realloc(list, sizeof(T) * count));
        if (p) list = p;
    }
    capacity = count;
}

void initModel(ModelRecord& m) {
    m.lastSpan = 0;
    for (int s = 0; s < maxChainSpans; ++s) {
        m.spans[s].firstAtom = -1;
        m.spans[s].lastAtom = -1;
        m.spans[s].chainId = ' ';
        m.spans[s].chainPrefix = ' ';
    }
}

// Copies text (up to length characters, its NUL or line break, at most 254) into a padded
// buffer; returns the text length.
int padLine(const char* text, int length, char* out) {
    int n = 0;
    int limit = (length < 0 || length > maxLineText) ? maxLineText : length;
    while (n < limit && text[n] != '\0' && text[n] != '\n' && text[n] != '\r') {
        out[n] = text[n];
        ++n;
    }
    int end = n < padColumns ? padColumns : n;
    for (int k = n; k < end; ++k) out[k] = ' ';
    out[end] = '\0';
    return n;
}

const char* baseName(const char* path) {
    const char* b = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') b = p + 1;
    return b;
}

}  // namespace

int Molecule::letterIndex(char c) {
    MathToolkit tk;
    return tk.letterIndex(c);
}

int Molecule::residueIndex(const char* name) {
    MathToolkit tk;
    return tk.residueIndex(name);
}

int8_t Molecule::residueCodeAt(const char* line, int column) {
    char name[4] = {line[column - 1], line[column], line[column + 1], '\0'};
    return static_cast<int8_t>(residueIndex(name));
}

// Messages of one read that repeat from line to line.
struct PdbReaderMessages {
    MessageThrottle tooManyChains{"Too many chains"};
    MessageThrottle notEqual{"Not equal as aclaimed"};
    MessageThrottle emptyNotEnd1{"Empty but not end1"};
    MessageThrottle emptyNotEnd2{"Empty but not end2"};
    MessageThrottle tooManyAmino1{"Too many amino1"};
    MessageThrottle tooManyAmino2{"Too many amino2"};
    int64_t unusableCoordinates = 0;  // atoms skipped for a coordinate that is not usable
    int64_t cutShort = 0;             // atom lines that end before column 54
};

// The atoms of one model by identity: chain (both columns), residue number, insertion code,
// residue name and atom name with its offset.
struct PdbAtomIndex {
    int model = -1;        // model whose atoms the index holds
    int indexedTo = 0;     // atoms before this index are in `first`
    std::unordered_map<std::string, char> first;  // identity -> alternate location stored first
};

namespace {

// A message of the read: through its throttle during readPdbFile, printed as it is otherwise.
void readerMessage(PdbReaderMessages* messages, MessageThrottle PdbReaderMessages::*which,
                   const char* text) {
    if (messages) (messages->*which).printTimes(1, text);
    else std::fputs(text, stdout);
}

std::string atomIdentity(char prefix, char chain, int number, char insertion,
                         const char residue[3], const char name[4], int nameOffset) {
    char key[16];
    key[0] = prefix;
    key[1] = chain;
    key[2] = insertion;
    std::memcpy(key + 3, residue, 3);
    std::memcpy(key + 6, name, 4);
    key[10] = static_cast<char>(nameOffset);
    std::memcpy(key + 11, &number, 4);
    return std::string(key, 15);
}

std::string atomIdentity(const AtomRecord& a) {
    return atomIdentity(a.chainPrefix, a.chainId, a.residueNumber, a.insertionCode,
                        a.residueName, a.name, a.nameOffset);
}

// Whether the text of a padded line ends before column 54, the end of the z coordinate.
bool cutBeforeColumn54(const char* L) {
    for (const char* p = L + 53; *p; ++p)
        if (!isSpace(*p)) return false;
    return true;
}

// A NUL byte in the first 4 KiB: a binary file (text PDB files never hold one).
bool looksBinary(const char* data, size_t have) {
    return std::memchr(data, '\0', have < 4096 ? have : 4096) != nullptr;
}

}  // namespace

bool Molecule::readPdbFile(const char* path) { return readPdb(path, false); }

bool Molecule::openPdbFile(const char* path) { return readPdb(path, true); }

bool Molecule::readPdb(const char* path, bool strict) {
    FILE* f = path ? openInputFile(path) : nullptr;
    if (!f) {
        printf("PDB file can not be opened %s%s\n", path ? path : "", path ? inputRefusalNote().c_str() : "");
        return false;
    }
    char* data = static_cast<char*>(std::malloc(readBlock + 2 * pdbLineBuffer));
    if (!data) {
        std::fclose(f);
        printf("PDB file can not be read (out of memory) %s\n", path);
        return false;
    }
    // The first block is read before anything changes, so that an unreadable file (a folder,
    // for example) leaves the Molecule as it was.
    size_t have = std::fread(data, 1, readBlock, f);
    if (std::ferror(f)) {
        std::fclose(f);
        std::free(data);
        printf("PDB file can not be opened %s\n", path);
        return false;
    }
    if (strict && looksBinary(data, have)) {
        std::fclose(f);
        std::free(data);
        printf("PDB file is not a text file %s\n", path);
        return false;
    }
    bool eof = have < readBlock;

    // The file is read into a fresh Molecule, which replaces the structure of this one only
    // when the read succeeds: a failed open leaves everything loaded as it was.
    Molecule fresh;
    PdbReaderMessages messages;
    PdbAtomIndex index;
    fresh.readerMessages = &messages;
    fresh.atomIndex = &index;
    const bool ok = fresh.parsePdbStream(f, data, have, eof, path);
    fresh.readerMessages = nullptr;
    fresh.atomIndex = nullptr;
    std::fclose(f);
    std::free(data);
    messages.tooManyChains.finish();
    messages.notEqual.finish();
    messages.emptyNotEnd1.finish();
    messages.emptyNotEnd2.finish();
    messages.tooManyAmino1.finish();
    messages.tooManyAmino2.finish();
    if (messages.unusableCoordinates > 0)
        printf("%lld atoms skipped in %s: a coordinate is not a finite number that fits its "
               "field\n",
               static_cast<long long>(messages.unusableCoordinates), path);
    if (messages.cutShort > 0)
        printf("%lld atom lines skipped in %s: the line ends before its coordinates do "
               "(columns 31-54)\n",
               static_cast<long long>(messages.cutShort), path);
    if (!ok) return false;
    if (strict && fresh.atomCount == 0) {
        printf("PDB file holds no atoms %s\n", path);
        return false;
    }
    takeReaderState(fresh);
    return true;
}

// Moves everything the reader fills from `from` into this Molecule (the old contents go to
// `from`, which releases them) and drops the state derived from the old atoms.
void Molecule::takeReaderState(Molecule& from) {
    using std::swap;
    swap(fileId, from.fileId);
    swap(seqresLastChain, from.seqresLastChain);
    swap(seqresChainIds, from.seqresChainIds);
    swap(seqresChainPrefixes, from.seqresChainPrefixes);
    swap(seqresFilled, from.seqresFilled);
    swap(seqresCounts, from.seqresCounts);
    swap(seqresCodes, from.seqresCodes);
    swap(hasOrigx, from.hasOrigx);
    swap(hasScale, from.hasScale);
    swap(hasMtrix, from.hasMtrix);
    swap(origxMatrix, from.origxMatrix);
    swap(scaleMatrix, from.scaleMatrix);
    swap(mtrixMatrix, from.mtrixMatrix);
    swap(cryst1Record, from.cryst1Record);
    swap(helixRecordCount, from.helixRecordCount);
    swap(sheetRecordCount, from.sheetRecordCount);
    swap(turnRecordCount, from.turnRecordCount);
    swap(linkRecordCount, from.linkRecordCount);
    swap(helixRecordCapacity, from.helixRecordCapacity);
    swap(sheetRecordCapacity, from.sheetRecordCapacity);
    swap(turnRecordCapacity, from.turnRecordCapacity);
    swap(linkRecordCapacity, from.linkRecordCapacity);
    swap(helixRecords, from.helixRecords);
    swap(sheetRecords, from.sheetRecords);
    swap(turnRecords, from.turnRecords);
    swap(linkRecords, from.linkRecords);
    swap(ssbondRecordCount, from.ssbondRecordCount);
    swap(saltBridgeRecordCount, from.saltBridgeRecordCount);
    swap(cisPeptideRecordCount, from.cisPeptideRecordCount);
    swap(hbondRecordCount, from.hbondRecordCount);
    swap(siteRecordCount, from.siteRecordCount);
    swap(ssbondRecordCapacity, from.ssbondRecordCapacity);
    swap(saltBridgeRecordCapacity, from.saltBridgeRecordCapacity);
    swap(cisPeptideRecordCapacity, from.cisPeptideRecordCapacity);
    swap(hbondRecordCapacity, from.hbondRecordCapacity);
    swap(siteRecordCapacity, from.siteRecordCapacity);
    swap(ssbondRecords, from.ssbondRecords);
    swap(saltBridgeRecords, from.saltBridgeRecords);
    swap(cisPeptideRecords, from.cisPeptideRecords);
    swap(hbondRecords, from.hbondRecords);
    swap(siteRecords, from.siteRecords);
    swap(lastModel, from.lastModel);
    swap(modelCapacity, from.modelCapacity);
    swap(models, from.models);
    swap(noModelSeen, from.noModelSeen);
    swap(spanPending, from.spanPending);
    swap(atomCount, from.atomCount);
    swap(atomCapacity, from.atomCapacity);
    swap(atoms, from.atoms);
    swap(atomBackup, from.atomBackup);
    swap(spanLimitReported, from.spanLimitReported);
    swap(lastResidueName, from.lastResidueName);
    swap(lastResidueCode, from.lastResidueCode);
    swap(lastResidueValid, from.lastResidueValid);
    // The residue table, bonds, spline and everything else built on the old atoms go too.
    resetDerived();
}

// Reads the file from its first block (data[0 .. have)) on into this fresh Molecule.
bool Molecule::parsePdbStream(FILE* f, char* data, size_t have, bool eof, const char* path) {
    const char* name = baseName(path);
    std::memset(fileId, 0, sizeof fileId);
    for (int k = 0; k < 5 && name[k]; ++k) fileId[k] = name[k];

    lastModel = 0;
    modelCapacity = 1;
    atomCount = 0;
    atomCapacity = 800;
    models = static_cast<ModelRecord*>(std::malloc(sizeof(ModelRecord)));
    if (models) initModel(models[0]);
    noModelSeen = true;
    spanPending = true;
    spanLimitReported = false;
    lastResidueValid = false;
    if (!models) {
        printf("PDB file can not be read (out of memory) %s\n", path);
        return false;
    }
    char lineA[paddedSize];
    char lineB[paddedSize];
    char* current = lineA;
    char* previous = lineB;
    int previousLength = -1;
    size_t pos = 0;
    bool afterFullPiece = false;  // the last piece filled the buffer without a line break
    bool skipRest = false;        // the rest of an over-long line is still to be passed over
    bool skipLf = false;          // the last piece ended with CR
    bool failed = false;
    while (!failed) {
        if (!eof && have - pos < static_cast<size_t>(pdbLineBuffer) + 1) {
            std::memmove(data, data + pos, have - pos);
            have -= pos;
            pos = 0;
            size_t n = std::fread(data + have, 1, readBlock, f);
            have += n;
            if (n < readBlock) eof = true;
            if (std::ferror(f)) {
                printf("PDB file can not be read %s\n", path);
                failed = true;
                break;
            }
        }
        if (pos >= have) break;
        if (skipRest) {
            const char* rest = data + pos;
            const size_t left = have - pos;
            const char* lf = static_cast<const char*>(std::memchr(rest, '\n', left));
            const char* cr = static_cast<const char*>(
                std::memchr(rest, '\r', lf ? static_cast<size_t>(lf - rest) : left));
            const char* stop = cr ? cr : lf;
            if (!stop) {
                pos = have;
                continue;
            }
            pos = static_cast<size_t>(stop - data);
            skipRest = false;
            afterFullPiece = true;
        }
        if (afterFullPiece) {
            afterFullPiece = false;
            if (data[pos] == '\n') {
                ++pos;
                continue;
            }
            if (data[pos] == '\r') {
                ++pos;
                skipLf = true;
                continue;
            }
        }
        if (skipLf) {
            skipLf = false;
            if (data[pos] == '\n') {
                ++pos;
                continue;
            }
        }
        const char* text = data + pos;
        size_t available = have - pos;
        size_t limit = available < static_cast<size_t>(maxLineText) ? available : maxLineText;
        const char* lf = static_cast<const char*>(std::memchr(text, '\n', limit));
        size_t length = lf ? static_cast<size_t>(lf - text) : limit;
        const char* cr = static_cast<const char*>(std::memchr(text, '\r', length));
        if (cr) {
            length = static_cast<size_t>(cr - text);
            pos += length + 1;
            skipLf = true;
        } else if (lf) {
            pos += length + 1;
        } else {
            pos += length;
            if (length == static_cast<size_t>(maxLineText)) skipRest = true;
        }
        const char* nul = static_cast<const char*>(std::memchr(text, '\0', length));
        int n = nul ? static_cast<int>(nul - text) : static_cast<int>(length);
        if (n == previousLength && std::memcmp(text, previous, n) == 0) continue;
        std::memcpy(current, text, n);
        int end = n < padColumns ? padColumns : n;
        std::memset(current + n, ' ', end - n);
        current[end] = '\0';
        parsePaddedLine(current);
        char* t = previous;
        previous = current;
        current = t;
        previousLength = n;
    }
    if (failed) return false;

    closeCurrentSpan();

    trimList(helixRecords, helixRecordCount, helixRecordCapacity);
    trimList(sheetRecords, sheetRecordCount, sheetRecordCapacity);
    trimList(turnRecords, turnRecordCount, turnRecordCapacity);
    trimList(linkRecords, linkRecordCount, linkRecordCapacity);
    trimList(ssbondRecords, ssbondRecordCount, ssbondRecordCapacity);
    trimList(saltBridgeRecords, saltBridgeRecordCount, saltBridgeRecordCapacity);
    trimList(cisPeptideRecords, cisPeptideRecordCount, cisPeptideRecordCapacity);
    trimList(hbondRecords, hbondRecordCount, hbondRecordCapacity);
    trimList(siteRecords, siteRecordCount, siteRecordCapacity);
    if (!atoms) {
        // No atom lines: an empty, but existing, atom array.
        atoms = static_cast<AtomRecord*>(std::calloc(1, sizeof(AtomRecord)));
        atomCapacity = 1;
    } else if (atomCount > 0) {
        AtomRecord* p = static_cast<AtomRecord*>(std::realloc(atoms, sizeof(AtomRecord) * atomCount));
        if (p) atoms = p;
        atomCapacity = atomCount;
    }
    ModelRecord* m = static_cast<ModelRecord*>(std::realloc(models, sizeof(ModelRecord) * (lastModel + 1)));
    if (m) models = m;
    modelCapacity = lastModel + 1;

    std::free(atomBackup);
    atomBackup = static_cast<AtomRecord*>(
        std::calloc(atomCount > 0 ? atomCount : 1, sizeof(AtomRecord)));
    return true;
}

void Molecule::parsePdbLine(const char* line, int length) {
    if (!line || !models) return;
    char padded[paddedSize];
    padLine(line, length, padded);
    parsePaddedLine(padded);
}

void Molecule::parsePaddedLine(const char* L) {
    switch (L[0]) {
    case 'A':
        if (std::memcmp(L, "ATOM ", 5) == 0) parseAtom(L);
        return;
    case 'H':
        if (std::memcmp(L, "HETATM", 6) == 0) parseAtom(L);
        else if (std::memcmp(L, "HELIX", 5) == 0) parseHeaderRecord(L, kHelix);
        else if (std::memcmp(L, "HYDBND", 6) == 0) parseHeaderRecord(L, kHbond);
        return;
    case 'S':
        if (std::memcmp(L, "SEQRES", 6) == 0) parseSeqres(L);
        else if (std::memcmp(L, "SCALE", 5) == 0) parseMatrix(L, hasScale, scaleMatrix);
        else if (std::memcmp(L, "SHEET", 5) == 0) parseHeaderRecord(L, kSheet);
        else if (std::memcmp(L, "SSBOND", 6) == 0) parseHeaderRecord(L, kSsbond);
        else if (std::memcmp(L, "SLTBRG", 6) == 0) parseHeaderRecord(L, kSaltBridge);
        else if (std::memcmp(L, "SITE ", 5) == 0) parseHeaderRecord(L, kSite);
        return;
    case 'O':
        if (std::memcmp(L, "ORIGX", 5) == 0) parseMatrix(L, hasOrigx, origxMatrix);
        return;
    case 'M':
        if (std::memcmp(L, "MTRIX", 5) == 0) parseMatrix(L, hasMtrix, mtrixMatrix);
        else if (std::memcmp(L, "MODEL", 5) == 0) openModel();
        return;
    case 'T':
        if (std::memcmp(L, "TURN ", 5) == 0) parseHeaderRecord(L, kTurn);
        return;  // TER lines are ignored
    case 'L':
        if (std::memcmp(L, "LINK ", 5) == 0) parseHeaderRecord(L, kLink);
        return;
    case 'C':
        if (std::memcmp(L, "CISPEP", 6) == 0) parseHeaderRecord(L, kCisPeptide);
        else if (std::memcmp(L, "CRYST1", 6) == 0 && cryst1Record[0] == '\0') {
            int n = 80;
            while (n > 0 && isSpace(L[n - 1])) --n;
            for (int k = 0; k < n; ++k) {
                const unsigned char c = static_cast<unsigned char>(L[k]);
                cryst1Record[k] = c >= 32 && c < 127 ? static_cast<char>(c) : ' ';
            }
            cryst1Record[n] = '\0';
        }
        return;
    case 'E':
        if (std::memcmp(L, "ENDMDL", 6) == 0) closeCurrentSpan();
        return;
    default:
        return;
    }
}

void Molecule::parseSeqres(const char* L) {
    // Chains are told apart by both characters of a two-character id (columns 11 and 12).
    char prefix = L[10];
    char chain = L[11];
    bool opens = seqresLastChain == -1 || chain != seqresChainIds[seqresLastChain] ||
                 prefix != seqresChainPrefixes[seqresLastChain];
    if (opens) {
        if (seqresLastChain == maxSeqresChains - 1) {
            readerMessage(readerMessages, &PdbReaderMessages::tooManyChains, "Too many chains\n");
            return;
        }
        int declared = columnInt(L, 14, 4);
        if (seqresLastChain >= 0 && seqresFilled != seqresCounts[seqresLastChain]) {
            char text[160];
            snprintf(text, sizeof text, "Not equal as aclaimed ideal%d,actual%d,ideal%d,chain%d\n",
                     declared, seqresFilled, seqresCounts[seqresLastChain], seqresLastChain);
            readerMessage(readerMessages, &PdbReaderMessages::notEqual, text);
        }
        seqresFilled = 0;
        ++seqresLastChain;
        std::free(seqresCodes[seqresLastChain]);
        seqresCodes[seqresLastChain] =
            declared > 0 ? static_cast<int8_t*>(std::malloc(declared)) : nullptr;
        seqresChainIds[seqresLastChain] = chain;
        seqresChainPrefixes[seqresLastChain] = prefix;
        seqresCounts[seqresLastChain] = seqresCodes[seqresLastChain] ? declared : 0;
    }
    int declared = seqresCounts[seqresLastChain];
    int8_t* codes = seqresCodes[seqresLastChain];
    for (int k = 0; k < 13; ++k) {
        const char* name = L + 19 + 4 * k;
        bool blank = name[0] == ' ' && name[1] == ' ' && name[2] == ' ';
        int code = residueCodeAt(L, 20 + 4 * k);
        bool amino = !blank && code >= 0 && code <= 23;
        if (amino && seqresFilled < declared) {
            codes[seqresFilled++] = static_cast<int8_t>(code);
        } else if (blank && seqresFilled != declared) {
            if (opens)
                readerMessage(readerMessages, &PdbReaderMessages::emptyNotEnd1, "Empty but not end1\n");
            else
                readerMessage(readerMessages, &PdbReaderMessages::emptyNotEnd2, "Empty but not end2\n");
        } else if (amino && seqresFilled == declared) {
            if (opens)
                readerMessage(readerMessages, &PdbReaderMessages::tooManyAmino1, "Too many amino1\n");
            else
                readerMessage(readerMessages, &PdbReaderMessages::tooManyAmino2, "Too many amino2\n");
        }
    }
}

void Molecule::parseMatrix(const char* L, bool& flag, double (*matrix)[4]) {
    flag = true;
    if (L[5] < '1' || L[5] > '3') return;
    double* row = matrix[L[5] - '1'];
    row[0] = columnDouble(L, 11, 10);
    row[1] = columnDouble(L, 21, 10);
    row[2] = columnDouble(L, 31, 10);
    row[3] = columnDouble(L, 46, 10);
}

void Molecule::parseHeaderRecord(const char* L, int kind) {
    switch (kind) {
    case kHelix: {
        HelixRecord* r = appendRecord(helixRecords, helixRecordCount, helixRecordCapacity);
        if (!r) return;
        r->residueCode[0] = residueCodeAt(L, 16);
        r->chainId[0] = L[19];
        r->seqNum[0] = columnNumber(L, 22, 4);
        r->residueCode[1] = residueCodeAt(L, 28);
        r->chainId[1] = L[31];
        r->seqNum[1] = columnNumber(L, 34, 4);
        r->helixClass = static_cast<int8_t>(columnInt(L, 39, 2));
        r->length = columnInt(L, 72, 5);
        return;
    }
    case kSheet: {
        SheetRecord* r = appendRecord(sheetRecords, sheetRecordCount, sheetRecordCapacity);
        if (!r) return;
        r->residueCode[0] = residueCodeAt(L, 18);
        r->chainId[0] = L[21];
        r->seqNum[0] = columnNumber(L, 23, 4);
        r->residueCode[1] = residueCodeAt(L, 29);
        r->chainId[1] = L[32];
        r->seqNum[1] = columnNumber(L, 34, 4);
        r->sense = static_cast<int8_t>(columnInt(L, 39, 2));
        std::memcpy(r->currentAtom, L + 41, 4);
        r->residueCode[2] = residueCodeAt(L, 46);
        r->chainId[2] = L[49];
        r->seqNum[2] = columnNumber(L, 51, 4);
        std::memcpy(r->previousAtom, L + 56, 4);
        r->residueCode[3] = residueCodeAt(L, 61);
        r->chainId[3] = L[64];
        r->seqNum[3] = columnNumber(L, 66, 4);
        return;
    }
    case kTurn: {
        TurnRecord* r = appendRecord(turnRecords, turnRecordCount, turnRecordCapacity);
        if (!r) return;
        r->residueCode[0] = residueCodeAt(L, 16);
        r->chainId[0] = L[19];
        r->seqNum[0] = columnNumber(L, 21, 4);
        r->residueCode[1] = residueCodeAt(L, 27);
        r->chainId[1] = L[30];
        r->seqNum[1] = columnNumber(L, 32, 4);
        return;
    }
    case kLink: {
        LinkRecord* r = appendRecord(linkRecords, linkRecordCount, linkRecordCapacity);
        if (!r) return;
        std::memcpy(r->atomName1, L + 12, 4);
        std::memcpy(r->residueName1, L + 17, 3);
        r->chainId[0] = L[21];
        r->seqNum[0] = columnNumber(L, 23, 4);
        std::memcpy(r->atomName2, L + 42, 4);
        std::memcpy(r->residueName2, L + 47, 3);
        r->chainId[1] = L[51];
        r->seqNum[1] = columnNumber(L, 53, 4);
        return;
    }
    case kSsbond: {
        SsbondRecord* r = appendRecord(ssbondRecords, ssbondRecordCount, ssbondRecordCapacity);
        if (!r) return;
        r->chainId[0] = L[15];
        r->seqNum[0] = columnNumber(L, 18, 4);
        r->chainId[1] = L[29];
        r->seqNum[1] = columnNumber(L, 32, 4);
        return;
    }
    case kHbond:
    case kSaltBridge: {
        // Hydrogen bonds put the second atom one column further right than salt bridges.
        HbondRecord* r =
            kind == kHbond ? appendRecord(hbondRecords, hbondRecordCount, hbondRecordCapacity)
                           : appendRecord(saltBridgeRecords, saltBridgeRecordCount,
                                          saltBridgeRecordCapacity);
        if (!r) return;
        int shift = kind == kHbond ? 1 : 0;
        std::memcpy(r->atomName1, L + 12, 4);
        r->residueCode[0] = residueCodeAt(L, 18);
        r->chainId[0] = L[21];
        r->seqNum[0] = columnNumber(L, 23, 4);
        std::memcpy(r->atomName2, L + 42 + shift, 4);
        r->residueCode[1] = residueCodeAt(L, 48 + shift);
        r->chainId[1] = L[51 + shift];
        r->seqNum[1] = columnNumber(L, 53 + shift, 4);
        return;
    }
    case kCisPeptide: {
        CisPeptideRecord* r =
            appendRecord(cisPeptideRecords, cisPeptideRecordCount, cisPeptideRecordCapacity);
        if (!r) return;
        r->residueCode[0] = residueCodeAt(L, 12);
        r->chainId[0] = L[15];
        r->seqNum[0] = columnNumber(L, 18, 4);
        r->residueCode[1] = residueCodeAt(L, 26);
        r->chainId[1] = L[29];
        r->seqNum[1] = columnNumber(L, 32, 4);
        return;
    }
    case kSite: {
        SiteRecord* r = appendRecord(siteRecords, siteRecordCount, siteRecordCapacity);
        if (!r) return;
        std::memcpy(r->siteName, L + 11, 3);
        r->residueCount = static_cast<int8_t>(columnInt(L, 16, 2));
        for (int k = 0; k < 4; ++k) {
            r->residueCode[k] = residueCodeAt(L, 19 + 11 * k);
            r->chainId[k] = L[22 + 11 * k];
            r->seqNum[k] = columnNumber(L, 24 + 11 * k, 4);
        }
        return;
    }
    default:
        return;
    }
}

void Molecule::closeCurrentSpan() {
    if (!models) return;
    ChainSpan& s = models[lastModel].spans[models[lastModel].lastSpan];
    if (s.firstAtom != -1 && s.lastAtom == -1) s.lastAtom = atomCount - 1;
}

void Molecule::openModel() {
    if (lastModel == 0 && noModelSeen) {
        noModelSeen = false;
        return;
    }
    if (lastModel + 1 == modelCapacity) {
        int grown = modelCapacity * 2;
        ModelRecord* p =
            static_cast<ModelRecord*>(std::realloc(models, sizeof(ModelRecord) * grown));
        if (!p) {
            printf("Too many models, out of memory at model %d\n", lastModel + 1);
            return;
        }
        models = p;
        for (int k = modelCapacity; k < grown; ++k) initModel(models[k]);
        modelCapacity = grown;
    }
    closeCurrentSpan();
    spanPending = true;
    ++lastModel;
}

// Opens a span at atom index for chain; in the last slot of the table the last span instead
// stays open to the end of the model.
void Molecule::openSpan(int atomIndex, char chainId, char chainPrefix) {
    ModelRecord& m = models[lastModel];
    ChainSpan& current = m.spans[m.lastSpan];
    if (m.lastSpan >= maxChainSpans - 1) {
        if (!spanLimitReported) {
            printf("More than %d chain spans in model %d: atoms from %d on join the last span\n",
                   maxChainSpans, lastModel, atomIndex);
            spanLimitReported = true;
        }
        current.lastAtom = -1;
        return;
    }
    if (current.lastAtom == -1) current.lastAtom = atomIndex - 1;
    ++m.lastSpan;
    ChainSpan& s = m.spans[m.lastSpan];
    s.firstAtom = atomIndex;
    s.lastAtom = -1;
    s.chainId = chainId;
    s.chainPrefix = chainPrefix;
}

void Molecule::parseAtom(const char* L) {
    char name[4] = {' ', ' ', ' ', ' '};
    int offset = 0;
    int length = 0;
    for (int k = 0; k < 4; ++k) {
        char c = L[12 + k];
        if (c == ' ') {
            if (length == 0) ++offset;
        } else {
            name[length++] = c;
        }
    }
    char altLoc = L[16];
    if (altLoc != ' ' && storedWithOtherAltLoc(L, name, offset)) return;

    // A line that ends before its z coordinate does (a file cut off while it was written)
    // holds no position.
    if (cutBeforeColumn54(L)) {
        if (readerMessages) ++readerMessages->cutShort;
        else printf("atom %.5s skipped: the line ends before its coordinates do\n", L + 6);
        return;
    }

    // Coordinates that are not finite numbers fitting their fields (inf, nan, overflow marks,
    // huge exponent forms) would put the atom anywhere: it is left out, and the read counts it
    // in one message.
    float xyz[3];
    {
        const char* p = L + 30;
        bool usable = true;
        for (int k = 0; k < 3; ++k) {
            const char* start = p;
            xyz[k] = freeFloat(p);
            usable = usable && usableCoordinate(start, xyz[k]);
        }
        if (!usable) {
            if (readerMessages) ++readerMessages->unusableCoordinates;
            else
                printf("atom %.5s skipped: a coordinate is not a finite number that fits its "
                       "field\n",
                       L + 6);
            return;
        }
    }

    if (!atoms) {
        if (atomCapacity < 2) atomCapacity = 800;
        atoms = static_cast<AtomRecord*>(std::malloc(sizeof(AtomRecord) * atomCapacity));
        if (!atoms) {
            printf("Out of memory reading atoms\n");
            return;
        }
    } else if (atomCount >= atomCapacity - 1) {
        int grown = atomCapacity * 2;
        if (grown < atomCount + 2) grown = atomCount + 2;
        AtomRecord* p = static_cast<AtomRecord*>(std::realloc(atoms, sizeof(AtomRecord) * grown));
        if (!p) {
            printf("Out of memory reading atoms at atom %d\n", atomCount);
            return;
        }
        atoms = p;
        atomCapacity = grown;
    }

    AtomRecord& a = atoms[atomCount];
    a.recordKind = L[0] == 'A' ? AtomRecordKind::Atom : AtomRecordKind::Hetatm;
    a.serial = columnNumber(L, 7, 5);
    std::memcpy(a.name, name, 4);
    a.nameOffset = static_cast<int8_t>(offset);
    a.nameLength = static_cast<int8_t>(length);

    int8_t kind;
    if (name[0] == 'C') {
        kind = (name[1] == 'A' && name[2] == ' ') ? AtomKind::Ca
               : name[1] == ' '                  ? AtomKind::C
                                                 : AtomKind::OtherC;
    } else if (name[0] == 'O') {
        kind = name[1] == ' ' ? AtomKind::O : AtomKind::OtherO;
    } else if (name[0] == 'N') {
        kind = name[1] == ' ' ? AtomKind::N : AtomKind::OtherN;
    } else if (name[0] == 'S') {
        kind = AtomKind::S;
    } else if (name[0] == 'P') {
        kind = AtomKind::P;
    } else if (name[0] == 'H' || name[1] == 'H' || L[13] == 'H') {
        kind = (name[0] == 'H' && name[1] == ' ') ? AtomKind::H : AtomKind::OtherH;
    } else if (L[13] == 'F' && L[14] == 'E') {
        kind = AtomKind::Fe;
    } else {
        kind = AtomKind::Other;
    }
    a.atomKind = kind;

    a.altLoc = altLoc;
    std::memcpy(a.residueName, L + 17, 3);
    if (!lastResidueValid || std::memcmp(lastResidueName, L + 17, 3) != 0) {
        std::memcpy(lastResidueName, L + 17, 3);
        lastResidueCode = residueCodeAt(L, 18);
        lastResidueValid = true;
    }
    a.residueCode = lastResidueCode;
    char chain = L[21];
    char prefix = L[20];
    a.chainId = chain;
    a.fileChainId = chain;
    a.chainPrefix = prefix;
    a.residueNumber = columnNumber(L, 23, 4);
    a.insertionCode = L[26];

    a.x = xyz[0];
    a.y = xyz[1];
    a.z = xyz[2];
    const char* p = L + 54;
    a.occupancy = freeFloat(p);
    p = L + 60;
    a.bFactor = freeFloat(p);
    a.r = a.g = a.b = 0;
    a.surfaceMark = 0;
    // Columns 77-80 hold an element symbol and a charge such as "2+", or in older files other
    // text (a segment or line number), which is not kept.
    const bool element = (isLetter(L[76]) || L[76] == ' ') && isLetter(L[77]);
    const bool elementLeft = isLetter(L[76]) && L[77] == ' ';
    a.element[0] = element || elementLeft ? L[76] : ' ';
    a.element[1] = element ? L[77] : ' ';
    const bool charge = isDigit(L[78]) && (L[79] == '+' || L[79] == '-');
    a.charge[0] = charge ? L[78] : ' ';
    a.charge[1] = charge ? L[79] : ' ';
    a.bondLength = a.torsion = a.bondAngle = 0.0;

    ModelRecord& m = models[lastModel];
    int index = atomCount;
    if (m.lastSpan == 0 && spanPending) {
        m.spans[0].chainId = chain;
        m.spans[0].chainPrefix = prefix;
        m.spans[0].firstAtom = index;
        m.spans[0].lastAtom = -1;
        spanPending = false;
    } else if (index > 0 &&
               (chain != atoms[index - 1].chainId || prefix != atoms[index - 1].chainPrefix)) {
        // Either character of a two-character chain id changing starts a chain.
        openSpan(index, chain, prefix);
    } else if (m.spans[m.lastSpan].lastAtom != -1) {
        // Atoms after an ENDMDL line outside any MODEL block: a span of their own, so that the
        // spans of the model keep covering its atoms.
        openSpan(index, chain, prefix);
    }
    ++atomCount;
}

// Alternate locations: the first position of an atom is kept wherever in the model a second
// one comes. True when an atom of the same identity as the line's was stored before in this
// model with another alternate location (blank included).
bool Molecule::storedWithOtherAltLoc(const char* L, const char name[4], int nameOffset) {
    if (!models || atomCount == 0) return false;
    const int modelFirst = models[lastModel].spans[0].firstAtom;
    if (modelFirst < 0) return false;
    const char altLoc = L[16];
    const int number = columnNumber(L, 23, 4);
    if (!atomIndex) {
        for (int i = modelFirst; i < atomCount; ++i) {
            const AtomRecord& a = atoms[i];
            if (a.residueNumber == number && a.chainId == L[21] && a.chainPrefix == L[20] &&
                a.insertionCode == L[26] && std::memcmp(a.residueName, L + 17, 3) == 0 &&
                std::memcmp(a.name, name, 4) == 0 && a.nameOffset == nameOffset)
                return a.altLoc != altLoc;
        }
        return false;
    }
    PdbAtomIndex& index = *atomIndex;
    if (index.model != lastModel) {
        index.first.clear();
        index.model = lastModel;
        index.indexedTo = modelFirst;
    }
    for (; index.indexedTo < atomCount; ++index.indexedTo) {
        const AtomRecord& a = atoms[index.indexedTo];
        index.first.emplace(atomIdentity(a), a.altLoc);
    }
    auto it = index.first.find(
        atomIdentity(L[20], L[21], number, L[26], L + 17, name, nameOffset));
    return it != index.first.end() && it->second != altLoc;
}
