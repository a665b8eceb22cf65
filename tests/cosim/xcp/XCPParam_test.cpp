// Tests of the protocol and DAQ parameters of an ECU read into its protocol handle, case by
// case from the A2L's words: timings, parameters and modes, optional commands, the DAQ settings
// at their places, time stamps, event channels and predefined lists with their ODTs and
// entries, numbers beyond what XCP addresses, and a failed allocation of an ODT array.
#include "cosim/xcp/XCP.h"

#include "infofile/Info.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const tXCP_TPL NullTpl = {XCP_TPL_USB, [] { return 0; }, [] {}, [](tXCP_ECU *) -> void * { return (void *)1; },
                          [](void *, tInfo *, const char *) { return 0; }, [](void *) { return 0; },
                          [](void *) { return 0; }, [](void *) {}, [] {},
                          [](void *, uint8_t *, int *) { return -1; },
                          [](void *, const uint8_t *, int) { return 0; }, nullptr};

class XCPParamTest : public ReportsFixture {
  protected:
    tXCP_ECU *Ecu = nullptr;
    tInfo *Inf = nullptr;
    void SetUp() override
    {
        catchReports();
        setenv("NO_XCPoe", "1", 1);
        ASSERT_EQ(XCP_Init(), 0);
        unsetenv("NO_XCPoe");
        XCP_TPL_Register(&NullTpl);
        Ecu = XCP_New(XCP_TPL_USB);
        ASSERT_NE(Ecu, nullptr);
    }
    void TearDown() override
    {
        XCP_FreeDAQInfo(Ecu);
        XCP_Delete(Ecu);
        XCP_Cleanup();
        InfoDelete(Inf);
        releaseReports();
    }
    int config(const std::string &keys)
    {
        const std::string text = "#INFOFILE1.1 - Do not remove this line!\n" + keys;
        InfoDelete(Inf);
        Inf = InfoNew();
        EXPECT_EQ(InfoReadMem(nullptr, Inf, text.c_str(), (int)text.size()), 0);
        return XCP_Config(Ecu, Inf, "E.", "Null");
    }
    const tXCP_DAQInfo &daq() const { return Ecu->DAQ; }
    // What the reader made at an index: event channel i, DAQ list l, its ODT o, that ODT's entry
    // n; where it made none, a failure naming what is missing and a blank record (a row then fails
    // by its name instead of ending the program).
    template <class T> static const T &none(const std::string &what)
    {
        static const T blank{};
        ADD_FAILURE() << what;
        return blank;
    }
    const tXCP_Event &event(int i) const
    {
        if (daq().Event != nullptr && i < daq().nEvent) return daq().Event[i];
        return none<tXCP_Event>("no event channel " + std::to_string(i) + " of " + std::to_string(daq().nEvent));
    }
    const tXCP_DAQList &list(int l) const
    {
        if (daq().DaqList != nullptr && l < daq().nDaqList) return daq().DaqList[l];
        return none<tXCP_DAQList>("no DAQ list " + std::to_string(l) + " of " + std::to_string(daq().nDaqList));
    }
    const tXCP_ODT &odt(int l, int o) const
    {
        const tXCP_DAQList &d = list(l);
        if (d.Odt != nullptr && o < d.nOdt) return d.Odt[o];
        return none<tXCP_ODT>("no ODT " + std::to_string(o) + " of " + std::to_string(d.nOdt) + " in DAQ list " +
                              std::to_string(l));
    }
    const tXCP_ODTEntry &entry(int l, int o, int n) const
    {
        const tXCP_ODT &t = odt(l, o);
        if (t.Entry != nullptr && n < t.nEntry) return t.Entry[n];
        return none<tXCP_ODTEntry>("no entry " + std::to_string(n) + " of " + std::to_string(t.nEntry) + " in ODT " +
                                   std::to_string(o) + " of DAQ list " + std::to_string(l));
    }

    // A row of the readers' tables: the keys configured on a fresh ECU, the one warning they give
    // (nullptr: none), a check of what the ECU took.
    struct Row {
        const char *Keys;
        std::function<void()> Check;
        const char *Warning;
    };
    template <size_t N>
    void checkRows(const Row (&rows)[N])
    {
        for (const Row &r : rows) {
            SCOPED_TRACE(r.Keys);
            XCP_FreeDAQInfo(Ecu);
            XCP_Delete(Ecu);
            Ecu = XCP_New(XCP_TPL_USB);
            ASSERT_NE(Ecu, nullptr);
            Reports.clear();
            config(r.Keys);
            if (r.Warning != nullptr) {
                EXPECT_EQ(Reports, std::vector<std::string>{r.Warning});
            } else {
                EXPECT_TRUE(Reports.empty()) << Reports[0];
            }
            r.Check();
        }
    }
};

TEST_F(XCPParamTest, ProtocolParameters)
{
    config("E.Protocol.Timings = 10 20\n"
           "E.Protocol.Params = 8 1400 BYTE_ORDER_MSB_FIRST ADDRESS_GRANULARITY_WORD\n"
           "E.Protocol.CommMode = BLOCK SLAVE MASTER 8 2\n"
           "E.Protocol.OptCmd:\n\tSET_MTA\n\t246\n\t300\n");
    EXPECT_EQ(Ecu->Timing[1], 10);
    EXPECT_EQ(Ecu->Timing[2], 20);
    EXPECT_EQ(Ecu->Timing[7], 200) << "missing at the end: the default";
    EXPECT_EQ(Ecu->MaxCTO, 8);
    EXPECT_EQ(Ecu->MaxDTO, 1400);
    EXPECT_EQ(Ecu->CommMode & (XCP_CM_BigEndian | XCP_CM_GranMask), XCP_CM_BigEndian | (2 << XCP_CM_GranShift));
    EXPECT_EQ(Ecu->CommMode & (XCP_CM_SlaveBlock | XCP_CM_MasterBlock), XCP_CM_SlaveBlock | XCP_CM_MasterBlock);
    EXPECT_EQ(Ecu->MaxBS, 8);
    EXPECT_EQ(Ecu->MinST, 2);
    EXPECT_EQ(Ecu->CmdSupported[0xF6], 1) << "SET_MTA and 246 are one command";
    EXPECT_EQ(Ecu->CmdSupported[0xFF], 1) << "the defaults stay";
    EXPECT_EQ(Ecu->CmdSupported[300 & 0xFF], 0) << "300 marks no command";
    ASSERT_EQ(Reports.size(), 2u);
    EXPECT_NE(Reports[0].find("key 'E.Protocol.Timings': 2 values, 7 time-outs expected (T1 to T7 in ms), T3 to T7 keep "
                              "their defaults"),
              std::string::npos)
        << Reports[0];
    EXPECT_NE(Reports[1].find("key 'E.Protocol.OptCmd': '300' names no XCP command"), std::string::npos) << Reports[1];
    config("E.Protocol.CommMode = INTERLEAVED 5\n");
    EXPECT_EQ(Ecu->QueueSize, 5);
}

TEST_F(XCPParamTest, DAQSettingsAtTheirPlaces)
{
    config("E.DAQ.Config = DYNAMIC 10 4\n"
           "E.DAQ.Opt = OM_ODT_TYPE_32 ADDRESS_EXTENSION_DAQ IDENTIFICATION_FIELD_TYPE_RELATIVE_WORD\n"
           "E.DAQ.Settings = OVERLOAD_INDICATION_PID RESUME_SUPPORTED\n"
           "E.DAQ.OptODT = GRANULARITY_ODT_ENTRY_SIZE_DAQ_DWORD 8\n"
           "E.DAQ.Timestamp = 3 SIZE_DWORD UNIT_10US\n");
    EXPECT_EQ(daq().Flags & XCP_DAQ_Dynamic, XCP_DAQ_Dynamic);
    EXPECT_EQ(daq().MaxDAQ, 10);
    EXPECT_EQ(daq().MinDAQ, 0) << "no fourth number";
    EXPECT_EQ(daq().OptFlags, 2 | (3 << 4) | (2 << 6));
    EXPECT_EQ(daq().Flags >> XCP_DAQ_OvldShift, 1);
    EXPECT_EQ(daq().Flags & XCP_DAQ_Resume, 0) << "RESUME_SUPPORTED is not at the third place";
    EXPECT_EQ(daq().GranOdtEntrySizeDaq, 4);
    EXPECT_EQ(daq().TSTicks, 3);
    EXPECT_EQ(daq().TSMode, 4 | (4 << 3));
    EXPECT_EQ(daq().Flags & XCP_DAQ_Timestamp, XCP_DAQ_Timestamp) << "without TIMESTAMP_FIXED";
    config("E.DAQ.Timestamp = 1 NO_TIME_STAMP UNIT_1US\n");
    EXPECT_EQ(daq().TSMode & 7, 0);
}

// One count of the ECU's time stamps is TIMESTAMP_TICKS units: 1 when the key does not say; a
// value that is no count of 1 to 65535 is named with file and key and taken as 1.
TEST_F(XCPParamTest, TimeStampTicks)
{
    config("");
    EXPECT_EQ(daq().TSTicks, 1) << "without the key";
    struct Case {
        const char *Ticks;
        int Taken;
        bool Warned;
    };
    const Case cases[] = {{"1", 1, false}, {"65535", 65535, false}, {"0x10", 16, false}, {"0", 1, true},
                          {"65536", 1, true}, {"-1", 1, true}, {"ten", 1, true}};
    for (const Case &c : cases) {
        Reports.clear();
        config(std::string("E.DAQ.Timestamp = ") + c.Ticks + " SIZE_DWORD UNIT_1US\n");
        EXPECT_EQ(daq().TSTicks, c.Taken) << c.Ticks;
        const std::string said = std::string("XCP: '(memory block)', key 'E.DAQ.Timestamp': time-stamp ticks '") + c.Ticks +
                                 "' are no count of 1 to 65535; taken as 1";
        EXPECT_EQ(Reports, c.Warned ? std::vector<std::string>{"1: " + said} : std::vector<std::string>{}) << c.Ticks;
        EXPECT_EQ(daq().TSMode, 4 | (3 << 3)) << "the rest of the key read all the same";
    }
}

TEST_F(XCPParamTest, EventChannels)
{
    config("E.DAQ.Events:\n\tfast 0 DAQ_STIM 255 10 6 3\n\tslow 3 DAQ 255 100 6\n");
    ASSERT_EQ(daq().nEvent, 4) << "the line of six fields still grows the array";
    EXPECT_STREQ(daq().Event[0].Name, "fast");
    EXPECT_EQ(daq().Event[0].Direction, 3);
    EXPECT_EQ(daq().Event[0].Priority, 3);
    EXPECT_EQ(daq().Event[3].TimeCycle, 0) << "six fields: ignored";
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("key 'E.DAQ.Events': event row 'slow 3 DAQ 255 100 6' ignored"), std::string::npos)
        << Reports[0];
    config("E.DAQ.Events:\n\thuge 70000 DAQ 1 1 6 0\n");
    EXPECT_EQ(daq().nEvent, 4) << "a channel XCP cannot address grows nothing";
    ASSERT_EQ(Reports.size(), 2u);
    EXPECT_NE(Reports[1].find("Event channel 70000 out of range (0..65535)"), std::string::npos) << Reports[1];
}

TEST_F(XCPParamTest, PredefinedListsWithTheirODTsAndEntries)
{
    config("E.DAQ.PreDefDAQLists:\n\t0 DAQ 2 3 0 -1 1\n\t1 DAQ_STIM 2 5 1 7 1\n"
           "E.DAQ.PreDefDAQList.0.ODTs:\n\t0 3\n"
           "E.DAQ.PreDefDAQList.0.ODT.0.Entries:\n\t0 0x100:1 2 0\n\t1 0x104 4 0\n\t2 0x108 1 3\n"
           "E.DAQ.PreDefDAQList.1.ODTs:\n\t0 3\n"
           "E.DAQ.PreDefDAQList.1.ODT.0.Entries:\n\t0 0x200 1 0\n\t# skipped\n\t4 0x204 1 0\n");
    ASSERT_EQ(daq().nDaqList, 2);
    const tXCP_DAQList &a = daq().DaqList[0], &b = daq().DaqList[1];
    EXPECT_EQ(a.Properties, XCP_DL_DAQ | XCP_DL_ReadAsDAQ | XCP_DL_Predefined);
    EXPECT_EQ(b.Properties, XCP_DL_DAQ | XCP_DL_STIM | XCP_DL_ReadAsDAQ | XCP_DL_Predefined | XCP_DL_EventFixed);
    EXPECT_EQ(b.FixedEvent, 7);
    ASSERT_EQ(a.nOdt, 1);
    ASSERT_EQ(a.Odt[0].nEntry, 3) << "numbered 0 to 2 under 3";
    EXPECT_EQ(a.Odt[0].Entry[0].Address, 0x100u);
    EXPECT_EQ(a.Odt[0].Entry[0].AddrExt, 1);
    EXPECT_EQ(a.Odt[0].Entry[2].BitOffset, 3);
    ASSERT_EQ(b.nOdt, 1);
    EXPECT_EQ(b.Odt[0].nEntry, 5) << "numbered up to 4";
    EXPECT_TRUE(Reports.empty());
    config("E.DAQ.PreDefDAQLists:\n\t0 DAQ 2 3 0 -1 2\n\t70000 DAQ 1 1 0 -1 1\n"
           "E.DAQ.PreDefDAQList.0.ODTs:\n\t0 1\n\t1 1\n");
    EXPECT_EQ(daq().nDaqList, 2) << "list 70000 refused";
    ASSERT_EQ(Reports.size(), 2u);
    EXPECT_NE(Reports[0].find("DAQ list number 70000 out of range"), std::string::npos) << Reports[0];
    EXPECT_EQ(Reports[1], "1: XCP: Reading Predefined DAQ List information #0 failed! \nNo valid ODT Entry information.\n");
}

// A number of the keys means what the parameter readers take it for: a whole number without a
// fraction written with an exponent is that number; one with a tail is none, warned of with its
// key and file, and what it would set keeps what it held (a predefined list's fields count 0).
TEST_F(XCPParamTest, NumbersAreWholeAsTheParameterReadersTakeThem)
{
    const Row rows[] = {
        {"E.DAQ.Config = DYNAMIC 1e1 2 0\n", [this] { EXPECT_EQ(daq().MaxDAQ, 10); }, nullptr},
        {"E.Protocol.CommMode = INTERLEAVED 4x\n", [this] { EXPECT_EQ(Ecu->QueueSize, 0); },
         "1: XCP: '(memory block)', key 'E.Protocol.CommMode': '4x' is no whole number"},
        {"E.DAQ.Events:\n\t10ms 0 DAQ 255 10x 6 0\n", [this] { EXPECT_EQ(event(0).TimeCycle, 0); },
         "1: XCP: '(memory block)', key 'E.DAQ.Events': '10x' is no whole number"},
        {"E.DAQ.PreDefDAQLists:\n\t0 DAQ 2 3 0x10x -1 0\n", [this] { EXPECT_EQ(list(0).FirstPid, 0); },
         "1: XCP: '(memory block)', key 'E.DAQ.PreDefDAQLists': '0x10x' is no whole number"},
        {"E.DAQ.PreDefDAQLists:\n\t0 DAQ 2 3 0 -1 1\nE.DAQ.PreDefDAQList.0.ODTs:\n\t0 1\n"
         "E.DAQ.PreDefDAQList.0.ODT.0.Entries:\n\t0 0x100:1 2x 0\n",
         [this] { EXPECT_EQ(entry(0, 0, 0).Size, 0); },
         "1: XCP: '(memory block)', key 'E.DAQ.PreDefDAQList.0.ODT.0.Entries': '2x' is no whole number"},
    };
    checkRows(rows);
}

// A line of the keys (a value or a text key's line) as the parameter file writes it: a comment
// ("#" to the line's end) is none of its words, a "#<...>" marker within it is dropped, and words
// behind its last field are warned of with key and file and ignored. A comment was read as
// words: the next field's number ("'#' is no whole number"), an event's direction, a line begun
// by a marker skipped; words behind the last field were ignored without a word.
TEST_F(XCPParamTest, ACommentIsNoneOfALinesWordsAndWordsBehindItsLastFieldAreWarned)
{
    const auto behind = [](const char *words, const char *key) {
        return "1: Words '" + std::string(words) + "' behind the last field are ignored, key '" + key + "', file '(memory block)'";
    };
    const std::string paramsExtra = behind("5", "E.Protocol.Params"), blockExtra = behind("SOMETIMES", "E.Protocol.CommMode"),
                      optCmdExtra = behind("GET_ID", "E.Protocol.OptCmd"), configExtra = behind("1", "E.DAQ.Config"),
                      stimExtra = behind("8", "E.DAQ.STIM"), timestampExtra = behind("0", "E.DAQ.Timestamp"),
                      eventExtra = behind("fast", "E.DAQ.Events"), predefExtra = behind("9", "E.DAQ.PreDefDAQLists"),
                      odtExtra = behind("x", "E.DAQ.PreDefDAQList.0.ODTs"),
                      entryExtra = behind("7 8", "E.DAQ.PreDefDAQList.0.ODT.0.Entries");
    const Row rows[] = {
        {"E.Protocol.Params = 8 # 1400 after the next release\n", [this] { EXPECT_EQ(Ecu->MaxCTO, 8); }, nullptr},
        {"E.Protocol.Params = 8 1400 BYTE_ORDER_MSB_FIRST ADDRESS_GRANULARITY_WORD 5\n",
         [this] { EXPECT_EQ(Ecu->MaxDTO, 1400); }, paramsExtra.c_str()},
        {"E.Protocol.CommMode = INTERLEAVED # the queue size to come\n",
         [this] { EXPECT_EQ(Ecu->CommMode & XCP_CM_SlaveBlock, XCP_CM_SlaveBlock); }, nullptr},
        {"E.Protocol.CommMode = BLOCK SLAVE MASTER 8 2 SOMETIMES\n", [this] { EXPECT_EQ(Ecu->MinST, 2); },
         blockExtra.c_str()},
        {"E.Protocol.OptCmd:\n\t#<the address> SET_MTA\n", [this] { EXPECT_EQ(Ecu->CmdSupported[0xF6], 1); }, nullptr},
        {"E.Protocol.OptCmd:\n\tSET_MTA GET_ID\n", [this] { EXPECT_EQ(Ecu->CmdSupported[0xFA], 0) << "GET_ID"; },
         optCmdExtra.c_str()},
        {"E.DAQ.Config = DYNAMIC 16 # two channels\n", [this] { EXPECT_EQ(daq().MaxDAQ, 16); }, nullptr},
        {"E.DAQ.Config = DYNAMIC 16 2 0 1\n", [this] { EXPECT_EQ(daq().MinDAQ, 0); }, configExtra.c_str()},
        {"E.DAQ.STIM = GRANULARITY_ODT_ENTRY_SIZE_STIM_BYTE 8 BITSTIM_SUPPORTED 8\n",
         [this] { EXPECT_EQ(daq().Flags & XCP_DAQ_BitStim, XCP_DAQ_BitStim); }, stimExtra.c_str()},
        {"E.DAQ.Timestamp = 3 SIZE_DWORD UNIT_10US TIMESTAMP_FIXED 0\n", [this] { EXPECT_EQ(daq().TSTicks, 3); },
         timestampExtra.c_str()},
        {"E.DAQ.Events:\n\t10ms 0 #<both ways> DAQ_STIM 255 10 6 0\n", [this] { EXPECT_EQ(event(0).Direction, 3); },
         nullptr},
        {"E.DAQ.Events:\n\t10ms 0 DAQ_STIM 255 10 6 0 fast\n", [this] { EXPECT_EQ(event(0).TimeCycle, 10); },
         eventExtra.c_str()},
        {"E.DAQ.PreDefDAQLists:\n\t0 DAQ 2 3 0 -1 0 9\n", [this] { EXPECT_EQ(daq().nDaqList, 1); }, predefExtra.c_str()},
        {"E.DAQ.PreDefDAQLists:\n\t0 DAQ 2 3 0 -1 1 # one ODT\nE.DAQ.PreDefDAQList.0.ODTs:\n\t0 1 x\n"
         "E.DAQ.PreDefDAQList.0.ODT.0.Entries:\n\t0 0x100:1 2 0\n",
         [this] { EXPECT_EQ(odt(0, 0).nEntry, 1); }, odtExtra.c_str()},
        {"E.DAQ.PreDefDAQLists:\n\t0 DAQ 2 3 0 -1 1\nE.DAQ.PreDefDAQList.0.ODTs:\n\t0 1\n"
         "E.DAQ.PreDefDAQList.0.ODT.0.Entries:\n\t0 #<address> 0x100:1 2 0 # the counter\n",
         [this] { EXPECT_EQ(entry(0, 0, 0).Address, 0x100u); }, nullptr},
        {"E.DAQ.PreDefDAQLists:\n\t0 DAQ 2 3 0 -1 1\nE.DAQ.PreDefDAQList.0.ODTs:\n\t0 1\n"
         "E.DAQ.PreDefDAQList.0.ODT.0.Entries:\n\t0 0x100:1 2 0 7 8\n",
         [this] { EXPECT_EQ(entry(0, 0, 0).Size, 2); }, entryExtra.c_str()},
    };
    checkRows(rows);
}

// Memory running out at the ODT array of a predefined list ends the DAQ reading with its
// message; out of memory anywhere else ends it too, and nothing leaks or crashes.
TEST_F(XCPParamTest, AllocODTListsWhenMemoryRunsOut)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is replaced (a sanitizer)";
    const std::string keys = "E.DAQ.PreDefDAQLists:\n\t0 DAQ 2 3 0 -1 1\n";
    bool seen = false;
    for (long at = 0; at < 200 && !seen; at++) {
        XCP_FreeDAQInfo(Ecu);
        Reports.clear();
        const std::string text = "#INFOFILE1.1 - Do not remove this line!\n" + keys;
        InfoDelete(Inf);
        Inf = InfoNew();
        InfoReadMem(nullptr, Inf, text.c_str(), (int)text.size());
        char key[512] = "E.DAQ.";
        TestFailAllocAt = at;
        TestAllocs = 0;
        TestCountAllocs = true;
        const int rc = iGetDAQ_Params(Inf, key, &Ecu->DAQ);
        TestCountAllocs = false;
        TestFailAllocAt = -1;
        if (!Reports.empty() && Reports[0].rfind("1: Alloc ODT lists: ", 0) == 0) {
            seen = true;
            EXPECT_EQ(rc, -1);
        }
    }
    EXPECT_TRUE(seen);
}

} // namespace
