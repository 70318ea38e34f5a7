// PDB files: the reader and everything opening a structure builds on it, read twice into
// the same Molecule (the second time as in fit mode) so that the second read replaces all
// the first one left.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "fuzz/open_steps.h"

QUORIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchFile file("input.pdb");
    if (!file.write(data, size)) return 0;
    Molecule m;
    opensteps::openStructure(m, file.path());
    opensteps::openStructureFitMode(m, file.path());
    return 0;
}
