// The ADAS platform link of the example test run ADASLink given bad parameters and a platform
// gone wrong: "vantorix -configext ADASLink ADASLink" in copies of the example project whose
// SimParameters.ADASLink carry a bad interval, beside the platform stand-in
// tests/cosim/adtf/adasrp_peer.py, which sends after each position one datagram the link must not
// take (garbage, short, oversized, of another version, announcing 100000 frames, from another
// port) in front of its frames. A bad interval fails the start naming key, file and value; each
// datagram not taken is warned about once naming its sender, the rest counted, and the
// platform's frames still reach the queue.
#include "tests/cosim/adtf/PeerCases_TestUtil.h"

#include <string>
#include <vector>

namespace {

const char *const Sim = "Config/SimParameters.ADASLink";

class AdasrpBadInput : public PeerCaseTest {
  protected:
    // The platform's answer to the hello has 1 s of wall-clock time; no case here lets it miss.
    bool starved(const std::string &log) const override
    {
        return log.find("No answer from ADASRP") != std::string::npos;
    }
    std::vector<std::string> peerCommand(int base) const override
    {
        return {ADASRP_PEER_PY, "--port", std::to_string(base), "--timeout", "60"};
    }
    std::vector<tEdit> baseEdits(int base) const override
    {
        return {{Sim, "ADASRP.Port = 9100", "ADASRP.Port = " + std::to_string(base)}};
    }
};

TEST_F(AdasrpBadInput, IntervalsRefusedAndPlatformDatagramsWarnedOnceThenCounted)
{
    const std::string notTaken = "ADASRP: Datagram from 127.0.0.1:@P not taken: ";
    const std::string counted = " (further ones are counted)";
    const std::string ofPlatform =
        " datagrams of the platform and 0 of other senders not taken in this run";
    const std::string est = "ADASRP: Connection to ADASRP established";
    const std::vector<tPeerCase> cases = {
        {"the example as it is", TallyTaken, {}, {}, 0, {est}, "ADASRP.nMsgReceived"},
        {"send interval 0",
         TallyRefused,
         {{Sim, "ADASRP.SendInterval = 0.1", "ADASRP.SendInterval = 0"}},
         {"-"},
         1,
         {"ADASRP: Value '0' is no interval above 0 s, key 'ADASRP.SendInterval', file '@F'"}},
        {"send interval NaN",
         TallyRefused,
         {{Sim, "ADASRP.SendInterval = 0.1", "ADASRP.SendInterval = nan"}},
         {"-"},
         1,
         {"Value 'nan' is no number, key 'ADASRP.SendInterval', file '@F'"}},
        {"negative receive interval",
         TallyRefused,
         {{Sim, "ADASRP.ReceiveInterval = 0.01", "ADASRP.ReceiveInterval = -0.01"}},
         {"-"},
         1,
         {"Value '-0.01' is below 0, key 'ADASRP.ReceiveInterval', file '@F'"}},
        // (0 s: every cycle)
        {"receive interval 0",
         TallyTaken,
         {{Sim, "ADASRP.ReceiveInterval = 0.01", "ADASRP.ReceiveInterval = 0"}},
         {},
         0,
         {est},
         "ADASRP.nMsgReceived"},
        {"garbage",
         TallyWarned,
         {},
         {"--hostile", "garbage"},
         0,
         {est, notTaken + "protocol version 0x5A5A (0x0101 and 0x0100 are known)" + counted,
          ofPlatform},
         "ADASRP.nMsgReceived"},
        {"short",
         TallyWarned,
         {},
         {"--hostile", "short"},
         0,
         {est, notTaken + "5 bytes, shorter than its 8-byte header" + counted, ofPlatform},
         "ADASRP.nMsgReceived"},
        {"oversized",
         TallyWarned,
         {},
         {"--hostile", "oversized"},
         0,
         {est, notTaken + "334 bytes, longer than 256" + counted, ofPlatform},
         "ADASRP.nMsgReceived"},
        {"wrong version",
         TallyWarned,
         {},
         {"--hostile", "version"},
         0,
         {est, notTaken + "protocol version 0x0202 (0x0101 and 0x0100 are known)" + counted,
          ofPlatform},
         "ADASRP.nMsgReceived"},
        {"huge count",
         TallyWarned,
         {},
         {"--hostile", "count"},
         0,
         {est, notTaken + "kind 7 announcing 100000 frames (at most 10)" + counted, ofPlatform},
         "ADASRP.nMsgReceived"},
        {"another sender",
         TallyWarned,
         {},
         {"--hostile", "foreign"},
         0,
         {est, " not taken: the platform is 127.0.0.1:@P" + counted,
          "ADASRP: 0 datagrams of the platform and "},
         "ADASRP.nMsgReceived"},
    };
    runPeerCases(cases, {"-tstop", "1", "-configext", "ADASLink", "ADASLink"});
}

// Every kind of datagram not taken after each position, for 8 s of simulation time: longer than
// the log's window of 3 warnings in 5 s, whose fourth warning would end the run as an error. Each
// sender and kind is warned once (the garbage and the other version are one kind), the rest
// counted, and the run ends as it would without them, the platform's frames still taken.
TEST_F(AdasrpBadInput, AFloodOfEveryKindLongerThanTheWarningWindowEndsNoRun)
{
    const std::string notTaken = "ADASRP: Datagram from 127.0.0.1:@P not taken: ";
    const std::string counted = " (further ones are counted)";
    const std::vector<tPeerCase> cases = {
        {"every kind after each position",
         TallyWarned,
         {},
         {"--hostile", "all"},
         0,
         {"ADASRP: Connection to ADASRP established",
          notTaken + "protocol version 0x5A5A (0x0101 and 0x0100 are known)" + counted,
          notTaken + "5 bytes, shorter than its 8-byte header" + counted,
          notTaken + "334 bytes, longer than 256" + counted,
          notTaken + "kind 7 announcing 100000 frames (at most 10)" + counted,
          " not taken: the platform is 127.0.0.1:@P" + counted,
          " datagrams of the platform and ", " faults sent by peers were counted (warned once per peer and kind)"},
         "ADASRP.nMsgReceived"},
    };
    runPeerCases(cases, {"-tstop", "8", "-configext", "ADASLink", "ADASLink"});
}

} // namespace
