#include "numerics/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on links followed in one lookup

std::string folderOf(const std::string& path) {
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string systemError(int code) { return std::strerror(code); }

// Reason a regular file st at target may not be replaced ("" when it may).
std::string refusalOf(const std::string& target, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return systemError(EISDIR);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if ((st.st_mode & 0222) == 0) return "the file is read-only";
    if (access(target.c_str(), W_OK) != 0) return systemError(errno);
    return std::string();
}

// Owner and group of st where the system permits (the group alone when the owner may not be
// given away).
void keepOwnership(int fd, const struct stat& st) {
    if (fchown(fd, st.st_uid, st.st_gid) == 0) return;
    if (fchown(fd, uid_t(-1), st.st_gid) == 0) return;
}

}  // namespace

bool AtomicFile::resolveTarget(const char* path, std::string* target, std::string* reason) {
    if (!path || !*path) {
        if (reason) *reason = "no file name";
        return false;
    }
    std::string p = path;
    for (int links = 0;; ++links) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;  // the end of the chain
        if (links == kMaxLinks) {
            if (reason) *reason = systemError(ELOOP);
            return false;
        }
        std::vector<char> buffer(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlink(p.c_str(), buffer.data(), buffer.size() - 1);
        if (n < 0) {
            if (reason) *reason = systemError(errno);
            return false;
        }
        std::string next(buffer.data(), size_t(n));
        p = next[0] == '/' ? next : folderOf(p) + next;
    }
    *target = p;
    return true;
}

bool AtomicFile::checkTarget(const char* path, std::string* reason) {
    std::string target;
    if (!resolveTarget(path, &target, reason)) return false;
    struct stat st;
    if (stat(target.c_str(), &st) != 0) return true;  // a new file: its folder is tried on creation
    std::string refusal = refusalOf(target, st);
    if (refusal.empty()) return true;
    if (reason) *reason = refusal;
    return false;
}

AtomicFile::~AtomicFile() { abandon(); }

FILE* AtomicFile::open(const char* path) {
    abandon();
    error_.clear();
    std::string target;
    if (!checkTarget(path, &error_) || !resolveTarget(path, &target, &error_)) return nullptr;
    struct stat old;
    bool replacing = stat(target.c_str(), &old) == 0;

    // ".name.XXXXXX" beside the target, the name shortened to fit the longest file name.
    std::string folder = folderOf(target);
    std::string base = target.substr(folder.size());
    const size_t room = NAME_MAX - 8;
    if (base.size() > room) base.resize(room);
    std::string temp = folder + "." + base + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error_ = systemError(errno);
        return nullptr;
    }
    if (replacing) {
        // Owner and group first: changing them may clear the set-id bits the mode restores.
        keepOwnership(fd, old);
        fchmod(fd, old.st_mode & 07777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    fp_ = fdopen(fd, "w");
    if (!fp_) {
        error_ = systemError(errno);
        close(fd);
        unlink(name.data());
        return nullptr;
    }
    path_ = target;
    tempPath_ = name.data();
    return fp_;
}

bool AtomicFile::commit() {
    if (!fp_) {
        if (error_.empty()) error_ = "no file is open";
        return false;
    }
    int failure = 0;
    if (fflush(fp_) != 0 || ferror(fp_)) failure = errno ? errno : EIO;
    if (!failure && fsync(fileno(fp_)) != 0) failure = errno;
    if (fclose(fp_) != 0 && !failure) failure = errno ? errno : EIO;
    fp_ = nullptr;
    if (!failure && rename(tempPath_.c_str(), path_.c_str()) != 0) failure = errno;
    if (failure) unlink(tempPath_.c_str());
    tempPath_.clear();
    error_ = failure ? systemError(failure) : std::string();
    return !failure;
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
