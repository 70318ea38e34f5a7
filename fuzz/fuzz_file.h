// Support for the libFuzzer targets: every input is written to a scratch file that the
// reader then opens by name, as the program opens a file the user chose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fuzzsupport {

// One scratch file per process, rewritten for every input and removed at exit.
class ScratchFile {
public:
    // name: file name inside the per-process folder (its extension as the program expects).
    explicit ScratchFile(const char* name) {
        const char* base = std::getenv("TMPDIR");
        if (!base || !*base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        dir_ = std::string(base) + "/quorin-fuzz-" + std::to_string(getpid());
        if (mkdir(dir_.c_str(), 0700) != 0 && access(dir_.c_str(), W_OK) != 0) dir_ = base;
        path_ = dir_ + "/" + name;
    }
    ~ScratchFile() {
        unlink(path_.c_str());
        for (const std::string& s : siblings_) unlink(s.c_str());
        rmdir(dir_.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Path of another file in the same folder, removed with it.
    std::string sibling(const char* name) {
        siblings_.push_back(dir_ + "/" + name);
        return siblings_.back();
    }
    const char* path() const { return path_.c_str(); }

    // Replaces the file's content; false when it cannot be written.
    bool write(const uint8_t* data, size_t size) const { return writeTo(path_, data, size); }

    static bool writeTo(const std::string& path, const uint8_t* data, size_t size) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && ok;
    }

private:
    std::string dir_;
    std::string path_;
    std::vector<std::string> siblings_;
};

// The readers print their diagnostics to standard output; while fuzzing that is only noise
// and slows the run, so it goes to /dev/null unless QUORIN_FUZZ_VERBOSE is set.
inline void quietStdout() {
    if (!std::getenv("QUORIN_FUZZ_VERBOSE")) {
        if (!std::freopen("/dev/null", "w", stdout)) return;
    }
}

}  // namespace fuzzsupport

// Every target silences standard output once at start-up.
#define QUORIN_FUZZ_INIT                                             \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {             \
        fuzzsupport::quietStdout();                                  \
        return 0;                                                    \
    }
