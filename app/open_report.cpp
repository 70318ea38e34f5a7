#include "app/open_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kReasonLines = 6;     // a reader's last lines shown as the reason
constexpr size_t kReasonLength = 600;  // and at most so many characters of them

// The last lines of text, without empty ones, at most kReasonLength characters.
std::string lastLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    std::string out;
    size_t first = lines.size() > kReasonLines ? lines.size() - kReasonLines : 0;
    for (size_t i = first; i < lines.size(); ++i) out += (out.empty() ? "" : "\n") + lines[i];
    if (out.size() > kReasonLength) out = "..." + out.substr(out.size() - kReasonLength);
    return out;
}

}  // namespace

PrintedMessages::PrintedMessages() {
    fflush(stdout);
    collected_ = tmpfile();
    if (!collected_) return;
    savedFd_ = dup(STDOUT_FILENO);
    if (savedFd_ < 0 || dup2(fileno(collected_), STDOUT_FILENO) < 0) {
        if (savedFd_ >= 0) close(savedFd_);
        savedFd_ = -1;
        fclose(collected_);
        collected_ = nullptr;
    }
}

PrintedMessages::~PrintedMessages() { finish(); }

std::string PrintedMessages::finish() {
    if (!collected_) return text_;
    fflush(stdout);
    dup2(savedFd_, STDOUT_FILENO);
    close(savedFd_);
    savedFd_ = -1;
    rewind(collected_);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, collected_)) > 0) text_.append(buffer, n);
    fclose(collected_);
    collected_ = nullptr;
    fwrite(text_.data(), 1, text_.size(), stdout);
    fflush(stdout);
    return text_;
}

std::string openProblemOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode)) {
        // Not opened at all: reading a pipe or a device may wait for ever.
        const char* what = S_ISFIFO(st.st_mode)   ? "a named pipe"
                           : S_ISCHR(st.st_mode)  ? "a character device"
                           : S_ISBLK(st.st_mode)  ? "a block device"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "a special file";
        return std::string("not a regular file (") + what + ")";
    }
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return std::strerror(errno);
    fclose(f);
    return std::string();
}

// UTF-8 first: the messages carry file names, and a C locale would take their bytes one by
// one.
wxString fromLibraryText(const std::string& text) {
    if (text.empty()) return wxString();
    wxString s = wxString::FromUTF8(text.c_str());
    if (s.empty()) s = wxString(text.c_str(), wxConvLocal);
    if (s.empty()) s = wxString(text.c_str(), wxConvISO8859_1);
    return s;
}

std::string fsPath(const wxString& path) {
    wxCharBuffer bytes = path.fn_str();
    return bytes.data() ? std::string(bytes.data()) : std::string();
}

wxString pathText(const char* path) {
    if (!path || !*path) return wxString();
    wxString s(path, *wxConvFileName);
    if (s.empty()) s = fromLibraryText(path);
    return s;
}

wxString openFailureText(const wxString& path, const std::string& printed) {
    // The system's reason first: a file that cannot be opened at all is told apart by it (the
    // readers then only say that they could not open it).
    std::string reason = openProblemOf(fsPath(path));
    if (reason.empty()) reason = lastLines(printed);
    if (reason.empty()) reason = "the file holds no data this program can read";
    return "Could not open " + path + ":\n" + fromLibraryText(reason);
}
