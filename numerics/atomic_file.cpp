#include "numerics/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

AtomicFile::~AtomicFile() { abandon(); }

FILE* AtomicFile::open(const char* path) {
    abandon();
    if (!path || !*path) return nullptr;
    path_ = path;
    std::vector<char> name(path_.begin(), path_.end());
    const char suffix[] = ".tmpXXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof(suffix));  // with the NUL
    int fd = mkstemp(name.data());
    if (fd < 0) return nullptr;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    tempPath_ = name.data();
    fp_ = fdopen(fd, "w");
    if (!fp_) {
        close(fd);
        unlink(tempPath_.c_str());
        tempPath_.clear();
        return nullptr;
    }
    return fp_;
}

bool AtomicFile::commit() {
    if (!fp_) return false;
    bool ok = fflush(fp_) == 0 && !ferror(fp_);
    if (ok && fsync(fileno(fp_)) != 0) ok = false;
    if (fclose(fp_) != 0) ok = false;
    fp_ = nullptr;
    if (ok && rename(tempPath_.c_str(), path_.c_str()) != 0) ok = false;
    if (!ok) unlink(tempPath_.c_str());
    tempPath_.clear();
    return ok;
}

void AtomicFile::abandon() {
    if (fp_) {
        fclose(fp_);
        fp_ = nullptr;
    }
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}
