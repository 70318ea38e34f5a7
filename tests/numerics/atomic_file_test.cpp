#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "numerics/atomic_file.h"
#include "tests/support/test_support.h"

using testsupport::readFile;
using testsupport::TempDir;

namespace {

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
    EXPECT_EQ(entries(dir.path()), 2);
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

}  // namespace
