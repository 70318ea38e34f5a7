// Line and column helpers of the research file readers: whole lines into fixed buffers
// (the rest of an over-long line is passed over), columns beyond the end of a line read as
// blanks, and numbers parsed without overflow.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace researchtext {

// Reads one line into line[0 .. size-2], NUL-terminated, without its line break (CR LF or
// LF); the rest of a longer line is read and dropped. Then pads with blanks up to
// padTo characters (padTo < size) so that fixed columns beyond the end read as blanks.
// Returns false at the end of the file; `empty` tells a line holding nothing but its break.
inline bool readLine(FILE* f, char* line, int size, int padTo, bool& empty, bool& truncated) {
    int len = 0;
    int c = 0;
    bool any = false;
    truncated = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (len < size - 1) {
            line[len++] = static_cast<char>(c);
        } else {
            truncated = true;
        }
    }
    if (!any) return false;
    if (len > 0 && line[len - 1] == '\r' && !truncated) --len;
    empty = len == 0 && c == '\n';
    int end = len;
    if (padTo > size - 1) padTo = size - 1;
    while (end < padTo) line[end++] = ' ';
    line[end] = '\0';
    return true;
}

// strtol clamped to the int range; false when no digits were found.
inline bool parseInt(const char*& p, int& value) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p) return false;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    value = static_cast<int>(v);
    p = end;
    return true;
}

inline bool parseFloat(const char*& p, float& value) {
    char* end = nullptr;
    float v = std::strtof(p, &end);
    if (end == p) return false;
    value = v;
    p = end;
    return true;
}

// An int from `width` characters starting at p alone; value unchanged when none parses.
inline bool intField(const char* p, int width, int& value) {
    char buf[32];
    if (width > 31) width = 31;
    std::memcpy(buf, p, width);
    buf[width] = '\0';
    const char* q = buf;
    return parseInt(q, value);
}

// Skips blanks; true when the next character is c (which is then passed over).
inline bool expectChar(const char*& p, char c) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != c) return false;
    ++p;
    return true;
}

}  // namespace researchtext
