// PLY meshes: the reader and the normals, read twice into the same surface object.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "fuzz/open_steps.h"

QUORIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchFile file("input.ply");
    if (!file.write(data, size)) return 0;
    MolecularSurface surface;
    opensteps::openMesh(surface, file.path());
    opensteps::openMesh(surface, file.path());
    return 0;
}
