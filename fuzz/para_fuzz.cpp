// "para.txt": both readers of the fit parameters and the fit transforms they feed.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "fuzz/open_steps.h"

QUORIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchFile file("para.txt");
    if (!file.write(data, size)) return 0;
    opensteps::openParaFile(file.path());
    return 0;
}
