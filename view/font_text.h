// Bitmap text for the OpenGL view and the frame-rate clock.
//
// The glyphs of the characters 32 to 127 of a 12-pixel sans-serif face ("Arial", or its metric
// twin Liberation Sans, else DejaVu Sans) are rasterised with FreeType and compiled into one
// glBitmap display list per character: character c in list base + c - 32. When no face can be
// found or loaded, a small built-in glyph table is used so that text never disappears.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

// A clock of elapsed milliseconds; injectable so that the frame rate can be tested.
typedef int64_t (*MillisecondClock)();

// Monotonic wall-clock milliseconds since the first call in this process (never goes back).
int64_t monotonicMilliseconds();

// First and last character that has a glyph list.
constexpr int kFontFirstChar = 32;
constexpr int kFontLastChar = 127;
constexpr int kFontGlyphCount = kFontLastChar - kFontFirstChar + 1;  // 96
// Display-list names reserved per font (two sets of 128; only the first 96 are filled).
constexpr int kFontListCount = 256;
// Character height in pixels of the view font.
constexpr int kFontPixelHeight = 12;

// One glyph as glBitmap takes it: rows bottom-up, each row padded to whole bytes, most
// significant bit leftmost.
struct FontGlyph {
    int width;    // pixels per row
    int height;   // rows
    float xorig;  // origin inside the bitmap (glBitmap xorig, yorig)
    float yorig;
    float xmove;  // advance of the raster position
    unsigned char* bits;  // height * ((width + 7) / 8) bytes, or null when empty
};

struct BitmapFont {
    FontGlyph glyphs[kFontGlyphCount];  // glyph of character c at c - 32
    bool builtIn;                       // true when the built-in table was used
    char family[64];                    // family name of the face used
    char path[512];                     // font file used, empty for the built-in table

    BitmapFont();
    ~BitmapFont();
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;
    void clear();
};

// Families tried in order by loadBitmapFont when no list is given.
extern const char* const kDefaultFontFamilies[];

// Asks fontconfig for a regular face of the family; true with the file path when a face of
// that family (or, for "Arial", of a metric-compatible family) is installed.
bool findFontFile(const char* family, char* path, size_t pathSize, char* foundFamily,
                  size_t familySize);

// Rasterises the characters 32 to 127 of the face in the file at the given character height
// in pixels (monochrome). False, with the font left empty, when FreeType cannot load it.
bool rasterizeFontFile(const char* path, int pixelHeight, BitmapFont& font);

// The built-in 5 x 7 glyph table (advance 6 pixels).
void builtinBitmapFont(BitmapFont& font);

// Tries the families in order (a null-terminated list; null means kDefaultFontFamilies) and
// falls back to the built-in table. Never leaves the font empty.
void loadBitmapFont(BitmapFont& font, const char* const* families = nullptr);

// Compiles glyph c into list base + c - 32 for c = 32 to 127 (current context required).
void compileFontLists(const BitmapFont& font, GLuint base);

// Copies the characters of text that have glyphs (32 to 127) into out, at most outSize bytes;
// returns the number copied and sets *consumed to the input bytes read. Used by printText to
// keep other bytes from calling lists outside the font.
size_t filterFontText(const char* text, unsigned char* out, size_t outSize, size_t* consumed);

// The frame-rate window: counts a frame and, on the call that raises the count to 27,
// sets fps = frames / elapsed milliseconds x 1000 and starts a new window. A window that
// closes within less than one millisecond counts as one millisecond.
void stepFrameRate(int& frames, int64_t& windowStart, float& fps, MillisecondClock clock);

// The overlay text "FPS: %6.2f" into buf (at least 32 bytes).
void formatFpsText(char* buf, size_t size, float fps);

// An uncompressed true-colour TGA image loaded into a texture.
struct TextureImage {
    unsigned char* data;        // RGB or RGBA pixels; allocated by loadTga, owned by the caller
    unsigned int bitsPerPixel;  // 24 or 32
    unsigned int width;
    unsigned int height;
    GLuint texture;
};

// Reads an uncompressed 24- or 32-bit TGA file into image (pixels swapped to RGB(A)) without
// creating a texture. False, with nothing allocated, for a missing, short or foreign file.
bool readTgaFile(TextureImage& image, const char* path);
