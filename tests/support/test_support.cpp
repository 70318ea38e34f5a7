#include "tests/support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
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
    std::fflush(stdout);
    savedFd_ = dup(1);
    dup2(fileFd_, 1);
    active_ = true;
}

StdoutCapture::~StdoutCapture() {
    finish();
    if (fileFd_ >= 0) close(fileFd_);
    if (!path_.empty()) unlink(path_.c_str());
}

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

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    savedCurrent_ = limit.rlim_cur;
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
    std::string dir = (env && *env) ? env : QUORIN_SHARED_DATA;
    return dir + "/" + name;
}

bool haveSharedData(const std::string& name) { return std::filesystem::exists(sharedData(name)); }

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
    const std::string command = "/usr/bin/python3 " + path + " " + arguments + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

}  // namespace testsupport
