// Tests of the XCP master's DAQ list set-up, quantity mappings and data path, case by case with
// hand-worked values, on an ECU whose transport is the test's own (packets handed in and caught):
// what fits the A2L and at which offset, prescaler and periods, the lists' directions, the
// conditioned copies into quantities, a sample record with a lost ODT, the wrap of time stamps
// of 1, 2 and 4 bytes, and a STIM DTO byte by byte.
#include "tests/cosim/xcp/VK_XCP_TestUtil.h"

#include <chrono>
#include <cstring>
#include <deque>

namespace {

using Bytes = std::vector<uint8_t>;

std::deque<Bytes> In;      // what the ECU sends
std::vector<Bytes> Out;    // what the master sent
// The master's own stamp of each send: the host's microseconds it stamps the STIM list with (the
// list 0 of ECU 0), by which it keeps the list's sends apart [us].
std::vector<uint32_t> OutStamp;

const tXCP_TPL Wire = {
    XCP_TPL_USB, [] { return 0; }, [] {}, [](tXCP_ECU *) -> void * { return &In; },
    [](void *, tInfo *, const char *) { return 0; }, [](void *) { return 0; }, [](void *) { return 0; },
    [](void *) {}, [] {},
    [](void *, uint8_t *buf, int *len) {
        if (In.empty()) return -1;
        memcpy(buf, In.front().data(), In.front().size());
        *len = (int)In.front().size();
        In.pop_front();
        return 0;
    },
    [](void *, const uint8_t *p, int n) {
        Out.emplace_back(p, p + n);
        OutStamp.push_back(VK_XCP != nullptr && VK_XCP_Num > 0 && VK_XCP[0].nPgmDAQ > 0 ? VK_XCP[0].PgmDAQ[0].LastTS : 0);
        return 0;
    },
    nullptr};

std::vector<Bytes> Records; // what the measurement writer took
int writeRecord(void *, int, const uint8_t *r, uint32_t n)
{
    Records.emplace_back(r, r + n);
    return (int)n;
}

const std::string Events = "ECU.0.DAQ.Events:\n\tms 0 DAQ_STIM 255 10 6 0\n\tcs 1 DAQ 255 100 7 0\n"
                           "ECU.0.DAQ.STIM = GRANULARITY_ODT_ENTRY_SIZE_STIM_BYTE 8\n";
const std::string ThreeVars = "\tA 0x100 0 UWORD MSB_LAST 0 65535 Id 0 1 3 1 0 1 - - - -\n"
                              "\tC 0x102 0 UWORD MSB_LAST 0 65535 Id 0 1 3 1 0 1 - - - -\n"
                              "\tD 0x104 0 SWORD MSB_LAST -100 100 Id 0 1 3 1 0 1 - - - -\n";
// One STIM list of one entry (D, event 0) and the mapping that feeds it from the quantity Q.s.
const std::string StimOfD = "nDAQLists = 1 0 1\nDAQList.0 = 1 0 1 2\nDAQList.0.ODT.0 = 1 0 1\nDAQList.0.ODT.0.Entries:\n"
                            "\t0x104 0 2\nDAQList.0.ODT.0.Vars:\n\t0x104 0 2 0 2\n";
const std::string QsToD = "ASAP2_Mapping:\n\tM.D Q.s\n";

class XcpDAQ : public XcpMasterFixture {
  protected:
    void SetUp() override
    {
        XcpMasterFixture::SetUp();
        ASSERT_EQ(XCP_TPL_Register(&Wire), 0);
        In.clear();
        Out.clear();
        OutStamp.clear();
        Records.clear();
        vkXcp_WriterWrite = writeRecord;
    }
    void TearDown() override
    {
        vkXcp_WriterWrite = nullptr;
        XcpMasterFixture::TearDown();
    }
    // One ECU on the test's transport with the A2L measurements of module M and the DAQ
    // settings and lists given; read as the test-run start reads them (without connecting).
    void setup(const std::string &measurements, const std::string &daqKeys, const std::string &lists,
               const std::string &mapping = "")
    {
        write("E.asap2", "FileIdent = Vantorix-ASAP2Parameters 1\nProject = P\nModules = M\n"
                         "M.Compu_Methods:\n\tId - %6.0 IDENTICAL\n\tLin - %6.0 LINEAR 1 0\n"
                         "M.Measurements:\n" + measurements);
        write("E.daq", "FileIdent = Vantorix-DAQParameters 1\nActive = 1\n" + mapping + lists);
        const fs::path x = write("XCP", "FileIdent = Vantorix-XCPParameters 1\nnECU = 1\nECU.0.Name = E\n"
                                        "ECU.0.ASAP2_File = none.a2l\nECU.0.ASAP2Parameters = " +
                                            (Dir / "E.asap2").string() + "\nECU.0.DAQParameters = " +
                                            (Dir / "E.daq").string() + "\nECU.0.TransportLayer = USB\n" + daqKeys);
        ASSERT_EQ(start(x, 0), 0);
        ASSERT_EQ(VK_XCP_Num, 1);
    }
    // The lists programmed and started as the engine leaves them, the ECU measuring.
    void running(std::initializer_list<int> firstPids)
    {
        tVK_XCP_Ecu &e = ecu();
        int i = 0;
        for (int pid : firstPids) {
            tDAQ_PgmDataDAQ &p = e.PgmDAQ[i++];
            p.State = 3;
            p.FirstPid = (uint8_t)pid;
            for (int j = 0; j < p.nODT; j++) p.ODT[j].State = 2;
        }
        e.SessionStatus = XCPSS_Running;
        e.DAQStartTime = SysGetTime() - 1; // a second ago
        TimeGlobal = 1.0;
    }
    // The STIM list of D fed from the quantity Q.s at *q, prepared and running (PID 5, the little-
    // endian byte order), nothing sent yet.
    void stimOfQ(double *q)
    {
        DDefDouble(nullptr, "Q.s", "", q, DDictPlace_None);
        setup(ThreeVars, Events, StimOfD, QsToD);
        ASSERT_EQ(VK_XCP_Prepare_DAQ_Lists(0), 0);
        ecu().Xcp->CommMode = 0;
        running({5});
        Out.clear();
    }
    void dto(const Bytes &b)
    {
        In.push_back(b);
        VK_XCP_In();
    }
    // The engine, in the state that awaits the answer to cmd, takes the ECU's answer (what it
    // sent before and left unanswered forgotten).
    void answered(int cmd, int state, const Bytes &answer)
    {
        XCP_TPL_Flush(ecu().Xcp);
        ASSERT_GE(VK_XCP_CTO_Send(0, 1, cmd, nullptr, 0), 0);
        ecu().SessionStatus = state;
        In.push_back(answer);
        VK_XCP_In();
    }
};

const std::string Word1001 = "\tW 0x1001 0 UWORD MSB_LAST 0 65535 Id 0 1 3 1 0 1 - - - -\n"
                             "\tL 0x1004 0 ULONG MSB_LAST 0 1 Id 0 1 3 1 0 1 - - - -\n"
                             "\tB 0x2002 0 UBYTE MSB_LAST 0 1 Id 0x10 1 3 1 0 1 - - - -\n";

TEST_F(XcpDAQ, WhatFitsTheA2LAndWhere)
{
    setup(Word1001, "ECU.0.DAQ.OptODT = GRANULARITY_ODT_ENTRY_SIZE_DAQ_WORD 8\n", "");
    ASSERT_NE(ecu().Xcp, nullptr);
    struct {
        int Id, Gran;
        uint32_t Addr;
        int Size;
        bool Fits;
        int Offset;
    } cases[] = {
        {0, 2, 0x1000, 2, true, 11},  // UWORD at 0x1001 described at 0x1000: one byte further
        {0, 2, 0x1001, 2, true, 10},
        {0, 2, 0x1000, 3, false, 0},
        {1, 4, 0x1004, 8, true, 10},  // ULONG: 4 / 4 + 1 granules
        {1, 4, 0x1004, 12, false, 0},
        {2, 4, 0x2002, 4, false, 0},  // BIT: the address no multiple of 4
        {2, 4, 0x2000, 4, true, 12},
    };
    for (const auto &c : cases) {
        ecu().Xcp->DAQ.GranOdtEntrySizeDaq = (uint8_t)c.Gran;
        tDAQ_PgmDataVar v{};
        Reports.clear();
        const int rc = VK_XCP_Add_DAQ_ODT_EntryVar(&ecu(), XCPDir_DAQ, 0, c.Id, &v, c.Addr, 0, c.Size, 10, 0);
        EXPECT_EQ(rc == 0, c.Fits) << c.Id << " " << c.Addr << " " << c.Size;
        if (c.Fits) {
            EXPECT_EQ(v.Offset, c.Offset) << c.Id;
        } else {
            EXPECT_EQ(problems().size(), 1u) << c.Id;
        }
    }
    Reports.clear();
    tDAQ_PgmDataVar v{};
    VK_XCP_Add_DAQ_ODT_EntryVar(&ecu(), XCPDir_DAQ, 0, 1, &v, 0x1004, 0, 12, 0, 0);
    EXPECT_EQ(problems(), std::vector<std::string>{"0: ASAP2 variable L mismatch (RT: 0x1004:0/4, GUI: 0x1004:0/12)"});
    Reports.clear();
    EXPECT_EQ(VK_XCP_Add_DAQ_ODT_EntryVar(&ecu(), XCPDir_DAQ, 0, 9, &v, 0, 0, 1, 0, 0), -1);
    EXPECT_EQ(problems(), std::vector<std::string>{"0: ASAP2 variable (Id=9) does not exist (ASAP2 data might be out of date)"});
    VK_XCP_Add_DAQ_ODT_EntryVar(&ecu(), XCPDir_DAQ, 0, 2, &v, 0x2000, 0, 4, 0, 0);
    EXPECT_EQ(v.BitPos, 4);
    EXPECT_EQ(v.BitMask, 1u);
}

std::string list(int i, int prescaler, int event, int addr, int id)
{
    const std::string n = "DAQList." + std::to_string(i);
    return n + " = " + std::to_string(prescaler) + " " + std::to_string(event) + " 1 2\n" + n +
           ".ODT.0 = 1 0 1\n" + n + ".ODT.0.Entries:\n\t" + std::to_string(addr) + " 0 2\n" + n +
           ".ODT.0.Vars:\n\t" + std::to_string(addr) + " 0 2 0 " + std::to_string(id) + "\n";
}

TEST_F(XcpDAQ, PrescalerPeriodsAndDirections)
{
    setup(ThreeVars, Events,
          "nDAQLists = 3 1 1\n" + list(0, 300, 0, 0x100, 0) + list(1, 2, 0, 0x102, 1) + list(2, 2, 1, 0x104, 2));
    tVK_XCP_Ecu &e = ecu();
    ASSERT_EQ(e.nPgmDAQ, 3);
    EXPECT_EQ(e.PgmDAQ[0].Prescaler, 44) << "300 in a byte";
    EXPECT_EQ(e.PgmDAQ[0].Direction, XCPDir_DAQ) << "predefined: as the set-up says";
    EXPECT_EQ(e.PgmDAQ[1].Direction, XCPDir_DAQ);
    EXPECT_EQ(e.PgmDAQ[2].Direction, XCPDir_STIM);
    EXPECT_EQ(e.nAllocDAQ, 2) << "the dynamic DAQ and STIM lists";
    EXPECT_DOUBLE_EQ(e.PgmDAQ[1].PeriodUs, 20000) << "10 x 1 ms x prescaler 2";
    EXPECT_EQ(e.PgmDAQ[2].PeriodUs, 2000000) << "100 x 10 ms x 2";
    EXPECT_DOUBLE_EQ(e.DTOTimeout, 6.0) << "3 x 2 s of the STIM list (the second allocation starts at 1 s)";
    EXPECT_EQ(e.PgmDAQ[0].RecordSize, 4u + 2);
    ASSERT_EQ(VK_XCP_Allocate_DAQ_PgmData(0, 3, 1), 0);
    EXPECT_EQ(e.nAllocDAQ, 1);
    EXPECT_DOUBLE_EQ(e.DTOTimeout, 1.0);
}

TEST_F(XcpDAQ, NoListIsAnError)
{
    setup(ThreeVars, Events, "nDAQLists = 0 0 0\n");
    EXPECT_EQ(VK_XCP_Prepare_DAQ_Lists(0), -1) << "no list";
    EXPECT_EQ(ecu().nPgmDAQ, 0);
}

TEST_F(XcpDAQ, AGranularityOf0FailsTheSetUp)
{
    setup(ThreeVars, Events, "nDAQLists = 1 1 0\n" + list(0, 1, 0, 0x100, 0));
    ecu().Xcp->DAQ.GranOdtEntrySizeDaq = 0; // as an ECU may answer
    Reports.clear();
    EXPECT_EQ(VK_XCP_Prepare_DAQ_Lists(0), -1);
    EXPECT_EQ(problems(), (std::vector<std::string>{
                              "0: XCP ECU #0 (E): ODT entry granularity 0 (DAQ): the DAQ lists cannot be laid out",
                              "0: XCP: ECU #0 - Invalid DAQ list configuration (DAQ list empty)"}))
        << "the second line is the GUI's error report";
}

// A list of three ODTs: a record whose second ODT is lost is completed with zeros where its data
// would be and written as its last ODT comes; one whose last ODT is lost, when the next ODT 0
// comes.
TEST_F(XcpDAQ, ALostODTIsFilledWithZeros)
{
    setup(ThreeVars, "ECU.0.SaveMode = plain\nECU.0.TimestampSource = ECU\n" + Events,
          "nDAQLists = 1 1 0\nDAQList.0 = 1 0 3 6\n"
          "DAQList.0.ODT.0 = 1 0 1\nDAQList.0.ODT.0.Entries:\n\t0x100 0 2\nDAQList.0.ODT.0.Vars:\n\t0x100 0 2 0 0\n"
          "DAQList.0.ODT.1 = 1 0 1\nDAQList.0.ODT.1.Entries:\n\t0x102 0 2\nDAQList.0.ODT.1.Vars:\n\t0x102 0 2 0 1\n"
          "DAQList.0.ODT.2 = 1 0 1\nDAQList.0.ODT.2.Entries:\n\t0x104 0 2\nDAQList.0.ODT.2.Vars:\n\t0x104 0 2 0 2\n");
    ASSERT_EQ(VK_XCP_Prepare_DAQ_Lists(0), 0);
    ecu().Xcp->CommMode = 0; // little-endian
    tDAQ_PgmDataDAQ &p = ecu().PgmDAQ[0];
    p.StreamId = 0;
    ecu().Storage->Writer = (void *)1;
    running({0});
    dto({0x00, 0x11, 0x22}); // ODT 0
    dto({0x02, 0x55, 0x66}); // ODT 2: ODT 1 lost
    ASSERT_EQ(Records.size(), 1u) << "complete with its last ODT";
    ASSERT_EQ(Records[0].size(), 10u) << "4 bytes of time stamp, 6 of data";
    EXPECT_EQ(Bytes(Records[0].begin() + 4, Records[0].end()), (Bytes{0x11, 0x22, 0x00, 0x00, 0x55, 0x66}));
    dto({0x00, 0x77, 0x88});
    dto({0x01, 0x99, 0xAA}); // ODT 2 lost
    EXPECT_EQ(Records.size(), 1u) << "its last ODT may come yet";
    dto({0x00, 0xBB, 0xCC});
    ASSERT_EQ(Records.size(), 2u);
    EXPECT_EQ(Bytes(Records[1].begin() + 4, Records[1].end()), (Bytes{0x77, 0x88, 0x99, 0xAA, 0x00, 0x00}));
    EXPECT_EQ(quant("XCP.E.M.A"), 0xCCBB);
    EXPECT_EQ(quant("XCP.E.M.D"), 0x6655) << "decoded all the same";
    EXPECT_EQ(ecu().Storage->State, 0);
}

// A variable's description is looked up once and kept while the ECU holds it: a byte order
// changed in the record still counts, and the next run's new description (another conversion)
// is the one the variable then reads (under the sanitizers a stale record fails here).
TEST_F(XcpDAQ, AVariablesLookUpFollowsItsDescription)
{
    const std::string lists = "nDAQLists = 1 1 0\n" + list(0, 1, 0, 0x100, 0);
    setup(ThreeVars, Events, lists);
    ASSERT_EQ(VK_XCP_Prepare_DAQ_Lists(0), 0);
    ecu().Xcp->CommMode = 0;
    running({0});
    dto({0x00, 0x34, 0x12});
    EXPECT_EQ(quant("XCP.E.M.A"), 0x1234);
    ecu().A2l->Module[0].Measurement[0].ByteOrder = A2LOrder_MsbFirst;
    dto({0x00, 0x34, 0x12});
    EXPECT_EQ(quant("XCP.E.M.A"), 0x3412) << "the record's byte order as it is now";

    // The measurement stopped, the next run's description converts A by 2 x + 1.
    ecu().SessionStatus = 0;
    const unsigned gen = ecu().A2lGen;
    const fs::path a2l = write("E.asap2", "FileIdent = Vantorix-ASAP2Parameters 1\nProject = P\nModules = M\n"
                     "M.Compu_Methods:\n\tLin2 - %6.0 LINEAR 2 1\n"
                     "M.Measurements:\n\tA 0x100 0 UWORD MSB_LAST 0 200000 Lin2 0 1 3 1 0 1 - - - -\n");
    fs::last_write_time(a2l, fs::last_write_time(a2l) + std::chrono::seconds(2)); // a newer file
    ASSERT_EQ(start(Dir / "XCP", 0), 0);
    ASSERT_NE(ecu().A2lGen, gen) << "the description was read again";
    ASSERT_EQ(VK_XCP_Prepare_DAQ_Lists(0), 0);
    ecu().Xcp->CommMode = 0;
    running({0});
    dto({0x00, 0x34, 0x12});
    tA2LVar x{};
    ASSERT_EQ(a2l_VarFindByName(ecu().A2l, "M.A", &x, A2LVar_Meas), 0);
    EXPECT_EQ(a2l_VarGetValue(&x), 2 * 0x1234 + 1);
}

// An ECU time stamp of n bytes counts 2^(8n) ticks before it wraps to 0: the time stored in the
// records (a double, the ECU's clock unwrapped) goes on across the wrap by the ticks between the
// stamps, from the counter's last value to 3 four ticks; the raw stamp is stored as it comes. The
// STIM lists' stamps are the host's microseconds in 32 bits: their wrap adds 2^32 ticks.
class XcpTimeStampWrap : public XcpDAQ, public ::testing::WithParamInterface<int> {};

TEST_P(XcpTimeStampWrap, GoesOnByTheTicksBetween)
{
    const int size = GetParam();
    const char *word = size == 1 ? "SIZE_BYTE" : size == 2 ? "SIZE_WORD" : "SIZE_DWORD";
    setup(ThreeVars,
          "ECU.0.SaveMode = plain\nECU.0.TimeChannel_DT = double\nECU.0.TimestampSource = ECU\n"
          "ECU.0.DAQ.Timestamp = 1 " + std::string(word) + " UNIT_1US\n" + Events,
          "nDAQLists = 2 1 1\n" + list(0, 1, 0, 0x100, 0) + list(1, 1, 0, 0x104, 2));
    ASSERT_EQ(VK_XCP_Prepare_DAQ_Lists(0), 0);
    ecu().Xcp->CommMode = 0; // little-endian
    tDAQ_PgmDataDAQ &p = ecu().PgmDAQ[0];
    p.StreamId = 0;
    ecu().Storage->Writer = (void *)1;
    running({0, 5});
    EXPECT_DOUBLE_EQ(p.TSUnit, 1e-6);
    const double range = std::ldexp(1.0, 8 * size); // ticks of the counter
    auto stamped = [size](uint32_t ts, uint8_t value) {
        Bytes b = {0x00};
        for (int i = 0; i < size; i++) b.push_back((uint8_t)(ts >> (8 * i)));
        b.push_back(value);
        b.push_back(0);
        return b;
    };
    dto(stamped((uint32_t)(range - 1), 1)); // the counter's last value
    dto(stamped(3, 2));                      // wrapped
    dto(stamped(5, 3));                      // each record written as it comes whole
    EXPECT_EQ(p.LastTS, 5u);
    EXPECT_EQ(quant("XCP.E.DAQ.0.Timestamp"), 5) << "the raw stamp";
    EXPECT_DOUBLE_EQ(p.WrapOffset, range * 1e-6);
    EXPECT_EQ(quant("XCP.E.M.A"), 3);
    ASSERT_EQ(Records.size(), 3u);
    double t[2];
    for (int k = 0; k < 2; k++) {
        uint64_t u = 0;
        for (int i = 0; i < 8; i++) u = u << 8 | Records[k][i]; // big-endian double
        memcpy(&t[k], &u, 8);
    }
    EXPECT_DOUBLE_EQ(t[0], (range - 1) * 1e-6);
    EXPECT_NEAR(t[1] - t[0], 4e-6, 1e-12) << "four ticks from the last value to 3";

    // the STIM list's stamp: the host's microseconds in 32 bits, after its last value
    tDAQ_PgmDataDAQ &s = ecu().PgmDAQ[1];
    ASSERT_EQ(s.Direction, XCPDir_STIM);
    s.LastTS = 0xFFFFFFFFu;
    const double before = s.WrapOffset;
    for (int i = 0; i < 11 && s.LastTS == 0xFFFFFFFFu; i++) cycle();
    ASSERT_NE(s.LastTS, 0xFFFFFFFFu) << "sent";
    EXPECT_DOUBLE_EQ(s.WrapOffset - before, std::ldexp(1.0, 32) * 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Sizes, XcpTimeStampWrap, ::testing::Values(1, 2, 4),
                         [](const auto &info) { return std::to_string(info.param) + "Bytes"; });

// One count of an ECU's time stamp is TIMESTAMP_TICKS of its unit; the resolution info carries
// the ECU's ticks (a WORD after TIMESTAMP_MODE, in the ECU's byte order): ticks other than the
// master's (5 of 1 us here) are a line of the mismatch text with the warning, and the ECU's are
// taken, so that the lists count in them. Ticks 0 are taken as 1 with a warning naming the ECU
// and its answer; an answer short of the word, or one without time stamps (whose ticks mean
// nothing), leaves the master's.
TEST_F(XcpDAQ, TheResolutionInfosTicksAreTheEcus)
{
    setup(ThreeVars,
          "ECU.0.DAQ.Timestamp = 5 SIZE_DWORD UNIT_1US\nECU.0.DAQ.OptODT = GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8\n" +
              Events,
          "nDAQLists = 1 1 0\n" + list(0, 1, 0, 0x100, 0));
    struct Case {
        const char *What;
        Bytes Answer;     // granularities and sizes as the master's, 4-byte stamps of 1 us
        const char *Line; // of the mismatch text, none when the ticks are not compared
        int Ticks;        // taken
        bool Zero;        // the warning of ticks 0
    };
    const Case cases[] = {
        {"the master's ticks", {0xFF, 1, 8, 1, 8, 0x34, 5, 0}, nullptr, 5, false},
        {"10 ticks", {0xFF, 1, 8, 1, 8, 0x34, 10, 0}, "(Master: 5 Slave: 10)", 10, false},
        {"258 ticks, a WORD", {0xFF, 1, 8, 1, 8, 0x34, 2, 1}, "(Master: 5 Slave: 258)", 258, false},
        {"0 ticks", {0xFF, 1, 8, 1, 8, 0x34, 0, 0}, "(Master: 5 Slave: 0)", 1, true},
        {"an answer short of the ticks", {0xFF, 1, 8, 1, 8, 0x34}, nullptr, 5, false},
        {"no time stamps", {0xFF, 1, 8, 1, 8, 0x30, 0, 0}, nullptr, 5, false},
    };
    ASSERT_NE(ecu().Xcp, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        tXCP_DAQInfo &d = ecu().Xcp->DAQ;
        d.TSTicks = 5;
        d.TSMode = 4 | (3 << 3);
        ecu().Xcp->CommMode = 0; // little-endian
        VK_XCP_DAQMismatchWarn = 0;
        Reports.clear();
        LogCatch::forget();
        answered(0xD9, XCPSS_ResInfoSent, c.Answer);
        EXPECT_EQ(d.TSTicks, c.Ticks);
        EXPECT_EQ(said("\n\t> TimeStamp Ticks\n"), c.Line != nullptr);
        if (c.Line != nullptr) {
            EXPECT_TRUE(said(std::string("\n\t> TimeStamp Ticks\n") + c.Line));
            EXPECT_TRUE(reported("XCP: Difference in DAQ programming setup between Master and Slave detected"));
        }
        EXPECT_EQ(reported("XCP: ECU #0 (E): GET_DAQ_RESOLUTION_INFO answered TIMESTAMP_TICKS 0; taken as 1"), c.Zero);
        ASSERT_EQ(VK_XCP_Prepare_DAQ_Lists(0), 0);
        ASSERT_GE(ecu().nPgmDAQ, 1);
        EXPECT_DOUBLE_EQ(ecu().PgmDAQ[0].TSUnit, c.Ticks * 1e-6) << "seconds per count";
        EXPECT_DOUBLE_EQ(ecu().PgmDAQ[0].TSWrap, c.Ticks * 1e-6 * 4294967296.0);
    }
}

// The DAQ clock counts in the ticks of the time stamps: the ECU's clock is its value x ticks x
// unit seconds, in the standard answer (32 bits) and in the extended one (32 or 64 bits), and
// the clock offsets are that less the request's host and wall-clock times.
TEST_F(XcpDAQ, TheDaqClockCountsInTheTicksOfTheStamps)
{
    setup(ThreeVars, "ECU.0.DAQ.Timestamp = 10 SIZE_DWORD UNIT_1US\n" + Events,
          "nDAQLists = 1 1 0\n" + list(0, 1, 0, 0x100, 0));
    struct Case {
        const char *What;
        int Ticks;
        bool Extended; // the answer's format: CommMode bit 10 with MAX_CTO above 8
        Bytes Answer;  // little-endian
        double Seconds;
    };
    const Case cases[] = {
        {"1 tick, standard", 1, false, {0xFF, 0, 0, 0, 0x40, 0x42, 0x0F, 0x00}, 1.0},     // 1000000
        {"10 ticks, standard", 10, false, {0xFF, 0, 0, 0, 0xA0, 0x86, 0x01, 0x00}, 1.0},  // 100000
        {"10 ticks, extended, 32 bits", 10, true, {0xFF, 0, 0, 1, 0x90, 0xD0, 0x03, 0x00}, 2.5}, // 250000
        {"10 ticks, extended, 64 bits", 10, true, {0xFF, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0}, 0x200000000 * 1e-5},
    };
    ASSERT_NE(ecu().Xcp, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        tXCP_ECU &x = *ecu().Xcp;
        x.DAQ.TSTicks = (uint16_t)c.Ticks;
        x.CommMode = c.Extended ? 0x400 : 0;
        ASSERT_GT(x.MaxCTO, 8);
        ecu().ClockReqTime = 0.25;
        ecu().ClockReqTimeWC = 0.5;
        ecu().TimeOffset = ecu().TimeOffsetWC = INFINITY;
        answered(0xDC, XCPSS_ClockSent, c.Answer);
        EXPECT_EQ(ecu().SessionStatus, XCPSS_StartSyncSent) << "the answer taken, the start sent";
        EXPECT_NEAR(ecu().TimeOffset, c.Seconds - 0.25, 1e-9);
        EXPECT_NEAR(ecu().TimeOffsetWC, c.Seconds - 0.5, 1e-9);
    }
    EXPECT_TRUE(problems().empty()) << problems()[0];
}

// A mapping scales, offsets and limits in the quantity's type: 2x + 1 within 0 to 10; an int
// quantity truncates toward zero.
TEST_F(XcpDAQ, MappingsConditionTheValue)
{
    double qd = 0;
    int qi = 0;
    DDefDouble(nullptr, "Q.d", "", &qd, DDictPlace_None);
    DDefInt(nullptr, "Q.i", "", &qi, DDictPlace_None);
    setup("\tX 0x100 0 FLOAT64_IEEE MSB_LAST -100 100 Id 0 1 3 1 0 1 - - - -\n", Events, "",
          "ASAP2_Mapping:\n\tM.X Q.d 2 1 0 10\n\tM.X Q.i\n");
    tA2LVar x{};
    ASSERT_EQ(a2l_VarFindByName(ecu().A2l, "M.X", &x, A2LVar_Meas), 0);
    ASSERT_EQ(x.Meas->nMap, 2);
    struct {
        double X, D;
        int I;
    } cases[] = {{3, 7, 3}, {6, 10, 6}, {-1, 0, -1}, {3.7, 8.4, 3}, {-3.7, 0, -3}};
    for (const auto &c : cases) {
        a2l_VarSetValue(&x, c.X);
        for (int k = 0; k < x.Meas->nMap; k++) VK_XCP_MapQuantIn(x.Meas->Map[k]);
        EXPECT_DOUBLE_EQ(qd, c.D) << c.X;
        EXPECT_EQ(qi, c.I) << c.X;
    }
}

TEST_F(XcpDAQ, AStimSwordOfMinus2Point7GoesOutAsMinus2)
{
    double q = -2.7;
    stimOfQ(&q);
    if (HasFatalFailure()) return;
    VK_XCP_Out(0);
    ASSERT_EQ(Out.size(), 1u);
    EXPECT_EQ(Out[0], (Bytes{0x05, 0xFE, 0xFF})) << "PID 5, -2 as a little-endian SWORD";
    ecu().Xcp->CommMode = XCP_CM_BigEndian;
    ecu().A2l->Module[0].Measurement[2].ByteOrder = A2LOrder_MsbFirst;
    q = 250; // limited to the variable's 100
    Out.clear();
    for (int i = 0; i < 10; i++) {
        cycle();
        usleep(1000); // cycles of 1 ms of the host's clock, as the ECU's events take them
    }
    EXPECT_TRUE(Out.empty()) << "not within 10 ms";
    cycle();
    ASSERT_EQ(Out.size(), 1u) << "10 cycles of 1 ms after the last";
    EXPECT_EQ(Out[0], (Bytes{0x05, 0x00, 0x64}));
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Running) << "an ECU that is only stimulated sends no DTOs to time out";
}

// A STIM list due faster than the ECU's events take its values: cycles that run ahead of the
// host's clock, as a paced loop's bursts of 10 ms do (and the accelerated mode's cycles). The
// ECU takes one value per event of its 10 ms channel: two sends within 10 ms of the host's clock
// lose the first. No two sends within the period; a send due meanwhile waits with the values of
// its own cycle (the sends keep the list's 10 cycles) and a newer one replaces it, counted and
// reported at the test-run end: every send due went out, waits or was counted.
TEST_F(XcpDAQ, AStimListDueFasterThanTheEcuTakesReplacesTheSendThatWaits)
{
    double q = 0;
    stimOfQ(&q);
    if (HasFatalFailure()) return;
    OutStamp.clear();
    // four bursts of 30 cycles as fast as they go (30 ms of simulation in far less of the
    // host's), 30 ms of the host's clock between them; q the cycle's number less 100, which the
    // variable's limits of -100 .. 100 hold
    const int bursts = 4, each = 30;
    int n = 0;
    bool fast = false; // a burst ran within 10 ms of the host's clock
    for (int b = 0; b < bursts; b++) {
        const double b0 = SysGetTime();
        for (int i = 0; i < each; i++, n++) {
            q = n - 100;
            cycle();
        }
        fast |= SysGetTime() - b0 < 0.010;
        usleep(30000);
    }
    q = n - 100;
    cycle(); // the send that waited goes out
    n++;
    const tDAQ_PgmDataDAQ &p = ecu().PgmDAQ[0];
    const int due = (n + 9) / 10, replaced = ecu().nStimReplaced, waiting = p.StimWaiting;
    ASSERT_FALSE(Out.empty());
    // on the master's stamps, which keep the period in whole microseconds (the host's clock read
    // apart from them may lie a fraction of one closer)
    for (size_t k = 1; k < OutStamp.size(); k++)
        EXPECT_GE(OutStamp[k] - OutStamp[k - 1], 10000u) << "sends " << k - 1 << " and " << k << " within the ECU's event period";
    EXPECT_EQ((int)Out.size() + replaced + waiting, due) << Out.size() << " sent, " << replaced << " replaced";
    if (fast) {
        EXPECT_GT(replaced, 0) << "three sends due within 10 ms";
    }
    // each send the values of a cycle of the list's period: cycle 0, 10, 20 ...
    for (const Bytes &b : Out) {
        ASSERT_EQ(b.size(), 3u);
        const int cycleNo = (int16_t)(b[1] | b[2] << 8) + 100;
        EXPECT_EQ(cycleNo % 10, 0) << "the values of cycle " << cycleNo;
    }
    Reports.clear();
    LogCatch::forget();
    VK_XCP_TestRun_End();
    if (replaced > 0) {
        EXPECT_TRUE(said("XCP ECU #0 (E): " + std::to_string(replaced) + " STIM value" + (replaced == 1 ? "" : "s") +
                         " replaced by a newer one before"));
    } else {
        EXPECT_FALSE(said("STIM value"));
    }
    EXPECT_EQ(ecu().nStimReplaced, 0) << "counted anew for the next run";
    EXPECT_TRUE(problems().empty()) << problems()[0];
}

// The lines of an ECU's files (DAQParameters: the list counts, a list's, an ODT's, entry, variable
// and mapping lines; ASAP2Parameters: its measurements;
// XCPParameters: the address ranges) as the parameter file writes them: a comment is none of a
// line's words, a "#<...>" marker within it is dropped, words behind its last field are warned of
// with key and file and ignored. A comment was read as words (the next field's "#" no whole
// number, a marker taken for the address or the quantity), words behind the last field ignored
// without a word.
struct FileLineRow {
    const char *Name;
    char File;           // where the edited text is: 'D' DAQParameters, 'A' ASAP2Parameters, 'X' XCPParameters
    std::string From, To; // the base files' text replaced (empty From: To added)
    const char *Key;     // the key warned of, nullptr: no warning
    const char *Words;   // the words it names behind the last field
    std::function<void(tVK_XCP_Ecu &)> Check;
};

class XcpFileLines : public XcpDAQ, public ::testing::WithParamInterface<FileLineRow> {};

void PrintTo(const FileLineRow &r, std::ostream *os)
{
    *os << r.Name;
}

TEST_P(XcpFileLines, TakeTheCommentRuleAndWarnOfWordsBehindTheLastField)
{
    const FileLineRow &r = GetParam();
    double q = 0;
    DDefDouble(nullptr, "Q.s", "", &q, DDictPlace_None);
    std::string measurements = ThreeVars, daqKeys = Events, lists = StimOfD, mapping = QsToD;
    std::string &text = r.File == 'A' ? measurements : r.File == 'X' ? daqKeys : r.From.rfind("\tM.D", 0) == 0 ? mapping : lists;
    if (r.From.empty()) {
        text += r.To;
    } else {
        const size_t at = text.find(r.From);
        ASSERT_NE(at, std::string::npos) << r.From;
        text.replace(at, r.From.size(), r.To);
    }
    setup(measurements, daqKeys, lists, mapping);
    const std::string file = (Dir / (r.File == 'A' ? "E.asap2" : r.File == 'X' ? "XCP" : "E.daq")).string();
    if (r.Key != nullptr) {
        EXPECT_EQ(problems(), std::vector<std::string>{"1: Words '" + std::string(r.Words) +
                                                        "' behind the last field are ignored, key '" + r.Key +
                                                        "', file '" + file + "'"});
    } else {
        EXPECT_TRUE(problems().empty()) << problems()[0];
    }
    ASSERT_EQ(VK_XCP_Num, 1);
    r.Check(ecu());
}

// The list and its variable as the base files give them.
void oneList(tVK_XCP_Ecu &e)
{
    ASSERT_EQ(e.nDAQL, 1);
    ASSERT_EQ(e.nA2lDAQL, 1);
    ASSERT_NE(e.A2lDAQL, nullptr);
    EXPECT_EQ(e.A2lDAQL[0].DataSize, 2);
    ASSERT_NE(e.A2lDAQL[0].ODT, nullptr);
    ASSERT_GE(e.A2lDAQL[0].nODT, 1);
    ASSERT_NE(e.A2lDAQL[0].ODT[0], nullptr);
    ASSERT_GE(e.A2lDAQL[0].ODT[0]->nEntry, 1);
    EXPECT_EQ(e.A2lDAQL[0].ODT[0]->EAddr[0], 0x104u);
    EXPECT_EQ(e.A2lDAQL[0].ODT[0]->ESize[0], 2);
}

// The variable D's mapping onto Q.s, with factor f.
void mappedD(tVK_XCP_Ecu &e, double f)
{
    ASSERT_NE(e.A2l, nullptr);
    ASSERT_GE(e.A2l->nModule, 1);
    ASSERT_GE(e.A2l->Module[0].nMeasurement, 3);
    const tA2L_Measurement &d = e.A2l->Module[0].Measurement[2];
    ASSERT_EQ(d.nMap, 1);
    ASSERT_NE(d.Map[0], nullptr);
    EXPECT_STREQ(d.Map[0]->Quant, "Q.s");
    EXPECT_DOUBLE_EQ(d.Map[0]->Flags & A2lMap_Factor ? d.Map[0]->Factor : 1.0, f);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XcpFileLines,
    ::testing::Values(
        FileLineRow{"ListCountsBehind", 'D', "nDAQLists = 1 0 1\n", "nDAQLists = 1 0 1 2\n", "nDAQLists", "2", oneList},
        FileLineRow{"ListCommented", 'D', "DAQList.0 = 1 0 1 2\n", "DAQList.0 = 1 0 1 2 # 10 ms\n", nullptr, "",
                    [](tVK_XCP_Ecu &e) {
                        oneList(e);
                        EXPECT_EQ(e.A2lDAQL[0].ListNo, 0);
                    }},
        FileLineRow{"ListBehind", 'D', "DAQList.0 = 1 0 1 2\n", "DAQList.0 = 1 0 1 2 0 7\n", "DAQList.0", "7", oneList},
        FileLineRow{"OdtBehind", 'D', "DAQList.0.ODT.0 = 1 0 1\n", "DAQList.0.ODT.0 = 1 0 1 5\n", "DAQList.0.ODT.0", "5",
                    oneList},
        FileLineRow{"EntryMarked", 'D', "Entries:\n\t0x104 0 2\n", "Entries:\n\t0x104 #<address, extension, size> 0 2\n",
                    nullptr, "", oneList},
        FileLineRow{"EntryBehind", 'D', "Entries:\n\t0x104 0 2\n", "Entries:\n\t0x104 0 2 9\n", "DAQList.0.ODT.0.Entries",
                    "9", oneList},
        FileLineRow{"VarBehind", 'D', "Vars:\n\t0x104 0 2 0 2\n", "Vars:\n\t0x104 0 2 0 2 D\n", "DAQList.0.ODT.0.Vars", "D",
                    oneList},
        FileLineRow{"MappingMarked", 'D', "\tM.D Q.s\n", "\tM.D #<onto the quantity> Q.s 2\n", nullptr, "",
                    [](tVK_XCP_Ecu &e) { mappedD(e, 2); }},
        FileLineRow{"MappingBehind", 'D', "\tM.D Q.s\n", "\tM.D Q.s 2 0 -100 100 7\n", "ASAP2_Mapping", "7",
                    [](tVK_XCP_Ecu &e) { mappedD(e, 2); }},
        FileLineRow{"MeasurementMarked", 'A', "\tA 0x100 0 UWORD", "\tA #<at> 0x100 0 UWORD", nullptr, "",
                    [](tVK_XCP_Ecu &e) {
                        ASSERT_NE(e.A2l, nullptr);
                        ASSERT_GE(e.A2l->nModule, 1);
                        ASSERT_EQ(e.A2l->Module[0].nMeasurement, 3);
                        EXPECT_EQ(e.A2l->Module[0].Measurement[0].EcuAddress, 0x100u);
                    }},
        FileLineRow{"MeasurementBehind", 'A', "\tD 0x104 0 SWORD MSB_LAST -100 100 Id 0 1 3 1 0 1 - - - -\n",
                    "\tD 0x104 0 SWORD MSB_LAST -100 100 Id 0 1 3 1 0 1 - - - - -\n", "M.Measurements", "-",
                    [](tVK_XCP_Ecu &e) { mappedD(e, 1); }},
        FileLineRow{"AddressRangeBehind", 'X', "", "ECU.0.DAQ_AddrRange:\n\t0 0x100 0x200 -1 3\n", "ECU.0.DAQ_AddrRange",
                    "3", [](tVK_XCP_Ecu &e) {
                        ASSERT_NE(e.Storage, nullptr);
                        EXPECT_EQ(e.Storage->AddrRange[0].Max, 0x200u);
                    }}),
    [](const auto &info) { return std::string(info.param.Name); });

} // namespace
