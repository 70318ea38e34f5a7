// ".tra" trajectories: the reader, superposition and frame box, read twice into the same
// Molecule; then the CA-only readers of PDB-style lines on the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "fuzz/open_steps.h"

QUORIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchFile file("input.tra");
    if (!file.write(data, size)) return 0;
    Molecule m;
    opensteps::openTrajectory(m, file.path(), false);
    opensteps::openTrajectory(m, file.path(), false);
    opensteps::readCaPoints(m, file.path());
    return 0;
}
