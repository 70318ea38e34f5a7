// Opening files for reading: only regular files, never blocking, with the reason in words.
#include "numerics/input_file.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/support/test_support.h"

using testsupport::TempDir;

// Builds one path of each kind in a temporary directory. For each, it checks whether openInputFile
// returns a stream, the reason text, whether the refusal came from the file's kind, and the note
// meant to follow a message.
TEST(InputFile, OnlyRegularFilesAreOpenedAndEveryRefusalSaysWhy) {
    TempDir dir;
    const std::string regular = dir.write("regular.txt", "line one\nline two\n");
    const std::string folder = dir.file("folder.pdb");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = dir.file("fifo.pdb");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
    const std::string zeroLink = dir.file("zero.tra");
    // The link is followed, and its target is a character device, so the refusal is for the file's
    // kind, not for a missing path.
    ASSERT_EQ(symlink("/dev/zero", zeroLink.c_str()), 0);
    const std::string regularLink = dir.file("link.txt");
    ASSERT_EQ(symlink(regular.c_str(), regularLink.c_str()), 0);
    const std::string socketPath = dir.file("socket.pdb");
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path has a fixed size. This assertion stops the test before strcpy could write past it
    // on a long temporary path.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding is what creates the socket entry in the file system.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        const char* what;
        std::string path;
        bool opens;
        std::string reason;
        bool kind;  // refused for its kind
    };
    // A missing path, a missing parent folder or an empty name reports the system's ENOENT text
    // and is not a refusal by kind. Refusals by kind use fixed wording: folders get their own
    // phrase, and every other non-regular kind shares one.
    const Case cases[] = {
        {"regular file", regular, true, "", false},
        {"link to a regular file", regularLink, true, "", false},
        {"missing file", dir.file("absent.pdb"), false, std::strerror(ENOENT), false},
        {"missing folder", dir.file("absent/x.pdb"), false, std::strerror(ENOENT), false},
        {"folder", folder, false, "is a folder", true},
        {"FIFO without a writer", fifo, false, "is not a regular file", true},
        {"device", "/dev/null", false, "is not a regular file", true},
        {"link to /dev/zero", zeroLink, false, "is not a regular file", true},
        {"socket", socketPath, false, "is not a regular file", true},
        {"empty name", "", false, std::strerror(ENOENT), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The opens below must return immediately; if opening the FIFO blocked, the test would
        // hang.
        FILE* f = openInputFile(c.path.c_str());
        EXPECT_EQ(f != nullptr, c.opens);
        EXPECT_EQ(lastInputError(), c.reason);
        EXPECT_EQ(lastInputRefusedKind(), c.kind);
        // The note is ": " followed by the reason for refusals by kind, and empty otherwise,
        // including after a success.
        EXPECT_EQ(inputRefusalNote(), c.kind ? ": " + c.reason : std::string());
        if (f) {
            // The stream reads normally (blocking mode restored).
            char line[32];
            ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
            EXPECT_STREQ(line, "line one\n");
            std::fclose(f);
        }
    }
    // The socket descriptor stays open until every case has run, keeping the bound entry in place
    // for the socket case.
    close(sock);
}

TEST(InputFile, AFileWithoutReadPermissionGivesTheSystemsReason) {
    // The superuser bypasses permission bits, so the expected EACCES would not occur.
    if (geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
    TempDir dir;
    const std::string path = dir.write("locked.pdb", "x\n");
    // Mode 0 removes every permission, so the open fails with the system's reason and not a
    // refusal by kind.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_EQ(openInputFile(path.c_str()), nullptr);
    EXPECT_EQ(lastInputError(), std::strerror(EACCES));
    EXPECT_FALSE(lastInputRefusedKind());
}
