/*
 * Tests DensityMap, which reads an MRC map of 32-bit floats into an MrcHeader and a data array,
 * then computes statistics and smooths the grid in place. mrcBytes writes the 1024-byte header, an
 * optional extended header and the values, in either byte order. readMrc must settle the byte
 * order, check the mode and the sizes against the file length, and on any failure leave an already
 * loaded map unchanged and report the problem on stdout and through lastError. computeStatistics
 * sets the mean, sigma, extremes and a threshold of mean plus half a sigma; smoothMap replaces
 * each interior voxel with the mean of its 26 neighbours. The last test checks two real maps and,
 * when it is installed, gemmi.
 */
#include "model/density_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/test_support.h"

using testsupport::StdoutCapture;
using testsupport::TempDir;

namespace {

// Description of a small MRC file written by the tests.
struct MrcFixture {
    // The defaults describe a 2 x 2 x 1 map in mode 2, the only mode the reader accepts.
    int32_t nx = 2, ny = 2, nz = 1;
    int32_t mode = 2;
    // Number of bytes of extended header between the 1024-byte header and the data.
    int32_t nsymbt = 0;
    bool writeExtended = true;  // write the nsymbt bytes of the extended header
    std::vector<float> values;  // file order; missing values are not written
    unsigned char stamp[4] = {0x44, 0x41, 0x00, 0x00};  // kept as given, whatever the order
};

// Writes the bytes of an MRC file in little- or big-endian order. Besides the dimensions
// every kind of field carries a distinct value, so that a field read with the wrong width,
// offset or byte order shows.
std::string mrcBytes(const MrcFixture& m, bool bigEndian) {
    // Fields sit at fixed offsets in the standard MRC layout, and every byte not set here stays
    // zero.
    std::string b(1024, '\0');
    auto put = [&](size_t off, const void* p, size_t n) {
        const unsigned char* s = static_cast<const unsigned char*>(p);
        // Each value's native bytes are copied in reverse when bigEndian is set, which gives
        // big-endian order on a little-endian host.
        for (size_t i = 0; i < n; i++) b[off + i] = (char)s[bigEndian ? n - 1 - i : i];
    };
    auto i32 = [&](size_t off, int32_t v) { put(off, &v, 4); };
    auto f32 = [&](size_t off, float v) { put(off, &v, 4); };
    auto i16 = [&](size_t off, int16_t v) { put(off, &v, 2); };
    i32(0, m.nx);
    i32(4, m.ny);
    i32(8, m.nz);
    i32(12, m.mode);
    // Start indices, cell, angles and the other fields get values that differ from each other and
    // from the sizes.
    i32(16, -5);
    i32(20, 7);
    i32(24, 100);
    i32(28, m.nx);
    i32(32, m.ny);
    i32(36, m.nz);
    f32(40, 20.5f);
    f32(44, 30.25f);
    f32(48, 40.125f);
    f32(52, 90.0f);
    f32(56, 100.5f);
    f32(60, 120.0f);
    i32(64, 3);
    i32(68, 2);
    i32(72, 1);
    f32(76, -1.5f);
    f32(80, 9.75f);
    f32(84, 0.5f);
    i32(88, 19);
    i32(92, m.nsymbt);
    i16(96, -2);
    // Nine characters followed by the zeroed bytes after them read back as NUL-terminated strings,
    // which expectHeaderFields compares with STREQ.
    memcpy(&b[98], "extra-one", 9);
    i16(128, 0x1234);
    i16(130, (int16_t)0x8001);
    memcpy(&b[132], "extra-two", 9);
    i16(160, 1);
    i16(162, 2);
    i16(164, 3);
    i16(166, 4);
    i16(168, 5);
    i16(170, 6);
    for (int i = 0; i < 6; i++) f32(172 + 4 * i, 0.25f * (float)(i + 1));
    f32(196, 11.0f);
    f32(200, -12.5f);
    f32(204, 13.0f);
    memcpy(&b[208], "MAP ", 4);
    // The stamp is copied as bytes and is never reversed, so one stamp can be paired with numbers
    // in either order.
    memcpy(&b[212], m.stamp, 4);
    f32(216, 1.25f);
    i32(220, 1);
    memcpy(&b[224], "written by the tests", 20);
    // The extended header is filled with 0xff bytes, so data read from the wrong offset would
    // show.
    if (m.nsymbt > 0 && m.writeExtended) b += std::string((size_t)m.nsymbt, '\xff');
    for (float v : m.values) {
        char four[4];
        memcpy(four, &v, 4);
        if (bigEndian) std::swap(four[0], four[3]), std::swap(four[1], four[2]);
        b.append(four, 4);
    }
    return b;
}

// Values -3, -2.5, -2 and so on: all distinct, so a misplaced voxel shows.
MrcFixture rampFixture(int nx, int ny, int nz) {
    MrcFixture m;
    m.nx = nx;
    m.ny = ny;
    m.nz = nz;
    for (int i = 0; i < nx * ny * nz; i++) m.values.push_back(0.5f * (float)i - 3.0f);
    return m;
}

// Captures what the reader prints, which keeps it out of the test log and lets a test inspect it
// through out.
bool readQuietly(DensityMap& map, const std::string& path, std::string* out = nullptr) {
    StdoutCapture cap;
    bool ok = map.readMrc(path.c_str());
    std::string text = cap.finish();
    if (out) *out = text;
    return ok;
}

// mx is checked against nx because mrcBytes writes the sizes again at offsets 28 to 36.
void expectHeaderFields(const MrcHeader& h, int nx, int ny, int nz) {
    EXPECT_EQ(h.nx, nx);
    EXPECT_EQ(h.ny, ny);
    EXPECT_EQ(h.nz, nz);
    EXPECT_EQ(h.mode, 2);
    EXPECT_EQ(h.nxStart, -5);
    EXPECT_EQ(h.nyStart, 7);
    EXPECT_EQ(h.nzStart, 100);
    EXPECT_EQ(h.mx, nx);
    EXPECT_FLOAT_EQ(h.cellA, 20.5f);
    EXPECT_FLOAT_EQ(h.cellB, 30.25f);
    EXPECT_FLOAT_EQ(h.cellC, 40.125f);
    EXPECT_FLOAT_EQ(h.beta, 100.5f);
    EXPECT_EQ(h.mapC, 3);
    EXPECT_EQ(h.mapS, 1);
    EXPECT_FLOAT_EQ(h.dMin, -1.5f);
    EXPECT_FLOAT_EQ(h.dMax, 9.75f);
    EXPECT_EQ(h.ispg, 19);
    EXPECT_EQ(h.creatId, -2);
    EXPECT_STREQ(h.extra1, "extra-one");
    EXPECT_EQ(h.nInt, 0x1234);
    // 0x8001 is negative as an int16_t, so it is compared as unsigned.
    EXPECT_EQ((uint16_t)h.nReal, 0x8001);
    EXPECT_STREQ(h.extra2, "extra-two");
    EXPECT_EQ(h.idType, 1);
    EXPECT_EQ(h.vd2, 6);
    for (int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(h.tilt[i], 0.25f * (float)(i + 1));
    EXPECT_FLOAT_EQ(h.origin[0], 11.0f);
    EXPECT_FLOAT_EQ(h.origin[1], -12.5f);
    EXPECT_FLOAT_EQ(h.origin[2], 13.0f);
    EXPECT_EQ(std::string(h.mapTag, 4), "MAP ");
    EXPECT_EQ(h.machineStamp[0], 0x44);  // stamp bytes are kept as written
    EXPECT_EQ(h.machineStamp[1], 0x41);
    EXPECT_FLOAT_EQ(h.rms, 1.25f);
    EXPECT_EQ(h.nLabels, 1);
    EXPECT_STREQ(h.labels[0], "written by the tests");
}

}  // namespace

TEST(DensityMapTest, StartsEmpty) {
    DensityMap map;
    EXPECT_FALSE(map.loaded());
    EXPECT_EQ(map.header.nx, 0);
    EXPECT_EQ(map.header.ny, 0);
    EXPECT_EQ(map.header.nz, 0);
    // nativeOrder starts true before any file is read.
    EXPECT_TRUE(map.nativeOrder);
    EXPECT_EQ(map.threshold, 0);
    EXPECT_EQ(map.sigma, 0);
    // Operations on an empty map change nothing.
    map.computeStatistics();
    map.smoothMap();
    EXPECT_EQ(map.threshold, 0);
    EXPECT_FALSE(map.loaded());
}

TEST(DensityMapTest, LittleAndBigEndianFilesReadIdentically) {
    TempDir dir;
    // 128 columns written big-endian read as 0x80000000: the byte-order test must see it.
    for (int nx : {3, 128}) {
        SCOPED_TRACE(nx);
        MrcFixture m = rampFixture(nx, 4, 2);
        std::string le = dir.write("le.mrc", mrcBytes(m, false));
        std::string be = dir.write("be.mrc", mrcBytes(m, true));
        DensityMap a, b;
        ASSERT_TRUE(readQuietly(a, le));
        ASSERT_TRUE(readQuietly(b, be));
        EXPECT_TRUE(a.nativeOrder);
        EXPECT_FALSE(b.nativeOrder);
        expectHeaderFields(a.header, nx, 4, 2);
        expectHeaderFields(b.header, nx, 4, 2);
        // Once decoded, both headers are equal byte for byte, whichever order the file used.
        EXPECT_EQ(memcmp(&a.header, &b.header, sizeof(MrcHeader)), 0);
        for (size_t i = 0; i < m.values.size(); i++) {
            ASSERT_EQ(a.data[i], m.values[i]) << i;
            ASSERT_EQ(b.data[i], m.values[i]) << i;
        }
        // maxDimension is the largest of the three sizes: for nx 3 that is ny, 4.
        EXPECT_EQ(a.maxDimension, nx > 4 ? nx : 4);
        // Indexing is [section][row][column].
        EXPECT_EQ(a.at(1, 2, 1), m.values[(1 * 4 + 2) * nx + 1]);
    }
}

// The byte order comes from the machine stamp; where the stamp is missing, unusual or names
// an order in which the header makes no sense, from the order that gives a known mode and
// sizes the file holds. No size is too large to be a size.
TEST(DensityMapTest, ByteOrderFromTheStampElseFromAPlausibleHeader) {
    struct Case {
        const char* what;
        int nx, ny, nz;
        bool bigEndian;
        unsigned char stamp[2];
    } cases[] = {
        {"little-endian, a side of 20000", 20000, 1, 2, false, {0x44, 0x41}},
        {"little-endian stamp 0x44 0x44", 20000, 1, 1, false, {0x44, 0x44}},
        {"big-endian stamp", 3, 2, 2, true, {0x11, 0x11}},
        {"big-endian stamp, a side of 65536", 65536, 1, 1, true, {0x11, 0x11}},
        {"no stamp, big-endian side of 65536", 65536, 1, 1, true, {0x00, 0x00}},
        {"no stamp, little-endian side of 20000", 20000, 1, 1, false, {0x00, 0x00}},
        {"little-endian stamp on big-endian numbers", 65536, 1, 1, true, {0x44, 0x41}},
        {"big-endian stamp on little-endian numbers", 20000, 1, 1, false, {0x11, 0x11}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MrcFixture m = rampFixture(c.nx, c.ny, c.nz);
        m.stamp[0] = c.stamp[0];
        m.stamp[1] = c.stamp[1];
        std::string path = dir.write("order.mrc", mrcBytes(m, c.bigEndian));
        DensityMap map;
        std::string out;
        ASSERT_TRUE(readQuietly(map, path, &out)) << out;
        EXPECT_EQ(map.nativeOrder, !c.bigEndian);
        EXPECT_EQ(map.header.nx, c.nx);
        EXPECT_EQ(map.header.nz, c.nz);
        EXPECT_FLOAT_EQ(map.header.cellB, 30.25f);
        const size_t last = m.values.size() - 1;
        EXPECT_EQ(map.data[last], m.values[last]);
    }
}

// A header that cannot describe the file says what is wrong in words and names the file.
TEST(DensityMapTest, WrongHeadersAreReportedInWords) {
    TempDir dir;
    MrcFixture huge = rampFixture(2, 2, 2);
    huge.nx = huge.ny = huge.nz = 50000;
    MrcFixture mode = rampFixture(2, 2, 2);
    mode.mode = -1426901712;
    const struct {
        const char* what;
        MrcFixture fixture;
        std::string message;
    } cases[] = {
        {"huge sizes", huge,
         "is too short for 50000 x 50000 x 50000 densities: the header sizes need 500000000000000 "
         "bytes after the header, the file holds 32"},
        {"no mode", mode, "unsupported data mode -1426901712 (no MRC data mode)"},
    };
    for (const auto& c : cases) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (big ? " big-endian" : " little-endian"));
            std::string path = dir.write("wrong.mrc", mrcBytes(c.fixture, big));
            DensityMap map;
            std::string out;
            EXPECT_FALSE(readQuietly(map, path, &out));
            // The printed message starts with "MRC file" and the path. lastError carries the same
            // words on a single line with no newline.
            EXPECT_EQ(out.rfind("MRC file " + path, 0), 0u) << out;
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            EXPECT_NE(map.lastError().find(c.message), std::string::npos) << map.lastError();
            EXPECT_EQ(map.lastError().find('\n'), std::string::npos);
        }
    }
}

// The byte order is decided anew on each read, not kept from the previous file.
TEST(DensityMapTest, SecondReadDecidesByteOrderAgain) {
    TempDir dir;
    MrcFixture m = rampFixture(3, 2, 2);
    std::string be = dir.write("be.mrc", mrcBytes(m, true));
    std::string le = dir.write("le.mrc", mrcBytes(m, false));
    DensityMap map;
    ASSERT_TRUE(readQuietly(map, be));
    EXPECT_FALSE(map.nativeOrder);
    ASSERT_TRUE(readQuietly(map, le));
    EXPECT_TRUE(map.nativeOrder);
    EXPECT_EQ(map.header.nx, 3);
    EXPECT_EQ(map.data[5], m.values[5]);
}

TEST(DensityMapTest, ExtendedHeaderIsPassedOver) {
    TempDir dir;
    MrcFixture m = rampFixture(2, 3, 2);
    m.nsymbt = 80;
    for (bool big : {false, true}) {
        std::string bytes = mrcBytes(m, big);
        // 1024 header bytes plus the 80 extended ones make 1104, followed by 4 bytes per value.
        ASSERT_EQ(bytes.size(), 1104u + 4 * m.values.size());
        std::string path = dir.write("ext.mrc", bytes);
        DensityMap map;
        ASSERT_TRUE(readQuietly(map, path));
        EXPECT_EQ(map.header.nsymbt, 80);
        for (size_t i = 0; i < m.values.size(); i++) ASSERT_EQ(map.data[i], m.values[i]);
    }
}

TEST(DensityMapTest, ModeOtherThanFloatIsRejected) {
    TempDir dir;
    MrcFixture good = rampFixture(2, 2, 2);
    std::string goodPath = dir.write("good.mrc", mrcBytes(good, false));
    MrcFixture bytesMap = rampFixture(2, 2, 2);
    bytesMap.mode = 0;
    // The rejected file is written big-endian, so the mode is still decoded as 0 and named in the
    // message.
    std::string badPath = dir.write("bytes.mrc", mrcBytes(bytesMap, true));

    DensityMap map;
    ASSERT_TRUE(readQuietly(map, goodPath));
    std::string out;
    EXPECT_FALSE(readQuietly(map, badPath, &out));
    EXPECT_EQ(out, "MRC file " + badPath +
                       ": unsupported data mode 0 (8-bit integers); only mode 2, 32-bit floats, "
                       "is read\n");
    EXPECT_EQ(map.lastError(), "MRC file " + badPath +
                                   ": unsupported data mode 0 (8-bit integers); only mode 2, "
                                   "32-bit floats, is read");
    // A rejected file leaves the loaded map as it was.
    ASSERT_TRUE(map.loaded());
    EXPECT_EQ(map.header.nx, 2);
    EXPECT_EQ(map.header.nz, 2);
    EXPECT_EQ(map.header.mode, 2);
    for (int i = 0; i < 8; i++) EXPECT_EQ(map.data[i], good.values[i]);
}

// stdout gets only a short phrase, while lastError names the path and adds the system's error
// text.
TEST(DensityMapTest, MissingFileIsReported) {
    DensityMap map;
    std::string out;
    EXPECT_FALSE(readQuietly(map, "/nonexistent/none.mrc", &out));
    EXPECT_EQ(out, "file can not be opened");
    EXPECT_EQ(map.lastError(), "MRC file /nonexistent/none.mrc can not be opened: No such file or directory");
    EXPECT_FALSE(map.loaded());
}

// The cases reach "too short" instead of trying to allocate. 10000 cubed is 10^12 voxels, and 9000
// x 2147483647 x 2147483647 is about 4.2e22, beyond what 64 bits hold, so the size check must not
// wrap around.
TEST(DensityMapTest, BadFilesAreRejectedCleanly) {
    struct Case {
        const char* name;
        int32_t nx, ny, nz, nsymbt;
        int valuesWritten;  // -1: as many as the dimensions ask for
        size_t cutTo;       // 0: keep the whole file
        const char* message;
    };
    const Case cases[] = {
        {"one density short", 3, 3, 3, 0, 26, 0, "too short for 3 x 3 x 3"},
        {"header cut", 2, 2, 2, 0, -1, 500, "too short for its header"},
        {"first fields cut", 2, 2, 2, 0, -1, 10, "too short for its header"},
        {"zero columns", 0, 2, 2, 0, 8, 0, "invalid dimensions"},
        {"negative sections", 2, 2, -3, 0, 8, 0, "invalid dimensions"},
        {"negative extended header", 2, 2, 2, -4, -1, 0, "negative extended header"},
        {"extended header past the end", 2, 2, 2, 1 << 30, 8, 0, "too short"},
        {"10^12 voxels", 10000, 10000, 10000, 0, 8, 0, "too short"},
        {"product beyond 64 bits", 9000, 2147483647, 2147483647, 0, 8, 0, "too short"},
    };
    TempDir dir;
    MrcFixture good = rampFixture(2, 2, 2);
    std::string goodPath = dir.write("good.mrc", mrcBytes(good, false));
    for (const Case& c : cases) {
        for (bool big : {false, true}) {
            // A zero column count gives no byte-order signal: a big-endian file with it
            // is taken as native and fails on its mode instead.
            if (big && c.nx == 0) continue;
            SCOPED_TRACE(std::string(c.name) + (big ? " big-endian" : " little-endian"));
            MrcFixture m;
            m.nx = c.nx;
            m.ny = c.ny;
            m.nz = c.nz;
            m.nsymbt = c.nsymbt;
            // Extended headers of 4096 bytes or more are not written, so a 1 << 30 claim meets a
            // file far shorter than that.
            m.writeExtended = c.nsymbt < 4096;
            int n = c.valuesWritten >= 0 ? c.valuesWritten : c.nx * c.ny * c.nz;
            for (int i = 0; i < n; i++) m.values.push_back((float)i);
            std::string bytes = mrcBytes(m, big);
            if (c.cutTo) bytes.resize(c.cutTo);
            std::string path = dir.write("bad.mrc", bytes);
            DensityMap map;
            // A good map is loaded first so that each failing read shows whether it survives.
            ASSERT_TRUE(readQuietly(map, goodPath));
            std::string out;
            EXPECT_FALSE(readQuietly(map, path, &out));
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            // The map read before stays whole: no half-read header describes its grid.
            ASSERT_TRUE(map.loaded());
            EXPECT_EQ(map.header.nx, 2);
            EXPECT_EQ(map.header.ny, 2);
            EXPECT_EQ(map.header.nz, 2);
            for (int i = 0; i < 8; i++) EXPECT_EQ(map.data[i], good.values[i]);
            // A fresh map that fails the same read stays unloaded.
            DensityMap empty;
            EXPECT_FALSE(readQuietly(empty, path));
            EXPECT_FALSE(empty.loaded());
            // Statistics and smoothing still run on the map kept after the failed read.
            map.computeStatistics();
            map.smoothMap();
        }
    }
}

TEST(DensityMapTest, StatisticsOfOneToFour) {
    TempDir dir;
    MrcFixture m;
    m.nx = 2;
    m.ny = 2;
    m.nz = 1;
    m.values = {3, 1, 4, 2};
    DensityMap map;
    ASSERT_TRUE(readQuietly(map, dir.write("s.mrc", mrcBytes(m, false))));
    map.computeStatistics();
    // Values 1 to 4 have a mean of 2.5 and deviations squared of 2.25, 0.25, 0.25 and 2.25, whose
    // mean is 1.25. sigma is that population value, divided by n and not n - 1.
    double sigma = std::sqrt(1.25);
    EXPECT_DOUBLE_EQ(map.mean, 2.5);
    EXPECT_DOUBLE_EQ(map.sigma, sigma);
    EXPECT_DOUBLE_EQ(map.threshold, 2.5 + 0.5 * sigma);
    EXPECT_DOUBLE_EQ(map.thresholdStep, sigma / 10);
    EXPECT_EQ(map.minValue, 1);
    EXPECT_EQ(map.maxValue, 4);
    EXPECT_EQ(map.maxDimension, 2);
}

TEST(DensityMapTest, StatisticsOfConstantAndExtremeMaps) {
    TempDir dir;
    // 0.1 makes the variance come out slightly negative in doubles; the extremes lie
    // beyond +-1e8.
    for (float v : {0.1f, 7.0f, -3e8f, 5e9f}) {
        SCOPED_TRACE(v);
        MrcFixture m;
        m.nx = 5;
        m.ny = 3;
        m.nz = 7;
        m.values.assign(105, v);
        DensityMap map;
        ASSERT_TRUE(readQuietly(map, dir.write("c.mrc", mrcBytes(m, false))));
        map.computeStatistics();
        EXPECT_FALSE(std::isnan(map.sigma));
        // Tolerances scale with |v|, since the sums over 105 values near 5e9 lose absolute
        // precision.
        EXPECT_NEAR(map.sigma, 0.0, 1e-6 * std::fabs(v));
        EXPECT_NEAR(map.mean, v, 1e-6 * std::fabs(v));
        EXPECT_EQ(map.minValue, (double)v);
        EXPECT_EQ(map.maxValue, (double)v);
    }
}

TEST(DensityMapTest, NonFiniteDensitiesAreLeftOutAndNeverAboveTheThreshold) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TempDir dir;
    MrcFixture m;
    m.nx = m.ny = 3;
    m.nz = 4;
    // The finite voxels are 1, 2, 3, 4, 6 and zeros around them.
    m.values.assign(36, 0.0f);
    m.values[0] = 1;
    m.values[1] = 2;
    m.values[2] = 3;
    m.values[3] = 4;
    m.values[30] = 6;
    const int bad[] = {5, 13, 20};
    m.values[5] = inf;
    m.values[13] = nan;   // interior voxel (1, 1, 1)
    m.values[20] = -inf;  // a neighbour of the interior voxel (2, 1, 1), index 22
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        DensityMap map;
        std::string out;
        ASSERT_TRUE(readQuietly(map, dir.write("n.mrc", mrcBytes(m, bigEndian)), &out));
        EXPECT_NE(out.find("3 of 36 densities are not finite numbers"), std::string::npos) << out;
        map.computeStatistics();
        // Only the 33 finite voxels count: sum 1+2+3+4+6 = 16, squares 1+4+9+16+36 = 66.
        const double n = 33, sum = 16, squares = 66;
        EXPECT_DOUBLE_EQ(map.mean, sum / n);
        EXPECT_DOUBLE_EQ(map.sigma, std::sqrt(squares / n - (sum / n) * (sum / n)));
        EXPECT_EQ(map.minValue, 0);
        EXPECT_EQ(map.maxValue, 6);
        EXPECT_TRUE(std::isfinite(map.threshold));
        // +inf at index 5 would exceed any threshold, so passing here for it shows the read does
        // not keep that voxel as +inf.
        for (int i : bad) {
            // No threshold, however low, takes them above it.
            EXPECT_FALSE(map.data[i] > map.threshold) << i;
            EXPECT_FALSE(map.data[i] > -1e30) << i;
        }
        // Smoothing leaves them without value and keeps them out of their neighbours' means:
        // voxel 22 takes the mean of its 24 neighbours with a value (6 among zeros).
        map.smoothMap();
        EXPECT_TRUE(std::isnan(map.data[13]));
        EXPECT_FLOAT_EQ(map.data[22], 6.0f / 24.0f);
    }
    // A map of nothing but non-finite values: finite statistics, all zero.
    MrcFixture all = m;
    all.values.assign(36, nan);
    DensityMap map;
    ASSERT_TRUE(readQuietly(map, dir.write("a.mrc", mrcBytes(all, false))));
    map.computeStatistics();
    EXPECT_EQ(map.mean, 0);
    EXPECT_EQ(map.sigma, 0);
    EXPECT_EQ(map.threshold, 0);
    EXPECT_FALSE(map.data[0] > map.threshold);
}

// A 3 x 3 x 3 grid has one interior voxel, the centre at index 13.
TEST(DensityMapTest, SmoothingThreeCubed) {
    TempDir dir;
    MrcFixture m;
    m.nx = m.ny = m.nz = 3;
    m.values.assign(27, 0.0f);
    m.values[13] = 27.0f;
    DensityMap map;
    ASSERT_TRUE(readQuietly(map, dir.write("p.mrc", mrcBytes(m, false))));
    map.smoothMap();
    // The centre is not its own neighbour; the outer layer was all zeros.
    for (int i = 0; i < 27; i++) EXPECT_EQ(map.data[i], 0.0f) << i;

    // Outer layer unchanged, the one interior voxel the mean of its neighbours.
    MrcFixture r = rampFixture(3, 3, 3);
    ASSERT_TRUE(readQuietly(map, dir.write("r.mrc", mrcBytes(r, false))));
    map.smoothMap();
    float sum = 0;
    for (int i = 0; i < 27; i++) {
        if (i != 13) sum += r.values[i];
    }
    for (int i = 0; i < 27; i++) {
        if (i == 13) {
            EXPECT_FLOAT_EQ(map.data[i], sum / 26);
        } else {
            EXPECT_EQ(map.data[i], r.values[i]);
        }
    }
}

// The 26 sits at index (1 * 3 + 1) * 4 + 0 = 16. Voxel (1,1,1) has it as one of its 26 neighbours
// and becomes 26 / 26 = 1. Voxel (1,1,2) then sees that 1 and becomes 1 / 26, which shows the
// voxels are smoothed in place in order of increasing column.
TEST(DensityMapTest, SmoothingIsInPlaceAndKeepsConstants) {
    TempDir dir;
    // 4 x 3 x 3: interior voxels (1,1,1) and (2,1,1). Only the first sees the 26 at x = 0;
    // the second sees the already smoothed first.
    MrcFixture m;
    m.nx = 4;
    m.ny = 3;
    m.nz = 3;
    m.values.assign(36, 0.0f);
    m.values[(1 * 3 + 1) * 4 + 0] = 26.0f;
    DensityMap map;
    ASSERT_TRUE(readQuietly(map, dir.write("o.mrc", mrcBytes(m, false))));
    map.smoothMap();
    EXPECT_FLOAT_EQ(map.at(1, 1, 1), 1.0f);
    EXPECT_FLOAT_EQ(map.at(1, 1, 2), 1.0f / 26);
    EXPECT_EQ(map.at(1, 1, 0), 26.0f);

    MrcFixture c;
    c.nx = 6;
    c.ny = 5;
    c.nz = 4;
    // 26 neighbours of 2.5 sum to 65, and 65 / 26 is exactly 2.5, so exact equality holds.
    c.values.assign(120, 2.5f);
    ASSERT_TRUE(readQuietly(map, dir.write("k.mrc", mrcBytes(c, true))));
    map.smoothMap();
    for (int i = 0; i < 120; i++) ASSERT_EQ(map.data[i], 2.5f) << i;

    // Maps thinner than three voxels have no interior.
    MrcFixture flat = rampFixture(5, 5, 2);
    ASSERT_TRUE(readQuietly(map, dir.write("f.mrc", mrcBytes(flat, false))));
    map.smoothMap();
    for (size_t i = 0; i < flat.values.size(); i++) ASSERT_EQ(map.data[i], flat.values[i]);
}

// Real maps: dimensions from the files' documentation, statistics computed independently
// with gemmi (values below, and again live when python3 with gemmi is at hand).
namespace {

// Expected dimensions, first column index and statistics of a map in the shared test data.
struct RealMap {
    const char* file;
    int nx, ny, nz, nxStart;
    double mean, sigma, minValue, maxValue;
};

const RealMap realMaps[] = {
    {"D7.ccp4", 45, 45, 45, 0, -4.6349027729369647e-11, 0.999999999741354, -0.57234585,
     5.236112},
    {"offset_map.ccp4", 32, 40, 30, 100, 0.012709128830213844, 0.05228091591839388, 0.0,
     0.4961644},
};

// Runs python3 with gemmi on a map; empty when either is missing.
std::string gemmiSummary(const std::string& path) {
    const char* script =
        "import sys\n"
        "try:\n"
        "    import gemmi, numpy\n"
        "except ImportError:\n"
        "    sys.exit(0)\n"
        "m = gemmi.read_ccp4_map(sys.argv[1], setup=False)\n"
        "a = numpy.array(m.grid, copy=False).astype(numpy.float64)\n"
        "print(a.shape[0], a.shape[1], a.shape[2], repr(a.mean()), repr(a.std()))\n"
        "for i in range(0, a.size, 997):\n"
        "    x = i % a.shape[0]; y = (i // a.shape[0]) % a.shape[1]; z = i // (a.shape[0] * a.shape[1])\n"
        "    print(x, y, z, repr(a[x, y, z]))\n";
    return testsupport::runPython3(script, "'" + path + "'");
}

}  // namespace

TEST(DensityMapTest, RealMapsMatchIndependentReading) {
    for (const RealMap& r : realMaps) {
        SCOPED_TRACE(r.file);
        if (!testsupport::haveSharedData(r.file)) GTEST_SKIP() << "missing " << r.file;
        std::string path = testsupport::sharedData(r.file);
        DensityMap map;
        ASSERT_TRUE(readQuietly(map, path));
        EXPECT_TRUE(map.nativeOrder);
        EXPECT_EQ(map.header.nx, r.nx);
        EXPECT_EQ(map.header.ny, r.ny);
        EXPECT_EQ(map.header.nz, r.nz);
        EXPECT_EQ(map.header.nxStart, r.nxStart);
        map.computeStatistics();
        EXPECT_NEAR(map.mean, r.mean, 1e-9);
        EXPECT_NEAR(map.sigma, r.sigma, 1e-9);
        EXPECT_NEAR(map.minValue, r.minValue, 1e-6);
        EXPECT_NEAR(map.maxValue, r.maxValue, 1e-6);
        // The threshold follows mean plus half a sigma for real maps as well.
        EXPECT_DOUBLE_EQ(map.threshold, map.mean + 0.5 * map.sigma);
        // The file's own statistics agree with ours.
        EXPECT_NEAR(map.header.dMin, map.minValue, 1e-6);
        EXPECT_NEAR(map.header.dMax, map.maxValue, 1e-6);

        std::string live = gemmiSummary(path);
        if (live.empty()) continue;
        std::istringstream in(live);
        int gx, gy, gz;
        double gmean, gsigma;
        ASSERT_TRUE(in >> gx >> gy >> gz >> gmean >> gsigma);
        EXPECT_EQ(gx, r.nx);
        EXPECT_EQ(gy, r.ny);
        EXPECT_EQ(gz, r.nz);
        EXPECT_NEAR(map.mean, gmean, 1e-9);
        EXPECT_NEAR(map.sigma, gsigma, 1e-9);
        int x, y, z, samples = 0;
        double v;
        while (in >> x >> y >> z >> v) {
            // gemmi indexes the grid [x][y][z], while at takes section, row, column, so the
            // indices go in reversed.
            EXPECT_EQ((double)map.at(z, y, x), v) << x << " " << y << " " << z;
            samples++;
        }
        // A stride of 997 gives 92 samples from the 91125 voxels of a 45-cubed map and 39 from the
        // 38400 of a 32 x 40 x 30 map.
        EXPECT_GT(samples, 10);
    }
}
