// Tests of XCP on CAN and CAN FD on the slot road, with send hooks of the test that keep every
// frame: identifiers (broadcast for GET_SLAVE_ID, flag bits), data lengths and CAN FD codes, the
// keys, which received frames are taken, the receive ring's capacity and order (also with its
// producer and consumer in two threads), and the start-up without a send hook.
#include "cosim/xcp/XCP_On_CAN.h"

#include "infofile/Info.h"

#include "tests/common/Reports_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Sent {
    int Slot, Channel;
    bool FD;
    tCANFD_Msg Frame; // a classic frame copied into the FD record (FDF clear)
};
std::vector<Sent> Frames;

int keepClassic(int slot, int ch, tCAN_Msg *m)
{
    tCANFD_Msg f{};
    f.Id = m->Id;
    f.IDE = m->IDE;
    f.DLC = m->DLC;
    memcpy(f.Data, m->Data, 8);
    Frames.push_back({slot, ch, false, f});
    return 0;
}

int keepFD(int slot, int ch, tCANFD_Msg *m)
{
    Frames.push_back({slot, ch, true, *m});
    return 0;
}

class XCPoCANTest : public ReportsFixture {
  protected:
    tInfo *Inf = nullptr;
    void *T = nullptr;
    tXCP_CAN_SendFunc SavedSend = nullptr;
    tXCP_CAN_SendFDFunc SavedSendFD = nullptr;
    void SetUp() override
    {
        catchReports();
        SavedSend = XCP_CAN_Send;
        SavedSendFD = XCP_CAN_SendFD;
        XCP_CAN_Send = keepClassic;
        XCP_CAN_SendFD = keepFD;
        ASSERT_EQ(XCPoCAN_Init(), 0);
        Inf = InfoNew();
        T = XCPoCAN_New(nullptr);
        ASSERT_NE(T, nullptr);
        Frames.clear();
    }
    void TearDown() override
    {
        XCPoCAN_Delete(T);
        InfoDelete(Inf);
        XCPoCAN_Uninit();
        XCP_CAN_Send = SavedSend;
        XCP_CAN_SendFD = SavedSendFD;
        releaseReports();
    }
    // A new connection on new keys, nothing sent or reported yet.
    void fresh()
    {
        XCPoCAN_Delete(T);
        InfoDelete(Inf);
        Inf = InfoNew();
        T = XCPoCAN_New(nullptr);
        Frames.clear();
        Reports.clear();
    }
    void set(const char *key, const char *value) { InfoSetStr(Inf, (std::string("TL.") + key).c_str(), value); }
    void config() { ASSERT_EQ(XCPoCAN_Config(T, Inf, "TL."), 0); }
    static tCANFD_Msg frame(uint32_t id, bool ext, bool fdf, int dlc, uint8_t first = 0)
    {
        tCANFD_Msg m{};
        m.Id = id;
        m.IDE = ext;
        m.FDF = fdf;
        m.DLC = (uint8_t)dlc;
        m.Data[0] = first;
        return m;
    }
};

TEST_F(XCPoCANTest, PacketsGetTheirIdentifierLengthAndFrameFormat)
{
    struct Case {
        const char *What;
        bool FD;
        const char *MaxDLCReq, *MaxDLC; // NULL: key absent
        const char *IDs;
        std::vector<uint8_t> Packet;
        uint32_t Id;
        bool IDE, FDF;
        int DLC;
    };
    const std::vector<uint8_t> two = {0xFF, 0x00}, getSlaveId = {0xF2, 0xFF, 0x00, 'X', 'C', 'P'};
    const std::vector<uint8_t> p13(13, 0xA5), p49(49, 0x5A), p8(8, 1);
    const Case cases[] = {
        {"GET_SLAVE_ID: broadcast", false, nullptr, nullptr, "0x7E0 0x7E8 0x7DF", getSlaveId, 0x7DF, false, false, 8},
        {"other commands: master", false, nullptr, nullptr, "0x7E0 0x7E8 0x7DF", two, 0x7E0, false, false, 8},
        {"0xF2 alone is not GET_SLAVE_ID", false, "0", "1", "0x7E0 0x7E8 0x7DF", {0xF2, 0x00}, 0x7E0, false, false, 2},
        {"classic MaxDLC 8 pads", false, "0", "8", "0x100 0x101 0x102", two, 0x100, false, false, 8},
        {"classic MaxDLC 1: own length", false, "0", "1", "0x100 0x101 0x102", two, 0x100, false, false, 2},
        {"classic MaxDLC_Req wins", false, "1", "1", "0x100 0x101 0x102", two, 0x100, false, false, 8},
        {"extended master: bit 31", false, "0", "1", "-2147481600 1 2", two, 0x800, true, false, 2},
        {"FD 13 bytes: code 10", true, "0", "1", "0x100 0x101 0x102", p13, 0x100, false, false, 10},
        {"FD 49 bytes: code 15", true, "0", "1", "0x100 0x101 0x102", p49, 0x100, false, false, 15},
        {"FD 8 bytes: code 8", true, "0", "1", "0x100 0x101 0x102", p8, 0x100, false, false, 8},
        {"FD default MaxDLC 64", true, nullptr, nullptr, "0x100 0x101 0x102", two, 0x100, false, false, 15},
        {"FD MaxDLC_Req: 64 bytes", true, "1", "1", "0x100 0x101 0x102", two, 0x100, false, false, 15},
        {"FD bit 30: FDF and BRS", true, "0", "1", "0x40000100 0x101 0x102", two, 0x100, false, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        fresh();
        set("CAN_Slot", "3");
        set("CAN_Ch", "1");
        set("IDs", c.IDs);
        if (c.FD) set("ConfigFD", "");
        if (c.MaxDLCReq != nullptr) set("MaxDLC_Req", c.MaxDLCReq);
        if (c.MaxDLC != nullptr) set("MaxDLC", c.MaxDLC);
        config();
        ASSERT_EQ(XCPoCAN_Send(T, c.Packet.data(), (int)c.Packet.size()), 0);
        ASSERT_EQ(Frames.size(), 1u);
        const Sent &s = Frames[0];
        EXPECT_EQ(s.FD, c.FD);
        EXPECT_EQ(s.Slot, 3);
        EXPECT_EQ(s.Channel, 1);
        EXPECT_EQ(s.Frame.Id, c.Id);
        EXPECT_EQ((bool)s.Frame.IDE, c.IDE);
        EXPECT_EQ((bool)s.Frame.FDF, c.FDF);
        EXPECT_EQ((bool)s.Frame.BRS, c.FDF);
        EXPECT_EQ(s.Frame.DLC, c.DLC);
        // the packet stands at the start of the data, whatever the frame's length
        const size_t room = c.FD ? 64 : 8;
        EXPECT_EQ(std::vector<uint8_t>(s.Frame.Data, s.Frame.Data + std::min(room, c.Packet.size())),
                  std::vector<uint8_t>(c.Packet.begin(), c.Packet.begin() + (long)std::min(room, c.Packet.size())));
    }
}

TEST_F(XCPoCANTest, KeysAreReadAsTheEcuDescriptionWritesThem)
{
    struct Case {
        const char *IDs;
        uint32_t Master, Slave, Broadcast;
        const char *Warning; // the word warned of, or nullptr
        const char *Why = "no whole number of 32 bits";
    };
    const Case cases[] = {
        {"0x7E0 0x7E8 0x7DF", 0x7E0, 0x7E8, 0x7DF, nullptr},
        {"2016\t0x7E8", 2016, 0x7E8, 0, nullptr},           // a tab between, the third missing
        {"010 -1 x", 8, 0xFFFFFFFFu, 0, "x"},             // octal, negative, unreadable
        // beyond the signed 32-bit range: 0, said to be out of range (it was "no whole number")
        {"0x80000123 0x7FFFFFFF", 0, 0x7FFFFFFF, 0, "0x80000123", "out of range (-2147483648 .. 2147483647)"},
        {"0x7E0x 0x7E8 0x7DF", 0, 0x7E8, 0x7DF, "0x7E0x"},  // a tail: no number, not 0x7E0
        {"2.016e3 0x7E8", 2016, 0x7E8, 0, nullptr},         // a whole number with an exponent
        {"0x7E0 0x7E8 # no broadcast", 0x7E0, 0x7E8, 0, nullptr}, // a comment is none of the words
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.IDs);
        Reports.clear();
        set("IDs", c.IDs);
        config();
        if (c.Warning != nullptr) {
            EXPECT_EQ(Reports, std::vector<std::string>{std::string("1: XCP on CAN: '(no associated file)', key 'TL.IDs': '") +
                                                        c.Warning + "' is " + c.Why + ", 0 taken"});
        } else {
            EXPECT_TRUE(Reports.empty()) << Reports[0];
        }
        tXCPoCAN_Info i;
        XCPoCAN_GetInfo(T, &i);
        EXPECT_EQ(i.Master, c.Master);
        EXPECT_EQ(i.Slave, c.Slave);
        EXPECT_EQ(i.Broadcast, c.Broadcast);
        EXPECT_EQ(i.Road, 0);
        EXPECT_EQ(i.FD, 0);
        EXPECT_EQ(i.MaxDLC, 8);
    }
    // words behind the three identifiers are warned of with key and file, the three taken
    Reports.clear();
    set("IDs", "0x7E0 0x7E8 0x7DF 0x100");
    config();
    EXPECT_EQ(Reports, std::vector<std::string>{"1: Words '0x100' behind the last field are ignored, key 'TL.IDs', file ''"});
    tXCPoCAN_Info i;
    XCPoCAN_GetInfo(T, &i);
    EXPECT_EQ(i.Broadcast, 0x7DFu);
}

// The rows of the DAQ lists' identifiers as the parameter file writes them: a "#<...>" marker
// within a row is dropped, a comment is none of its words, words behind its last field are
// warned of (the marker was taken for the row's second word: list 0's identifier was lost).
TEST_F(XCPoCANTest, DAQListRowsTakeTheCommentRule)
{
    set("IDs", "0x7E0 0x7E8");
    set("nDAQ_List", "2 # lists with rows");
    set("DAQ_List", "0 #<the counter's list> FIXED 0x300 # at 10 ms\n1 VARIABLE 5");
    Reports.clear();
    config();
    EXPECT_EQ(Reports, std::vector<std::string>{"1: Words '5' behind the last field are ignored, key 'TL.DAQ_List', file ''"});
    tXCPoCAN_Info i;
    XCPoCAN_GetInfo(T, &i);
    EXPECT_EQ(i.nDAQList, 2);
    XCPoCAN_Open(T);
    const tCANFD_Msg daq = frame(0x300, false, false, 8);
    EXPECT_EQ(XCPoCAN_Dispatch_CANFD_Msg(T, &daq), 0) << "list 0's identifier";
}

TEST_F(XCPoCANTest, ReceivedFramesAreTakenByIdentifierAndFlags)
{
    struct Case {
        const char *What;
        const char *Slave;
        tCANFD_Msg Frame;
        int Result;
    };
    const Case cases[] = {
        {"standard slave frame", "0x7E8", frame(0x7E8, false, false, 8), 0},
        {"same identifier flagged extended", "0x7E8", frame(0x7E8, true, false, 8), XCPoCAN_NotMine},
        {"extended slave, extended frame", "-2147481624", frame(0x7E8, true, false, 8), 0},
        {"extended slave, standard frame", "-2147481624", frame(0x7E8, false, false, 8), XCPoCAN_NotMine},
        {"FD frame for a classic identifier", "0x7E8", frame(0x7E8, false, true, 8), XCPoCAN_NotMine},
        {"FD frame, bit 30 set", "0x400007E8", frame(0x7E8, false, true, 12), 0},
        {"other identifier", "0x7E8", frame(0x7E9, false, false, 8), XCPoCAN_NotMine},
        {"fixed DAQ list identifier", "0x7E8", frame(0x300, false, false, 8), 0},
        {"variable DAQ list row takes nothing", "0x7E8", frame(0x301, false, false, 8), XCPoCAN_NotMine},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        set("IDs", (std::string("0x7E0 ") + c.Slave).c_str());
        set("nDAQ_List", "2");
        set("DAQ_List", "0 FIXED 0x300\n1 VARIABLE\n2 FIXED 0x301");
        config();
        XCPoCAN_Open(T);
        EXPECT_EQ(XCPoCAN_Dispatch_CANFD_Msg(T, &c.Frame), c.Result);
    }
    tXCPoCAN_Info i;
    XCPoCAN_GetInfo(T, &i);
    EXPECT_EQ(i.nDAQList, 2); // the third row lies beyond nDAQ_List

    // without a table only the slave's frames are taken
    XCPoCAN_Delete(T);
    InfoDelete(Inf);
    Inf = InfoNew();
    T = XCPoCAN_New(nullptr);
    set("IDs", "0x7E0 0x7E8");
    config();
    const tCANFD_Msg daq = frame(0x300, false, false, 8), mine = frame(0x7E8, false, false, 8);
    EXPECT_EQ(XCPoCAN_Dispatch_CANFD_Msg(T, &daq), XCPoCAN_NotMine);
    EXPECT_EQ(XCPoCAN_Dispatch_CANFD_Msg(T, &mine), 0);
}

TEST_F(XCPoCANTest, TheRingHoldsFifteenFramesInOrderAndOpenEmptiesIt)
{
    set("IDs", "0x7E0 0x7E8");
    config();
    uint8_t buf[XCP_TPL_MaxPacket];
    int len = -1;
    EXPECT_EQ(XCPoCAN_Recv(T, buf, &len), -1);
    EXPECT_EQ(len, -1); // nothing stored
    for (int i = 0; i < 16; i++) {
        tCAN_Msg m{};
        m.Id = 0x7E8;
        m.DLC = (uint8_t)(i % 9); // classic lengths 0 .. 8
        m.Data[0] = (uint8_t)i;
        EXPECT_EQ(XCPoCAN_Dispatch_CAN_Msg(T, &m), i < 15 ? 0 : XCPoCAN_QueueFull) << i;
    }
    for (int i = 0; i < 15; i++) {
        ASSERT_EQ(XCPoCAN_Recv(T, buf, &len), 0);
        EXPECT_EQ(len, i % 9);
        if (len > 0) {
            EXPECT_EQ(buf[0], i);
        }
    }
    EXPECT_EQ(XCPoCAN_Recv(T, buf, &len), -1);
    // a classic DLC above 8 still carries 8 bytes
    tCAN_Msg m{};
    m.Id = 0x7E8;
    m.DLC = 13;
    ASSERT_EQ(XCPoCAN_Dispatch_CAN_Msg(T, &m), 0);
    ASSERT_EQ(XCPoCAN_Recv(T, buf, &len), 0);
    EXPECT_EQ(len, 8);
    // the receive callback takes only its own interface's frames
    EXPECT_EQ(XCP_RecvCAN(5, 0, &m, T), -1);
    EXPECT_EQ(XCP_RecvCAN(0, 0, &m, T), 0);
    EXPECT_EQ(XCP_RecvCAN(0, 0, nullptr, T), -1);
    EXPECT_EQ(XCPoCAN_Open(T), 0);
    EXPECT_EQ(XCPoCAN_Recv(T, buf, &len), -1);
}

// Producer and consumer in two threads: every frame arrives once, in order, intact.
TEST_F(XCPoCANTest, TheRingPassesFramesBetweenTwoThreads)
{
    set("IDs", "0x7E0 0x400007E8");
    set("ConfigFD", "");
    config();
    constexpr int N = 20000;
    std::thread producer([this] {
        for (int i = 0; i < N;) {
            tCANFD_Msg m = frame(0x7E8, false, true, 15);
            for (int k = 0; k < 64; k++) m.Data[k] = (uint8_t)(i + k);
            memcpy(m.Data, &i, sizeof i);
            if (XCPoCAN_Dispatch_CANFD_Msg(T, &m) == 0)
                i++;
            else
                std::this_thread::yield();
        }
    });
    uint8_t buf[XCP_TPL_MaxPacket];
    int len = 0, next = 0, bad = 0;
    while (next < N) {
        if (XCPoCAN_Recv(T, buf, &len) != 0) {
            std::this_thread::yield();
            continue;
        }
        int seq;
        memcpy(&seq, buf, sizeof seq);
        if (seq != next || len != 64) bad++;
        for (int k = 4; k < 64; k++)
            if (buf[k] != (uint8_t)(seq + k)) bad++;
        next++;
    }
    producer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(XCPoCAN_Recv(T, buf, &len), -1);
}

// What the protocol layer's messages say of the ECU's place (through the transport table): the
// kind of CAN, the interface or the slot and channel, the master and slave identifiers; an
// interface the CAN layer lacks is an error naming the key and the alias.
TEST_F(XCPoCANTest, MessagesNameTheInterfaceAndTheIdentifiers)
{
    struct Case {
        const char *What;
        std::vector<std::pair<const char *, const char *>> Keys;
        int Config;
        const char *Place, *Error; // Error "": none
    };
    const Case cases[] = {
        {"slot road", {{"CAN_Slot", "3"}, {"CAN_Ch", "1"}, {"IDs", "0x7E0 0x7E8 0x7DF"}}, 0,
         "CAN slot 3 channel 1, master 0x7E0, slave 0x7E8", ""},
        {"CAN FD, extended identifiers", {{"ConfigFD", ""}, {"IDs", "-1730543375 -1730481920"}}, 0,
         "CAN FD slot 0 channel 0, master 0x18DA00F1 (extended), slave 0x18DAF100 (extended)", ""},
        {"an interface the CAN layer lacks", {{"CAN_Interface", "Nowhere"}, {"IDs", "0x100 0x101"}}, -1,
         "CAN interface 'Nowhere', master 0x100, slave 0x101",
         "1: XCP on CAN: '(no associated file)', key 'TL.CAN_Interface': no CAN interface 'Nowhere' (no CAN interfaces were "
         "read: they come with the option -io can)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        fresh();
        for (const auto &[k, v] : c.Keys) set(k, v);
        EXPECT_EQ(XCPoCAN_Config(T, Inf, "TL."), c.Config);
        char place[160] = "";
        ASSERT_NE(XCP_On_CAN.Describe, nullptr);
        XCP_On_CAN.Describe(T, place, sizeof place);
        EXPECT_STREQ(place, c.Place);
        EXPECT_EQ(Reports, c.Error[0] != '\0' ? std::vector<std::string>{c.Error} : std::vector<std::string>{});
    }
}

TEST_F(XCPoCANTest, StartUpWithoutSendHookFails)
{
    XCPoCAN_Uninit();
    XCP_CAN_Send = nullptr;
    EXPECT_EQ(XCPoCAN_Init(), -1);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "1: XCP: Interface function not assigned (XCP_CAN_Send)");
    XCP_CAN_Send = keepClassic;
    EXPECT_EQ(XCPoCAN_Init(), 0);
    // without a send function of the frame's kind a packet is refused
    XCP_CAN_SendFD = nullptr;
    set("ConfigFD", "");
    config();
    const uint8_t p[2] = {0xFF, 0};
    EXPECT_EQ(XCPoCAN_Send(T, p, 2), -1);
    EXPECT_TRUE(Frames.empty());
}

} // namespace
