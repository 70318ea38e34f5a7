// A density map read from an MRC/CCP4 file: the 1024-byte header, the float grid and the
// statistics from which the contour threshold and its key step derive.
#pragma once

#include <cstdint>
#include <string>

// The MRC/CCP4 header; every numeric field in the machine's byte order. The fields lie at
// their offsets in the file (the layout has no padding).
struct MrcHeader {
    int32_t nx;          // columns (fastest axis)
    int32_t ny;          // rows
    int32_t nz;          // sections
    int32_t mode;        // data type; only 2 (32-bit float) is read
    int32_t nxStart;
    int32_t nyStart;
    int32_t nzStart;
    int32_t mx;          // grid intervals along x (voxel size = cellA / mx)
    int32_t my;
    int32_t mz;
    float cellA;         // cell lengths, Angstrom
    float cellB;
    float cellC;
    float alpha;         // cell angles
    float beta;
    float gamma;
    int32_t mapC;        // axis of columns, rows, sections (the data keep the file's order)
    int32_t mapR;
    int32_t mapS;
    float dMin;
    float dMax;
    float dMean;
    int32_t ispg;        // space group
    int32_t nsymbt;      // bytes of the extended header after the 1024 bytes
    int16_t creatId;
    char extra1[30];
    int16_t nInt;
    int16_t nReal;
    char extra2[28];
    int16_t idType;
    int16_t lens;
    int16_t nd1;
    int16_t nd2;
    int16_t vd1;
    int16_t vd2;
    float tilt[6];
    float origin[3];     // x, y, z of the first voxel, A (map_frame.h places the voxels)
    char mapTag[4];
    unsigned char machineStamp[4];
    float rms;
    int32_t nLabels;
    char labels[10][80];
};

static_assert(sizeof(MrcHeader) == 1024, "MrcHeader must match the 1024 header bytes");

class DensityMap {
public:
    DensityMap();
    virtual ~DensityMap();
    DensityMap(const DensityMap&) = delete;
    DensityMap& operator=(const DensityMap&) = delete;

    // Reads an MRC/CCP4 map of mode 2 in either byte order (that of the machine stamp, or
    // where the stamp is missing or does not fit, the order that gives a plausible mode and
    // sizes); the extended header is passed over. Only a regular file is read. True when the map was read and replaced the previous one; otherwise a message is
    // printed and the previous map, if any, stays as it was. Densities that are not finite
    // numbers are stored as NaN (one message counts them). The statistics are left for
    // computeStatistics.
    bool readMrc(const char* path);
    // Mean, sigma, extremes, contour threshold (mean + sigma / 2) and its step (sigma / 10)
    // over the voxels of finite value (all 0 when none has one). Does nothing without a
    // loaded map.
    void computeStatistics();
    // Replaces every interior voxel by the mean of its 26 neighbours, in place and in grid
    // order; NaN voxels stay NaN and, as neighbours, are left out of the mean. Does nothing
    // without a loaded map.
    void smoothMap();

    // Why the last readMrc failed, in words naming the file ("" after a success).
    const std::string& lastError() const { return error_; }

    bool loaded() const { return data != nullptr; }
    // The grid is one block indexed [section][row][column] = [z][y][x].
    int64_t index(int section, int row, int column) const {
        return ((int64_t)section * header.ny + row) * header.nx + column;
    }
    float at(int section, int row, int column) const { return data[index(section, row, column)]; }

    MrcHeader header;
    float* data;           // nz * ny * nx densities, null when no map is loaded
    bool nativeOrder;      // false when the last file read was in the other byte order
    double threshold;      // contour threshold
    double maxValue;
    double minValue;
    double thresholdStep;  // step of the threshold keys
    double sigma;
    double mean;
    double maxDimension;   // largest of nx, ny, nz

private:
    // Reads into this map, which must hold no grid; on failure the header is left zeroed
    // except for a rejected mode, whose first four fields stay as read.
    bool readMrcFile(const char* path);
    // Prints the message and keeps it (without its line break) as the last error.
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::string error_;
};
