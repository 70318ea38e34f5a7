#include "numerics/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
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

const char kNameLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// ".name." of a target's temporary files: the target's name shortened so that the six
// letters after it still fit the longest file name.
std::string temporaryStem(const std::string& base) {
    const size_t room = NAME_MAX - 8;
    return "." + (base.size() > room ? base.substr(0, room) : base) + ".";
}

// Whether name is a temporary file of the target whose stem is given: the stem and six
// letters of the kind mkstemp uses, nothing else.
bool temporaryName(const char* name, const std::string& stem) {
    if (std::strncmp(name, stem.c_str(), stem.size()) != 0) return false;
    const char* rest = name + stem.size();
    if (std::strlen(rest) != 6) return false;
    for (const char* c = rest; *c; ++c)
        if (!std::strchr(kNameLetters, *c)) return false;
    return true;
}

// Removes the temporary files a save of the same target left when it was killed: regular
// files of this user named as the saves name them, that no running save holds (each holds
// a lock on its temporary file until it is renamed or removed).
void removeStaleTemporaries(const std::string& folder, const std::string& base) {
    const std::string stem = temporaryStem(base);
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (!temporaryName(e->d_name, stem)) continue;
        const std::string path = folder + e->d_name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st, named;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 &&
            named.st_dev == st.st_dev && named.st_ino == st.st_ino)
            unlink(path.c_str());
        close(fd);
    }
    closedir(d);
}

// Links the unnamed file open as fd into folder under a fresh temporary name; "" on failure
// (errno set).
std::string linkUnnamed(int fd, const std::string& folder, const std::string& base) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const std::string stem = folder + temporaryStem(base);
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> letter(0, (int)sizeof kNameLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        for (int i = 0; i < 6; ++i) name += kNameLetters[letter(pick)];
        if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return name;
        if (errno != EEXIST) return std::string();
    }
    errno = EEXIST;
    return std::string();
}

// Owner and group of st where the system permits (the group alone when the owner may not be
// given away).
void keepOwnership(int fd, const struct stat& st) {
    if (fchown(fd, st.st_uid, st.st_gid) == 0) return;
    if (fchown(fd, uid_t(-1), st.st_gid) == 0) return;
}

bool unnamedAllowed = true;

}  // namespace

void AtomicFile::allowUnnamed(bool allowed) { unnamedAllowed = allowed; }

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
    FILE* fp = openTemporary(path);
    lastFailureOf() = fp ? std::string() : error_;
    return fp;
}

std::string& AtomicFile::lastFailureOf() {
    thread_local std::string reason;
    return reason;
}

FILE* AtomicFile::openTemporary(const char* path) {
    abandon();
    error_.clear();
    std::string target;
    if (!checkTarget(path, &error_) || !resolveTarget(path, &target, &error_)) return nullptr;
    struct stat old;
    bool replacing = stat(target.c_str(), &old) == 0;

    std::string folder = folderOf(target);
    std::string base = target.substr(folder.size());
    removeStaleTemporaries(folder, base);

    // An unnamed file in the target's folder, linked in only when complete; where the file
    // system (or /proc) does not allow that, a hidden ".name.XXXXXX" beside the target.
    // Either is locked while this save holds it, so that no other save takes it for stale.
    bool unnamed = false;
    std::string name;
    int fd = -1;
    if (unnamedAllowed && access("/proc/self/fd", X_OK) == 0) {
        fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        unnamed = fd >= 0;
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error_ = systemError(errno);
            return nullptr;
        }
    }
    if (!unnamed) {
        std::string temp = folder + temporaryStem(base) + "XXXXXX";
        std::vector<char> chars(temp.begin(), temp.end());
        chars.push_back('\0');
        fd = mkstemp(chars.data());
        if (fd < 0) {
            error_ = systemError(errno);
            return nullptr;
        }
        name = chars.data();
    }
    flock(fd, LOCK_EX | LOCK_NB);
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
        if (!unnamed) unlink(name.c_str());
        return nullptr;
    }
    path_ = target;
    tempPath_ = name;
    unnamed_ = unnamed;
    folder_ = folder;
    base_ = base;
    return fp_;
}

bool AtomicFile::commit() {
    if (!fp_) {
        if (error_.empty()) error_ = "no file is open";
        lastFailureOf() = error_;
        return false;
    }
    int failure = 0;
    if (fflush(fp_) != 0 || ferror(fp_)) failure = errno ? errno : EIO;
    if (!failure && fsync(fileno(fp_)) != 0) failure = errno;
    // The descriptor (and with it the lock) stays open until the file has its place.
    int held = dup(fileno(fp_));
    if (fclose(fp_) != 0 && !failure) failure = errno ? errno : EIO;
    fp_ = nullptr;
    if (!failure && held < 0) failure = errno;
    if (!failure && unnamed_) {
        tempPath_ = linkUnnamed(held, folder_, base_);
        if (tempPath_.empty()) failure = errno ? errno : EIO;
    }
    if (!failure && rename(tempPath_.c_str(), path_.c_str()) != 0) failure = errno;
    if (failure && !tempPath_.empty()) unlink(tempPath_.c_str());
    if (held >= 0) close(held);
    tempPath_.clear();
    unnamed_ = false;
    error_ = failure ? systemError(failure) : std::string();
    lastFailureOf() = error_;
    return !failure;
}

void AtomicFile::abandon() {
    if (fp_) {
        fclose(fp_);  // an unnamed file vanishes with its last descriptor
        fp_ = nullptr;
    }
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    unnamed_ = false;
}
