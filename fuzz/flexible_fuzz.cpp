// "flexible.txt": the flexible ranges applied to a small opened structure, with the colours
// of the fit-mode opening.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_file.h"
#include "fuzz/open_steps.h"
#include "fuzz/small_structure.h"

QUORIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchFile file("flexible.txt");
    static Molecule* structure = fuzzsupport::openSmallStructure(file);
    if (!file.write(data, size)) return 0;
    opensteps::openFlexibleFile(*structure, file.path());
    return 0;
}
