// Helpers shared by the test binaries: capture of standard output, temporary folders and
// the paths of the fixture files.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Redirects file descriptor 1 (printf, puts, std::cout) into a temporary file until
// finish() or destruction; finish() returns everything written meanwhile.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string finish();

private:
    int savedFd_ = -1;
    int fileFd_ = -1;
    std::string path_;
    std::string text_;
    bool active_ = false;
};

// A fresh folder under /tmp, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file in the folder and returns its full path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

// Lowers the file-size limit of the process (a stand-in for a full disk: writes past it fail)
// and ignores the signal such writes raise, until destruction.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long savedCurrent_ = 0;
    void (*savedHandler_)(int) = nullptr;
};

// A FIFO at path whose writer (a thread) waits for a reader, then writes content and closes:
// a reader that opens it blocking gets the content and an end of file. On destruction the
// writer is released (by opening the read end once more) and joined, and the FIFO removed.
class FifoWriter {
public:
    FifoWriter(const std::string& path, const std::string& content);
    ~FifoWriter();
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    struct Writer;
    Writer* writer_ = nullptr;
};

// A reader given a FIFO at fifoPath (fed content by a writer, so that a reader that reads it
// does not hang), /dev/null and the folder must fail and print the path with its reason ("is
// not a regular file", "is a folder"); unchanged (if any) checks after each that what the
// reader had loaded is kept.
void expectOnlyRegularFilesRead(const std::function<bool(const std::string&)>& read,
                                const std::string& fifoPath, const std::string& folder,
                                const std::string& content,
                                const std::function<void()>& unchanged = {});

// Fixtures of tests/data.
std::string testData(const std::string& name);
// Real files of the shared data folder (overridable with QUORIN_SHARED_DATA).
std::string sharedData(const std::string& name);
bool haveSharedData(const std::string& name);

std::string readFile(const std::string& path);
// Names in a folder other than . and .. (empty when it cannot be read).
std::vector<std::string> folderEntries(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// Runs the script with /usr/bin/python3 and the given (already quoted) arguments and returns
// what it printed; empty when that interpreter is missing or cannot be started.
std::string runPython3(const std::string& script, const std::string& arguments);

}  // namespace testsupport

// Skips the current test when a shared data file is not on this machine.
#define REQUIRE_SHARED_DATA(name)                                             \
    do {                                                                      \
        if (!testsupport::haveSharedData(name))                               \
            GTEST_SKIP() << "shared data file missing: " << (name);           \
    } while (0)
