#include <gtest/gtest.h>

#include <vector>

#include "app/viewer_app.h"
#include "view/ui_prompts.h"

namespace {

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
    std::vector<wxString> argv{"quorin"};
    for (const char* a : c.args) argv.push_back(a);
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
        EXPECT_EQ(box.text, wxString("wrong file format: ") + c.args[0]);
        EXPECT_EQ(box.caption, "Message");
        EXPECT_EQ(box.style, long(wxOK | wxCENTRE));
    }
}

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
