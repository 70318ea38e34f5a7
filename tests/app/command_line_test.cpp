/*
 * Tests the command-line handling. A parameterized table feeds argument lists, each placed after a
 * fixed program name, to parseCommandLine, and checks the value it returns, the three global
 * strings startFileName, contactFile1 and contactFile0, and the prompts recorded while it runs. A
 * rejected name must give exactly one message box that quotes the first argument. A second test
 * shows that a rejected call clears what an earlier accepted call set. When QUORIN_VIEWER is
 * defined, the built viewer is run with no display to check --help and unknown options, and
 * commandLineOptionsExit is called directly for arguments that should go on to open the window.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

#include "app/viewer_app.h"
#include "view/ui_prompts.h"

namespace {

// One row of the table: the expected return value of parseCommandLine, and the expected contents
// of the three globals after the call.
struct CommandLineCase {
    std::vector<const char*> args;  // after the program name
    bool accepted;
    const char* start;
    const char* contact1;
    const char* contact0;
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, FillsTheStartUpStringsOrRejectsTheName) {
    const CommandLineCase& c = GetParam();
    // argv[0] is always the program name, so argc counts it; the case's arguments follow it.
    std::vector<wxString> argv{"quorin"};
    for (const char* a : c.args) argv.push_back(a);
    // Collects the prompts shown while it lives, so a rejection's message box is recorded and
    // checked here.
    UiPromptScript prompts;
    EXPECT_EQ(parseCommandLine(int(argv.size()), argv.data()), c.accepted);
    EXPECT_EQ(startFileName, c.start);
    EXPECT_EQ(contactFile1, c.contact1);
    EXPECT_EQ(contactFile0, c.contact0);
    if (c.accepted) {
        EXPECT_TRUE(prompts.prompts.empty());
    } else {
        ASSERT_EQ(prompts.prompts.size(), 1u);
        const UiPrompt& box = prompts.prompts[0];
        EXPECT_EQ(box.kind, UiPromptKind::MessageBox);
        // Only the first argument, the rejected start file, appears in the text.
        EXPECT_EQ(box.text, wxString("wrong file format: ") + c.args[0]);
        EXPECT_EQ(box.caption, "Message");
        EXPECT_EQ(box.style, long(wxOK | wxCENTRE));
    }
}

// What the rows show: extensions match in any case (1UBQ.PDB, EMD.CCP4), and a bare extension such
// as ".pdb" is accepted. ".tra" may carry one trailing digit but not two (run.tra12 fails). Names
// with no dot ("ccp4", "ab", "xtra") fail. A rejected start file leaves the contact files unset
// too. The second and third arguments become contactFile1 and contactFile0, and any later argument
// is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        CommandLineCase{{}, true, "", "", ""},
        CommandLineCase{{"1ubq.pdb"}, true, "1ubq.pdb", "", ""},
        CommandLineCase{{"/data/1UBQ.PDB"}, true, "/data/1UBQ.PDB", "", ""},
        CommandLineCase{{"pdb1ubq.ent"}, true, "pdb1ubq.ent", "", ""},
        CommandLineCase{{"emd.map"}, true, "emd.map", "", ""},
        CommandLineCase{{"emd.MRC"}, true, "emd.MRC", "", ""},
        CommandLineCase{{"D7.ccp4"}, true, "D7.ccp4", "", ""},
        CommandLineCase{{"EMD.CCP4"}, true, "EMD.CCP4", "", ""},
        CommandLineCase{{"ccp4"}, false, "", "", ""},
        CommandLineCase{{"mesh.ply"}, true, "mesh.ply", "", ""},
        CommandLineCase{{"run.tra"}, true, "run.tra", "", ""},
        CommandLineCase{{"run.tra2"}, true, "run.tra2", "", ""},
        CommandLineCase{{"RUN.TRA7"}, true, "RUN.TRA7", "", ""},
        CommandLineCase{{".pdb"}, true, ".pdb", "", ""},
        CommandLineCase{{"ab"}, false, "", "", ""},
        CommandLineCase{{"run.tra12"}, false, "", "", ""},
        CommandLineCase{{"xtra"}, false, "", "", ""},
        CommandLineCase{{"model.cif", "a.cont", "b.cont"}, false, "", "", ""},
        CommandLineCase{{"1ubq.pdb", "one.cont"}, true, "1ubq.pdb", "one.cont", ""},
        CommandLineCase{{"1ubq.pdb", "one.cont", "zero.cont", "ignored"}, true, "1ubq.pdb", "one.cont",
                        "zero.cont"}));

// A rejected call must also clear the values an earlier accepted call stored in the globals, not
// merely leave them as they were.
TEST(CommandLine, RejectedNameAfterAnAcceptedOneLeavesNothingSet) {
    UiPromptScript prompts;
    std::vector<wxString> good{"quorin", "a.pdb", "c1", "c0"};
    ASSERT_TRUE(parseCommandLine(4, good.data()));
    std::vector<wxString> bad{"quorin", "a.cif", "c1", "c0"};
    EXPECT_FALSE(parseCommandLine(4, bad.data()));
    EXPECT_TRUE(startFileName.empty());
    EXPECT_TRUE(contactFile1.empty());
    EXPECT_TRUE(contactFile0.empty());
}

}  // namespace

#ifdef QUORIN_VIEWER
namespace {

// exitCode is -1 when the process did not exit normally, for example when it was killed by a
// signal.
struct RunResult {
    int exitCode;
    std::string out, err;
};

// Runs the built viewer with no display, so that any attempt to open a window fails.
RunResult runViewer(const std::string& args) {
    testsupport::TempDir dir;
    const std::string out = dir.file("out"), err = dir.file("err");
    // args is inserted unquoted, so the shell splits "1ubq.pdb --help" into two arguments. Only
    // the binary and the output paths are quoted. Standard input comes from /dev/null, so nothing
    // can wait on the terminal.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(QUORIN_VIEWER) +
                                "' " + args + " >'" + out + "' 2>'" + err + "' </dev/null";
    const int status = std::system(command.c_str());
    RunResult r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, testsupport::readFile(out),
                testsupport::readFile(err)};
    return r;
}

// Help wins even after a file name. The usage goes to standard output exactly, with an empty
// standard error and exit code 0. The usage text must name each supported extension and fit file.
TEST(CommandLineOptions, HelpPrintsUsageAndExitsWithoutAWindow) {
    for (const char* option : {"--help", "-h", "1ubq.pdb --help"}) {
        SCOPED_TRACE(option);
        RunResult r = runViewer(option);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, usage());
        EXPECT_EQ(r.err, "");
    }
    const std::string text = usage();
    for (const char* word : {".pdb", ".ent", ".map", ".mrc", ".ccp4", ".ply", ".tra", "para.txt",
                             "flexible.txt", "modelnames.txt", "pot.dx", "Help > Manual"})
        EXPECT_NE(text.find(word), std::string::npos) << word;
}

// Exit code 2, nothing on standard output, and both the "unknown option" notice and the full usage
// on standard error.
TEST(CommandLineOptions, AnUnknownOptionPrintsUsageToStandardErrorAndExitsTwo) {
    for (const char* option : {"--frobnicate", "-x", "1ubq.pdb -v"}) {
        SCOPED_TRACE(option);
        RunResult r = runViewer(option);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("unknown option"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(usage()), std::string::npos);
    }
}

// commandLineOptionsExit returns -1 when start-up should go on to the window, and otherwise the
// exit code. The toolkit's --display and --sync options and a lone "-" pass through, while "-q"
// after them still gives 2.
TEST(CommandLineOptions, FileNamesAndToolkitOptionsStartTheWindow) {
    struct Case {
        std::vector<const char*> args;
        int exit;
    } cases[] = {
        {{"quorin", "1ubq.pdb"}, -1},
        {{"quorin"}, -1},
        {{"quorin", "--display", ":7", "1ubq.pdb"}, -1},
        {{"quorin", "--sync", "-"}, -1},
        {{"quorin", "--display=:7", "-q"}, 2},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        // Both the output and the error stream go to /dev/null, so the usage text printed for the
        // failing case stays out of the test log.
        FILE* sink = std::fopen("/dev/null", "w");
        EXPECT_EQ(commandLineOptionsExit(int(argv.size()), argv.data(), sink, sink), c.exit)
            << c.args.back();
        std::fclose(sink);
    }
}

}  // namespace
#endif
