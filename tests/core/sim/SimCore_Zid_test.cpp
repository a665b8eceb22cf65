// Tests of the core's ZID command dispatcher and GUI forwarding: start and stop requests, time
// factors, ignition and operator commands, the log command, test quantities, replies to the
// sender, GUI command relaying, and every kind of short or unterminated message, which must be
// reported and left alone (the sanitizer build catches any read beyond a message).
#include "tests/core/sim/SimCore_Zid_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/expr/QuantAudit.h"
#include "core/sim/SimCore_TestRun.h"

#include <climits>
#include <cmath>

using namespace sczid;

namespace {

using Strings = std::vector<std::string>;

// ---- start, stop, time factor ----

class SimCoreZid_Dispatch : public CoreMsgTest {};

// Builds a start request: the tag fills bytes 0-7 exactly (eight letters, so no padding), then
// store, mode, two zero bytes, the history as a big-endian int32 at bytes 12-15, and the texts,
// each closed by a NUL, from byte 16. A negative history travels as its bit pattern: -1 becomes ff
// ff ff ff.
Bytes simstart(int store, int mode, int32_t hist, const std::vector<std::string> &texts)
{
    Bytes p;
    p.push_back(char(store));
    p.push_back(char(mode));
    p.push_back(0);
    p.push_back(0);
    addU32(p, uint32_t(hist));
    for (const auto &t : texts) addText(p, t);
    Bytes m = raw("simstart");
    m.insert(m.end(), p.begin(), p.end());
    return m;
}

TEST_F(SimCoreZid_Dispatch, SimstartInIdleRequestsStartWithTheTextsOfTheMessage)
{
    // The return value says only that the message was recognised. Whether it was obeyed shows in
    // NextState, and refusals below also return 0.
    ASSERT_EQ(
        eval(2, simstart(2, 0, 500, {"sub", "me", "Examples/Brake", "/tmp/tr", "unused", "var"})),
        0);
    EXPECT_EQ(SimCore.NextState, SCState_Start);
    // The stored texts are not freed here: TearDown frees those whose pointer differs from the
    // saved record.
    EXPECT_STREQ(SimCore.SubProject, "sub");
    EXPECT_STREQ(SimCore.User, "me");
    EXPECT_STREQ(SimCore.TestRunName, "Examples/Brake");
    EXPECT_STREQ(SimCore.TestRunFName, "/tmp/tr");
    EXPECT_STREQ(SimCore.Variation, "var"); // the sixth text; the fifth is not used
    EXPECT_EQ(SimCore.SaveMode, 2);
    EXPECT_EQ(SimCore.msHistory, 500);

    // A negative history keeps everything.
    SimCore.NextState = SCState_Idle;
    // Three texts are enough for a start. The fourth to sixth may be left out.
    ASSERT_EQ(eval(2, simstart(0, 0, -1, {"sub", "me", "Examples/Brake"})), 0);
    EXPECT_EQ(SimCore.msHistory, INT_MAX);
}

TEST_F(SimCoreZid_Dispatch, SimstartOutsideIdleOrWithUnknownModeOnlyReports)
{
    // State and NextState are set together, as if the run had settled in that state. An unchanged
    // NextState afterwards then proves that no start was requested.
    SimCore.State = SimCore.NextState = SCState_Simulate;
    EXPECT_EQ(eval(2, simstart(0, 0, 0, {"a", "b", "c"})), 0);
    EXPECT_EQ(SimCore.NextState, SCState_Simulate);
    EXPECT_EQ(warnings(),
              Strings{"Cannot start simulation, must be in state 'Idle' (currently 'Simulate')"});

    // The state is right again, so the next refusal can come only from the end thread still being
    // active.
    SimCore.State = SimCore.NextState = SCState_Idle;
    SimCore.EndThreadActive = 1;
    EXPECT_EQ(eval(2, simstart(0, 0, 0, {"a", "b", "c"})), 0);
    EXPECT_EQ(warnings(), Strings{"Cannot start simulation, pre/postprocessing still running"});
    SimCore.EndThreadActive = 0;

    EXPECT_EQ(eval(2, simstart(0, 3, 0, {"a", "b", "c"})), 0);
    // A bad mode is logged as an error, not as a warning. It has to be taken here, because
    // TearDown fails a test that leaves an error behind.
    EXPECT_EQ(errors(), Strings{"Unknown mode flag 3 in simstart message"});
    EXPECT_EQ(SimCore.NextState, SCState_Idle);
}

TEST_F(SimCoreZid_Dispatch, ModelCheckStartStoresNothingAndDropsTheUserText)
{
    // Mode 6 asks for model check 3. The message also asks for storing (2) and names a variation,
    // so that the checks below can show both being overridden.
    ASSERT_EQ(eval(2, simstart(2, 6, 0, {"s", "u", "T", "", "", "var"})), 0);
    EXPECT_EQ(SimCore.NextState, SCState_Start);
    EXPECT_EQ(AppStartInfo.ModelCheck, 3);
    EXPECT_EQ(SimCore.SaveMode, 0);
    EXPECT_TRUE(SimCore.Variation == nullptr || SimCore.Variation[0] == '\0');
}

TEST_F(SimCoreZid_Dispatch, OutputSubdirectoryMustStayBelowTheOutputDirectory)
{
    // Four ways out of the directory: climbing at once, an absolute path, going one level down and
    // then two up (a/../../b ends one above), and a drive letter.
    for (const char *bad : {"../../etc", "/tmp/x", "a/../../b", "C:\\x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(eval(2, simstart(0, 0, 0, {bad, "u", "T"})), 0);
        EXPECT_EQ(SimCore.NextState, SCState_Idle);
        // warnings() also empties what it returns, so each round counts its own warning and not
        // those of earlier paths.
        EXPECT_EQ(warnings().size(), 1u);
    }
    // The counter-check: a nested relative path passes, so the refusals above are not due to the
    // slash or to the rest of the message.
    EXPECT_EQ(eval(2, simstart(0, 0, 0, {"nightly/run1", "u", "T"})), 0);
    EXPECT_EQ(SimCore.NextState, SCState_Start);
}

TEST_F(SimCoreZid_Dispatch, StopEndsTheRunAndRecordsTheGuiAsTheCause)
{
    SimCore.State = SimCore.NextState = SCState_Simulate;
    simCore.EndState = 0;
    // This message ends after the padded tag. A missing byte 8 counts as zero and is not treated
    // as malformed.
    EXPECT_EQ(eval(2, cmd("Stop")), 0);
    EXPECT_EQ(SimCore.NextState, SCState_End);
    EXPECT_EQ(simCore.EndState, 1);
    EXPECT_EQ(SimCore.GetIdleSkip, 0);

    // A non-zero byte 8 skips the wait for the vehicle to stand still.
    SimCore.NextState = SCState_Simulate;
    EXPECT_EQ(eval(2, cmd("Stop", {1})), 0);
    EXPECT_EQ(SimCore.NextState, SCState_End);
    EXPECT_EQ(SimCore.GetIdleSkip, 1);
}

// Three big-endian 16-bit numbers in bytes 8-13. The first is the common divisor: the running
// factor is x/d and the idle factor y/d, so 2, 1, 4 gives 0.5 and 2.0.
Bytes tacc(unsigned d, unsigned x, unsigned y)
{
    Bytes p;
    addU16(p, d);
    addU16(p, x);
    addU16(p, y);
    return cmd("tacc", p);
}

TEST_F(SimCoreZid_Dispatch, TimeFactorCommandsSetFactorsAndPauseOrResume)
{
    // The first two members are the situation, the next three the message, the rest what must hold
    // afterwards. x = 0 pauses a simulation, and x > 0 resumes a paused one, through Start instead
    // of Simulate when a reconfiguration is pending. In Idle the factors are taken (2/4 and 1/4)
    // but the state stays.
    struct Case {
        int state, reconfig;
        unsigned d, x, y;
        int next;
        double taccel, tidle;
    } cases[] = {
        {SCState_Simulate, 0, 2, 1, 4, SCState_Simulate, 0.5, 2.0},
        {SCState_Simulate, 0, 0, 0, 0, SCState_Pause, 10, 20}, // d = 0: no factor, still pause
        {SCState_Simulate, 0, 1, 0, 1, SCState_Pause, 0.0, 1.0},
        {SCState_Pause, 0, 1, 3, 1, SCState_Simulate, 3.0, 1.0},
        {SCState_Pause, 1, 1, 3, 1, SCState_Start, 3.0, 1.0},
        {SCState_Pause, 0, 1, 0, 1, SCState_Pause, 0.0, 1.0},
        {SCState_Idle, 0, 4, 2, 1, SCState_Idle, 0.5, 0.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state << " d " << c.d << " x " << c.x);
        SimCore.State = SimCore.NextState = c.state;
        SimCore.VhclReconfig = c.reconfig;
        // 10 and 20 come from no quotient in the table, so finding them again in the row with d =
        // 0 proves that the factors were not touched.
        SimCore.TAccel = 10;
        SimCore.TAccelIdle = 20;
        ASSERT_EQ(eval(2, tacc(c.d, c.x, c.y)), 0);
        EXPECT_EQ(SimCore.NextState, c.next);
        EXPECT_DOUBLE_EQ(SimCore.TAccel, c.taccel);
        EXPECT_DOUBLE_EQ(SimCore.TAccelIdle, c.tidle);
    }
}

// ---- ignition, operator, reconfiguration ----

// The ignition the vehicle control keeps, as the program hands it to the core.
static int Ignition;
// The setter and the getter share one variable, so a toggle can read the present ignition and
// write its opposite.
static void setIgnition(int on)
{
    Ignition = on;
}
static int ignition()
{
    return Ignition;
}

TEST_F(SimCoreZid_Dispatch, Kl15SwitchesOrTogglesTheIgnition)
{
    // SimCore_Driver is not among the records that the fixture saves, so this test must put it
    // back itself. The checks in between are EXPECTs, which do not leave the function early.
    const tSimCoreDriver saved = SimCore_Driver;
    SimCore_Driver.SetKl15 = setIgnition;
    SimCore_Driver.Kl15 = ignition;
    Ignition = 0;
    const struct {
        const char *msg;
        int on; // afterwards
    } steps[] = {
        {"Kl15", 1},  // no byte: toggle
        {"Kl15", 0},  // and back
        {"Kl151", 1}, // on
        {"Kl151", 1}, // on stays on
        {"Kl150", 0}, // off
        {"Kl15x", 1}, // anything else toggles
    };
    // The rows build on each other: a toggle's result depends on the ignition left by the row
    // before, so their order matters.
    for (const auto &st : steps) {
        // The bytes go without padding, because the switch character stands directly behind the
        // four letters. cmd() would put NUL bytes there.
        eval(2, Bytes(st.msg, st.msg + strlen(st.msg)));
        EXPECT_EQ(Ignition, st.on) << st.msg;
    }
    // Without a vehicle control the message is taken and changes nothing.
    SimCore_Driver = tSimCoreDriver{};
    EXPECT_EQ(eval(2, raw("Kl151")), 0);
    SimCore_Driver = saved;
}

TEST_F(SimCoreZid_Dispatch, VehicleOperatorCommandsReachTheManeuverQuantities)
{
    DDictInit();
    int active = -1, state = -1;
    ASSERT_TRUE(DDefInt(nullptr, "DM.OperatorActive", "", &active, DDictPlace_None));
    ASSERT_TRUE(DDefInt(nullptr, "DM.OperationState_trg", "", &state, DDictPlace_None));
    // Zero clears the active flag and leaves the state alone. Other values set the flag and a
    // state of v - 2, with 7 as the upper limit: 5 gives 3, 9 gives 7, 12 would give 10 and is
    // held at 7, -3 gives -5. For v = 1 the expected -1 equals the preset, so that row tells only
    // about the flag.
    struct Case {
        signed char v;
        int active, state;
    } cases[] = {{0, 0, -1}, {1, 1, -1}, {5, 1, 3}, {9, 1, 7}, {12, 1, 7}, {-3, 1, -5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.v));
        // Both start from -1 in every round, so that a value written for the row before cannot
        // pass for a new one.
        active = state = -1;
        EXPECT_EQ(eval(2, cmd("VhclOp", {char(c.v)})), 0);
        EXPECT_EQ(active, c.active);
        EXPECT_EQ(state, c.state);
    }
    DDictUninit();
}

TEST_F(SimCoreZid_Dispatch, ReconfigurationOnlyWhileSimulatingAVehicleClass)
{
    Bytes p;
    // 1.5 and -0.25 are exact in a 32-bit float, so they can be compared as doubles after the
    // widening.
    addF32(p, 1.5f);
    addF32(p, -0.25f);
    addText(p, "Examples/Car2");
    SimCore.VhclClass = VhclClass_Car;
    SimCore.VhclReconfig = 0;

    SimCore.State = SimCore.NextState = SCState_Idle;
    eval(2, cmd("reconf", p));
    EXPECT_EQ(errors(), Strings{"Reconfiguration only allowed during simulation"});
    EXPECT_EQ(SimCore.VhclReconfig, 0);

    SimCore.State = SimCore.NextState = SCState_Simulate;
    // The state is now allowed and the class is not. Each refusal is tested with the other
    // condition fulfilled, so its error can have one cause only.
    SimCore.VhclClass = VhclClass_Generic;
    eval(2, cmd("reconf", p));
    EXPECT_EQ(errors(), Strings{"Reconfiguration not supported for this vehicle class"});

    SimCore.VhclClass = VhclClass_Car;
    EXPECT_EQ(eval(2, cmd("reconf", p)), 0);
    EXPECT_EQ(SimCore.VhclReconfig, 1);
    EXPECT_STREQ(SimCore.ReconfVhclFName, "Examples/Car2");
    EXPECT_DOUBLE_EQ(SimCore.ReconfOffset[0], 1.5);
    EXPECT_DOUBLE_EQ(SimCore.ReconfOffset[1], -0.25);
    EXPECT_EQ(SimCore.NextState, SCState_Start);

    // In Pause the next "tacc" restarts.
    SimCore.State = SimCore.NextState = SCState_Pause;
    EXPECT_EQ(eval(2, cmd("reconf", p)), 0);
    // The request is accepted but the state machine is not moved. The pending flag is what later
    // turns the resume into a start, as in the time factor table.
    EXPECT_EQ(SimCore.NextState, SCState_Pause);
}

// ---- log command ----

TEST_F(SimCoreZid_Dispatch, LogCommandsWriteInformationWarningsAndErrors)
{
    // Plain log text starts at byte 8. The warning and error forms below carry a big-endian error
    // class in bytes 8-11, and their text follows at byte 12.
    Bytes info = raw("Log");
    info.resize(8, 0);
    addText(info, "hello from the GUI");
    EXPECT_EQ(eval(2, info), 0);
    EXPECT_EQ(infos(), Strings{"hello from the GUI"});

    Bytes w = raw("LogWrnF");
    w.push_back(0);
    addU32(w, EC_Sim);
    addText(w, "careful");
    EXPECT_EQ(eval(2, w), 0);
    EXPECT_EQ(warnings(), Strings{"careful"});

    Bytes e = raw("LogErr");
    e.resize(8, 0);
    addU32(e, EC_General);
    // Nothing follows the class, so the log gets no text of its own. The hook records a null text
    // as "(class text)", which is what the next check looks for.
    EXPECT_EQ(eval(2, e), 0);
    EXPECT_EQ(errors(), Strings{"(class text)"}); // the class's own text

    // The same through channel 1, id 1020.
    Bytes via1;
    addU16(via1, 1020);
    // The channel-1 form wraps the whole channel-2 message, its 8-byte tag included, behind the
    // two-byte id.
    via1.insert(via1.end(), info.begin(), info.end());
    EXPECT_EQ(eval(1, via1), 0);
    EXPECT_EQ(infos(), Strings{"hello from the GUI"});

    // Beginning with "Log" is not enough: an unknown ending makes the message unknown (-1), not
    // malformed.
    EXPECT_EQ(eval(2, raw("LogXyz\0\0 text")), -1);
}

TEST_F(SimCoreZid_Dispatch, LongLogTextIsCutAtByte2031)
{
    Bytes m = raw("Log");
    m.resize(8, 0);
    // resize fills only the new bytes, so the tag stays and 2992 letters follow it. Of these 2031
    // - 8 = 2023 may appear in the log.
    m.resize(3000, 'a'); // no terminator at all
    EXPECT_EQ(eval(2, m), 0);
    Strings v = infos();
    // One line means that the rest was dropped, not continued on further lines.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], std::string(2031 - 8, 'a'));
}

// ---- unknown and malformed messages ----

TEST_F(SimCoreZid_Dispatch, UnknownMessagesAreLeftToTheCallerWhoReportsThem)
{
    EXPECT_EQ(eval(1, anim(1011)), -1);
    // Message numbers and tags belong to their channel: 1001 is known on channel 1 and "Stop" on
    // channel 2, yet both are unknown elsewhere.
    EXPECT_EQ(eval(5, anim(1001)), -1);
    EXPECT_EQ(eval(2, cmd("frobnic")), -1);
    EXPECT_EQ(eval(3, cmd("Stop")), -1);
    EXPECT_EQ(eval(2, raw("DVAxx\0\0\0\0\0\0\0")), -1);
    // The message has 9 bytes: four letters, four NULs and the 1. Being short, it counts as
    // unknown, whereas "reboot" without its quick byte is reported as malformed.
    EXPECT_EQ(eval(2, raw("quit\0\0\0\0\1")), -1); // "quit" needs 10 bytes
    EXPECT_EQ(SimCore.NextState, SCState_Idle);
    // The dispatcher stays silent about what it does not know. The warning comes from the separate
    // call below.
    EXPECT_EQ(warnings(), Strings{});

    // Nine bytes with a control character in fourth place: the warning shows the first eight in
    // hex, ends the quoted text before that character ('zap', without the later 'q'), and gives
    // the full length 9.
    const char m[] = {'z', 'a', 'p', '\x01', '\x7f', 'q', 0, 0, 9};
    SimCore_UnknownZidMsgWarn(2, m, int(sizeof m));
    EXPECT_EQ(warnings(), Strings{"Unknown ZID msg 7a 61 70 01 7f 71 00 00 ('zap'), len=9, ch=2"});
}

TEST_F(SimCoreZid_Dispatch, ShortAndUnterminatedMessagesAreReportedAndChangeNothing)
{
    // A running simulation and an unusual factor of 7 make it visible if a cut message were
    // applied in part.
    SimCore.State = SimCore.NextState = SCState_Simulate;
    SimCore.TAccel = 7;
    const Bytes bad[] = {
        cmd("adm", {1, 2}),                                    // int32 cut
        cmd("tacc", {0, 1, 0, 0}),                             // factors cut
        raw("simstart\x02\x00"),                               // header cut
        raw("simstart\x02\x00\x00\x00\x00\x00\x00\x01sub"),    // unterminated text
        cmd("VhclOp"),                                         // byte missing
        cmd("reconf", {0, 0, 0, 0, 0, 0, 0, 0, 'x'}),          // name unterminated
        cmd("dpools", {1}),                                    // counts cut
        raw("dsstart\0\0\0\0\0"),                              // values cut
        cmd("restart", {0, 0, 3, 'a', 0}),                     // three texts announced, one sent
        cmd("reboot"),                                         // quick byte missing
        cmd("debug", {'t', 's', 't', 'o', 'p', 0, 0, 0, '5'}), // number unterminated
        anim(1001, {0}),                                       // kind cut
        anim(1002, {0, 0, 0, 0}),                              // times cut
        anim(1003, {1, 0, 0, 0, 0, 'h'}),                      // host name unterminated
        raw("Log"),                                            // nothing after the tag
        raw("LogWrnF\0\0\0"),                                  // class cut
    };
    for (const Bytes &m : bad) {
        SCOPED_TRACE(std::string(m.begin(), m.begin() + std::min<long>(long(m.size()), 8)));
        // The channel follows from the first byte: the ids 1001 to 1003 are 0x03e9 to 0x03eb, so
        // they begin with 3, while the channel-2 tags begin with a letter.
        const int ch = (unsigned char)m[0] == 0x03 ? 1 : 2;
        // Malformed is not unknown: the result is 0 with exactly one warning, so a caller that
        // reports unknown messages on -1 does not report it twice.
        EXPECT_EQ(eval(ch, m), 0);
        Strings w = warnings();
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].rfind("Malformed ZID msg ", 0), 0u) << w[0];
    }
    EXPECT_EQ(SimCore.NextState, SCState_Simulate);
    EXPECT_EQ(SimCore.TAccel, 7);
    EXPECT_EQ(SimCore.ShutdownReq, 0);
    EXPECT_EQ(nGPUSensors, 0);
}

TEST_F(SimCoreZid_Dispatch, ShutdownCommandsWriteTheirLineAndRequestTheShutdown)
{
    // "vx reboot" has nine characters and goes through raw(), since cmd() would cut it to eight.
    // It carries no quick byte and means a normal shutdown. In the other rows byte 8 selects the
    // quick one.
    struct Case {
        Bytes m;
        const char *line;
        int quick;
    } cases[] = {
        {cmd("quit", {0, 0}), "Vantorix shutdown initiated\n", 0},
        {cmd("quit", {1, 0}), "Vantorix quick shutdown initiated\n", 1},
        {raw("vx reboot"), "Vantorix shutdown and system reboot initiated\n", 0},
        {cmd("halt", {1}), "Vantorix quick shutdown and system halt initiated\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Both requests are cleared for each row. Otherwise the values of the row before would
        // satisfy the checks.
        SimCore.ShutdownReq = 0;
        SimCore.ExitRequest = 0;
        EXPECT_EQ(eval(2, c.m), 0);
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(SimCore.ShutdownReq, 2);
        EXPECT_EQ(SimCore.ExitRequest, c.quick ? 2 : 1);
        // Called for its effect: logged() keeps the lines it finds, so they are removed here
        // before the next row searches.
        infos();
    }
    SimCore.ShutdownReq = 0;
}

TEST_F(SimCoreZid_Dispatch, DebugTstopSetsTheForcedEndTime)
{
    simCore.TStop = -1;
    Bytes m = cmd("debug");
    // The name of the debug command has an 8-byte field of its own, bytes 8-15, padded like a tag.
    // Its argument starts at byte 16.
    Bytes what = raw("tstop\0\0\0");
    m.insert(m.end(), what.begin(), what.end());
    addText(m, "12.5");
    EXPECT_EQ(eval(2, m), 0);
    EXPECT_DOUBLE_EQ(simCore.TStop, 12.5);

    // the time as the parameter readers take a number: another text is refused and changes
    // nothing (as 0 it would end the run at once), the run goes on
    const struct {
        const char *text;
        double stop; // afterwards (it was 12.5)
    } rows[] = {{"3s", 12.5}, {"abc", 12.5}, {"", 12.5}, {"inf", 12.5}, {"1,5", 12.5}};
    for (const auto &r : rows) {
        Bytes bad = cmd("debug");
        bad.insert(bad.end(), what.begin(), what.end());
        addText(bad, r.text);
        EXPECT_EQ(eval(2, bad), 0) << r.text;
        // 12.5 is left over from the accepted command. Text behind the number, a decimal comma and
        // infinity are all refused, so the value survives every row.
        EXPECT_DOUBLE_EQ(simCore.TStop, r.stop) << r.text;
        EXPECT_EQ(warnings(), Strings{std::string("Debug command 'tstop': '") + r.text +
                                      "' is no number of seconds, ignored"})
            << r.text;
    }
}

TEST_F(SimCoreZid_Dispatch, DebugDumpdictNeedsNoTerminatorOfItsOwn)
{
    DDictInit();
    double v = 0;
    ASSERT_TRUE(DDefDouble(nullptr, "Zid.Test.v", "m", &v, DDictPlace_None));
    Bytes m = cmd("debug");
    // Eight letters fill the field completely, so the message ends at byte 16 without any NUL
    // after the name. Code that reads the name as a C string would run past the end.
    Bytes what = raw("dumpdict"); // fills bytes 8-15
    m.insert(m.end(), what.begin(), what.end());
    EXPECT_EQ(eval(2, m), 0);
    EXPECT_TRUE(logged("Zid.Test.v"));
    EXPECT_EQ(eval(2, raw("debug\0\0\0frobnic\0")), -1);
    EXPECT_EQ(warnings(), Strings{});
    infos();
    DDictUninit();
}

// The video-data-stream synchronisation request: stored, restarted while simulating, switched
// off otherwise, ignored in real-time mode.
TEST_F(SimCoreZid_Dispatch, VideoStreamSyncRequestIsKeptForTheStartAndRestartsASimulation)
{
    // The float and the double are in the byte order of the host, unlike the big-endian numbers of
    // most messages here. With the id and two zero bytes in front, the float lies at bytes 4-7 and
    // the double at bytes 8-15.
    auto sync = [](float timeout, double runUntil) {
        Bytes m = anim(1002, {0, 0});
        addHost(m, timeout);
        addHost(m, runUntil);
        return m;
    };
    SimCore.Time = 1.0;
    // A mode other than zero beforehand, so that switching off can be seen.
    SimCore.SyncVDSMode = 2;
    EXPECT_EQ(eval(1, sync(0.5f, 3.0)), 0); // Idle: stored, switched off
    EXPECT_EQ(SimCore.SyncVDSMode, 0u);
    EXPECT_EQ(SimCore.SyncVDSTargetTime, 3.0);
    EXPECT_EQ(SimCore.SyncVDSTimeout, 0.5);

    SimCore.State = SimCore.NextState = SCState_Simulate;
    // The target 4.0 lies beyond the time 1.0 set above, which gives mode 1.
    EXPECT_EQ(eval(1, sync(0.25f, 4.0)), 0); // ahead of the simulation time: runs until then
    EXPECT_EQ(SimCore.SyncVDSMode, 1u);
    EXPECT_EQ(SimCore.SyncVDSTargetTime, 4.0);

    VK_RT_active = 1;
    EXPECT_EQ(eval(1, sync(9.0f, 9.0)), 0);
    // The old target 4.0 instead of 9.0 shows that in real-time mode the request is not even
    // stored.
    EXPECT_EQ(SimCore.SyncVDSTargetTime, 4.0);
    infos();
}

// Direct variable access and quantity audit requests go to their modules as they are.
TEST_F(SimCoreZid_Dispatch, DirectAccessAndAuditRequestsReachTheirModules)
{
    DDictInit();
    double v = 0, w = 0, t = 0;
    ASSERT_TRUE(DDefDouble(nullptr, "Time", "s", &t, DDictPlace_None));
    ASSERT_TRUE(DDefDouble(nullptr, "Car.v", "m/s", &v, DDictPlace_DM));
    ASSERT_TRUE(DDefDouble(nullptr, "Car.w", "m/s", &w, DDictPlace_DM));
    DVA_SetDeltaT(0.001);
    DVA_SetTime(1.0, 1000);
    // High word first, which makes the eight bytes big-endian, the order that beF64 reads.
    auto addF64 = [](Bytes &b, double d) {
        uint64_t u;
        memcpy(&u, &d, 8);
        addU32(b, uint32_t(u >> 32));
        addU32(b, uint32_t(u));
    };

    // "DVAWR": mode 0, duration -1 (until released), value 42.
    Bytes wr = cmd("DVAWR", {0, 0, 0, 0, 0});
    addText(wr, "Car.v");
    addF64(wr, -1);
    addF64(wr, 42);
    EXPECT_EQ(eval(2, wr), 0);
    ASSERT_EQ(DVA_GetJobCount(), 1);
    EXPECT_EQ(DVA_GetJob(0)->Offset, 42);

    // "DVAwr": a double of mode 0, for 1000 ms, value 7.
    Bytes wr6 = raw("DVAwr\0\0\0\0\0\0\0d\0\0");
    // The literal covers bytes 0-14, with the type letter at byte 12. The duration follows at
    // 15-18 and the name from byte 19.
    addU32(wr6, 1000);
    addText(wr6, "Car.w");
    addF64(wr6, 7);
    EXPECT_EQ(eval(2, wr6), 0);
    ASSERT_EQ(DVA_GetJobCount(), 2);
    EXPECT_EQ(DVA_GetJob(1)->Offset, 7);
    // A short "DVArd" is reported; another "DVA" tag is not the core's.
    EXPECT_EQ(eval(2, raw("DVArd\0\0\0\0\0\0\2")), 0);
    Strings warned = warnings();
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].rfind("Malformed ZID msg ", 0), 0u);
    EXPECT_EQ(eval(2, raw("DVAzz\0\0\0\0\0\0\0Car.v\0")), -1);
    EXPECT_EQ(DVA_GetJobCount(), 2);
    // The first job has no end of its own, and both refer to quantities whose variables are locals
    // of this test. They are released before the dictionary is closed.
    DVA_ReleaseQuant("*");

    // "qaudit": the request is kept for the next start and parsed there.
    SimCore.SimParam = nullptr;
    QuantAudit_Init();
    QuantAudit_Clear();
    Bytes qa = cmd("qaudit");
    addText(qa, "t 0 1 Car.v");
    EXPECT_EQ(eval(2, qa), 0);
    // The checks come after Begin because taking the message only stores its text. The entry
    // exists once the stored request has been parsed.
    QuantAudit_Begin();
    ASSERT_EQ(QuantAudit_GetCount(), 1);
    EXPECT_STREQ(QuantAudit_Get(0)->Name, "Car.v");
    QuantAudit_Cleanup();
    DDictUninit();
}

// A client sets the result path only inside the project: relative without "..", or
// absolute below the project directory.
TEST_F(SimCoreZid_Dispatch, ResultPathOfAClientStaysInTheProject)
{
    // The path is a local array. That is allowed because TearDown restores this pointer with the
    // record and does not free it, unlike the texts it lists.
    char pd[] = "/proj/a";
    SimCore.ProjectDir = pd;
    // "/proj/ab" shares its first characters with the project directory, so comparing prefixes is
    // not enough; a separator has to follow. "Out/../x" would end inside the project and is
    // refused all the same: any ".." in the path counts.
    struct Case {
        const char *path;
        bool ok;
    } cases[] = {{"SimOutput/%r/%t", true},
                 {"/proj/a/out/%t", true},
                 {"Out/../x/%t", false},
                 {"/etc/%t", false},
                 {"/proj/ab/%t", false},
                 {"/proj/a/../b", false},
                 {"C:/x", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Bytes m = cmd("dspath");
        addText(m, c.path);
        EXPECT_EQ(eval(2, m), 0);
        EXPECT_EQ(warnings().size(), c.ok ? 0u : 1u);
    }
    SimCore_SetOutPathFormat(nullptr);
}

// ---- with clients ----

class SimCoreZid_Clients : public CoreZidTest {};

TEST_F(SimCoreZid_Clients, PingIsAnsweredToTheSenderWithPong)
{
    int id = 0;
    tZidClient *c = client(&id);
    ASSERT_TRUE(c);
    Bytes m = cmd("ping", {1, 2, 3});
    ASSERT_EQ(eval(2, m, id), 0);
    // drain() closes the batch with a marker, so "exactly one answer" is proved without waiting
    // for a timeout.
    auto got = drain(c, id);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Channel, 2);
    ASSERT_EQ(got[0].Data.size(), m.size());
    EXPECT_EQ(got[0].tag(), "pong");
    EXPECT_EQ(got[0].Data[10], 3);

    // "tping" answers with the time since t; 15 bytes get no answer.
    Bytes t = cmd("tping");
    // The start time is set back by 1000 units, so the reported difference is at least 1000
    // however quickly the answer comes.
    const double t0 = SysGetTime() * 1e6 - 1000;
    addHost(t, t0);
    ASSERT_EQ(eval(2, t, id), 0);
    Bytes t15(t.begin(), t.end() - 1);
    // The message is one byte short of 8 + 8. It is accepted with 0 and goes unanswered, so the
    // batch below holds a single reply, that of the complete message.
    ASSERT_EQ(eval(2, t15, id), 0);
    got = drain(c, id);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].tag(), "tpong");
    double dt;
    memcpy(&dt, got[0].Data.data() + 8, 8);
    EXPECT_GE(dt, 1000);
    EXPECT_EQ(dt, std::floor(dt));
}

TEST_F(SimCoreZid_Clients, ReadRequestIsAnsweredToTheSenderOnTheChannelItNames)
{
    int id = 0;
    tZidClient *c = client(&id);
    ASSERT_TRUE(c);
    DDictInit();
    double v = 2.5;
    ASSERT_TRUE(DDefDouble(nullptr, "Car.v", "m/s", &v, DDictPlace_None));
    Bytes rd = cmd("DVArd");
    addU32(rd, 2);          // reply channel
    addU32(rd, 0x01020304); // request number, echoed
    // The letter selects the reply's format: the quantity is a double, but the value comes back as
    // a 4-byte float. Tag 8, request number 4 and value 4 make the 16 bytes checked below.
    rd.push_back('f');
    addText(rd, "Car.v");
    ASSERT_EQ(eval(2, rd, id), 0);
    auto got = drain(c, id);
    // The dictionary is closed before the assertions, so a failing one cannot leave it open with a
    // pointer to the local v.
    DDictUninit();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Channel, 2);
    EXPECT_EQ(got[0].tag(), "DVArdr");
    ASSERT_EQ(got[0].Data.size(), 16u);
    EXPECT_EQ(be32(got[0].Data.data() + 8), 0x01020304u);
    EXPECT_EQ(beF32(got[0].Data.data() + 12), 2.5f);
}

TEST_F(SimCoreZid_Clients, TestQuantitiesComeAndGoInTheZidDictionary)
{
    // A positive count adds quantities and a negative one removes them from the end: 3 creates
    // Zid.0 to Zid.2, then -2 takes Zid.2 and Zid.1 and leaves Zid.0.
    Bytes add = cmd("adm");
    addU32(add, 3);
    ASSERT_EQ(eval(2, add), 0);
    EXPECT_TRUE(ZidsQuantLookup("Zid.0"));
    EXPECT_TRUE(ZidsQuantLookup("Zid.2"));
    Bytes rm = cmd("adm");
    addU32(rm, uint32_t(-2));
    ASSERT_EQ(eval(2, rm), 0);
    EXPECT_TRUE(ZidsQuantLookup("Zid.0"));
    EXPECT_FALSE(ZidsQuantLookup("Zid.1"));
    EXPECT_TRUE(logged("Zid: 'Zid.2' add (2)"));
    EXPECT_TRUE(logged("Zid: 'Zid.1' remove (1)"));
    // More removals than quantities stop at none.
    addU32(rm = cmd("adm"), uint32_t(-50));
    ASSERT_EQ(eval(2, rm), 0);
    EXPECT_FALSE(ZidsQuantLookup("Zid.0"));
}

TEST_F(SimCoreZid_Clients, GuiCommandsNeedAGuiAndResultsGoBackToTheCommander)
{
    int toolId = 0, guiId = 0;
    tZidClient *tool = client(&toolId, "test automation");
    // The name alone does not make a client the GUI: it is connected under this identity, and the
    // command below is still answered with "not connected".
    tZidClient *gui = client(&guiId, "GUI");
    ASSERT_TRUE(tool && gui);

    // No GUI yet: the commander hears so at once, its request field echoed.
    Bytes command = cmd("guicmd", {'r', 'q', '0', '1'});
    addText(command, "LoadTestRun x");
    ASSERT_EQ(eval(2, command, toolId), 0);
    auto got = drain(tool, toolId);
    ASSERT_EQ(got.size(), 1u);
    const auto &r = got[0].Data;
    // Tag 8, echoed request field 4, a big-endian status 4, and the text of 26 characters with its
    // NUL: 8 + 4 + 4 + 27 = 43.
    ASSERT_EQ(r.size(), 43u);
    EXPECT_EQ(got[0].tag(), "guires");
    EXPECT_EQ(std::string(r.begin() + 8, r.begin() + 12), "rq01");
    EXPECT_EQ(be32(r.data() + 12), 1u);
    EXPECT_STREQ(reinterpret_cast<const char *>(r.data() + 16), "Vantorix GUI not connected");

    // The client asking for the system information becomes the GUI.
    ASSERT_EQ(eval(2, cmd("rsi"), guiId), 0);
    EXPECT_EQ(_GuiCmd_GetGuiClient(), guiId);
    auto info = drain(gui, guiId);
    EXPECT_EQ(count(info, "si"), 1);
    EXPECT_EQ(count(info, "si2"), 1);
    EXPECT_EQ(count(info, "slog"), 1);
    EXPECT_EQ(count(info, "sci"), 1);
    EXPECT_EQ(count(info, "scl"), 1);
    // Empties the commander's queue, so that its next batch can hold nothing but the result.
    drain(tool, toolId);

    ASSERT_EQ(eval(2, command, toolId), 0);
    got = drain(gui, guiId);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Data, std::vector<unsigned char>(command.begin(), command.end()));

    // A result names no receiver. The core sends it to the client whose command it relayed last.
    Bytes result = cmd("guires", {'o', 'k', 0});
    ASSERT_EQ(eval(2, result, guiId), 0);
    got = drain(tool, toolId);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Data, std::vector<unsigned char>(result.begin(), result.end()));

    // The commander goes: a late result is dropped and forgotten.
    Zid.Forget(tool);
    ZidClientClose(tool, 1);
    // Closing takes effect at the server only after it has run some cycles. Until then the id
    // still counts as connected and the result would not be dropped.
    ASSERT_TRUE(Zid.CycleUntil([&] { return !ZidsClientUp(toolId); }));
    ASSERT_EQ(eval(2, result, guiId), 0);
    EXPECT_EQ(_GuiCmd_GetCmdClient(), -1);

    // The GUI goes: the next "rsi" of another client makes that one the GUI.
    int otherId = 0;
    tZidClient *other = client(&otherId, "new GUI");
    ASSERT_TRUE(other);
    Zid.Forget(gui);
    ZidClientClose(gui, 1);
    ASSERT_TRUE(Zid.CycleUntil([&] { return !ZidsClientUp(guiId); }));
    // Another client is connected already, but it does not inherit the role. Without a new "rsi"
    // the command fails.
    EXPECT_EQ(GuiCmd_Eval("hello"), -1);
    ASSERT_EQ(eval(2, cmd("rsi"), otherId), 0);
    EXPECT_EQ(_GuiCmd_GetGuiClient(), otherId);
    drain(other, otherId);
    EXPECT_EQ(GuiCmd_Eval("hello"), 0);
    got = drain(other, otherId);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].tag(), "guicmd");
    // The text runs from byte 12 to the end of the message. A closing NUL would make the strings
    // differ, so this also checks that none is sent.
    EXPECT_EQ(std::string(got[0].Data.begin() + 12, got[0].Data.end()), "hello");
}

TEST_F(SimCoreZid_Clients, GreetingOfAVisualisationClientGetsTheSceneAndTheRunState)
{
    int id = 0;
    tZidClient *c = client(&id, "viewer");
    ASSERT_TRUE(c);
    static char name[] = "Examples/Brake";
    char *saved = SimCore.TestRunName;
    // A static array stands in the record here, and TearDown frees this text when its pointer
    // differs from the saved one. The old pointer must therefore be back before the test ends.
    SimCore.TestRunName = name;
    const unsigned char geo[] = {0, 11, 'g', 'e', 'o'};
    ASSERT_EQ(SimCore_Anim_PublishMsg(11, geo, int(sizeof geo)), 0);
    // Removes anything the publishing sent, so the greeting below is counted alone.
    drain(c, id);

    SimCore.State = SimCore.NextState = SCState_Simulate;
    ASSERT_EQ(eval(1, anim(1000), id), 0);
    auto got = drain(c, id);
    // The order matters as much as the number: suppress the animation, describe the test run, send
    // the kept scene messages, mark the scene complete, and only then announce that the simulation
    // runs.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].Data, (std::vector<unsigned char>{0, 10, AnimCmd_SuppressAnim}));
    EXPECT_EQ(got[1].id(), unsigned(AnimMsg_TestRunInfo));
    EXPECT_EQ(got[2].Data, std::vector<unsigned char>(geo, geo + sizeof geo));
    EXPECT_EQ(got[3].Data, (std::vector<unsigned char>{0, 10, AnimCmd_GeoComplete}));
    EXPECT_EQ(got[4].Data, (std::vector<unsigned char>{0, 10, AnimCmd_SimStarted}));

    // While a start fills the tables only the run state is sent.
    SimCore.State = SimCore.NextState = SCState_StartWait;
    ASSERT_EQ(eval(1, anim(1000), id), 0);
    got = drain(c, id);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Data, (std::vector<unsigned char>{0, 10, AnimCmd_SimStopped}));
    SimCore.TestRunName = saved;
}

TEST_F(SimCoreZid_Clients, WaitMessagesOfAnimationClientsHoldTheStartOnlyWhileItRuns)
{
    int id = 0;
    tZidClient *c = client(&id, "viewer");
    ASSERT_TRUE(c);
    // The fixture clears all log flags. Without this one the AnmWait lines checked below need not
    // appear.
    simCore.LogFlags[SCLog_AnmWait] = 1;
    VK_RT_active = 1; // the deadline follows Time.WC
    SimCore.TimeWC = 10;
    SimCore.StartNo = 4;

    Bytes wait;
    // Kind 1 asks the start to wait, and the second number is the time in tenths of a second: 25
    // means 2.5 s, so with Time.WC at 10 the deadline becomes 12.5.
    addU16(wait, 1);
    addU16(wait, 25);
    SimCore.State = SimCore.NextState = SCState_Idle;
    ASSERT_EQ(eval(1, anim(1001, wait), id), 0);
    EXPECT_TRUE(logged("AnmWait: Untimely sync message 1/wait from ZID client #"));
    // An untimely message is only logged: no run number is noted and no client is registered, so
    // it cannot hold a later start.
    EXPECT_EQ(AnmWaitMsg_SimNo, -1);
    EXPECT_EQ(SimCore_AnmWait_NoneRegistered(), 1);

    SimCore.State = SimCore.NextState = SCState_StartWaitAnim;
    ASSERT_EQ(eval(1, anim(1001, wait), id), 0);
    // The run number 4 is noted with the registration, which ties the wait to this start.
    EXPECT_EQ(AnmWaitMsg_SimNo, 4);
    EXPECT_EQ(SimCore_AnmWait_NoneRegistered(), 0);
    EXPECT_DOUBLE_EQ(SimCore.AnimWaitEnd, 12.5);

    Bytes ready;
    // Kind 0 reports the client ready. It was the only one registered, so nobody holds the start
    // any longer.
    addU16(ready, 0);
    addU16(ready, 0);
    ASSERT_EQ(eval(1, anim(1001, ready), id), 0);
    EXPECT_EQ(SimCore_AnmWait_NoneRegistered(), 1);
    EXPECT_TRUE(logged("AnmWait: ZID client #"));
}

} // namespace
