/*
 * Provides scoped test helpers that each undo their change in the destructor: StdoutCapture
 * redirects descriptor 1 into a temporary file, TempDir owns a folder, FileSizeLimit lowers the
 * soft file-size limit, and FifoWriter feeds a FIFO from a thread. It also provides helpers for
 * paths, reading and writing files, and running a Python script. expectOnlyRegularFilesRead
 * combines FifoWriter and StdoutCapture, capturing the reader's output for each non-regular path
 * and searching it for the path and reason.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <chrono>
#include <thread>
#include <pthread.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace testsupport {

StdoutCapture::StdoutCapture() {
    char tmpl[] = "/tmp/quorin_stdout_XXXXXX";
    fileFd_ = mkstemp(tmpl);
    if (fileFd_ < 0) throw std::runtime_error("mkstemp failed");
    path_ = tmpl;
    // Flushing before the dup keeps text buffered earlier out of the captured file.
    std::fflush(stdout);
    savedFd_ = dup(1);
    dup2(fileFd_, 1);
    active_ = true;
}

// Calling finish here restores descriptor 1 even when a test never called it; the file is then
// closed and unlinked.
StdoutCapture::~StdoutCapture() {
    finish();
    if (fileFd_ >= 0) close(fileFd_);
    if (!path_.empty()) unlink(path_.c_str());
}

// A second call returns the stored text, because active_ is already false. The flush before
// restoring sends buffered stdio output into the file, and the file is read back by path.
std::string StdoutCapture::finish() {
    if (!active_) return text_;
    std::fflush(stdout);
    dup2(savedFd_, 1);
    close(savedFd_);
    active_ = false;
    text_ = readFile(path_);
    return text_;
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/quorin_test_XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    std::string p = file(name);
    writeFile(p, content);
    return p;
}

// Only rlim_cur changes, so the hard limit stays as it was; the destructor puts back the saved
// soft value.
FileSizeLimit::FileSizeLimit(unsigned long bytes) {
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    savedCurrent_ = limit.rlim_cur;
    // SIGXFSZ is ignored before the limit is lowered, so a write past the limit fails with an
    // error rather than ending the process.
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = savedCurrent_;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedHandler_);
}

std::string testData(const std::string& name) { return std::string(QUORIN_TEST_DATA) + "/" + name; }

std::string sharedData(const std::string& name) {
    const char* env = std::getenv("QUORIN_SHARED_DATA");
    // An empty variable counts as unset and falls back to the built-in folder.
    std::string dir = (env && *env) ? env : QUORIN_SHARED_DATA;
    return dir + "/" + name;
}

bool haveSharedData(const std::string& name) { return std::filesystem::exists(sharedData(name)); }

// With the error_code overload, an unreadable folder gives an empty list instead of an exception.
std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(path, error))
        names.push_back(e.path().filename().string());
    return names;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string runPython3(const std::string& script, const std::string& arguments) {
    if (access("/usr/bin/python3", X_OK) != 0) return "";
    TempDir dir;
    const std::string path = dir.write("script.py", script);
    // Stderr is discarded, so only what the script prints to stdout comes back; dir removes the
    // script after pclose has waited for it.
    const std::string command = "/usr/bin/python3 " + path + " " + arguments + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

struct FifoWriter::Writer {
    std::thread thread;
};

// A leftover file at path is unlinked first, so mkfifo does not fail on it. The thread holds its
// own copies of path and content.
FifoWriter::FifoWriter(const std::string& path, const std::string& content) : path_(path) {
    ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make FIFO " + path);
    writer_ = new Writer;
    writer_->thread = std::thread([path, content] {
        // A reader that only looks at the FIFO and closes it makes the writes fail (EPIPE)
        // rather than end the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        int fd = ::open(path.c_str(), O_WRONLY);  // waits for a reader
        if (fd < 0) return;
        size_t done = 0;
        while (done < content.size()) {
            ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            // A short write continues from done. A failure such as EPIPE from a closed reader ends
            // the loop.
            if (n <= 0) break;
            done += (size_t)n;
        }
        ::close(fd);
    });
}

FifoWriter::~FifoWriter() {
    // A reader that refused the FIFO never released the writer: open the read end for it and
    // drain what it writes until it closes.
    int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    if (writer_) {
        std::thread drain;
        if (fd >= 0)
            drain = std::thread([fd] {
                char buffer[4096];
                // Draining ends at end of file, which means the writer closed, or after 1000
                // attempts with a 1 ms sleep after each error.
                for (int tries = 0; tries < 1000; ++tries) {
                    ssize_t n = ::read(fd, buffer, sizeof buffer);
                    if (n == 0) break;
                    if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        // The writer is joined first; the drain ends once the writer closes. fd is closed only
        // after both threads stop using it.
        writer_->thread.join();
        if (drain.joinable()) drain.join();
        delete writer_;
    }
    if (fd >= 0) ::close(fd);
    ::unlink(path_.c_str());
}

void expectOnlyRegularFilesRead(const std::function<bool(const std::string&)>& read,
                                const std::string& fifoPath, const std::string& folder,
                                const std::string& content,
                                const std::function<void()>& unchanged) {
    // The FIFO is made first so its writer is already waiting when the FIFO case is read.
    FifoWriter fifo(fifoPath, content);
    const struct {
        const char* what;
        std::string path;
        const char* reason;
    } kinds[] = {{"FIFO", fifo.path(), "is not a regular file"},
                 {"device", "/dev/null", "is not a regular file"},
                 {"folder", folder, "is a folder"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        StdoutCapture out;
        EXPECT_FALSE(read(k.path));
        // Capture ends before the checks, so gtest's own failure output is not searched.
        const std::string text = out.finish();
        EXPECT_NE(text.find(k.path + ": " + k.reason), std::string::npos) << text;
        if (unchanged) unchanged();
    }
}

}  // namespace testsupport
