// File names between the window and the C library, and telling the user why a file did not
// open: the readers print their reasons to standard output; these pieces collect that text
// while a reader runs and turn it into the message the window shows.
#pragma once

#include <wx/string.h>

#include <string>

// Collects everything printed to standard output (file descriptor 1) from construction to
// finish(), and passes it on to the real standard output, so the text still reaches it.
class PrintedMessages {
public:
    PrintedMessages();
    ~PrintedMessages();  // finishes
    PrintedMessages(const PrintedMessages&) = delete;
    PrintedMessages& operator=(const PrintedMessages&) = delete;

    // Ends the collection; the text printed meanwhile.
    std::string finish();

private:
    int savedFd_ = -1;
    FILE* collected_ = nullptr;
    std::string text_;
};

// Why the file at path cannot be read at all, in the system's words (missing, a folder, no
// read permission) or as "not a regular file (...)" for a pipe, device or socket, which is not
// opened; "" when it opens for reading.
std::string openProblemOf(const std::string& path);

// "Could not open <path>:\n<reason>": the system's reason when the file cannot be opened at
// all (openProblemOf), else what the reader printed (its last few lines), else a
// general one.
wxString openFailureText(const wxString& path, const std::string& printed);

// Converts text of the C library (messages, errno texts) to a wxString in any locale.
wxString fromLibraryText(const std::string& text);

// A path as the C library wants it: the bytes of the file name in the file-name encoding
// (UTF-8 unless the locale names another), whatever the locale of the C library ("" when the
// name has no such bytes).
std::string fsPath(const wxString& path);

// A path of the C library (a command-line argument, a name read from a file) as the window
// shows it; fsPath of the result gives the same bytes back, also for names that are not
// valid in the file-name encoding.
wxString pathText(const char* path);
