// The step command language: what each written form is parsed into and what it is refused
// for, when the commands fire (time, distance, condition, blocks every cycle), that each runs
// once per activation of its step, the limit of 100 commands, conditions that cannot be
// evaluated, texts of any length, and the road-marker commands.
#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include "core/expr/DVA.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DrivManCmdTest : public DrivManFixture {
  protected:
    tDMTaskCmd *Cmds = nullptr;
    int N = 0;

    void TearDown() override
    {
        p_DM_TaskCmd_Delete(Cmds, N);
        DrivManFixture::TearDown();
    }
    // Parses lines as the commands of maneuver 0, step 1.
    tDMTaskCmd *parse(std::vector<const char *> lines)
    {
        p_DM_TaskCmd_Delete(Cmds, N);
        lines.push_back(nullptr);
        N = -1;
        Cmds = p_DM_TaskCmd_New_Txt(&N, 0, 1, lines.data());
        return Cmds;
    }
    // A maneuver whose long. step 0 carries the commands (NULL: as set in the test run);
    // started and run into Simulate.
    void runWith(const char *cmds)
    {
        oneManeuver("Manual", "Step 0 0 0 abs");
        if (cmds != nullptr) keys({{"DrivMan.Man.0.LongStep.0.Cmds", cmds}});
        DrivMan_DeclQuants();
        vehicleQuants();
        ASSERT_EQ(start(), 0) << problems();
        begin();
    }
};

TEST_F(DrivManCmdTest, WrittenFormsAndTheirPreparedText)
{
    DrivMan_DeclQuants();
    const struct {
        const char *line;
        int kind;           // 0: dropped without a message
        const char *text;   // prepared text
        double time, dist;  // trigger
    } cases[] = {
        {"Time=2.5 Key=on", DMCmd_Vhcl, "Key=on", 2.5, -1},
        {"Time==1 Dist=20 SST=1", DMCmd_Vhcl, "SST 1", 1, 20},
        {"Dist=20 Kl50=1", DMCmd_Vhcl, "Kl50 1", -1, 20},
        {"Kl15=0", DMCmd_Vhcl, "Kl15 0", 0, -1},
        {"Engine=x", DMCmd_Vhcl, "Engine 1", 0, -1},
        {"VhclOp=user3", DMCmd_Vhcl, "VhclOp=user3", 0, -1},
        {"VhclOp drive", DMCmd_Vhcl, "VhclOp drive", 0, -1},
        {"SelectorCtrl=-1", DMCmd_Vhcl, "SCtrl -1", 0, -1},
        {"Debug Cmd", DMCmd_Vhcl, "Debug Cmd", 0, -1},
        {"LogWrnS \"watch \"out\" now\"", DMCmd_Log, "Wwatch \"out\" now", 0, -1},
        {"Log \"hello\"", DMCmd_Log, "Lhello", 0, -1},
        {"ExtInp file wait", DMCmd_ExtInp, "f 2", 0, -1},
        {"DVAwr DM.Gas Abs 500 0.3", DMCmd_DVA, "w DM.Gas 0 500 1 0.3 0", 0, -1},
        {"DVAwr DM.Gas FacOffRamp Dur 200 0x10 1 50 # a comment", DMCmd_DVA,
         "w DM.Gas 7 200 16 1 50", 0, -1},
        // a mask of 32 bits is an int's bits, as "%i" reads it: all bits set is -1, the top bit
        // alone the lowest int (it used to be refused as no number)
        {"DVAwr DM.Gas Abs 0 0xFFFFFFFF", DMCmd_DVA, "w DM.Gas 0 0 1 -1 0", 0, -1},
        {"DVAwr DM.Gas Off 0 0x80000000", DMCmd_DVA, "w DM.Gas 1 0 1 -2147483648 0", 0, -1},
        {"DVAwr DM.Gas Abs 0 0x7FFFFFFF", DMCmd_DVA, "w DM.Gas 0 0 1 2147483647 0", 0, -1},
        {"DVArel DM.Gas", DMCmd_DVA, "c DM.Gas", 0, -1},
        {"DStoreSave", DMCmd_DStore, "Save 0 1e+06", 0, -1},
        {"DStoreSave 2 3", DMCmd_DStore, "Save 2 3", 0, -1},
        {"DStoreStop", DMCmd_DStore, "Stop", 0, -1},
        {"DStoreSave 0 0", 0, nullptr, 0, -1},
        {"Time=3", 0, nullptr, 0, -1},
        {"FST something", 0, nullptr, 0, -1},
        {"# just a comment", 0, nullptr, 0, -1},
        // every command but a log message's text without its comment, as the table reader takes
        // a line: these were unknown commands ('on # start'), which ended the list
        {"Time=2.5 Key=on # start the engine", DMCmd_Vhcl, "Key=on", 2.5, -1},
        {"VhclOp drive # and go", DMCmd_Vhcl, "VhclOp drive", 0, -1},
        {"ExtInp file wait#for it", DMCmd_ExtInp, "f 2", 0, -1},
        {"DVAwr DM.Gas Abs 500 0.3#x", DMCmd_DVA, "w DM.Gas 0 500 1 0.3 0", 0, -1},
        {"Time=3 # nothing", 0, nullptr, 0, -1},
        {"Log \"lap #2\"", DMCmd_Log, "Llap #2", 0, -1},
    };
    for (const auto &c : cases) {
        Lines.clear();
        const tDMTaskCmd *cmd = parse({c.line});
        EXPECT_EQ(nProblems(), 0) << c.line << "\n" << problems();
        if (c.kind == 0) {
            EXPECT_EQ(cmd, nullptr) << c.line;
            EXPECT_EQ(N, 0) << c.line;
            continue;
        }
        ASSERT_NE(cmd, nullptr) << c.line;
        ASSERT_EQ(N, 1) << c.line;
        EXPECT_EQ(cmd->Kind, c.kind) << c.line;
        EXPECT_EQ(cmd->Text, c.text) << c.line;
        EXPECT_EQ(cmd->Time, c.time) << c.line;
        EXPECT_EQ(cmd->Dist, c.dist) << c.line;
    }
    // A first step's command that acts at once turns the operator off at the start.
    DrivMan.Start.OperatorActive = 1;
    drivMan.Reading = 1;
    drivMan.Man.assign(1, tDMManeuver{});
    p_DM_TaskCmd_Delete(Cmds, N);
    const char *first[] = {"Key=off", nullptr};
    Cmds = p_DM_TaskCmd_New_Txt(&N, 0, 0, first);
    EXPECT_EQ(DrivMan.Start.OperatorActive, 0);
    drivMan.Reading = 0;
}

TEST_F(DrivManCmdTest, RefusedLines)
{
    DrivMan_DeclQuants();
    const struct {
        const char *line;
        const char *error;
        bool keeps; // parsing ends but keeps what was stored before
    } cases[] = {
        {"Jump 3", "E1: Man 0, Step 1: Unknown command 'Jump 3'", true},
        {"VhclOp=user10", "E1: Man 0, Step 1: Unknown command 'VhclOp=user10'", true},
        {"Key=half", "E1: Man 0, Step 1: Unknown command 'Key=half'", true},
        {"DStore Save", "E1: Man 0, Step 1: Unknown command 'DStore Save'", true},
        {"LogX \"a\"", "E1: Man 0, Step 1: Unknown Log command 'LogX \"a\"'", false},
        {"Log hello", "E1: Man 0, Step 1: Log cmd syntax error", false},
        {"ExtInp tape enable", "E1: Man 0, Step 1: Bad/missing argument for 'ExtInp tape enable'",
         false},
        {"ExtInp file", "E1: Man 0, Step 1: Incomplete command 'ExtInp file'", false},
        {"DVAwr DM.Gas Abs 500", "E1: Man 0, Step 1:  Incomplete DVA command 'DVAwr DM.Gas Abs 500'",
         false},
        {"DVAwr DM.Gas Off 500 1 2", "E1: Man 0, Step 1:  Too many arguments for DVA command "
                                     "'DVAwr DM.Gas Off 500 1 2'",
         false},
        {"DVAwr DM.Gas Set 500 1", "E1: Man 0, Step 1:  Bad DVA mode 'Set'", false},
        {"DVArel", "E1: Man 0, Step 1: Incomplete DVA command 'DVArel'", false},
        {"DVAwr DM.Gas Abs 0 0x100000000",
         "E1: Man 0, Step 1: Command 'DVAwr DM.Gas Abs 0 0x100000000' holds '0x100000000', which "
         "is beyond a mask of 32 bits",
         false},
        // a selector position with a fraction is no whole number, not one out of range
        {"SelectorCtrl=2.7",
         "E1: Man 0, Step 1: Command 'SelectorCtrl=2.7' holds '2.7', which is no whole number",
         false},
        {"SelectorCtrl=inf",
         "E1: Man 0, Step 1: Command 'SelectorCtrl=inf' holds 'inf', which is no whole number",
         false},
        {"DVAread DM.Gas", "E1: Man 0, Step 1: Unknown DVA command 'DVAread DM.Gas'", false},
    };
    for (const auto &c : cases) {
        Lines.clear();
        const tDMTaskCmd *cmd = parse({"Key=on", c.line, "Key=off"});
        EXPECT_EQ(Lines, std::vector<std::string>{c.error}) << c.line;
        if (c.keeps) {
            ASSERT_NE(cmd, nullptr) << c.line;
            EXPECT_EQ(N, 1) << c.line; // the first line only
        } else {
            EXPECT_EQ(cmd, nullptr) << c.line; // the whole list is given up
        }
    }
}

TEST_F(DrivManCmdTest, HundredCommandsAreFineTheHundredAndFirstIsNot)
{
    std::vector<std::string> text(100, "Time=9 Key=on");
    std::vector<const char *> lines;
    for (const std::string &t : text) lines.push_back(t.c_str());
    ASSERT_NE(parse(lines), nullptr);
    EXPECT_EQ(N, 100);
    EXPECT_EQ(nProblems(), 0) << problems();
    lines.push_back("Eval 1"); // a block as the 101st
    ASSERT_NE(parse(lines), nullptr);
    EXPECT_EQ(N, 100);
    EXPECT_EQ(Lines, std::vector<std::string>{"E1: Man 0, Step 1: Too many commands"});
}

TEST_F(DrivManCmdTest, BlocksOfLinesAndTexts)
{
    DrivMan_DeclQuants();
    // Three Eval lines with a comment between them are one block; then the key command.
    const std::string longMsg(600, 'x');
    const std::string logLine = "Log \"" + longMsg + "\"";
    ASSERT_NE(parse({"Eval DM.UserSignal_0 = 1", "# between", "Exec DM.UserSignal_1 = 1",
                     "Eval DM.UserSignal_2 = 1", "Key=on", logLine.c_str()}),
              nullptr)
        << problems();
    ASSERT_EQ(N, 3);
    EXPECT_EQ(Cmds[0].Kind, DMCmd_Expr);
    EXPECT_EQ(Cmds[1].Kind, DMCmd_Vhcl);
    EXPECT_EQ(Cmds[2].Text, "L" + longMsg); // a message of any length
    p_DM_TaskCmd_Handle(Cmds, N, 0, 0);
    EXPECT_EQ(DrivMan.UserSignal[0] + DrivMan.UserSignal[1] + DrivMan.UserSignal[2], 3);
    EXPECT_EQ(DrivMan.Key, 3u);
    EXPECT_EQ(count("I: " + longMsg), 1);
    EXPECT_EQ(Cmds[0].Done, 0); // a block is evaluated every cycle
    EXPECT_EQ(Cmds[1].Done, 1);
    // A block of 2000 lines is one too many.
    std::vector<std::string> block(2000, "Eval DM.Gas = 0");
    std::vector<const char *> lines;
    for (const std::string &b : block) lines.push_back(b.c_str());
    Lines.clear();
    EXPECT_EQ(parse(lines), nullptr);
    EXPECT_EQ(Lines, std::vector<std::string>{
                         "E1: Man 0, Step 1: Too many (>= 2000) Eval/Exec commands"});
}

TEST_F(DrivManCmdTest, TriggersFireOncePerActivation)
{
    const char *lines[] = {"Time=2.5 Key=on", "Time=1 Dist=20 SST=1", "Dist=20 Kl50=1",
                           "[DM.Gas > 0.5] LogWrnS \"gas\"", nullptr};
    InfoSetTxt(TR, "DrivMan.Man.0.LongStep.0.Cmds", lines);
    runWith(nullptr);
    tDMLongStep &s = drivMan.Man[0].Long[0];
    ASSERT_EQ(s.nCmds, 4) << problems();
    DrivMan.Key = 1;
    DrivMan.SST = 0;
    int keyOn = 0, kl50 = 0;
    double sstAt = -1, keyAt = -1;
    for (int i = 0; i < 4000; i++) {
        const unsigned key = DrivMan.Key;
        DrivMan.Key = key == 4 ? 3 : key; // the starter springs back
        cycle();
        Vehicle.Distance += 0.004; // 4 m/s: 20 m at 5 s
        if (DrivMan.Key == 3 && key != 3 && key != 4) keyOn++, keyAt = s.Time;
        if (DrivMan.Key == 4) kl50++;
        if (DrivMan.SST == 1 && sstAt < 0) sstAt = s.Time;
        if (i == 3000) DrivMan.Gas = 1; // the condition holds from here on
    }
    EXPECT_EQ(keyOn, 1);
    EXPECT_NEAR(keyAt, 2.5, 1e-9);
    EXPECT_NEAR(sstAt, 1.0, 1e-9); // by time, before 20 m
    EXPECT_EQ(kl50, 0);            // 20 m are not driven within 4 s
    EXPECT_EQ(count("W0: gas"), 1);

    // The step entered again runs its commands again.
    p_DM_TaskCmd_Restart(s.Cmds, s.nCmds);
    DrivMan.Key = 1;
    p_DM_TaskCmd_Handle(s.Cmds, s.nCmds, 2.5, 0);
    EXPECT_EQ(DrivMan.Key, 3u);
}

TEST_F(DrivManCmdTest, AConditionThatFailsDoesNotRunItsCommand)
{
    DrivMan_DeclQuants();
    // The condition names a quantity nobody declares: it fails every cycle.
    ASSERT_NE(parse({"[Nowhere.Quantity > 0] Key=starter", "Key=on"}), nullptr) << problems();
    DrivMan.Key = 1;
    for (int i = 0; i < 5; i++) p_DM_TaskCmd_Handle(Cmds, N, i * Dt, 0);
    EXPECT_EQ(DrivMan.Key, 3u); // not the starter
    int warnings = 0;
    for (const std::string &l : Lines) warnings += l.rfind("W2: Man 0, Step 1: condition", 0) == 0;
    EXPECT_EQ(warnings, 1);
}

TEST_F(DrivManCmdTest, VehicleAndDirectAccessCommandsAct)
{
    DrivMan_DeclQuants();
    DVA_SetDeltaT(Dt);
    ASSERT_NE(parse({"VhclOp=user3", "Kl15=1", "SelectorCtrl=-9", "DVAwr DM.Gas Abs 500 0.3",
                     "Debug 0x10"}),
              nullptr)
        << problems();
    DrivMan.OperatorActive = 0;
    p_DM_TaskCmd_Handle(Cmds, N, 0, 0);
    EXPECT_EQ(DrivMan.OperatorActive, 1);
    EXPECT_EQ(DrivMan.OperationState_trg, 3u); // the user state, then Kl15 with the operator
    EXPECT_EQ(DrivMan.SelectorCtrl, -9);
    EXPECT_EQ(drivMan.DebugMode, 0x10);
    const tDVAJob *j = nullptr;
    for (int i = 0; i < DVA_GetJobCount(); i++)
        if (DVA_GetJob(i)->Entry && std::string(DVA_GetJob(i)->Entry->Name) == "DM.Gas")
            j = DVA_GetJob(i);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->Mode, 0);
    EXPECT_NEAR(j->Duration, 0.5, 1e-12);
    EXPECT_EQ(j->Offset, 0.3);
    EXPECT_EQ(j->Ramp, 0);
    DVA_ReleaseQuant("DM.Gas");

    // VhclOp=user3 alone: the target is user state 8.
    parse({"VhclOp=user3"});
    p_DM_TaskCmd_Handle(Cmds, N, 0, 0);
    EXPECT_EQ(DrivMan.OperationState_trg, 8u);
}

TEST_F(DrivManCmdTest, RoadMarkerCommands)
{
    DrivMan_DeclQuants();
    const std::string msg(400, 'm');
    p_DM_RdMarkerCmd_Handle(("Log \"" + msg + "\"").c_str()); // any length
    EXPECT_EQ(count("I: " + msg), 1);
    p_DM_RdMarkerCmd_Handle("Jump");
    EXPECT_EQ(Lines.back(), "E2: Bad road marker: Cmd 'Jump'");
    p_DM_RdMarkerCmd_Handle("DVAwr DM.Gas");
    EXPECT_EQ(Lines.back(), "E2: Error in road marker: Cmd 'DVAwr DM.Gas'");
    const size_t n = Lines.size();
    p_DM_RdMarkerCmd_Handle("DMjmp End"); // ignored without combined steps
    p_DM_RdMarkerCmd_Handle("FST x");
    EXPECT_EQ(Lines.size(), n);
}

} // namespace
