// Opening a file for reading that may be anything the user named: only a regular file is
// read. A FIFO, a device, a socket or a folder is refused without blocking (the file is
// opened non-blocking and its kind checked on the open descriptor before any read).
//
//   FILE* f = openInputFile(path);
//   if (!f) { printf("... %s%s\n", path, inputRefusalNote().c_str()); return false; }
#pragma once

#include <cstdio>
#include <string>

// A stream for reading path, or null when it is not a readable regular file. The reason of
// a failure stays available through lastInputError() on the calling thread.
FILE* openInputFile(const char* path);

// Why the last openInputFile of this thread failed, in words for the user: "is a folder",
// "is not a regular file", or the system's reason (strerror: "No such file or directory",
// "Permission denied", ...). "" after a success.
const std::string& lastInputError();

// Whether the last failure was the refusal of a folder or another non-regular file (rather
// than a file that could not be opened at all).
bool lastInputRefusedKind();

// ": " and the reason when the last failure refused the kind of the file, else "": appended
// to a reader's own "can not be opened" message so that its text for a missing file stays.
std::string inputRefusalNote();
