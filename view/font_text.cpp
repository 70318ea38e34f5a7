// Bitmap text of the view: FreeType glyphs in glBitmap display lists, the frame-rate counter
// and its overlay, and the TGA texture loader.
#include "view/font_text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "view/view_canvas.h"

// ---------------------------------------------------------------------------------------------
// Clock

int64_t monotonicMilliseconds() {
    typedef std::chrono::steady_clock Clock;
    // The start point is a function-local static, set once on the first call (C++11 makes that
    // initialisation thread-safe), so the first call returns 0 and later calls count from it;
    // steady_clock never goes back when the system time is changed.
    static const Clock::time_point start = Clock::now();
    return (int64_t)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
        .count();
}

// ---------------------------------------------------------------------------------------------
// Glyph sets

BitmapFont::BitmapFont() {
    // Zeroing every glyph leaves each bits pointer null, so clear() and the destructor may free
    // them before any font has been loaded.
    memset(glyphs, 0, sizeof(glyphs));
    builtIn = false;
    family[0] = 0;
    path[0] = 0;
}

BitmapFont::~BitmapFont() { clear(); }

// Frees each glyph's bitmap (free of null does nothing) and zeroes the glyph, so a later load
// starts from widths, advances and pointers of zero; every load calls it first.
void BitmapFont::clear() {
    for (int i = 0; i < kFontGlyphCount; ++i) {
        free(glyphs[i].bits);
        memset(&glyphs[i], 0, sizeof(FontGlyph));
    }
    builtIn = false;
    family[0] = 0;
    path[0] = 0;
}

const char* const kDefaultFontFamilies[] = {"Arial", "Liberation Sans", "DejaVu Sans", nullptr};

// snprintf with "%s" copies at most size - 1 bytes and always terminates, so an overlong name is
// cut rather than overrun; a null source gives an empty string, and a zero size writes nothing.
static void copyString(char* dst, size_t size, const char* src) {
    if (size == 0) return;
    snprintf(dst, size, "%s", src ? src : "");
}

bool findFontFile(const char* family, char* path, size_t pathSize, char* foundFamily,
                  size_t familySize) {
    if (!family || !family[0]) return false;
    if (!FcInit()) return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)family);
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Config and default substitution must run on the pattern before FcFontMatch, so that aliases
    // and the weight and slant defaults are filled in before matching.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;

    // fontconfig always offers some face; accept only the family asked for, or for Arial one
    // of its metric-compatible twins.
    bool accepted = false;
    FcChar8* matched = nullptr;
    // A matched face may carry several family names (index 0, 1, ...); the loop stops at the first
    // accepted one, so `matched` keeps that name for foundFamily.
    for (int i = 0; !accepted && FcPatternGetString(match, FC_FAMILY, i, &matched) ==
                                     FcResultMatch;
         ++i) {
        const char* name = (const char*)matched;
        if (strcasecmp(name, family) == 0) accepted = true;
        if (strcasecmp(family, "Arial") == 0 &&
            (strcasecmp(name, "Liberation Sans") == 0 || strcasecmp(name, "Arimo") == 0))
            accepted = true;
    }
    FcChar8* file = nullptr;
    // Both `matched` and `file` point into the match pattern's storage, so they are copied out
    // before FcPatternDestroy(match) below; an accepted match without a file path is still
    // refused.
    if (accepted && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        copyString(path, pathSize, (const char*)file);
        copyString(foundFamily, familySize, (const char*)matched);
    } else {
        accepted = false;
    }
    FcPatternDestroy(match);
    return accepted;
}

// 5 x 7 glyphs of the characters 32 to 126, rows top to bottom, bit 4 the leftmost pixel.
static const unsigned char kBuiltinGlyphs[95][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // ' '
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},  // !
    {0x0A, 0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00},  // "
    {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A},  // #
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04},  // $
    {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03},  // %
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D},  // &
    {0x0C, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00},  // '
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02},  // (
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},  // )
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00},  // *
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},  // +
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08},  // ,
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},  // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C},  // .
    {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00},  // /
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00},  // :
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08},  // ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02},  // <
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},  // =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08},  // >
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},  // ?
    {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E},  // @
    {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11},  // A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},  // B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},  // C
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},  // D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},  // F
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},  // G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // H
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},  // J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},  // N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},  // P
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},  // Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // R
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},  // S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},  // V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},  // W
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},  // X
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04},  // Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},  // Z
    {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E},  // [
    {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00},  // backslash
    {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E},  // ]
    {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00},  // ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},  // _
    {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00},  // `
    {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F},  // a
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E},  // b
    {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E},  // c
    {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F},  // d
    {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E},  // e
    {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08},  // f
    {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E},  // g
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11},  // h
    {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E},  // i
    {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C},  // j
    {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12},  // k
    {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // l
    {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11},  // m
    {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11},  // n
    {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E},  // o
    {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10},  // p
    {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01},  // q
    {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10},  // r
    {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E},  // s
    {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06},  // t
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D},  // u
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04},  // v
    {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A},  // w
    {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11},  // x
    {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E},  // y
    {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F},  // z
    {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02},  // {
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // |
    {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08},  // }
    {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00},  // ~
};

// Built-in glyph of character c (32 to 126) into g; DEL stays empty.
static void setBuiltinGlyph(FontGlyph& g, int c) {
    // Frees any earlier bitmap first, so that setting the same glyph again does not leak; the
    // zeroing leaves characters outside 32..126 (DEL) with no bitmap and an advance of 0.
    free(g.bits);
    memset(&g, 0, sizeof(FontGlyph));
    if (c < 32 || c > 126) return;
    g.width = 5;
    g.height = 7;
    g.xorig = 0.0f;
    g.yorig = 0.0f;
    g.xmove = 6.0f;
    g.bits = (unsigned char*)malloc(7);
    // On allocation failure the glyph keeps its advance of 6 but has no bitmap, so
    // compileFontLists gives it an advance-only list.
    if (!g.bits) {
        g.width = g.height = 0;
        return;
    }
    const unsigned char* rows = kBuiltinGlyphs[c - 32];
    // The table lists rows top to bottom with bit 4 leftmost, while glBitmap wants rows bottom-up
    // with bit 7 leftmost: row r here is table row 6 - r, shifted left by 3 so that bit 4 lands on
    // bit 7.
    for (int r = 0; r < 7; ++r) g.bits[r] = (unsigned char)(rows[6 - r] << 3);  // bottom-up
}

void builtinBitmapFont(BitmapFont& font) {
    font.clear();
    for (int c = kFontFirstChar; c <= kFontLastChar; ++c)
        setBuiltinGlyph(font.glyphs[c - kFontFirstChar], c);
    font.builtIn = true;
    copyString(font.family, sizeof(font.family), "built-in");
}

// Copies a rendered FreeType bitmap (top-down, mono or grey) into g (bottom-up, 1 bit).
static bool copyGlyphBitmap(const FT_Bitmap& bitmap, FontGlyph& g) {
    int width = (int)bitmap.width;
    int height = (int)bitmap.rows;
    if (width <= 0 || height <= 0 || !bitmap.buffer) return true;  // blank glyph
    // Each output row is padded to whole bytes: a glyph 10 pixels wide takes (10 + 7) / 8 = 2
    // bytes a row; calloc leaves the padding bits clear.
    int rowBytes = (width + 7) / 8;
    unsigned char* bits = (unsigned char*)calloc((size_t)rowBytes * height, 1);
    if (!bits) return false;
    // r counts the glyph's rows top-down whatever the sign of pitch: with a negative pitch the
    // buffer's first row is the bottom one, hence the reversed source row. dst puts row r at
    // height - 1 - r, giving glBitmap's bottom-up order.
    int pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
    for (int r = 0; r < height; ++r) {
        // Positive pitch: rows stored top-down; negative: bottom-up.
        int srcRow = bitmap.pitch >= 0 ? r : height - 1 - r;
        const unsigned char* src = bitmap.buffer + (size_t)srcRow * pitch;
        unsigned char* dst = bits + (size_t)(height - 1 - r) * rowBytes;
        // FreeType's mono rows are already 1 bit a pixel with the most significant bit leftmost,
        // the order compileFontLists selects with GL_UNPACK_LSB_FIRST false, so a byte copy
        // suffices.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            memcpy(dst, src, (size_t)rowBytes);
        } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            // Grey pixels are thresholded: a coverage of 128 or more becomes a set bit, anything
            // less stays clear.
            for (int x = 0; x < width; ++x)
                if (src[x] >= 128) dst[x / 8] |= (unsigned char)(0x80 >> (x % 8));
        } else {
            // Any other pixel mode is refused; the caller then uses the built-in glyph.
            free(bits);
            return false;
        }
    }
    // A bitmap with no set bit is dropped, so the glyph keeps null bits and only its advance is
    // compiled.
    bool lit = false;
    for (size_t i = 0; !lit && i < (size_t)rowBytes * height; ++i) lit = bits[i] != 0;
    if (!lit) {  // a blank glyph (the space) only advances
        free(bits);
        return true;
    }
    g.width = width;
    g.height = height;
    g.bits = bits;
    return true;
}

bool rasterizeFontFile(const char* path, int pixelHeight, BitmapFont& font) {
    // Cleared first, so that every return leaves either a loaded font or an empty one.
    font.clear();
    if (!path || !path[0] || pixelHeight <= 0) return false;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    bool ok = FT_New_Face(library, path, 0, &face) == 0 &&
              FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixelHeight) == 0;
    int rendered = 0;
    for (int c = kFontFirstChar; ok && c <= kFontLastChar; ++c) {
        FontGlyph& g = font.glyphs[c - kFontFirstChar];
        FT_UInt index = FT_Get_Char_Index(face, (FT_ULong)c);
        // A zero index means the face has no glyph for c. FT_LOAD_RENDER with FT_LOAD_TARGET_MONO
        // asks FreeType for a rendered monochrome bitmap in face->glyph.
        if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
            // A printable character the face lacks falls back to the built-in glyph.
            setBuiltinGlyph(g, c);
            continue;
        }
        FT_GlyphSlot slot = face->glyph;
        if (!copyGlyphBitmap(slot->bitmap, g)) {
            setBuiltinGlyph(g, c);
            continue;
        }
        // glBitmap places the bitmap's lower-left corner at the raster position minus (xorig,
        // yorig): bitmap_left 1 gives xorig -1, moving the glyph one pixel right; 9 rows with
        // bitmap_top 7 give yorig 2, two rows below the baseline.
        g.xorig = (float)-slot->bitmap_left;
        g.yorig = (float)((int)slot->bitmap.rows - slot->bitmap_top);
        // advance.x is in 26.6 fixed point (1/64 pixel); adding 32 before the shift rounds to the
        // nearest pixel: 448 + 32 = 480, and 480 >> 6 = 7 pixels.
        g.xmove = (float)((slot->advance.x + 32) >> 6);
        // Only glyphs taken from the face are counted; a face that yields none, even with every
        // character filled from the built-in table, is refused below.
        ++rendered;
    }
    // face stays null when FT_New_Face failed, so it is released only when it was created; the
    // library is released on every path.
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!ok || rendered == 0) {
        font.clear();
        return false;
    }
    // path is set only on success; ViewCanvas::buildFont takes a non-empty path (or builtIn) as a
    // sign that the font needs no loading.
    copyString(font.path, sizeof(font.path), path);
    return true;
}

void loadBitmapFont(BitmapFont& font, const char* const* families) {
    // The list ends at a null entry; a family that cannot be found or rasterised is skipped, and
    // rasterizeFontFile has already cleared the font, so the next try starts empty.
    if (!families) families = kDefaultFontFamilies;
    for (int i = 0; families[i]; ++i) {
        char path[512];
        char found[64];
        if (!findFontFile(families[i], path, sizeof(path), found, sizeof(found))) continue;
        if (!rasterizeFontFile(path, kFontPixelHeight, font)) continue;
        // family is set after rasterisation, which clears it; `found` is the name fontconfig
        // matched, for example "Liberation Sans" when "Arial" was asked for.
        copyString(font.family, sizeof(font.family), found);
        return;
    }
    printf("no sans-serif font face found, using the built-in glyphs\n");
    builtinBitmapFont(font);
}

void compileFontLists(const BitmapFont& font, GLuint base) {
    static const GLubyte kEmptyBitmap = 0;
    // A zero base means no list names were reserved, and nothing is compiled.
    if (base == 0) return;
    // The pixel-store state is pushed and popped so the caller's unpack settings survive.
    // Alignment 1 is needed because glyph rows are padded to bytes, not to the default 4.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    for (int i = 0; i < kFontGlyphCount; ++i) {
        const FontGlyph& g = font.glyphs[i];
        // List base + i holds glyph i, that is character i + 32. glBitmap compiled into a list
        // takes its bitmap data at compile time, so the lists stay usable after the font's bitmaps
        // are freed.
        glNewList(base + (GLuint)i, GL_COMPILE);
        if (g.bits && g.width > 0 && g.height > 0)
            glBitmap(g.width, g.height, g.xorig, g.yorig, g.xmove, 0.0f, g.bits);
        else  // an empty glyph only advances (some drivers refuse a null bitmap pointer)
            glBitmap(0, 0, 0.0f, 0.0f, g.xmove, 0.0f, &kEmptyBitmap);
        glEndList();
    }
    glPopClientAttrib();
}

size_t filterFontText(const char* text, unsigned char* out, size_t outSize, size_t* consumed) {
    size_t n = 0;
    size_t read = 0;
    if (text) {
        // Reading stops at the terminator or when out is full, and *consumed tells the caller
        // where to resume. Bytes outside 32..127, such as control characters and bytes of
        // multi-byte UTF-8, are read but not copied.
        while (text[read] && n < outSize) {
            unsigned char c = (unsigned char)text[read++];
            if (c >= kFontFirstChar && c <= kFontLastChar) out[n++] = c;
        }
    }
    if (consumed) *consumed = read;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Frame rate

void stepFrameRate(int& frames, int64_t& windowStart, float& fps, MillisecondClock clock) {
    // frames counts calls since windowStart; the window closes on the call that finds 26 already
    // counted, the 27th: 27 frames over 450 ms give 27 / 450 x 1000 = 60 fps.
    if (!clock) clock = monotonicMilliseconds;
    int n = frames;
    frames = n + 1;
    if (n > 25) {
        int64_t elapsed = clock() - windowStart;
        // Clamping to 1 keeps the division finite when the clock has not moved.
        if (elapsed < 1) elapsed = 1;
        fps = (float)frames / (float)elapsed * 1000.0f;
        frames = 0;
        windowStart = clock();
    }
}

void formatFpsText(char* buf, size_t size, float fps) {
    if (!buf || size == 0) return;
    // %6.2f pads the number to six characters: 60 gives "FPS:  60.00" and 9.5 gives "FPS:   9.50".
    snprintf(buf, size, "FPS: %6.2f", (double)fps);
}

// ---------------------------------------------------------------------------------------------
// TGA files

bool readTgaFile(TextureImage& image, const char* path) {
    static const unsigned char kPrefix[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (!path) return false;
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    unsigned char prefix[12];
    unsigned char header[6];
    // The first 12 bytes must equal kPrefix byte for byte; the next six hold width and height (two
    // bytes each, low byte first) and the bits per pixel, so width bytes 0x40, 0x01 give 64 + 256
    // = 320.
    if (fread(prefix, 1, 12, f) != 12 || memcmp(prefix, kPrefix, 12) != 0 ||
        fread(header, 1, 6, f) != 6) {
        fclose(f);
        return false;
    }
    unsigned int width = header[1] * 256u + header[0];
    unsigned int height = header[3] * 256u + header[2];
    image.width = width;
    image.height = height;
    // Only 24 and 32 bits per pixel are read, so bytesPerPixel is 3 or 4; width and height are
    // stored in image before this check.
    if (width == 0 || height == 0 || (header[4] != 24 && header[4] != 32)) {
        fclose(f);
        return false;
    }
    image.bitsPerPixel = header[4];
    size_t bytesPerPixel = image.bitsPerPixel / 8;
    size_t size = (size_t)width * height * bytesPerPixel;
    // Refuse a file shorter than its pixel count before allocating for it.
    long start = ftell(f);
    // The remaining length is measured by seeking to the end and back: a header claiming 65535 x
    // 65535 pixels at 4 bytes asks for about 17 GB, refused here unless the file holds that much.
    if (start < 0 || fseek(f, 0, SEEK_END) != 0) {
        fclose(f);
        return false;
    }
    long end = ftell(f);
    if (end < start || (size_t)(end - start) < size || fseek(f, start, SEEK_SET) != 0) {
        fclose(f);
        return false;
    }
    unsigned char* data = (unsigned char*)malloc(size);
    if (!data || fread(data, 1, size, f) != size) {
        free(data);
        fclose(f);
        return false;
    }
    // TGA stores each pixel as blue, green, red (then alpha); swapping bytes 0 and 2 gives the
    // order GL_RGB and GL_RGBA expect, leaving alpha in place.
    for (size_t i = 0; i < size; i += bytesPerPixel) {
        unsigned char t = data[i];
        data[i] = data[i + 2];
        data[i + 2] = t;
    }
    fclose(f);
    // data is set only on success; the caller owns and frees it.
    image.data = data;
    return true;
}

// ---------------------------------------------------------------------------------------------
// ViewCanvas: text and frame rate

void ViewCanvas::buildFont() {
    // Reserves kFontListCount consecutive list names, of which compileFontLists fills the first
    // kFontGlyphCount. A font already loaded (built-in or from a file) is reused, so compiling the
    // lists again does not rasterise again.
    fontBase = glGenLists(kFontListCount);
    if (!font.builtIn && !font.path[0]) loadBitmapFont(font);
    compileFontLists(font, fontBase);
}

void ViewCanvas::printText(const char* text) {
    if (!text) return;
    glPushAttrib(GL_LIST_BIT);
    // The base is offset by -32 so that byte c calls list fontBase + c - 32; filtering keeps c
    // within 32..127, inside the compiled lists. GL_LIST_BIT is pushed so the caller's list base
    // is restored.
    glListBase(fontBase - kFontFirstChar);
    unsigned char chunk[256];
    // Text longer than the 256-byte chunk is drawn in pieces; each pass advances by the bytes
    // filterFontText read, at least one while text has not ended, so the loop terminates.
    while (*text) {
        size_t used = 0;
        size_t n = filterFontText(text, chunk, sizeof(chunk), &used);
        if (n > 0) glCallLists((GLsizei)n, GL_UNSIGNED_BYTE, chunk);
        text += used;
    }
    glPopAttrib();
}

void ViewCanvas::updateFps() { stepFrameRate(fpsFrames, fpsClock, fps, fpsClockSource); }

void ViewCanvas::drawFpsOverlay() {
    updateFps();
    char text[64];
    formatFpsText(text, sizeof(text), fps);
    // With both matrices at identity the raster position is in clip coordinates, so (-1, 0.96) is
    // the left edge near the top. Colour and lighting are set before glRasterPos2f, which takes
    // the raster colour from the current state.
    glColor3f(1.0f, 1.0f, 1.0f);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glRasterPos2f(-1.0f, 0.96f);
    printText(text);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glEnable(GL_LIGHTING);
    Refresh(false);
}

void ViewCanvas::printOverlay(int x, int y, const char* format, ...) {
    if (!format) return;
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);  // longer texts are cut at 255 characters
    va_end(args);
    unsigned char glyphs[256];
    // The formatted text is reduced to glyph bytes in 32..127, at most 256 of them.
    size_t n = filterFontText(text, glyphs, sizeof(glyphs), nullptr);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, fontTexture);
    glPushMatrix();
    glLoadIdentity();
    glTranslated(x, y, 0);
    glListBase(fontBase - kFontFirstChar);
    glScalef(0.7f, 0.9f, 0.9f);
    if (n > 0) glCallLists((GLsizei)n, GL_UNSIGNED_BYTE, glyphs);
    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
}

void ViewCanvas::printTextured(int x, int y, int set, const char* format, ...) {
    if (!format) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);  // longer texts are cut at 1023 characters
    va_end(args);
    // set is clamped to 0 or 1 and moves the list base by 128 names, within the 256 that
    // kFontListCount reserves.
    if (set > 1) set = 1;
    if (set < 0) set = 0;
    unsigned char glyphs[1024];
    size_t n = filterFontText(text, glyphs, sizeof(glyphs), nullptr);
    glEnable(GL_TEXTURE_2D);
    glLoadIdentity();
    glTranslated(x, y, 0);
    glListBase(fontBase - kFontFirstChar + 128 * (GLuint)set);
    glScalef(0.5f, 1.0f, 1.0f);
    if (n > 0) glCallLists((GLsizei)n, GL_UNSIGNED_BYTE, glyphs);
    glDisable(GL_TEXTURE_2D);
}

void ViewCanvas::killFont() {
    // Deletes all kFontListCount names reserved by buildFont; fontBuffer is nulled after freeing
    // so a second call leaves it alone.
    if (fontBase != 0) glDeleteLists(fontBase, kFontListCount);
    if (fontBuffer) {
        free(fontBuffer);
        fontBuffer = nullptr;
    }
}

bool ViewCanvas::loadTga(TextureImage& image, const char* path) {
    if (!readTgaFile(image, path)) return false;
    // The texture name is stored in image.texture; the pixel data stays in image.data for the
    // caller to free.
    GLenum format = image.bitsPerPixel == 24 ? GL_RGB : GL_RGBA;
    glGenTextures(1, &image.texture);
    glBindTexture(GL_TEXTURE_2D, image.texture);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Rows of 24-bit pixels are tightly packed.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)format, (GLsizei)image.width, (GLsizei)image.height, 0,
                 format, GL_UNSIGNED_BYTE, image.data);
    glPopClientAttrib();
    return true;
}
