#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "numerics/atomic_file.h"
#include "tests/support/test_support.h"

using testsupport::readFile;
using testsupport::TempDir;

namespace {

// Saves take the named path of file systems without unnamed files while one exists.
struct NamedTemporaries {
    NamedTemporaries() { AtomicFile::allowUnnamed(false); }
    ~NamedTemporaries() { AtomicFile::allowUnnamed(true); }
};

int entries(const std::string& path) {
    int n = 0;
    DIR* d = opendir(path.c_str());
    if (!d) return -1;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) n++;
    closedir(d);
    return n;
}

TEST(AtomicFile, CommitReplacesTheTargetWhole) {
    TempDir dir;
    std::string path = dir.write("out.txt", "old\n");
    AtomicFile out;
    FILE* fp = out.open(path.c_str());
    ASSERT_NE(fp, nullptr);
    fprintf(fp, "new\n");
    EXPECT_EQ(readFile(path), "old\n");  // untouched until the commit
    EXPECT_EQ(entries(dir.path()), 1);   // the data go to an unnamed file
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(readFile(path), "new\n");
    EXPECT_EQ(entries(dir.path()), 1);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_FALSE(out.commit());  // nothing open any more
}

TEST(AtomicFile, AbandonedWritesLeaveNothingBehind) {
    TempDir dir;
    std::string path = dir.write("out.txt", "old\n");
    {
        AtomicFile out;
        ASSERT_NE(out.open(path.c_str()), nullptr);
        fprintf(out.open(path.c_str()), "partial");  // a second open abandons the first
    }
    EXPECT_EQ(readFile(path), "old\n");
    EXPECT_EQ(entries(dir.path()), 1);
    AtomicFile out;
    ASSERT_NE(out.open(dir.file("fresh.txt").c_str()), nullptr);
    out.abandon();
    EXPECT_EQ(entries(dir.path()), 1);
}

TEST(AtomicFile, MissingFolderOrNameFails) {
    TempDir dir;
    AtomicFile out;
    EXPECT_EQ(out.open(dir.file("none/out.txt").c_str()), nullptr);
    EXPECT_EQ(out.open(""), nullptr);
    EXPECT_EQ(out.open(nullptr), nullptr);
    EXPECT_FALSE(out.commit());
}

bool save(const std::string& path, const char* text, std::string* error = nullptr) {
    AtomicFile out;
    FILE* fp = out.open(path.c_str());
    if (fp) fputs(text, fp);
    bool ok = fp && out.commit();
    if (error) *error = out.error();
    return ok;
}

TEST(AtomicFile, ReplacedFileKeepsItsModeOwnerAndGroup) {
    TempDir dir;
    std::string path = dir.write("private.txt", "old\n");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
    }
    ASSERT_TRUE(save(path, "new\n"));
    EXPECT_EQ(readFile(path), "new\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
    ASSERT_EQ(chmod(path.c_str(), 0751), 0);
    ASSERT_TRUE(save(path, "again\n"));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
}

TEST(AtomicFile, ASymbolicLinkKeepsPointingAtTheSavedData) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("data").c_str(), 0700), 0);
    std::string target = dir.write("data/real.txt", "old\n");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("data/real.txt", dir.file("link.txt").c_str()), 0);  // relative
    ASSERT_EQ(symlink(dir.file("link.txt").c_str(), dir.file("chain.txt").c_str()), 0);
    for (const char* via : {"link.txt", "chain.txt"}) {
        SCOPED_TRACE(via);
        std::string text = std::string("through ") + via + "\n";
        ASSERT_TRUE(save(dir.file(via), text.c_str()));
        struct stat st;
        ASSERT_EQ(lstat(dir.file(via).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(readFile(target), text);
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    EXPECT_EQ(testsupport::folderEntries(dir.path()).size(), 3u);
    EXPECT_EQ(testsupport::folderEntries(dir.file("data")).size(), 1u);

    // A link to a file not yet there creates the file it names.
    ASSERT_EQ(symlink("data/new.txt", dir.file("dangling.txt").c_str()), 0);
    ASSERT_TRUE(save(dir.file("dangling.txt"), "fresh\n"));
    EXPECT_EQ(readFile(dir.file("data/new.txt")), "fresh\n");

    // A loop of links is refused.
    ASSERT_EQ(symlink("loop2", dir.file("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", dir.file("loop2").c_str()), 0);
    std::string error;
    EXPECT_FALSE(save(dir.file("loop1"), "x", &error));
    EXPECT_EQ(error, strerror(ELOOP));
}

// Refusals hold for every user, the superuser included.
TEST(AtomicFile, TargetsThatMayNotBeWrittenAreRefused) {
    TempDir dir;
    std::string readOnly = dir.write("read-only.txt", "keep\n");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink("read-only.txt", dir.file("to-read-only").c_str()), 0);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {{readOnly, "the file is read-only"},
                 {dir.file("to-read-only"), "the file is read-only"},
                 {dir.file("folder"), strerror(EISDIR)},
                 {"/dev/null", "not a regular file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string reason;
        EXPECT_FALSE(AtomicFile::checkTarget(c.path.c_str(), &reason));
        EXPECT_EQ(reason, c.reason);
        AtomicFile out;
        EXPECT_EQ(out.open(c.path.c_str()), nullptr);
        EXPECT_EQ(out.error(), c.reason);
    }
    EXPECT_EQ(readFile(readOnly), "keep\n");
    EXPECT_EQ(testsupport::folderEntries(dir.path()).size(), 3u);
    std::string reason = "unchanged";
    EXPECT_TRUE(AtomicFile::checkTarget(dir.file("new.txt").c_str(), &reason));
    EXPECT_EQ(reason, "unchanged");
}

TEST(AtomicFile, TheNamedTemporaryFileIsHiddenBesideTheTarget) {
    NamedTemporaries named;
    TempDir dir;
    std::string path = dir.write("out.txt", "old\n");
    AtomicFile out;
    ASSERT_NE(out.open(path.c_str()), nullptr);
    std::vector<std::string> during = testsupport::folderEntries(dir.path());
    ASSERT_EQ(during.size(), 2u);
    std::string temp = during[0] == "out.txt" ? during[1] : during[0];
    EXPECT_EQ(temp.rfind(".out.txt.", 0), 0u) << temp;
    out.abandon();

    // A name as long as a file name may be still gets its temporary file.
    std::string longName(255, 'n');
    ASSERT_TRUE(save(dir.file(longName), "long\n"));
    EXPECT_EQ(readFile(dir.file(longName)), "long\n");
    EXPECT_EQ(testsupport::folderEntries(dir.path()).size(), 2u);
}

// A write failing half-way (the file-size limit stands in for a full disk).
TEST(AtomicFile, AFailedCommitRemovesTheTemporaryFile) {
    TempDir dir;
    std::string path = dir.write("out.txt", "old\n");
    std::string error;
    bool ok;
    {
        testsupport::FileSizeLimit full(16);
        ok = save(path, std::string(10000, 'x').c_str(), &error);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, std::strerror(EFBIG));
    EXPECT_EQ(AtomicFile::lastFailure(), error);  // also for writers that keep theirs
    ASSERT_TRUE(save(path + ".new", "fine\n"));
    EXPECT_EQ(AtomicFile::lastFailure(), "");
    unlink((path + ".new").c_str());
    EXPECT_EQ(readFile(path), "old\n");
    EXPECT_EQ(testsupport::folderEntries(dir.path()).size(), 1u);
}


// A child that starts a save of 4 MB over the target and is killed (SIGKILL) before its commit.
void killedSave(const std::string& path) {
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFile out;
        FILE* fp = out.open(path.c_str());
        if (fp) {
            std::string block(4096, 'p');
            for (int i = 0; i < 1024; ++i) fputs(block.c_str(), fp);
            fflush(fp);
        }
        raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(AtomicFile, ASaveKilledHalfWayLeavesTheOldFileAndNothingElse) {
    TempDir dir;
    const std::string path = dir.write("big.pdb", "old\n");
    killedSave(path);
    EXPECT_EQ(readFile(path), "old\n");
    EXPECT_EQ(testsupport::folderEntries(dir.path()), std::vector<std::string>{"big.pdb"});
}

// Where the temporary file must have a name, a killed save leaves it; the next save of the
// same target removes it, and nothing that a save of this program did not leave.
TEST(AtomicFile, TheNextSaveRemovesTheTemporariesOfKilledSavesOnly) {
    TempDir dir;
    const std::string path = dir.write("big.pdb", "old\n");
    {
        NamedTemporaries named;
        killedSave(path);
        killedSave(path);
    }
    // The second save removed what the first left; its own temporary file is left.
    std::vector<std::string> left = testsupport::folderEntries(dir.path());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(readFile(path), "old\n");
    // Files the program did not leave: other names, another target, another owner, a folder.
    const std::vector<std::string> foreign = {".big.pdb.abc", ".big.pdb.abcdefg", ".big.pdb.abcde!",
                                              "big.pdb.abcdef", ".big.pdb.abcdef.bak",
                                              ".other.pdb.abcdef", ".big.pdb.Owned1"};
    for (const std::string& name : foreign) dir.write(name, "keep\n");
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(dir.file(".big.pdb.Owned1").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(mkdir(dir.file(".big.pdb.Folder").c_str(), 0700), 0);

    // A save still running (its temporary file named and held) is not taken for stale.
    NamedTemporaries named;
    AtomicFile running;
    FILE* runningFp = running.open(path.c_str());
    ASSERT_NE(runningFp, nullptr);
    fputs("running\n", runningFp);

    AtomicFile::allowUnnamed(true);
    ASSERT_TRUE(save(path, "new\n"));
    EXPECT_EQ(readFile(path), "new\n");
    for (const std::string& name : foreign) {
        if (name == ".big.pdb.Owned1" && !root) continue;  // one's own file with the pattern
        EXPECT_EQ(readFile(dir.file(name)), "keep\n") << name;
    }
    struct stat st;
    EXPECT_EQ(stat(dir.file(".big.pdb.Folder").c_str(), &st), 0);
    ASSERT_TRUE(running.commit()) << running.error();
    EXPECT_EQ(readFile(path), "running\n");
    std::vector<std::string> after = testsupport::folderEntries(dir.path());
    EXPECT_EQ(after.size(), 1 + foreign.size() + 1 - (root ? 0 : 1)) << testing::PrintToString(after);
    for (const std::string& name : left) {
        if (name == "big.pdb") continue;
        EXPECT_EQ(stat(dir.file(name).c_str(), &st), -1) << name;
    }
}

}  // namespace
