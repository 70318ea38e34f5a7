// "modelnames.txt": the model names of a fit set and their paths next to the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "fuzz/open_steps.h"

QUORIN_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchFile file("modelnames.txt");
    if (!file.write(data, size)) return 0;
    std::vector<std::string> paths;
    opensteps::openModelNames(file.path(), paths);
    return 0;
}
