// The research readers refuse what is not a regular file (a FIFO, a device, a folder)
// without blocking and say so.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>

#include "model/molecule.h"
#include "tests/support/test_support.h"

using testsupport::TempDir;

TEST(ResearchInputKinds, DsspHsspFeatureAndContactReadersRefuseWhatIsNotARegularFile) {
    TempDir dir;
    Molecule m;
    const struct {
        const char* what;
        std::function<bool(const std::string&)> read;
    } readers[] = {
        {"DSSP", [&](const std::string& p) { return m.readDsspFile(p.c_str()); }},
        {"HSSP", [&](const std::string& p) { return m.readHsspFile(p.c_str()); }},
        {"features", [&](const std::string& p) { return m.readFeatureFile(p.c_str()); }},
        {"contacts", [&](const std::string& p) { return m.readContactFile(p.c_str()); }},
    };
    const std::string folder = dir.file("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const auto& r : readers) {
        SCOPED_TRACE(r.what);
        testsupport::expectOnlyRegularFilesRead(r.read, dir.file("fifo"), folder, "");
    }
}
