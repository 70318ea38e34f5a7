// MRC/CCP4 density maps: the reader, statistics and smoothing, read twice into the same map.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "fuzz/open_steps.h"

QUORIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchFile file("input.mrc");
    if (!file.write(data, size)) return 0;
    DensityMap map;
    opensteps::openDensityMap(map, file.path());
    opensteps::openDensityMap(map, file.path());
    return 0;
}
