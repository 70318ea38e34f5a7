/*
 * Tests the font and text layer of the view. They cover face lookup and rasterizing, the built-in
 * fallback glyphs and the byte filter in front of the glyph lists. They also check the frame
 * counter, which is driven by an injected clock, and the TGA reader. Pure functions are tested
 * directly. GL drawing goes through the ViewCanvasTest fixture, either by reading back pixels or
 * by counting GL_BITMAP_TOKENs in feedback mode. The global fakeNow is shared by every test that
 * passes fakeClock, and each test sets it before stepping.
 */
#include "view/font_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/test_support.h"
#include "tests/view/gl_harness.h"
#include "view/view_canvas.h"

namespace {

using testsupport::TempDir;

// Indexes the glyph table by byte value minus kFontFirstChar. The unsigned char cast keeps bytes
// above 127 from going negative, so callers must pass a character that lies inside the table.
const FontGlyph& glyphOf(const BitmapFont& font, char c) {
    return font.glyphs[(unsigned char)c - kFontFirstChar];
}

// Counts set bits over rows padded to whole bytes. For example, width 10 gives rowBytes 2, and
// height 8 then scans 16 bytes. A glyph with null bits, such as space, counts 0.
int litBits(const FontGlyph& g) {
    int n = 0;
    int rowBytes = (g.width + 7) / 8;
    for (int i = 0; g.bits && i < rowBytes * g.height; ++i)
        for (int b = 0; b < 8; ++b) n += (g.bits[i] >> b) & 1;
    return n;
}

// ---- Face lookup and glyphs ----

TEST(FontFace, ArialResolvesToAMetricTwin) {
    // findFontFile fills both buffers. Any of the three family names is accepted, since the match
    // depends on which fonts are installed.
    char path[512], family[64];
    ASSERT_TRUE(findFontFile("Arial", path, sizeof(path), family, sizeof(family)))
        << "fonts-liberation2 is expected on the build machine";
    EXPECT_TRUE(strcasecmp(family, "Liberation Sans") == 0 || strcasecmp(family, "Arimo") == 0 ||
                strcasecmp(family, "Arial") == 0)
        << family;
    // Both an unknown family and an empty name must fail rather than fall back to some other face.
    EXPECT_FALSE(findFontFile("No Such Family Qx", path, sizeof(path), family, sizeof(family)));
    EXPECT_FALSE(findFontFile("", path, sizeof(path), family, sizeof(family)));
}

TEST(FontFace, TwelvePixelGlyphsOfTheDefaultFace) {
    BitmapFont font;
    // With no family list this loads the default face. builtIn must be false, or the size and
    // baseline checks below would be testing the fallback glyphs instead.
    loadBitmapFont(font);
    ASSERT_FALSE(font.builtIn);
    EXPECT_NE(font.path[0], 0);
    const FontGlyph& h = glyphOf(font, 'H');
    EXPECT_GE(h.height, 7);  // cap height of a 12-pixel face
    EXPECT_LE(h.height, 10);
    EXPECT_GT(litBits(h), 10);
    EXPECT_EQ(h.yorig, 0.0f);  // sits on the baseline
    EXPECT_GT(glyphOf(font, 'g').yorig, 0.0f);  // descender below it
    const FontGlyph& space = glyphOf(font, ' ');
    EXPECT_EQ(space.bits, nullptr);
    EXPECT_GT(space.xmove, 0.0f);
    // Every printable character from 32 to 126 must advance the pen, including those drawn with no
    // bits.
    for (int c = 32; c <= 126; ++c) EXPECT_GT(font.glyphs[c - 32].xmove, 0.0f) << c;
    EXPECT_GT(glyphOf(font, 'W').xmove, glyphOf(font, 'i').xmove);  // proportional
}

TEST(FontFace, FallsBackToTheBuiltInGlyphs) {
    // A null-terminated list of families that do not exist, so the loader has to use its built-in
    // glyphs.
    const char* const missing[] = {"No Such Family Qx", "Another Missing Face", nullptr};
    BitmapFont font;
    // Stdout is captured so the test can check that the fallback is reported.
    testsupport::StdoutCapture capture;
    loadBitmapFont(font, missing);
    std::string out = capture.finish();
    EXPECT_TRUE(font.builtIn);
    EXPECT_NE(out.find("built-in"), std::string::npos);
    // Every printable non-space character has pixels. The equal advance of 6 for ' ' and 'A' shows
    // the built-in set is fixed-width, unlike the proportional face.
    for (int c = 33; c <= 126; ++c) EXPECT_GT(litBits(font.glyphs[c - 32]), 0) << c;
    EXPECT_EQ(litBits(glyphOf(font, ' ')), 0);
    EXPECT_EQ(glyphOf(font, ' ').xmove, 6.0f);
    EXPECT_EQ(glyphOf(font, 'A').xmove, 6.0f);
    EXPECT_EQ(font.glyphs[127 - 32].bits, nullptr);  // DEL draws nothing
}

TEST(FontFace, AFileThatIsNoFontIsRefused) {
    TempDir dir;
    std::string path = dir.write("not_a_font.ttf", "this is not a font file\n");
    BitmapFont font;
    // A non-font file, a missing file and a null path all fail. Afterwards no glyph is left with
    // bits, so a failed load never leaves a half-filled font.
    EXPECT_FALSE(rasterizeFontFile(path.c_str(), 12, font));
    EXPECT_FALSE(rasterizeFontFile(dir.file("missing.ttf").c_str(), 12, font));
    EXPECT_FALSE(rasterizeFontFile(nullptr, 12, font));
    for (const FontGlyph& g : font.glyphs) EXPECT_EQ(g.bits, nullptr);
}

// The kept column shows the rule. Bytes below 0x20, tab and newline among them, are dropped, and
// so is every byte from 0x80 up, which removes both bytes of a UTF-8 é. 0x7f is kept. When the
// output fits, used equals the whole input length.
TEST(FontText, OnlyCharactersWithGlyphsReachTheLists) {
    struct Case {
        const char* text;
        const char* kept;
    } cases[] = {{"AB", "AB"},
                 {"", ""},
                 {"\x01\x1f", ""},
                 {"A\tB\nC\x7f", "ABC\x7f"},
                 {"caf\xc3\xa9 x", "caf x"},
                 {"\x80\xff~", "~"}};
    for (const Case& c : cases) {
        unsigned char out[64];
        size_t used = 0;
        size_t n = filterFontText(c.text, out, sizeof(out), &used);
        EXPECT_EQ(std::string((const char*)out, n), c.kept) << c.text;
        EXPECT_EQ(used, strlen(c.text));
    }
    // A full buffer stops the copy; the rest is read on the next call.
    unsigned char out[4];
    size_t used = 0;
    // The literal is split so that 'b' is not read as a hex digit of \x01. Trace: 'a' kept, \x01
    // skipped, then b, c, d fill the 4 bytes. That gives 4 written and 5 bytes consumed.
    EXPECT_EQ(filterFontText("a\x01" "bcdefg", out, sizeof(out), &used), 4u);
    EXPECT_EQ(used, 5u);
    // A null text writes nothing and resets used to 0.
    EXPECT_EQ(filterFontText(nullptr, out, sizeof(out), &used), 0u);
    EXPECT_EQ(used, 0u);
}

// ---- Frame rate ----

int64_t fakeNow = 0;
// A clock source that returns whatever the test last put in fakeNow.
int64_t fakeClock() { return fakeNow; }

TEST(FrameRate, ComputesOnTheTwentySeventhCallOnly) {
    int frames = 0;
    int64_t start = 0;
    float fps = 0.0f;
    fakeNow = 0;
    for (int call = 1; call <= 26; ++call) {
        fakeNow = call * 10;
        stepFrameRate(frames, start, fps, fakeClock);
        EXPECT_EQ(frames, call);
        EXPECT_EQ(fps, 0.0f);
        EXPECT_EQ(start, 0);
    }
    fakeNow = 270;
    stepFrameRate(frames, start, fps, fakeClock);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(start, 270);
    EXPECT_NEAR(fps, 100.0f, 1e-3);
}

// The window is measured from the previous start, not from when counting resumed. That gives 27 /
// 10.5 s ≈ 2.571. The next window runs from 10500 to 11040 ms, and 27 / 0.54 s = 50.
TEST(FrameRate, FirstWindowAfterSwitchingOnCoversTheIdleTime) {
    // The last window closed at 0; the option goes on at 10 s and 27 frames follow within
    // 0.5 s, then 27 frames at 20 ms each.
    int frames = 0;
    int64_t start = 0;
    float fps = 0.0f;
    for (int i = 0; i < 27; ++i) {
        // Integer division spreads the 27 calls over 0 to 500 ms, so the 27th call lands exactly
        // on 10500.
        fakeNow = 10000 + (500 * i) / 26;
        stepFrameRate(frames, start, fps, fakeClock);
    }
    EXPECT_NEAR(fps, 27.0 / 10.5, 1e-3);
    char text[32];
    formatFpsText(text, sizeof(text), fps);
    EXPECT_STREQ(text, "FPS:   2.57");
    for (int i = 1; i <= 27; ++i) {
        fakeNow = 10500 + 20 * i;
        stepFrameRate(frames, start, fps, fakeClock);
    }
    EXPECT_NEAR(fps, 50.0f, 1e-3);
}

// With zero elapsed time the result is 27000, which is 27 frames over one millisecond. The elapsed
// time is therefore counted as at least 1 ms, so fps never becomes infinite.
TEST(FrameRate, AWindowWithinOneMillisecondStaysFinite) {
    int frames = 0;
    int64_t start = 500;
    float fps = 0.0f;
    fakeNow = 500;
    for (int i = 0; i < 27; ++i) stepFrameRate(frames, start, fps, fakeClock);
    EXPECT_TRUE(std::isfinite(fps));
    EXPECT_FLOAT_EQ(fps, 27000.0f);
}

// The number is rounded to two decimals and right-aligned in six characters. Wider values such as
// 27000.00 grow the text instead of being cut.
TEST(FrameRate, OverlayText) {
    struct Case {
        float fps;
        const char* text;
    } cases[] = {{0.0f, "FPS:   0.00"}, {59.994f, "FPS:  59.99"}, {123.456f, "FPS: 123.46"},
                 {27000.0f, "FPS: 27000.00"}};
    for (const Case& c : cases) {
        char text[32];
        formatFpsText(text, sizeof(text), c.fps);
        EXPECT_STREQ(text, c.text);
    }
}

// Only checks that the clock is non-negative and never runs backwards between two reads.
TEST(FrameRate, MonotonicClockCountsMilliseconds) {
    int64_t a = monotonicMilliseconds();
    int64_t b = monotonicMilliseconds();
    EXPECT_GE(a, 0);
    EXPECT_GE(b, a);
}

// ---- TGA files ----

std::string tgaFile(int type, int width, int height, int bits, const std::string& pixels) {
    std::string s(18, '\0');
    s[2] = (char)type;
    s[12] = (char)(width & 255);
    s[13] = (char)(width >> 8);
    s[14] = (char)(height & 255);
    s[15] = (char)(height >> 8);
    s[16] = (char)bits;
    return s + pixels;
}

// Each pixel has bytes 0 and 2 swapped and alpha kept, so 01 02 03 04 becomes 03 02 01 04. The
// caller owns image.data and frees it with free().
TEST(TgaFile, ReadsTrueColourAndSwapsToRgb) {
    TempDir dir;
    // 2 x 1, 32 bits: BGRA pixels.
    std::string p32 = dir.write("a.tga", tgaFile(2, 2, 1, 32, std::string("\x01\x02\x03\x04"
                                                                          "\x05\x06\x07\x08",
                                                                          8)));
    TextureImage image = {};
    ASSERT_TRUE(readTgaFile(image, p32.c_str()));
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 1u);
    EXPECT_EQ(image.bitsPerPixel, 32u);
    const unsigned char rgba[] = {3, 2, 1, 4, 7, 6, 5, 8};
    EXPECT_EQ(memcmp(image.data, rgba, 8), 0);
    free(image.data);

    // A 1 x 2 image at 24 bits. Each 3-byte pixel is reversed, with no alpha.
    std::string p24 = dir.write("b.tga", tgaFile(2, 1, 2, 24, std::string("\x0a\x0b\x0c\x0d\x0e\x0f", 6)));
    image = TextureImage{};
    ASSERT_TRUE(readTgaFile(image, p24.c_str()));
    EXPECT_EQ(image.bitsPerPixel, 24u);
    const unsigned char rgb[] = {0x0c, 0x0b, 0x0a, 0x0f, 0x0e, 0x0d};
    EXPECT_EQ(memcmp(image.data, rgb, 6), 0);
    free(image.data);
}

// The cases are 16-bit depth, RLE type 10, zero width, zero height and pixel data one byte short
// (4*4*4 = 64 needed, 63 given). Then come a huge size with almost no data, a header cut to 15
// bytes, a 12-byte prefix and an empty file. Each failure must leave data null.
TEST(TgaFile, RefusesWhatItCannotLoad) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"16bit.tga", tgaFile(2, 1, 1, 16, std::string(2, '\x01'))},
        {"rle.tga", tgaFile(10, 1, 1, 24, std::string(4, '\x01'))},
        {"zero_width.tga", tgaFile(2, 0, 4, 24, std::string(12, '\x01'))},
        {"zero_height.tga", tgaFile(2, 4, 0, 24, std::string(12, '\x01'))},
        {"short_pixels.tga", tgaFile(2, 4, 4, 32, std::string(63, '\x01'))},
        {"absurd_size.tga", tgaFile(2, 65535, 65535, 32, std::string(16, '\x01'))},
        {"short_header.tga", tgaFile(2, 1, 1, 24, "").substr(0, 15)},
        {"prefix_only.tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0", 12)},
        {"empty.tga", ""},
    };
    for (const Case& c : cases) {
        std::string path = dir.write(c.name, c.content);
        TextureImage image = {};
        EXPECT_FALSE(readTgaFile(image, path.c_str())) << c.name;
        EXPECT_EQ(image.data, nullptr) << c.name;
    }
    TextureImage image = {};
    EXPECT_FALSE(readTgaFile(image, dir.file("missing.tga").c_str()));
    EXPECT_FALSE(readTgaFile(image, nullptr));
}

// ---- Text in the view ----

class FontTextGlTest : public ViewCanvasTest {
protected:
    // Pixel coordinates for raster positions, black buffers, lighting off.
    void beginPixelDrawing() {
        // Clears to black, then pushes both matrices and sets an ortho projection mapping window
        // pixels 1:1 from the bottom-left corner. endPixelDrawing pops them, so the two calls must
        // be paired.
        ASSERT_TRUE(canvas->makeCurrent());
        wxSize size = canvas->GetClientSize();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, size.x, 0, size.y, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glColor3f(1, 1, 1);
    }
    void endPixelDrawing() {
        // Lighting is re-enabled unconditionally, since the view's paint keeps it on. glFinish
        // makes sure readView sees the finished drawing.
        glEnable(GL_LIGHTING);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glFinish();
    }
    // glBitmap advances the raster position by each glyph's xmove, so its x shows how far the text
    // moved.
    float rasterX() {
        GLfloat pos[4];
        glGetFloatv(GL_CURRENT_RASTER_POSITION, pos);
        return pos[0];
    }
};

TEST_F(FontTextGlTest, TextLightsPixelsAtTheRasterPosition) {
    beginPixelDrawing();
    glRasterPos2i(40, 100);
    canvas->printText("Hello");
    float after = rasterX();
    endPixelDrawing();
    PixelImage image = readView();
    int x0, y0, x1, y1;
    ASSERT_TRUE(image.litBounds(&x0, &y0, &x1, &y1));
    // The limits allow one pixel left of the origin and 12 above the baseline, and 45 pixels for
    // the five glyphs of "Hello".
    EXPECT_GE(x0, 39);
    EXPECT_LE(x1, 40 + 45);
    EXPECT_GE(y0, 97);   // no descenders in "Hello"
    EXPECT_LE(y1, 100 + 12);
    EXPECT_GT(image.countLit(0, 0, image.width, image.height), 20);
    EXPECT_GT(after, 40.0f + 15.0f);  // the raster position advanced by the glyph widths
    EXPECT_TRUE(noGlError());
}

TEST_F(FontTextGlTest, EmptyOrNullTextDrawsNothing) {
    beginPixelDrawing();
    glRasterPos2i(40, 100);
    canvas->printText("");
    canvas->printText(nullptr);
    // Control-only text is filtered down to nothing. Like the empty and null cases, it must leave
    // the raster position where it was.
    canvas->printText("\x01\x02\n");
    EXPECT_EQ(rasterX(), 40.0f);
    endPixelDrawing();
    PixelImage image = readView();
    // Threshold 0 counts any non-black pixel, so even faint output would fail the test.
    EXPECT_EQ(image.countLit(0, 0, image.width, image.height, 0), 0);
    GLint depth = 0;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
    // A depth of 0 shows that any attribute push printText makes is popped, even on its early
    // returns.
    EXPECT_EQ(depth, 0);
    EXPECT_TRUE(noGlError());
}

TEST_F(FontTextGlTest, EachCharacterCallsItsOwnGlyphList) {
    ASSERT_TRUE(canvas->makeCurrent());
    auto bitmaps = [&](const char* text) {
        // In feedback mode each glyph drawn by glBitmap records one GL_BITMAP_TOKEN, so the count
        // equals the number of characters that reached a list.
        return countTokens(captureFeedback([&] {
                               glRasterPos2f(0, 0);
                               canvas->printText(text);
                           }),
                           GL_BITMAP_TOKEN);
    };
    EXPECT_EQ(bitmaps("AB"), 2);
    // Tab, 0xff and 0x80 are filtered, leaving only 'A' and 'B'.
    EXPECT_EQ(bitmaps("A\tB\xff\x80"), 2);
    EXPECT_EQ(bitmaps("FPS:0.00"), 8);
    std::string longText(700, 'x');
    // A long string still yields exactly one bitmap per character.
    EXPECT_EQ(bitmaps(longText.c_str()), 700);
    EXPECT_TRUE(glIsList(canvas->fontBase + 'A' - 32));
    GLint listBase = -1;
    glGetIntegerv(GL_LIST_BASE, &listBase);
    EXPECT_EQ(listBase, 0);  // restored by the attribute pop
    EXPECT_TRUE(noGlError());
}

TEST_F(FontTextGlTest, BuiltInGlyphsAreVisibleToo) {
    BitmapFont builtin;
    // Compiles the built-in glyphs into new lists and swaps them in through fontBase. The canvas's
    // own lists are restored before the new ones are deleted.
    builtinBitmapFont(builtin);
    ASSERT_TRUE(canvas->makeCurrent());
    GLuint base = glGenLists(kFontListCount);
    EXPECT_TRUE(noGlError());
    compileFontLists(builtin, base);
    EXPECT_TRUE(noGlError());
    GLuint saved = canvas->fontBase;
    canvas->fontBase = base;
    beginPixelDrawing();
    glRasterPos2i(10, 10);
    canvas->printText("Ok");
    EXPECT_TRUE(noGlError());
    // Two fixed-width glyphs of advance 6 move the raster from 10 to 22.
    EXPECT_EQ(rasterX(), 22.0f);
    endPixelDrawing();
    canvas->fontBase = saved;
    glDeleteLists(base, kFontListCount);
    PixelImage image = readView();
    int x0, y0, x1, y1;
    ASSERT_TRUE(image.litBounds(&x0, &y0, &x1, &y1));
    EXPECT_EQ(x0, 10);
    EXPECT_EQ(y0, 10);
    // The built-in glyphs span rows 10 to 16 starting at the raster position, with nothing below
    // the baseline for "Ok".
    EXPECT_EQ(y1, 16);
    EXPECT_TRUE(noGlError());
}

TEST_F(FontTextGlTest, FpsOverlayShowsZeroRateAtTheTopLeft) {
    // One paint sets the state that drawFpsOverlay must give back unchanged: stack depths, matrix
    // mode, both matrices and lighting. Its single frame must also be counted.
    ASSERT_TRUE(paintNow());
    GlStateSnapshot before = snapshotGlState();
    canvas->drawFpsOverlay();
    glFinish();
    GlStateSnapshot after = snapshotGlState();
    EXPECT_TRUE(noGlError());
    EXPECT_EQ(canvas->fpsFrames, 1);
    EXPECT_EQ(after.modelviewDepth, before.modelviewDepth);
    EXPECT_EQ(after.projectionDepth, before.projectionDepth);
    EXPECT_EQ(after.matrixMode, before.matrixMode);
    EXPECT_TRUE(matricesNear(after.modelview, before.modelview, 0.0f));
    EXPECT_TRUE(matricesNear(after.projection, before.projection, 0.0f));
    EXPECT_TRUE(after.lighting);
    PixelImage overlay = readView();
    int x0, y0, x1, y1;
    ASSERT_TRUE(overlay.litBounds(&x0, &y0, &x1, &y1));
    EXPECT_LE(x0, 2);
    EXPECT_GE(y0, overlay.height - 24);
    EXPECT_LT(x1, 120);

    // The same pixels as the text "FPS:   0.00" at the overlay's raster position.
    beginPixelDrawing();
    // With identity matrices the raster position is in normalized device coordinates, so (-1,
    // 0.96) is the left edge near the top. The whole image must match the overlay pixel for pixel.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glRasterPos2f(-1.0f, 0.96f);
    canvas->printText("FPS:   0.00");
    endPixelDrawing();
    PixelImage expected = readView();
    EXPECT_EQ(overlay.rgba, expected.rgba);
}

TEST_F(FontTextGlTest, CanvasRateUsesTheInjectedClock) {
    fakeNow = 1000;
    // Start the canvas window at 1000. The 27th update at 1540 closes a 540 ms window: 27 / 0.54 s
    // = 50 fps.
    canvas->fpsClockSource = fakeClock;
    canvas->fpsClock = fakeClock();
    for (int i = 1; i <= 26; ++i) {
        fakeNow = 1000 + 10 * i;
        canvas->updateFps();
    }
    EXPECT_EQ(canvas->fps, 0.0f);
    fakeNow = 1540;
    canvas->updateFps();
    EXPECT_NEAR(canvas->fps, 50.0f, 1e-3);
    EXPECT_EQ(canvas->fpsFrames, 0);
    EXPECT_EQ(canvas->fpsClock, 1540);
}

TEST_F(FontTextGlTest, TexturedTextClampsItsSet) {
    ASSERT_TRUE(canvas->makeCurrent());
    auto bitmaps = [&](int set) {
        return countTokens(captureFeedback([&] {
                               glPushMatrix();
                               glRasterPos2f(0, 0);
                               // "%s%d" with "ab" and 7 formats to "ab7", giving 3 bitmaps. The
                               // cases below show the set clamped: -4 acts like set 0, and 9 acts
                               // like set 1, which draws no bitmaps.
                               canvas->printTextured(0, 0, set, "%s%d", "ab", 7);
                               glPopMatrix();
                           }),
                           GL_BITMAP_TOKEN);
    };
    EXPECT_EQ(bitmaps(0), 3);
    EXPECT_EQ(bitmaps(-4), 3);
    EXPECT_EQ(bitmaps(1), 0);  // the second set has no glyphs
    EXPECT_EQ(bitmaps(9), 0);
    int overlay = countTokens(captureFeedback([&] {
                                  glRasterPos2f(0, 0);
                                  // "42-x" gives 4 bitmaps, and a null format adds none.
                                  canvas->printOverlay(0, 0, "%d-%s", 42, "x");
                                  canvas->printOverlay(0, 0, nullptr);
                              }),
                              GL_BITMAP_TOKEN);
    EXPECT_EQ(overlay, 4);
    EXPECT_TRUE(noGlError());
}

TEST_F(FontTextGlTest, LoadTgaCreatesTheTexture) {
    TempDir dir;
    // 3 x 2 at 24 bits: rows of 9 bytes, not a multiple of 4.
    std::string pixels;
    for (int i = 0; i < 18; ++i) pixels += (char)(i * 10);
    std::string path = dir.write("c.tga", tgaFile(2, 3, 2, 24, pixels));
    ASSERT_TRUE(canvas->makeCurrent());
    TextureImage image = {};
    ASSERT_TRUE(canvas->loadTga(image, path.c_str()));
    EXPECT_TRUE(glIsTexture(image.texture));
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    unsigned char back[18];
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Pack alignment 1 reads the texture back as 18 tightly packed bytes to compare against
    // image.data.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back);
    glPopClientAttrib();
    EXPECT_EQ(memcmp(back, image.data, 18), 0);
    // The first source pixel 0, 10, 20 becomes 20, 10, 0 once blue and red are swapped.
    EXPECT_EQ(back[0], 20);  // blue-green-red swapped
    EXPECT_EQ(back[2], 0);
    glDeleteTextures(1, &image.texture);
    free(image.data);

    TextureImage bad = {};
    // A missing file must not create a texture, so texture stays 0.
    EXPECT_FALSE(canvas->loadTga(bad, dir.file("missing.tga").c_str()));
    EXPECT_EQ(bad.texture, 0u);
    EXPECT_TRUE(noGlError());
}

TEST_F(FontTextGlTest, KillFontReleasesListsAndBuffer) {
    ASSERT_TRUE(canvas->makeCurrent());
    // The buffer is malloc'd so that killFont has something to free and must set to null.
    canvas->fontBuffer = (unsigned char*)malloc(16);
    GLuint base = canvas->fontBase;
    ASSERT_TRUE(glIsList(base + 'A' - 32));
    canvas->killFont();
    EXPECT_FALSE(glIsList(base + 'A' - 32));
    EXPECT_EQ(canvas->fontBuffer, nullptr);
    EXPECT_TRUE(noGlError());
}

}  // namespace
