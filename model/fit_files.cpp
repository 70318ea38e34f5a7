#include "model/fit_files.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/molecule.h"
#include "numerics/input_file.h"

namespace {

// Reads one line without its line break ("\n" or "\r\n"). False at the end of the file when
// nothing was left to read.
bool readLine(FILE* f, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

// Leading real number of a line, as "%f" takes it; false when there is none or it is not a
// finite float.
bool leadingFloat(const std::string& line, float& value) {
    const char* s = line.c_str();
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(s, &end);
    if (end == s) return false;
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) return false;
    value = static_cast<float>(v);
    return true;
}

// Leading integer from s on; false when there is none or it does not fit an int.
bool nextInt(const char*& s, int& value) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (end == s) return false;
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    s = end;
    return true;
}

// Count on the first line: no number or a negative one is 0; a number too large for an int is
// taken as INT_MAX.
int leadingCount(const std::string& line) {
    const char* s = line.c_str();
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (end == s || v < 0) return 0;
    if (v > INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}

const char* const kParaValueNames[6] = {"tranx", "trany", "tranz", "rotx", "roty", "rotz"};

// Takes six lines into one slot; line numbers in messages count from firstLine.
void takeBlock(const std::string* lines, int lineCount, int firstLine, float shift[3],
               float rotation[3], const char* path) {
    for (int k = 0; k < 6; ++k) {
        if (k >= lineCount) return;
        float v;
        if (!leadingFloat(lines[k], v)) {
            printf("%s line %d: no number for %s, value kept\n", path, firstLine + k + 1,
                   kParaValueNames[k]);
            continue;
        }
        if (k < 3)
            shift[k] = v;
        else
            rotation[k - 3] = v;
    }
}

}  // namespace

std::string pathDirectory(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string pathFileName(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The side file at path, or null. A missing one is normal and passes silently; one that is
// not a regular file is named.
static FILE* openSideFile(const char* path) {
    FILE* f = path ? openInputFile(path) : nullptr;
    if (!f && path && lastInputRefusedKind()) printf("%s%s\n", path, inputRefusalNote().c_str());
    return f;
}

bool readParaBlock(const char* path, float shift[3], float rotation[3]) {
    FILE* f = openSideFile(path);
    if (!f) return false;
    std::string lines[6];
    int n = 0;
    while (n < 6 && readLine(f, lines[n])) ++n;
    std::fclose(f);
    takeBlock(lines, n, 0, shift, rotation, path);
    return true;
}

int readParaBlocks(const char* path, float (*shift)[3], float (*rotation)[3], int maxBlocks) {
    FILE* f = openSideFile(path);
    if (!f) return -1;
    if (maxBlocks < 0) maxBlocks = 0;
    // Lines past the last block that can be kept change nothing: they are not read.
    const size_t wanted = static_cast<size_t>(maxBlocks) * 6;
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < wanted && readLine(f, line)) lines.push_back(line);
    std::fclose(f);
    int blocks = static_cast<int>(lines.size() / 6);
    for (int b = 0; b < blocks; ++b)
        takeBlock(&lines[static_cast<size_t>(b) * 6], 6, b * 6, shift[b], rotation[b], path);
    return blocks;
}

bool readFlexibleRanges(const char* path, std::vector<FlexibleRange>& ranges) {
    ranges.clear();
    FILE* f = openSideFile(path);
    if (!f) return false;
    std::string line;
    int n = readLine(f, line) ? leadingCount(line) : 0;
    for (int i = 0; i < n && readLine(f, line); ++i) {
        const char* s = line.c_str();
        FlexibleRange r;
        if (!nextInt(s, r.first) || !nextInt(s, r.last)) {
            printf("%s line %d: no residue range, skipped\n", path, i + 2);
            continue;
        }
        ranges.push_back(r);
    }
    std::fclose(f);
    return true;
}

void markFlexibleResidues(Molecule& m, const std::vector<FlexibleRange>& ranges) {
    const int count = m.residues ? m.residueCount : 0;
    for (int i = 0; i < count; ++i) m.residues[i].movableFlag = 1;
    m.flexibleFirst = count - 1;
    m.flexibleLast = 0;
    for (const FlexibleRange& r : ranges) {
        // 1-based positions to 0-based indices, in 64 bits so that no end overflows
        long long first = static_cast<long long>(r.first) - 1;
        long long last = static_cast<long long>(r.last) - 1;
        if (first < 0) first = 0;
        if (last > count - 1) last = count - 1;
        if (first > last) {
            printf("flexible range %d %d lies outside the %d residues, skipped\n", r.first, r.last,
                   count);
            continue;
        }
        for (long long i = first; i <= last; ++i) m.residues[i].movableFlag = 2;
        if (first < m.flexibleFirst) m.flexibleFirst = static_cast<int>(first);
        if (last > m.flexibleLast) m.flexibleLast = static_cast<int>(last);
    }
}

bool readModelNames(const char* path, std::vector<std::string>& names, int maxModels) {
    names.clear();
    FILE* f = openSideFile(path);
    if (!f) return false;
    std::string line;
    int n = readLine(f, line) ? leadingCount(line) : 0;
    if (n > maxModels) n = maxModels;
    if (n < 0) n = 0;
    bool ended = false;
    for (int i = 0; i < n; ++i) {
        std::string word;
        if (!ended && readLine(f, line)) {
            size_t start = line.find_first_not_of(" \t");
            if (start != std::string::npos) {
                size_t stop = line.find_first_of(" \t", start);
                word = line.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
            }
            if (word.empty()) printf("%s line %d: no file name, model %d skipped\n", path, i + 2, i + 1);
        } else {
            if (!ended) printf("%s ends after %d of %d model names\n", path, i, n);
            ended = true;
        }
        names.push_back(word);
    }
    std::fclose(f);
    return true;
}
