// Whole-or-nothing file writing: the data go to a temporary file beside the target, which
// replaces the target only when every write, the flush and the close succeeded. A failed or
// abandoned write leaves the target as it was and removes the temporary file.
//
//   AtomicFile out;
//   FILE* fp = out.open(path);
//   if (!fp) { ...message...; return false; }
//   fprintf(fp, ...);
//   if (!out.commit()) { ...message...; return false; }
#pragma once

#include <cstdio>
#include <string>

class AtomicFile {
public:
    AtomicFile() {}
    virtual ~AtomicFile();  // abandons a write that was not committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file in the target's folder; null when that fails. The finished
    // file gets the permissions of a newly created file (0666 less the umask).
    FILE* open(const char* path);
    // Flushes, syncs and closes the temporary file and renames it over the target. False when
    // any step (or any earlier write on the stream) failed; the target is then untouched.
    bool commit();
    // Closes and removes the temporary file; the target is untouched.
    void abandon();

private:
    FILE* fp_ = nullptr;
    std::string path_;
    std::string tempPath_;
};
