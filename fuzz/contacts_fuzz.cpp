// Contact files: both sets loaded on a small opened structure and every pair looked up.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_file.h"
#include "fuzz/open_steps.h"
#include "fuzz/small_structure.h"

QUORIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchFile file("contacts.txt");
    static Molecule* structure = fuzzsupport::openSmallStructure(file);
    if (!file.write(data, size)) return 0;
    opensteps::openContactSets(*structure, file.path());
    return 0;
}
