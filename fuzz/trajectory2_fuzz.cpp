// Trajectory2 files: the reader, superposition and frame box, read twice into the same
// Molecule.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "fuzz/open_steps.h"

QUORIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchFile file("input.tra2");
    if (!file.write(data, size)) return 0;
    Molecule m;
    opensteps::openTrajectory(m, file.path(), true);
    opensteps::openTrajectory(m, file.path(), true);
    return 0;
}
