// Whole-or-nothing file writing: the data go to a temporary file beside the target, which
// replaces the target only when every write, the flush and the close succeeded. A failed or
// abandoned write leaves the target as it was and removes the temporary file. The temporary
// file has no name until the commit where the file system allows it (O_TMPFILE), so a save
// killed half-way leaves nothing behind; elsewhere it is a hidden ".name.XXXXXX", and the
// next save of the same target removes those that a killed save left (regular files of the
// user, named exactly so, that no running save holds locked).
//
// A save keeps the file: a symbolic link is followed and its final target is written (the
// link keeps pointing at the new data), and an existing target keeps its mode and, where the
// system permits, its owner and group. A target without write permission is refused, also
// for the superuser (who would otherwise overwrite anything): an existing file with no
// write bit at all is never replaced.
//
//   AtomicFile out;
//   FILE* fp = out.open(path);
//   if (!fp) { ...message with out.error()...; return false; }
//   fprintf(fp, ...);
//   if (!out.commit()) { ...message with out.error()...; return false; }
#pragma once

#include <cstdio>
#include <string>

class AtomicFile {
public:
    AtomicFile() {}
    virtual ~AtomicFile();  // abandons a write that was not committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file in the folder of the (link-resolved) target; null when the
    // target may not be written or the file cannot be created (error() tells why). A new
    // file gets the permissions of a newly created file (0666 less the umask); a replaced
    // file keeps its own.
    FILE* open(const char* path);
    // Flushes, syncs and closes the temporary file and renames it over the target. False when
    // any step (or any earlier write on the stream) failed; the target is then untouched.
    bool commit();
    // Closes and removes the temporary file; the target is untouched.
    void abandon();

    // Why the last open or commit failed, in words for the user ("" after a success).
    const std::string& error() const { return error_; }
    // The same for the last open or commit of any AtomicFile on this thread: the reason a
    // writer that keeps its AtomicFile to itself failed.
    static const std::string& lastFailure() { return lastFailureOf(); }

    // The file a save of path writes: path itself, or the final target of the symbolic
    // links it names. False (with the reason) when a link cannot be followed.
    static bool resolveTarget(const char* path, std::string* target, std::string* reason);
    // Whether a save of path may go ahead: its links can be followed, and the target is
    // absent or a regular file with write permission. False with the reason otherwise.
    static bool checkTarget(const char* path, std::string* reason);

    // Whether saves may use unnamed temporary files (true at start); false takes the named
    // path that file systems without them use (for tests).
    static void allowUnnamed(bool allowed);

private:
    FILE* openTemporary(const char* path);
    static std::string& lastFailureOf();

    FILE* fp_ = nullptr;
    std::string path_;      // the target that commit replaces
    std::string tempPath_;  // the named temporary file ("" while the file is unnamed)
    std::string folder_;    // of the target, with its final '/' ("" for the working folder)
    std::string base_;      // the target's own name
    bool unnamed_ = false;  // the data go to an unnamed file (O_TMPFILE) linked in on commit
    std::string error_;
};
