#include "numerics/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

thread_local std::string lastError;
thread_local bool refusedKind = false;

const char* const kFolder = "is a folder";
const char* const kNotRegular = "is not a regular file";

FILE* fail(const std::string& reason, bool kind) {
    lastError = reason;
    refusedKind = kind;
    return nullptr;
}

// The refusal for a file of the kind st, or null for a regular file.
const char* kindRefusal(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return kFolder;
    if (!S_ISREG(st.st_mode)) return kNotRegular;
    return nullptr;
}

}  // namespace

FILE* openInputFile(const char* path) {
    if (!path || !*path) return fail(std::strerror(ENOENT), false);
    // Non-blocking, so that a FIFO without a writer or a device cannot hold the caller.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        // A socket cannot be opened at all (ENXIO); say what it is rather than that.
        struct stat st;
        if (::stat(path, &st) == 0) {
            if (const char* refusal = kindRefusal(st)) return fail(refusal, true);
        }
        return fail(std::strerror(code), false);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(std::strerror(code), false);
    }
    if (const char* refusal = kindRefusal(st)) {
        ::close(fd);
        return fail(refusal, true);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(std::strerror(code), false);
    }
    FILE* f = ::fdopen(fd, "r");
    if (!f) {
        const int code = errno;
        ::close(fd);
        return fail(std::strerror(code), false);
    }
    lastError.clear();
    refusedKind = false;
    return f;
}

const std::string& lastInputError() { return lastError; }

bool lastInputRefusedKind() { return refusedKind; }

std::string inputRefusalNote() { return refusedKind ? ": " + lastError : std::string(); }
