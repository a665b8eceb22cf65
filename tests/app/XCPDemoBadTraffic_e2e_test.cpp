// The example test run XCPDemo end to end against an ECU that sends bad traffic between its good
// packets for the whole run, over TCP and over UDP: the stand-in slave pads its DTOs with fill
// bytes and follows each one by a packet for no list, one cut within its header, a frame of
// length 0, random bytes, an error answer to no command, a packet beyond MAX_DTO and a skip of
// its frame counter; over UDP by a datagram that ends within its frame as well, and a stranger
// sends datagrams to the master's port. The run lasts 7 s of simulation time, longer than the
// 5 s window of the log's warning limit, which a fourth warning in it would turn into the error
// "Too many warnings". The program must end as the clean run does: exit code 0, no error, the
// measurement as in the clean run; each kind of fault warned once, and counted in the result
// file and at the test run's end as often as the ECU sent it.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/XcpDemoEthernet_TestUtil.h"
#include "tests/app/XcpDemoMeasure_TestUtil.h"
#include "tests/common/XcpDemoEcu_TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The packets of bad traffic the slave sends after each DTO: one of each kind of its Garbage fault.
constexpr int BadPerDto = 7;

// The run and what the slave and the stranger did in it.
struct BadTrafficRun {
    ExampleRun run;
    bool slaveStarted = false;
    XcpDemoSlaveEnd slave;
    int garbage = 0, cuts = 0, strangerSent = 0;
};

// Datagrams of a stranger to the master's port (once the master has sent to the slave): a DTO of
// the counter's list with a counter the ECU never had, and a positive answer nothing asked for.
// The master must take neither, nor count them as the ECU's faults.
class Stranger {
  public:
    explicit Stranger(XcpSlave &slave) : Slave(slave), Thread([this] { loop(); }) {}
    ~Stranger() { stop(); }
    int stop()
    {
        Quit = true;
        if (Thread.joinable()) Thread.join();
        return Sent;
    }

  private:
    void loop()
    {
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        if (s < 0) return;
        // frame length 12, counter 0; PID 0, time stamp, counter 0xBEEF, echo, status
        const uint8_t dto[16] = {12, 0, 0, 0, 0x00, 0x10, 0x20, 0x30, 0x40, 0xEF, 0xBE, 1, 2, 3, 4, 0x30};
        const uint8_t res[5] = {1, 0, 1, 0, 0xFF};
        while (!Quit) {
            if (const int port = Slave.MasterPort(); port != 0) {
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons((uint16_t)port);
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                const bool odd = Sent % 2 != 0;
                if (sendto(s, odd ? res : dto, odd ? sizeof res : sizeof dto, 0, (const sockaddr *)&a, sizeof a) > 0)
                    Sent++;
            }
            usleep(1000); // about one per cycle of the program
        }
        close(s);
    }

    XcpSlave &Slave;
    std::atomic<bool> Quit{false};
    int Sent = 0; // written by the thread, read after the join
    std::thread Thread;
};

template <bool Tcp> const BadTrafficRun &badTrafficRun()
{
    static const BadTrafficRun r = [] {
        BadTrafficRun d;
        XcpSlaveConfig cfg = DemoEcu::config(Tcp, 0);
        cfg.PadDto = 8; // the 12 bytes of the counter's list and the 7 of the sine's filled up to 16 and 8
        XcpSlave slave(cfg);
        DemoEcu::install(slave);
        slave.AddFault({XcpFault::Garbage, 0, 1 << 30, 0, BadPerDto});
        if (!Tcp) slave.AddFault({XcpFault::CutFrame, 0, 1 << 30, 0, 11});
        if (!(d.slaveStarted = slave.Start())) return d;
        std::unique_ptr<Stranger> stranger;
        if (!Tcp) stranger = std::make_unique<Stranger>(slave);
        d.run = runExampleEveryCycle(
            Tcp ? "vtx-xcpbad-tcp" : "vtx-xcpbad-udp", "XCPDemo", [&](const std::filesystem::path &project) {
                const char *run = "Data/TestRun/XCPDemo";
                return pointAtSlave(project, slave.Port(), Tcp) &&
                       replaceInProjectFile(run, "TStop = 4", "TStop = 7")(project) &&
                       replaceInProjectFile(run, "\tXCP.DemoECU.M.Status\n",
                                            "\tXCP.DemoECU.M.Status\n\tXCP.DemoECU.PeerFaults\n")(project);
            });
        if (stranger) d.strangerSent = stranger->stop();
        d.slave = slaveEndOf(slave);
        d.garbage = slave.GarbageSent();
        d.cuts = slave.CutSent();
        slave.Stop();
        return d;
    }();
    return r;
}
template <bool Tcp> const ExampleRun &exampleRunOf() { return badTrafficRun<Tcp>().run; }

template <bool Tcp> class XcpDemoBadTraffic : public ExampleRunFixture<exampleRunOf<Tcp>, 6900> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(badTrafficRun<Tcp>().slaveStarted) << "the stand-in slave could not listen";
        ExampleRunFixture<exampleRunOf<Tcp>, 6900>::SetUp();
    }

    void check()
    {
        const BadTrafficRun &d = badTrafficRun<Tcp>();
        const std::string &log = d.run.log;

        // No error ends the run, the measurement is the clean run's and ends as it does.
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        int events = 0;
        const std::vector<double> &counter = this->col("XCP.DemoECU.M.Counter");
        checkDemoMeasurement({this->col("XCP.DemoECU.SessionStatus"), counter, this->col("XCP.DemoECU.M.Twice"),
                              this->col("XCP.DemoECU.DAQ.0.Timestamp"), this->col("XCP.DemoECU.M.Echo"),
                              this->col("Car.v")},
                             &events);
        if (this->HasFatalFailure()) return;
        EXPECT_GT(events, 600) << "about 700 in 7 s";
        checkStimCount(d.slave.stims, this->col("Car.v").size(), !Tcp, stimReplacedOf(d.run.log));
        checkSlaveEnd(d.slave, events);
        ASSERT_EQ(d.garbage, BadPerDto * d.slave.dtos) << "the stand-in's bad traffic behind every DTO";
        if (!Tcp) {
            EXPECT_EQ(d.cuts, d.slave.dtos);
            EXPECT_GT(d.strangerSent, 1000) << "the stranger's datagrams over the run";
        }

        // Each kind warned once, and nothing else but, at times, the stop refused: a stray error
        // answer that comes while the stop awaits its own is taken for the ECU's (nothing tells
        // them apart), and said so at once.
        std::vector<std::string> kinds = {
            "data packet refused: 12 bytes \\[70 01 .*\\]: its PID 112 names no programmed DAQ list",
            "data packet refused: 2 bytes \\[00 11\\]: ends within its packet header",
            "data packet refused: 0 bytes \\[\\]: a packet of no bytes",
            "data packet refused: 1500 bytes \\[5a .*\\]: longer than MAX_DTO 1400",
            "an answer to no command dropped \\(PID 0xFE, 2 bytes\\)",
            "XCP ECU DemoECU: Rx CTR mismatch detected"};
        if (!Tcp) kinds.push_back("data packet refused: 5 bytes \\[00 .*\\]: its datagram ends within its frame");
        std::vector<std::string> warnings;
        const std::regex warning("^WARNING\t\t(.*)$", std::regex::multiline);
        const std::string refused = "XCP: ECU #0 (DemoECU) - Stopping DAQ failed (Recv from ECU: START_STOP_SYNCH, "
                                    "error 0x20: unknown or not implemented command)";
        bool stopRefused = false;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), warning); it != std::sregex_iterator(); ++it) {
            if ((*it)[1] == refused && !stopRefused)
                stopRefused = true;
            else
                warnings.push_back((*it)[1]);
        }
        EXPECT_EQ(warnings.size(), kinds.size()) << log;
        for (const std::string &k : kinds) {
            const std::regex re(k);
            const auto n = std::count_if(warnings.begin(), warnings.end(),
                                         [&](const std::string &w) { return std::regex_search(w, re); });
            EXPECT_EQ(n, 1) << k << "\n" << log;
        }

        // The count at the test run's end, per kind: every packet of bad traffic the ECU sent
        // with its DTOs counted once (one of each kind per DTO, the random bytes with the packets
        // for no list). A stray error answer that comes while the stop or the disconnect awaits
        // its answer is taken for theirs (nothing tells them apart), and their own answer is
        // then one to no command: two more at most. A counter skip is seen at the next packet,
        // once a poll: the skips of the frames one poll reads are one. What the ECU sends in the
        // moment its measurement starts or stops may find the session in another state and not
        // be counted; over UDP a busy machine's socket may drop a few datagrams.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log, m, std::regex("XCP ECU #0 \\(DemoECU\\): (\\d+) faults sent by peers "
                                                         "were counted \\(warned once per peer and kind\\)")))
            << log;
        const int total = std::stoi(m[1]);
        std::map<std::string, int> counted;
        int sum = 0;
        const std::regex row("^\\s+(\\d+)  (.*) from ECU DemoECU$", std::regex::multiline);
        for (auto it = std::sregex_iterator(log.begin(), log.end(), row); it != std::sregex_iterator(); ++it) {
            counted[(*it)[2]] = std::stoi((*it)[1]);
            sum += std::stoi((*it)[1]);
        }
        EXPECT_EQ(sum, total) << log;
        const int rounds = d.slave.dtos, slack = rounds / 20 + 4;
        const auto within = [&](const char *kind, int sent, int extra) {
            EXPECT_LE(counted[kind], sent + extra) << kind;
            EXPECT_GE(counted[kind], sent - slack) << kind;
        };
        within("data packet for no programmed list", 2 * rounds, 0);
        within("data packet cut within its header", rounds, 0);
        within("data packet of no bytes", rounds, 0);
        within("data packet beyond MAX_DTO", rounds, 0);
        within("answer to no command", rounds, 2);
        EXPECT_LE(counted["receive counter skipped"], rounds);
        EXPECT_GE(counted["receive counter skipped"], rounds / 4);
        if (!Tcp) within("frame cut short by its datagram", d.cuts, 0);
        EXPECT_EQ(counted.size(), Tcp ? 6u : 7u) << log;

        // The quantity in the result file: rising, within the end's count, and between the first
        // stored cycle with a DTO and the last by what the ECU sent with the DTOs between: those
        // of the counter's list and of the sine's list at every tenth of its events.
        const std::vector<double> &faults = this->col("XCP.DemoECU.PeerFaults"), &stamp = this->col("XCP.DemoECU.DAQ.0.Timestamp");
        for (size_t i = 1; i < faults.size(); i++) ASSERT_GE(faults[i], faults[i - 1]) << i;
        EXPECT_LE(faults.back(), total);
        size_t first = 0;
        while (first < stamp.size() && stamp[first] == 0) first++;
        ASSERT_LT(first, stamp.size());
        const double steps = counter.back() - counter[first], dtos = steps + steps / 10;
        const int perDto = Tcp ? 6 : 7; // and a counter skip at most
        EXPECT_GE(faults.back() - faults[first], perDto * (dtos - 2) - slack) << "over " << steps << " events";
        EXPECT_LE(faults.back() - faults[first], (perDto + 1) * (dtos + 2)) << "over " << steps << " events";
    }
};

using XcpDemoBadTrafficTcp = XcpDemoBadTraffic<true>;
using XcpDemoBadTrafficUdp = XcpDemoBadTraffic<false>;

TEST_F(XcpDemoBadTrafficTcp, EndsAsTheCleanRunWithTheFaultsCounted) { check(); }
TEST_F(XcpDemoBadTrafficUdp, EndsAsTheCleanRunWithTheFaultsCounted) { check(); }

} // namespace
