// Tests of the IF_DATA XCP reader: a public A2L file as an XCP on Ethernet server writes it (with
// the standard's IF_DATA description included), read value by value; and files of our own for the
// transport layers, the lists, the interfaces other than XCP, comments, strings, includes and the
// failures.
#include "cosim/a2l/a2l.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "tests/common/Reports_TestUtil.h"
#include "tests/common/SharedData_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Only the path is built here, during static initialisation. Whether the file exists is checked in
// the test that reads it.
const fs::path SharedA2L = vtxtest::sharedData("a2l");

// The fixture owns one private directory and at most one imported record. Most tests hand an
// IF_DATA text to read(), which wraps it in a module, writes it to disk and imports it. A test
// that calls a2l_ImportXCP_Data itself stores a non-null result in Xcp, so that TearDown releases
// it. Messages caught from the reader are in Reports, which comes from the base class.
class A2LXcpData : public ReportsFixture {
  protected:
    // The name joins the running test's name and the process id, so tests that run in parallel
    // processes don't overwrite each other's t.a2l.
    fs::path Dir;
    // Null until a file has been imported. References and pointers a test takes into the record
    // are valid only until the next read() or TearDown.
    tA2L_XCP *Xcp = nullptr;

    void SetUp() override
    {
        // Catching begins before anything else and ends last in TearDown, so that a message from
        // any step between them lands in Reports.
        catchReports();
        Dir = fs::temp_directory_path() /
              ("vtx-a2lxcp-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(getpid()));
        fs::create_directories(Dir);
    }
    void TearDown() override
    {
        // Xcp is still null in a test whose import returned nothing. The free function takes null,
        // which the last test checks on its own.
        a2l_FreeXCP_Data(Xcp);
        fs::remove_all(Dir);
        releaseReports();
    }
    // The stream is a temporary that is destroyed at the end of the statement, so the text is
    // flushed and the file closed before an import opens it.
    void write(const std::string &name, const std::string &text) { std::ofstream(Dir / name) << text; }
    // The record of a file whose MODULE holds body.
    tA2L_XCP *read(const std::string &body)
    {
        // The body is pasted in unchecked, so it may close MODULE M itself and open another
        // module; the closing words written here then end that second one. Each call overwrites
        // the same t.a2l.
        write("t.a2l", "ASAP2_VERSION 1 71\n/begin PROJECT P \"the project\"\n/begin MODULE M \"\"\n" + body +
                           "\n/end MODULE\n/end PROJECT\n");
        // Releases the record of an earlier read() in the same test before the pointer is
        // replaced. Everything that referred to the old record dangles from here on.
        a2l_FreeXCP_Data(Xcp);
        Xcp = a2l_ImportXCP_Data((Dir / "t.a2l").c_str());
        return Xcp;
    }
};

// The numbers of the IF_DATA are read as the parameter readers take a whole number ("1e1" is
// 10); one with a tail is a number that does not parse (0), not its leading digits.
TEST_F(A2LXcpData, ANumberWithATailIsNotItsLeadingDigits)
{
    // One input pair and the values it must give: MaxCto stands in the middle of the fixed number
    // list, Queue after the word INTERLEAVED.
    struct Row {
        const char *MaxCto, *Queue;
        int WantCto, WantQueue;
    };
    // In the second row the digits of "16x" and "7x" must not count, so 0 is wanted rather than 16
    // and 7. The third row gives the numbers of the first in other spellings: 1.6e1 is 16 and 0x07
    // is 7.
    const Row rows[] = {{"16", "7", 16, 7}, {"16x", "7x", 0, 0}, {"1.6e1", "0x07", 16, 7}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.MaxCto) + " " + r.Queue);
        ASSERT_NE(read(std::string("/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x101 10 20 30 40 50 60 70 ") + r.MaxCto +
                       " 1024 BYTE_ORDER_MSB_FIRST ADDRESS_GRANULARITY_DWORD COMMUNICATION_MODE_SUPPORTED INTERLEAVED " +
                       r.Queue + " /end PROTOCOL_LAYER /end IF_DATA"),
                  nullptr);
        EXPECT_EQ(Xcp->ProtocolLayer.MaxCTO, r.WantCto);
        // The meaning of CommModeFlags depends on the mode. With INTERLEAVED it holds the queue
        // size, with BLOCK it holds flags for slave and master mode, so code must look at CommMode
        // first.
        EXPECT_EQ(Xcp->ProtocolLayer.CommModeFlags, r.WantQueue);
        EXPECT_EQ(Xcp->ProtocolLayer.MaxDTO, 1024) << "the words after it in their places";
    }
}

// A word where the numbers after MASTER may stand is the list's next word: "BLOCK MASTER SLAVE"
// is slave and master block mode (SLAVE was taken for MAX_BS, and the block's /end for MIN_ST,
// so that the DAQ after it was read inside the protocol layer and lost).
TEST_F(A2LXcpData, AWordAfterMasterIsTheListsNextWord)
{
    // No number follows MASTER here, and the DAQ block directly after the protocol layer shows
    // whether the reader stopped at the right /end.
    ASSERT_NE(read("/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x101 10 20 30 40 50 60 70 8 8 BYTE_ORDER_MSB_FIRST "
                   "ADDRESS_GRANULARITY_BYTE COMMUNICATION_MODE_SUPPORTED BLOCK MASTER SLAVE\n/end PROTOCOL_LAYER\n"
                   "/begin DAQ STATIC 6 3 5 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
                   "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 NO_OVERLOAD_INDICATION "
                   "/end DAQ /end IF_DATA"),
              nullptr);
    // 1 stands for BLOCK. The other tests show 0 where no mode is given and 2 for INTERLEAVED.
    EXPECT_EQ(Xcp->ProtocolLayer.CommMode, 1u);
    EXPECT_EQ(Xcp->ProtocolLayer.CommModeFlags, 3) << "slave and master block mode";
    EXPECT_EQ(Xcp->ProtocolLayer.MaxBS, 0);
    EXPECT_EQ(Xcp->DAQ.MaxDAQ, 6) << "the DAQ after the protocol layer";
    // Now one number of the two follows MASTER. The 4 goes to MaxBS, and SLAVE ends the numbers,
    // so MinST keeps its 0 and SLAVE still sets its flag.
    ASSERT_NE(read("/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x101 10 20 30 40 50 60 70 8 8 BYTE_ORDER_MSB_FIRST "
                   "ADDRESS_GRANULARITY_BYTE COMMUNICATION_MODE_SUPPORTED BLOCK MASTER 4 SLAVE\n/end PROTOCOL_LAYER\n"
                   "/end IF_DATA"),
              nullptr);
    EXPECT_EQ(Xcp->ProtocolLayer.CommModeFlags, 3);
    EXPECT_EQ(Xcp->ProtocolLayer.MaxBS, 4);
    EXPECT_EQ(Xcp->ProtocolLayer.MinST, 0);
}

// The IF_DATA of a real server's file (hello_xcp_200.a2l), its includes followed: the standard's
// IF_DATA description (A2ML with block comments) and the blocks inside MEASUREMENT and MOD_PAR
// are passed over; the module's protocol layer and DAQ read as the file states them.
TEST_F(A2LXcpData, ARealServersFile)
{
    const fs::path file = SharedA2L / "hello_xcp_200.a2l";
    VTX_REQUIRE_SHARED_DATA(file.string());
    Xcp = a2l_ImportXCP_Data(file.c_str());
    ASSERT_NE(Xcp, nullptr);
    // The streamed Reports[0] is evaluated only when the expectation fails, which means that the
    // list has an entry. The same form would be out of bounds if it ran on success.
    EXPECT_TRUE(Reports.empty()) << Reports[0];
    const tA2L_XCP_ProtocolLayer &p = Xcp->ProtocolLayer;
    // The version number follows the interface name only in an XCPplus block; for plain XCP the
    // field stays 0.
    EXPECT_EQ(Xcp->XCPplusVersion, 0);
    // 0x104 1000 2000 0 0 0 0 0 248 512 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE
    EXPECT_EQ(p.Version, 0x104);
    EXPECT_EQ(p.T[0], 1000);
    EXPECT_EQ(p.T[1], 2000);
    for (int i = 2; i < 7; i++) EXPECT_EQ(p.T[i], 0) << i;
    EXPECT_EQ(p.MaxCTO, 248);
    EXPECT_EQ(p.MaxDTO, 512);
    EXPECT_EQ(p.ByteOrder, 0u) << "MSB_LAST";
    EXPECT_EQ(p.AddrGranularity, 1u);
    // 34 OPTIONAL_CMD lines, two of them commands of a later version (WRITE_DAQ_MULTIPLE,
    // TIME_CORRELATION_PROPERTIES), USER_CMD by the A2ML's name of USER_COMMAND
    EXPECT_EQ(std::accumulate(p.OptCmd, p.OptCmd + 254, 0), 32);
    // The flag of a command is at its code minus 1: 0xFB is at index 250. The 254 entries summed
    // above cover the codes 0x01 to 0xFE, and each flag is 0 or 1, so the sum counts the commands.
    for (int code : {0xFB, 0xFA, 0xF9, 0xF6, 0xF5, 0xF1, 0xDC, 0xDD, 0xD3}) EXPECT_EQ(p.OptCmd[code - 1], 1) << code;
    // These codes are direct neighbours of set ones (0xFC of 0xFB, 0xF8 of 0xF9, 0xF7 of 0xF6,
    // 0xDB of 0xDC), so an index that is off by one would show here.
    for (int code : {0xFC, 0xF8, 0xF7, 0xDB}) EXPECT_EQ(p.OptCmd[code - 1], 0) << code;
    EXPECT_EQ(p.CommMode, 0u);

    // DYNAMIC 0 2 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE
    // IDENTIFICATION_FIELD_TYPE_RELATIVE_BYTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 0xF8
    // OVERLOAD_INDICATION_PID
    const tA2L_XCP_DAQ &d = Xcp->DAQ;
    // DYNAMIC is 1; STATIC, read in another test, is 0. The three numbers that follow the word are
    // MaxDAQ, MaxEventChannel and MinDAQ, in this order.
    EXPECT_EQ(d.ConfigType, 1u);
    EXPECT_EQ(d.MaxDAQ, 0);
    EXPECT_EQ(d.MaxEventChannel, 2);
    EXPECT_EQ(d.MinDAQ, 0);
    EXPECT_EQ(d.OptType, 0u);
    EXPECT_EQ(d.AddrExt, 0u);
    EXPECT_EQ(d.IdentField, 1u);
    EXPECT_EQ(d.Granularity, 1u);
    EXPECT_EQ(d.MaxODTEntrySizeDAQ, 0xF8);
    EXPECT_EQ(d.OverloadInd, 1u);
    // The optional part of the DAQ block is held by pointer. The test has to stop on null, because
    // the next lines dereference it.
    ASSERT_NE(d.Options, nullptr);
    // TIMESTAMP_SUPPORTED 0x1 SIZE_DWORD UNIT_1NS TIMESTAMP_FIXED
    EXPECT_EQ(d.Options->Flags, A2LXcpDaq_Timestamp | A2LXcpDaq_TimestampFixed);
    EXPECT_EQ(d.Options->TimestampTicks, 1);
    // The size is in bytes, so SIZE_DWORD gives 4, while the unit is a position in a list:
    // UNIT_1NS is 0, and the example ECU's 1 us is 3, one step for each factor of ten.
    EXPECT_EQ(d.Options->TimestampSize, 4u);
    EXPECT_EQ(d.Options->TimestampUnit, 0u);
    EXPECT_EQ(d.Options->nDAQList, 0u);
    // Must be an ASSERT: the two references below index the array and need both entries to exist.
    ASSERT_EQ(d.Options->nEvent, 2u);
    // "calc_power" "calc_pow" 0x0 DAQ 0xFF 0 0 0, "mainloop" "mainloop" 0x1 DAQ 0xFF 0 0 0
    const tA2L_XCP_Event &e0 = d.Options->Event[0], &e1 = d.Options->Event[1];
    EXPECT_STREQ(e0.Name, "calc_power");
    EXPECT_STREQ(e0.ShortName, "calc_pow");
    EXPECT_EQ(e0.Channel, 0);
    // DAQ is 1 and DAQ_STIM, in a later test, is 3.
    EXPECT_EQ(e0.Direction, 1u);
    EXPECT_EQ(e0.MaxDAQList, 0xFF);
    EXPECT_STREQ(e1.Name, "mainloop");
    EXPECT_EQ(e1.Channel, 1);
    // The fields of a block that the file does not contain stay 0, so a port of 0 tells a caller
    // that nothing was given.
    EXPECT_EQ(Xcp->OnTCP.Port, 0) << "no transport-layer block in the file";
}

// The transport layers on Ethernet and CAN, an interface other than XCP, XCPplus.
TEST_F(A2LXcpData, TransportLayersAndInterfaces)
{
    // The CCP block stands first and has a version of its own, 0x200, so that a value taken from
    // it by mistake would be visible. The TCP block has a nested protocol layer with 0x101, which
    // must not reach the module's protocol layer either.
    ASSERT_NE(read("/begin IF_DATA CCP /begin PROTOCOL_LAYER 0x200 1 2 3 4 5 6 7 8 8 MSB_FIRST "
                   "ADDRESS_GRANULARITY_WORD /end PROTOCOL_LAYER /end IF_DATA\n"
                   "/begin IF_DATA XCPplus 258\n"
                   " /begin XCP_ON_UDP_IP 0x100 5555 ADDRESS \"192.168.0.10\" /end XCP_ON_UDP_IP\n"
                   " /begin XCP_ON_TCP_IP 0x100 5556 ADDRESS \"10.0.0.1\" HOST_NAME \"ecu.local\"\n"
                   "   /begin PROTOCOL_LAYER 0x101 10 20 30 40 50 60 70 16 1024 BYTE_ORDER_MSB_FIRST "
                   "ADDRESS_GRANULARITY_DWORD COMMUNICATION_MODE_SUPPORTED INTERLEAVED 7 /end PROTOCOL_LAYER\n"
                   " /end XCP_ON_TCP_IP\n"
                   " /begin XCP_ON_CAN 0x100 CAN_ID_MASTER 0x80000310 CAN_ID_SLAVE 0x311 BAUDRATE 500000 "
                   "SAMPLE_RATE DUAL SYNC_EDGE SOMETHING\n"
                   "   /begin DAQ_LIST_CAN_ID 0 FIXED 0x310 /end DAQ_LIST_CAN_ID\n"
                   "   /begin DAQ_LIST_CAN_ID 1 VARIABLE /end DAQ_LIST_CAN_ID\n"
                   " /end XCP_ON_CAN\n"
                   "/end IF_DATA"),
              nullptr);
    EXPECT_EQ(Xcp->ProtocolLayer.Version, 0) << "the CCP block leaves the record as it was";
    EXPECT_EQ(Xcp->XCPplusVersion, 258);

    const tA2L_XCP_OnIP &udp = Xcp->OnUDP, &tcp = Xcp->OnTCP;
    // Protocol tells the two uses of the same type apart: 0 for UDP, 1 for TCP.
    EXPECT_EQ(udp.Protocol, 0u);
    EXPECT_EQ(udp.Port, 5555);
    // 1 says that Address holds the target, 0 that HostName does. A reader of the record must test
    // this before it uses either one.
    EXPECT_EQ(udp.AddrKind, 1u);
    EXPECT_EQ(udp.Address, 0xC0A8000Au) << "192.168.0.10, first octet most significant";
    char text[16];
    EXPECT_EQ(a2l_IPToStr(udp.Address, text), udp.Address);
    EXPECT_STREQ(text, "192.168.0.10");
    EXPECT_EQ(tcp.Protocol, 1u);
    EXPECT_EQ(tcp.Port, 5556);
    EXPECT_EQ(tcp.AddrKind, 0u) << "the later HOST_NAME takes the place of the address";
    // Text fields of the transport layers keep the quotes of the file, as do the FlexRay names and
    // the USB interface string below. Event names are stored without them.
    EXPECT_STREQ(tcp.HostName, "\"ecu.local\"") << "as written";
    // A transport layer has a protocol layer of its own only if its block contains one. Otherwise
    // the pointer is null, as the UDP check below shows.
    ASSERT_NE(tcp.ProtocolLayer, nullptr);
    EXPECT_EQ(tcp.ProtocolLayer->Version, 0x101);
    EXPECT_EQ(tcp.ProtocolLayer->T[6], 70);
    EXPECT_EQ(tcp.ProtocolLayer->MaxDTO, 1024);
    EXPECT_EQ(tcp.ProtocolLayer->ByteOrder, 1u);
    // The granularity is the number of bytes, not the position of the word in a list: BYTE gives
    // 1, DWORD gives 4.
    EXPECT_EQ(tcp.ProtocolLayer->AddrGranularity, 4u);
    EXPECT_EQ(tcp.ProtocolLayer->CommMode, 2u);
    EXPECT_EQ(tcp.ProtocolLayer->CommModeFlags, 7) << "the queue size";
    EXPECT_EQ(udp.ProtocolLayer, nullptr);

    const tA2L_XCP_OnCAN &can = Xcp->OnCAN;
    EXPECT_EQ(can.CANIdMaster, 0x80000310u) << "bit 31: an extended identifier";
    EXPECT_EQ(can.CANIdSlave, 0x311u);
    EXPECT_EQ(can.Baudrate, 500000u);
    EXPECT_EQ(can.SampleRate, 2u);
    EXPECT_EQ(can.SyncEdge, 1u) << "an unknown word";
    EXPECT_EQ(can.CANFD, 0);
    // MaxDLC has a usable value even though no CAN_FD block is given, so a caller need not treat 0
    // as a special case.
    EXPECT_EQ(can.MaxDLC, 8) << "classic CAN";
    ASSERT_EQ(can.nDAQListCANId, 2u);
    EXPECT_EQ(can.DAQListCANId[0].DAQList, 0);
    EXPECT_EQ(can.DAQListCANId[0].CANId, 0x310u);
    EXPECT_EQ(can.DAQListCANId[1].DAQList, 1);
    // VARIABLE comes without an identifier, and the 0 stands for that.
    EXPECT_EQ(can.DAQListCANId[1].CANId, 0u);

    // This second read() frees the record that udp, tcp and can refer to. The checks after it
    // therefore go through Xcp again and must not use those references.
    ASSERT_NE(read("/begin IF_DATA XCP /begin XCP_ON_CAN 0x200 CAN_ID_MASTER 0x1\n"
                   " /begin CAN_FD MAX_DLC 64 CAN_FD_DATA_TRANSFER_BAUDRATE 2000000 TRANSCEIVER_DELAY_COMPENSATION ON "
                   "/end CAN_FD\n"
                   "/end XCP_ON_CAN /end IF_DATA"),
              nullptr);
    EXPECT_EQ(Xcp->OnCAN.CANFD, 1);
    EXPECT_EQ(Xcp->OnCAN.MaxDLC, 64);
    EXPECT_EQ(Xcp->OnCAN.FDDataBaudrate, 2000000u);
    EXPECT_EQ(Xcp->OnCAN.TransceiverDelayComp, 1u);
}

// The DAQ description's lists: five DAQ lists (grown past their first four entries), predefined
// ODTs with their entries in both forms, STIM, events with texts over several words.
TEST_F(A2LXcpData, DaqListsOdtsAndEvents)
{
    // Produces the DAQ lists 0 to 4. Number 5 is written out in the text below, because it has the
    // details that are checked one by one; together they make six.
    std::string lists;
    for (int i = 0; i < 5; i++) lists += "  /begin DAQ_LIST " + std::to_string(i) + " DAQ_LIST_TYPE DAQ /end DAQ_LIST\n";
    // The order of the numbers matters: after MASTER come MAX_BS and MIN_ST, and an ODT_ENTRY is
    // number, address, address extension, size and bit offset. ODT 0 lists its entries as bare
    // words, ODT 1 puts its entry in a /begin block, and both forms must give the same kind of
    // record.
    ASSERT_NE(read("/begin IF_DATA XCP\n"
                   " /begin PROTOCOL_LAYER 0x100 1 2 3 4 5 6 7 8 8 MSB_LAST ADDRESS_GRANULARITY_BYTE\n"
                   "  OPTIONAL_CMD GET_SEED OPTIONAL_CMD CONNECT\n"
                   "  COMMUNICATION_MODE_SUPPORTED BLOCK SLAVE MASTER 0x20 3\n"
                   " /end PROTOCOL_LAYER\n"
                   " /begin DAQ STATIC 6 3 5 OPTIMISATION_TYPE_ODT_TYPE_32 ADDRESS_EXTENSION_DAQ "
                   "IDENTIFICATION_FIELD_TYPE_RELATIVE_WORD GRANULARITY_ODT_ENTRY_SIZE_DAQ_DWORD 16 "
                   "NO_OVERLOAD_INDICATION PRESCALER_SUPPORTED\n" +
                   lists +
                   "  /begin DAQ_LIST 5 DAQ_LIST_TYPE STIM MAX_ODT 2 MAX_ODT_ENTRIES 7 FIRST_PID 0x40 EVENT_FIXED 3\n"
                   "   /begin PREDEFINED\n"
                   "    /begin ODT 0 ODT_ENTRY 0 0x1000 0 2 0xFF ODT_ENTRY 1 0xFFFFFFFF 1 4 0xFF /end ODT\n"
                   "    /begin ODT 1 /begin ODT_ENTRY 0 0x2000 2 1 3 /end ODT_ENTRY /end ODT\n"
                   "   /end PREDEFINED\n"
                   "  /end DAQ_LIST\n"
                   "  /begin STIM GRANULARITY_ODT_ENTRY_SIZE_STIM_WORD 8 BIT_STIM_SUPPORTED /end STIM\n"
                   "  /begin EVENT \"ten ms  task\" \"10ms\" 2 DAQ_STIM 1 10 6 255 /end EVENT\n"
                   " /end DAQ\n"
                   "/end IF_DATA"),
              nullptr);
    const tA2L_XCP_ProtocolLayer &p = Xcp->ProtocolLayer;
    EXPECT_EQ(p.OptCmd[0xF8 - 1], 1) << "GET_SEED";
    EXPECT_EQ(std::accumulate(p.OptCmd, p.OptCmd + 254, 0), 1) << "CONNECT (0xFF) has no flag";
    EXPECT_EQ(p.CommMode, 1u);
    EXPECT_EQ(p.CommModeFlags, 3) << "slave and master block mode";
    EXPECT_EQ(p.MaxBS, 0x20);
    EXPECT_EQ(p.MinST, 3);

    const tA2L_XCP_DAQ &d = Xcp->DAQ;
    EXPECT_EQ(d.ConfigType, 0u);
    EXPECT_EQ(d.MaxDAQ, 6);
    EXPECT_EQ(d.MinDAQ, 5);
    EXPECT_EQ(d.AddrExt, 3u);
    EXPECT_EQ(d.IdentField, 2u);
    EXPECT_EQ(d.Granularity, 4u);
    EXPECT_EQ(d.MaxODTEntrySizeDAQ, 16);
    ASSERT_NE(d.Options, nullptr);
    const tA2L_XCP_DAQOptions &o = *d.Options;
    // The exact comparison also shows that no timestamp flag is set. A2LXcpDaq_Stim comes from the
    // STIM block being there, BitStim from the word inside it.
    EXPECT_EQ(o.Flags, A2LXcpDaq_Prescaler | A2LXcpDaq_Stim | A2LXcpDaq_BitStim);
    // The STIM side has a granularity of its own in bytes: WORD is 2 here, while the DAQ side
    // above has 4.
    EXPECT_EQ(o.StimGranularity, 2u);
    EXPECT_EQ(o.MaxODTEntrySizeStim, 8);
    ASSERT_EQ(o.nDAQList, 6u);
    // Checks all entries from before and after the array grew, so that a number or a details
    // pointer lost in the move would be noticed.
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(o.DAQList[i].Number, i);
        ASSERT_NE(o.DAQList[i].Details, nullptr);
        EXPECT_EQ(o.DAQList[i].Details->Type, 1u);
    }
    const tA2L_XCP_DAQListDetails &l = *o.DAQList[5].Details;
    // STIM is 2, where the five lists above have 1 for DAQ.
    EXPECT_EQ(l.Type, 2u);
    EXPECT_EQ(l.MaxODT, 2);
    EXPECT_EQ(l.MaxODTEntries, 7);
    EXPECT_EQ(l.FirstPID, 0x40);
    // The separate flag is needed because 0 is a possible event channel: without it, EVENT_FIXED 0
    // would look the same as no EVENT_FIXED.
    EXPECT_EQ(l.EventFixedGiven, 1);
    EXPECT_EQ(l.EventFixed, 3);
    ASSERT_EQ(l.nODT, 2u);
    ASSERT_EQ(l.ODT[0].nEntry, 2u);
    // a is the second entry in the bare form, b the only one in the /begin form.
    const tA2L_XCP_ODTEntry &a = l.ODT[0].Entry[1], &b = l.ODT[1].Entry[0];
    EXPECT_EQ(a.Number, 1);
    // The highest 32-bit address. It must pass through the reader unsigned; a detour over a signed
    // int would not keep it.
    EXPECT_EQ(a.Address, 0xFFFFFFFFu);
    EXPECT_EQ(a.AddrExt, 1);
    EXPECT_EQ(a.Size, 4);
    EXPECT_EQ(a.BitOffset, 0xFF);
    ASSERT_EQ(l.ODT[1].nEntry, 1u);
    EXPECT_EQ(l.ODT[1].Number, 1);
    EXPECT_EQ(b.Address, 0x2000u);
    EXPECT_EQ(b.AddrExt, 2);
    EXPECT_EQ(b.Size, 1);
    EXPECT_EQ(b.BitOffset, 3);
    ASSERT_EQ(o.nEvent, 1u);
    // The two spaces between "ms" and "task" give one underscore, so a run of blanks counts as a
    // single separator.
    EXPECT_STREQ(o.Event[0].Name, "ten_ms_task") << "words joined with _";
    EXPECT_STREQ(o.Event[0].ShortName, "10ms");
    EXPECT_EQ(o.Event[0].Channel, 2);
    EXPECT_EQ(o.Event[0].Direction, 3u);
    EXPECT_EQ(o.Event[0].TimeCycle, 10);
    EXPECT_EQ(o.Event[0].TimeUnit, 6);
    EXPECT_EQ(o.Event[0].Priority, 255);
}

// FlexRay, SxI and USB.
TEST_F(A2LXcpData, FlexRaySxIAndUsb)
{
    // Each buffer attribute is given once as FIXED or VARIABLE with its number, the latter in two
    // spellings: the number directly after the word (254) or after INITIAL_VALUE (2). The USB
    // block has an alternate setting, which has no /begin and so no /end of its own.
    ASSERT_NE(read("/begin IF_DATA XCP\n"
                   " /begin XCP_ON_FLX 0x100 25 \"cluster.xml\" \"C1\" 4 HEADER_NAX_CTR PACKET_ALIGNMENT_16\n"
                   "  /begin INITIAL_CMD_BUFFER 1 MAX_FLX_LEN_BUF VARIABLE 254\n"
                   "   /begin LPDU_ID FLX_SLOT_ID FIXED 33 OFFSET VARIABLE INITIAL_VALUE 2 CYCLE_REPETITION FIXED 4 "
                   "CHANNEL FIXED AB /end LPDU_ID\n"
                   "   /begin XCP_PACKET CMD FIXED RES_ERR NOT_ALLOWED DAQ VARIABLE_INITIALIZED /end XCP_PACKET\n"
                   "  /end INITIAL_CMD_BUFFER\n"
                   "  /begin POOL_BUFFER 5 /end POOL_BUFFER /begin POOL_BUFFER 6 /end POOL_BUFFER\n"
                   " /end XCP_ON_FLX\n"
                   " /begin XCP_ON_SXI 0x100 115200 SYNCH_FULL_DUPLEX_MODE_WORD HEADER_LEN_CTR_WORD CHECKSUM_WORD "
                   "/end XCP_ON_SXI\n"
                   " /begin XCP_ON_USB 0x100 0x1234 0x5678 2 HEADER_LEN_FILL_WORD\n"
                   "  /begin OUT_EP_CMD_STIM 1 BULK_TRANSFER 64 0 MESSAGE_PACKING_MULTIPLE ALIGNMENT_32_BIT "
                   "RECOMMENDED_HOST_BUFSIZE 512 /end OUT_EP_CMD_STIM\n"
                   "  ALTERNATE_SETTING_NO 3 INTERFACE_STRING_DESCRIPTOR \"xcp\"\n"
                   "  /begin IN_EP_ONLY_DAQ 4 INTERRUPT_TRANSFER 32 1 MESSAGE_PACKING_SINGLE PACKET_ALIGNMENT_8 "
                   "/end IN_EP_ONLY_DAQ\n"
                   "  /begin IN_EP_ONLY_EVSERV 5 BULK_TRANSFER 16 0 MESSAGE_PACKING_SINGLE PACKET_ALIGNMENT_8 "
                   "/end IN_EP_ONLY_EVSERV\n"
                   "  /begin DAQ_LIST_USB_ENDPOINT 2 FIXED_IN 4 /end DAQ_LIST_USB_ENDPOINT\n"
                   "  ENDS_THE_SETTING\n"
                   "  /begin PROTOCOL_LAYER 0x100 1 1 1 1 1 1 1 8 64 MSB_LAST ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
                   " /end XCP_ON_USB\n"
                   "/end IF_DATA"),
              nullptr);
    const tA2L_XCP_OnFlx &f = Xcp->OnFlx;
    EXPECT_EQ(f.T1Flx, 25);
    EXPECT_STREQ(f.FibexFile, "\"cluster.xml\"");
    EXPECT_STREQ(f.ClusterId, "\"C1\"");
    EXPECT_EQ(f.NAX, 4);
    EXPECT_EQ(f.HeaderType, 2u);
    EXPECT_EQ(f.PacketAlign, 1u);
    const tA2L_XCP_FlxBuffer &c = f.InitialCmdBuffer;
    EXPECT_EQ(c.Number, 1);
    // For these attributes the kind is 0 for FIXED and 1 for VARIABLE, and the number is stored in
    // both cases.
    EXPECT_EQ(c.MaxFlxLenKind, 1);
    EXPECT_EQ(c.MaxFlxLen, 254);
    EXPECT_EQ(c.SlotIdKind, 0);
    EXPECT_EQ(c.SlotId, 33);
    EXPECT_EQ(c.OffsetKind, 1);
    EXPECT_EQ(c.Offset, 2) << "the initial value";
    EXPECT_EQ(c.CycleRep, 4);
    EXPECT_EQ(c.Channel, 3u);
    // The packet types use a different numbering from the kinds above: NOT_ALLOWED is 0, FIXED is
    // 1 and VARIABLE_INITIALIZED is 2.
    EXPECT_EQ(c.PcktCmd, 1u);
    EXPECT_EQ(c.PcktResErr, 0u);
    EXPECT_EQ(c.PcktDAQ, 2u);
    // Repeated POOL_BUFFER blocks are collected in file order, while the single INITIAL_CMD_BUFFER
    // is a plain member.
    ASSERT_EQ(f.nPoolBuffer, 2u);
    EXPECT_EQ(f.PoolBuffer[1].Number, 6);

    const tA2L_XCP_OnSxI &s = Xcp->OnSxI;
    EXPECT_EQ(s.Baudrate, 115200u);
    EXPECT_EQ(s.TransferMode, 2u);
    EXPECT_EQ(s.Parity, 0u) << "a synchronous mode has no parity and stop bits";
    EXPECT_EQ(s.HeaderLen, 4u);
    EXPECT_EQ(s.Checksum, 2u);

    const tA2L_XCP_OnUSB &u = Xcp->OnUSB;
    EXPECT_EQ(u.VendorId, 0x1234);
    EXPECT_EQ(u.ProductId, 0x5678);
    EXPECT_EQ(u.nInterfaces, 2);
    // A number for the form of the header and not its length in bytes: HEADER_LEN_FILL_WORD is 5,
    // HEADER_LEN_CTR_WORD of the SxI block is 4.
    EXPECT_EQ(u.HeaderLen, 5u);
    EXPECT_EQ(u.OutEPCmdStim.Number, 1);
    EXPECT_EQ(u.OutEPCmdStim.MaxPacketSize, 64);
    EXPECT_EQ(u.OutEPCmdStim.MsgPacking, 1u);
    // Alignment is a code too: 2 stands for 32 bits, and the FlexRay block has 1 for 16 bits.
    EXPECT_EQ(u.OutEPCmdStim.Alignment, 2u);
    EXPECT_EQ(u.OutEPCmdStim.RecommendedHostBufSize, 512u);
    // The setting starts at ALTERNATE_SETTING_NO and takes the endpoint blocks that follow it. A
    // word it does not know, here ENDS_THE_SETTING, ends it, and the PROTOCOL_LAYER after that
    // belongs to the USB block again.
    ASSERT_NE(u.AltSetting, nullptr);
    EXPECT_EQ(u.AltSetting->Number, 3);
    EXPECT_STREQ(u.AltSetting->InterfaceString, "\"xcp\"");
    ASSERT_EQ(u.AltSetting->nInEPOnlyDAQ, 1u);
    // INTERRUPT_TRANSFER is 3, the same number that USB endpoint descriptors use for it.
    EXPECT_EQ(u.AltSetting->InEPOnlyDAQ[0].TransferType, 3u);
    EXPECT_EQ(u.AltSetting->InEPOnlyEvServ.Number, 5);
    ASSERT_EQ(u.AltSetting->nDAQListEP, 1u);
    EXPECT_EQ(u.AltSetting->DAQListEP[0].DAQList, 2);
    // As with EventFixedGiven, the flag tells a given endpoint number from a missing one. Only
    // FIXED_IN is in the text, so the flag for the OUT side stays 0.
    EXPECT_EQ(u.AltSetting->DAQListEP[0].FixedInGiven, 1);
    EXPECT_EQ(u.AltSetting->DAQListEP[0].FixedIn, 4);
    EXPECT_EQ(u.AltSetting->DAQListEP[0].FixedOutGiven, 0);
    ASSERT_NE(u.ProtocolLayer, nullptr) << "after the setting ended, the block goes on";
    EXPECT_EQ(u.ProtocolLayer->MaxDTO, 64);
}

// Comments, strings, skipped blocks, includes (the rest of the naming line first), a missing
// include, a second module after the one with the XCP settings.
TEST_F(A2LXcpData, WordsCommentsIncludesAndModules)
{
    // The include file has to exist before read() runs the import. Its bare name is looked up
    // beside the file that names it, which is why it is written to the same directory.
    write("daq.inc", "/begin DAQ DYNAMIC 9 /* a comment\n over lines */ 1 0 OPTIMISATION_TYPE_DEFAULT "
                     "ADDRESS_EXTENSION_FREE IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE "
                     "8 NO_OVERLOAD_INDICATION /end DAQ\n");
    // Several words here would end a block too early if they were taken at face value: "/end" in a
    // string and the nested INNER block inside A2ML, /end IF_DATA in a line comment, and /end
    // OTHER. The text then closes MODULE M itself, so that the wrapper's closing words end module
    // N.
    ASSERT_NE(read("/begin A2ML struct { \"/end\" } /begin INNER x /end INNER /end A2ML\n"
                   "/begin IF_DATA XCP // a line comment /end IF_DATA\n"
                   " /begin PROTOCOL_LAYER 0x1/*x*/00 1 2 3 4 5 6 7 8 8 MSB_LAST ADDRESS_GRANULARITY_BYTE\n"
                   " /end PROTOCOL_LAYER\n"
                   " /include \"daq.inc\" /begin XCP_ON_TCP_IP 0x100 7000 /end XCP_ON_TCP_IP\n"
                   " /include nosuch.inc\n"
                   " /begin XCP_ON_UDP_IP 0x100 7001 /end OTHER /end XCP_ON_UDP_IP\n"
                   "/end IF_DATA\n"
                   "/end MODULE\n"
                   "/begin MODULE N \"\" /begin IF_DATA XCP /begin XCP_ON_TCP_IP 0x100 9999 /end XCP_ON_TCP_IP "
                   "/end IF_DATA"),
              nullptr);
    EXPECT_EQ(Xcp->ProtocolLayer.Version, 0x100) << "0x1/*x*/00 reads as 0x100";
    EXPECT_EQ(Xcp->DAQ.MaxDAQ, 9) << "the include file";
    EXPECT_EQ(Xcp->DAQ.MaxEventChannel, 1) << "after the comment over two lines";
    EXPECT_EQ(Xcp->DAQ.Granularity, 1u);
    // The TCP block stands on the same line as the include and must survive the switch to the
    // other file.
    EXPECT_EQ(Xcp->OnTCP.Port, 7000) << "the module's first, not the second module's";
    EXPECT_EQ(Xcp->OnUDP.Port, 7001) << "an /end of another name does not end it";
    // The missing include is the only message. It does not stop the import either, since the UDP
    // block after it is read.
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("INCLUDE failed for ASAP2 file " + (Dir / "nosuch.inc").string() + ": No such file"),
              std::string::npos)
        << Reports[0];

    // "" for a quote, escapes, a string cut after 255 characters
    ASSERT_NE(read("/begin IF_DATA XCP /begin DAQ DYNAMIC 1 1 0 A B C D 8 E\n"
                   " /begin EVENT \"a\"\"b\\tc\\r\" \"" + std::string(300, 'x') + "\" 1 DAQ 1 1 1 1 /end EVENT\n"
                   "/end DAQ /end IF_DATA"),
              nullptr);
    // The letters A to E in the DAQ line are words the reader does not know. Each still uses up
    // its place, so the EVENT block after them is found.
    ASSERT_NE(Xcp->DAQ.Options, nullptr);
    ASSERT_EQ(Xcp->DAQ.Options->nEvent, 1u);
    // The doubled quote becomes one quote and \t a real tab, which is not replaced by an
    // underscore as blanks are. The \r at the end leaves nothing behind.
    EXPECT_STREQ(Xcp->DAQ.Options->Event[0].Name, "a\"b\tc");
    EXPECT_EQ(std::string(Xcp->DAQ.Options->Event[0].ShortName), std::string(255, 'x'));
    // The channel is right only if the 45 characters cut from the short name were skipped with the
    // string and not read as the next word.
    EXPECT_EQ(Xcp->DAQ.Options->Event[0].Channel, 1);
}

// The example ECU's A2L file says what the example's XCPParameters repeat as keys.
TEST_F(A2LXcpData, TheExampleEcusFileAgreesWithItsParameters)
{
    const fs::path project = fs::path(VTX_SOURCE_DIR) / "examples" / "Project" / "Data";
    Xcp = a2l_ImportXCP_Data((project / "Misc" / "DemoECU.a2l").c_str());
    ASSERT_NE(Xcp, nullptr);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
    tInfo *inf = InfoNew();
    // The parameters must load, or the comparisons below would have nothing to compare with.
    ASSERT_EQ(InfoRead(nullptr, inf, (project / "Config" / "XCPParameters").c_str()), 0);
    const tA2L_XCP_ProtocolLayer &p = Xcp->ProtocolLayer;
    // The seven timings are joined with single blanks and compared as text, so the spacing in the
    // parameters counts as well.
    std::string t;
    for (int i = 0; i < 7; i++) t += (i ? " " : "") + std::to_string(p.T[i]);
    EXPECT_EQ(t, iGetStr(inf, "ECU.0.Protocol.Timings"));
    EXPECT_EQ(std::to_string(p.MaxCTO) + " " + std::to_string(p.MaxDTO) + " BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE",
              iGetStr(inf, "ECU.0.Protocol.Params"));
    // The parameters have one port key for Ethernet, so the A2L file has to give the same port in
    // its TCP and its UDP block. The string is used only while inf exists.
    const char *port = iGetStr(inf, "ECU.0.TransportLayer.Ethernet.Port");
    EXPECT_EQ(std::to_string(Xcp->OnTCP.Port), port);
    EXPECT_EQ(std::to_string(Xcp->OnUDP.Port), port);
    char ip[16];
    a2l_IPToStr(Xcp->OnTCP.Address, ip);
    EXPECT_STREQ(ip, iGetStr(inf, "ECU.0.TransportLayer.Ethernet.IP"));
    // every optional command of the parameters, and only those, are in the A2L file's list
    int listed = 0;
    // The array ends with a null pointer and belongs to the caller, who frees it after the last
    // name has been used.
    const char **cmds = iGetTxt(inf, "ECU.0.Protocol.OptCmd");
    ASSERT_NE(cmds, nullptr);
    for (int i = 0; cmds[i] != nullptr; i++, listed++) {
        const int code = a2l_StrToXCP_Cmd(cmds[i]);
        // Stops on a name that gives no code in the command range, before the code minus 1 is used
        // as an index.
        ASSERT_GE(code, 0xC8) << cmds[i];
        // Leaves out 0xFE and 0xFF, DISCONNECT and CONNECT. They are still counted in listed,
        // hence the 2 taken off in the sum below.
        if (code < 0xFE) {
            EXPECT_EQ(p.OptCmd[code - 1], 1) << cmds[i];
        }
    }
    free(cmds);
    // The loop shows that each optional command of the parameters is flagged; the equal count then
    // shows that the A2L file has no others. A name listed twice in the parameters would make the
    // count too high and fail.
    EXPECT_EQ(std::accumulate(p.OptCmd, p.OptCmd + 254, 0), listed - 2) << "CONNECT and DISCONNECT are not optional";
    ASSERT_NE(Xcp->DAQ.Options, nullptr);
    ASSERT_EQ(Xcp->DAQ.Options->nEvent, 2u);
    EXPECT_EQ(Xcp->DAQ.Options->Event[0].TimeCycle, 10);
    EXPECT_EQ(Xcp->DAQ.Options->Event[1].TimeCycle, 100);
    EXPECT_EQ(Xcp->DAQ.Options->TimestampUnit, 3u) << "1 us";
    InfoDelete(inf);
}

// A main file that cannot be opened gives null and one message with the full path and the system's
// reason, unlike a missing include, after which the import goes on. The result is not stored, so
// Xcp stays null for TearDown.
TEST_F(A2LXcpData, AFileThatCannotBeOpened)
{
    EXPECT_EQ(a2l_ImportXCP_Data((Dir / "none.a2l").c_str()), nullptr);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("open ASAP2 file " + (Dir / "none.a2l").string() + ": No such file or directory"),
              std::string::npos)
        << Reports[0];
    // Freeing null must do nothing, which TearDown and the first read() of each test rely on.
    a2l_FreeXCP_Data(nullptr);
}

} // namespace
