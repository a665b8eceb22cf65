// The ADTF coupling of the example test run ADTFLoop given bad parameters, bad descriptions and
// a session gone wrong: "vantorix -configext ADTF ADTFLoop" in copies of the example project
// beside the session stand-in tests/cosim/adtf/adtf_peer.py (with the stand-in RPC library),
// which in the hostile cases sends a spoiled copy in front of every echo (255 fragments, a total
// of 4 GB, half the payload, fragment 3 of 2; over UDP a datagram cut short). A bad parameter or
// description leaves the coupling inactive at once, naming file, key (or element) and value, and
// the program ends at its start-up with exit code 1, as on every error there. Each message not
// taken is warned about once naming the message and the session, the rest counted, and the good
// echoes still reach UserOut_00.
#include "tests/cosim/adtf/PeerCases_TestUtil.h"

#include <string>
#include <vector>

namespace {

const char *const Prm = "Config/ADTFParameters", *const Ddl = "Config/ADTFLoop.description";

class AdtfBadInput : public PeerCaseTest {
  protected:
    std::vector<std::string> peerCommand(int base) const override
    {
        return {ADTF_PEER_PY,
                "--rpc-port",
                std::to_string(base),
                "--stream-port",
                std::to_string(base + 1),
                "--echo",
                "ADTFOut=ADTFIn",
                "--timeout",
                "60"};
    }
    std::vector<tEdit> baseEdits(int base) const override
    {
        return {
            {Prm, "http://127.0.0.1:8000", "http://127.0.0.1:" + std::to_string(base)},
            {"Config/SimParameters.ADTF", "ADTF.useDVA = 0\n",
             std::string("ADTF.useDVA = 0\nADTF.RPC.LibPath = ") + ADTF_RPC_STANDIN_PATH + "\n"}};
    }
};

TEST_F(AdtfBadInput, SettingsRefusedAndSessionMessagesWarnedOnceThenCounted)
{
    const std::string inactive = "ADTF: Errors in initialization - interface is inactive";
    const std::string notTaken = "ADTF: Message 'ADTFIn' from 127.0.0.1:@S not taken: ";
    const std::string counted = " (further ones are counted)";
    const std::string summed = "messages from 127.0.0.1:@S not taken";
    const std::string ready = "ADTF module initialized:";
    const std::string x =
        R"(   <element alignment="8" arraysize="1" byteorder="LE" bytepos="8" name="x" type="tFloat64"/>
)";
    const std::string vhclState =
        slurpFile(std::string(VTX_SOURCE_DIR) + "/examples/Project/Data/" + Ddl);
    const size_t structsEnd = vhclState.find(" </structs>");
    ASSERT_NE(structsEnd, std::string::npos);
    const std::vector<tPeerCase> cases = {
        {"the example as it is", TallyTaken, {}, {}, 0, {ready}, "UserOut_00"},
        {"local port beyond 65535",
         TallyRefused,
         {{Prm, "ADTF.Port = 5000", "ADTF.Port = 70000"}},
         {},
         1,
         {"Value '70000' is out of range (1 .. 65535), key 'ADTF.Port', file '@F'", inactive}},
        {"session port beyond 65535",
         TallyRefused,
         {{Prm, "ADTF.HostURL = http://127.0.0.1:@P", "ADTF.HostURL = http://127.0.0.1:70000"}},
         {},
         1,
         {"ADTF: Not a valid Host URL: http://127.0.0.1:70000, key 'ADTF.HostURL', file '@F'",
          inactive}},
        // (taken for UDP, the start waited 30 s for a session that speaks TCP)
        {"unknown protocol word",
         TallyRefused,
         {{Prm, "ADTF.Protocol = TCP", "ADTF.Protocol = tcp"}},
         {},
         1,
         {"ADTF: Protocol 'tcp' is neither 'TCP' nor 'UDP', key 'ADTF.Protocol', file '@F'",
          inactive}},
        {"unknown sync stream",
         TallyRefused,
         {{Prm, "ADTF.Sync.StreamName = ADTFIn", "ADTF.Sync.StreamName = ADTFInput"}},
         {},
         1,
         {"ADTF: Sync stream 'ADTFInput' is none of the input streams (ADTFIn, ADTFObjects), key "
          "'ADTF.Sync.StreamName', file '@F'",
          inactive}},
        {"unknown sync stream out",
         TallyRefused,
         {{Prm, "ADTF.Sync.StreamNameOut = ADTFOut", "ADTF.Sync.StreamNameOut = ADTFIn"}},
         {},
         1,
         {"ADTF: Sync stream 'ADTFIn' is none of the output streams (ADTFOut), key "
          "'ADTF.Sync.StreamNameOut', file '@F'",
          inactive}},
        {"an element twice in a struct",
         TallyRefused,
         {{Ddl, x,
           x + R"(   <element alignment="8" arraysize="1" byteorder="LE" bytepos="16" name="v" type="tFloat64"/>
)"}},
         {},
         1,
         {"ADTF: Element 'v' appears twice within struct 'tVhclState', DDL file '@D'", inactive}},
        {"a struct defined twice",
         TallyRefused,
         {{Ddl, " </structs>", R"(  <struct alignment="8" name="tVhclState" version="1">
)" + x + R"(  </struct>
 </structs>)"}},
         {},
         1,
         {"ADTF: struct 'tVhclState' is defined twice in DDL file '@D'", inactive}},
        // (it named neither element, struct nor file)
        {"an array beyond the largest stream",
         TallyRefused,
         {{Ddl, x,
           R"(   <element alignment="8" arraysize="2000000000" byteorder="LE" bytepos="8" name="x" type="tFloat64"/>
)"}},
         {},
         1,
         {"ADTF: Element 'x' of struct 'tVhclState' in DDL file '@D': arraysize '2000000000' is more than the "
          "518656 bytes of the largest stream (Maximum stream size reached)",
          inactive}},
        {"a description cut short",
         TallyRefused,
         {{Ddl, "", vhclState.substr(0, structsEnd), true}},
         {},
         1,
         {"ADTF IF: Can't read DDL file '@D': Missing close tag </structs> under parent <adtf:ddl>",
          inactive}},
        // (the session was reached: "Failed to connect to ADTF MessageBus" named nothing of it,
        // and then "with port 0", a port it never sent)
        {"RPC answers of no protocol",
         TallyRefused,
         {},
         {"--rpc-answer", "garbage"},
         1,
         {"ADTF: The session at http://127.0.0.1:@P answered the stream set-up (ADTF_RPC_SetupConnection) "
          "with 'garbage': no port number (1 .. 65535).",
          inactive}},
        // (an empty answer is none: it was named as "with ''", a text the session never sent)
        {"RPC answers that are empty",
         TallyRefused,
         {},
         {"--rpc-answer", ""},
         1,
         {"ADTF: RPC connection to http://127.0.0.1:@P failed: the session gave no answer to the stream set-up "
          "(ADTF_RPC_SetupConnection returned -2).",
          inactive}},
        {"the stream set-up answered with port 0",
         TallyRefused,
         {},
         {"--setup-port", "0"},
         1,
         {"ADTF: The session at http://127.0.0.1:@P answered the stream set-up (ADTF_RPC_SetupConnection) "
          "with port 0: no port its plug-in can listen on (1 .. 65535).",
          inactive}},
        {"255 fragments",
         TallyWarned,
         {},
         {"--hostile", "fragments255"},
         0,
         {ready, notTaken + "255 fragments, the stream has 1" + counted, summed},
         "UserOut_00"},
        {"a total of 4 GB",
         TallyWarned,
         {},
         {"--hostile", "total4g"},
         0,
         {ready, notTaken + "a total of 4294967295 bytes, the stream has 16" + counted, summed},
         "UserOut_00"},
        {"a short payload",
         TallyWarned,
         {},
         {"--hostile", "short"},
         0,
         {ready, notTaken + "fragment 0 of 8 bytes, the stream's has 16" + counted, summed},
         "UserOut_00"},
        {"a fragment beyond its count",
         TallyWarned,
         {},
         {"--hostile", "beyond"},
         0,
         {ready, notTaken + "fragment 3 of 2" + counted, summed},
         "UserOut_00"},
        {"UDP: a datagram shorter than its header says",
         TallyWarned,
         {{Prm, "ADTF.Protocol = TCP", "ADTF.Protocol = UDP"},
          {Prm, "ADTF.Port = 5000", "ADTF.Port = @U"}},
         {"--proto", "udp", "--hostile", "cut"},
         0,
         {ready, notTaken + "its header announces 16 payload bytes, 8 came" + counted, summed},
         "UserOut_00"},
    };
    runPeerCases(cases, {"-tstop", "0.5", "-configext", "ADTF", "ADTFLoop"});
}

// Every kind of spoiled message in front of every echo for 8 s of simulation time: longer than
// the log's window of 3 warnings in 5 s, whose fourth warning would end the run as an error.
// Each kind is warned once, the rest counted, and the run ends as it would without them, the
// good echoes still taken.
TEST_F(AdtfBadInput, AFloodOfEveryKindLongerThanTheWarningWindowEndsNoRun)
{
    const std::string notTaken = "ADTF: Message 'ADTFIn' from 127.0.0.1:@S not taken: ";
    const std::string counted = " (further ones are counted)";
    const std::vector<tPeerCase> cases = {
        {"every kind in front of every echo",
         TallyWarned,
         {},
         {"--hostile", "all"},
         0,
         {"ADTF module initialized:", notTaken + "255 fragments, the stream has 1" + counted,
          notTaken + "a total of 4294967295 bytes, the stream has 16" + counted,
          notTaken + "fragment 0 of 8 bytes, the stream's has 16" + counted, notTaken + "fragment 3 of 2" + counted,
          "ADTF: Ignoring message with ID 'NoSuchStream'", "Discarding 7 bytes",
          "messages from 127.0.0.1:@S not taken", " faults sent by peers were counted (warned once per peer and kind)"},
         "UserOut_00"},
    };
    runPeerCases(cases, {"-tstop", "8", "-configext", "ADTF", "ADTFLoop"});
}

} // namespace
