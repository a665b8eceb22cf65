// The bad-input tables of the links whose far side is a stand-in peer on loopback (the ADTF
// session, the ADAS platform): each case a fresh copy of the example project with its edits,
// the peer started beside the program on a block of free ports (or none), the program run in
// batch mode on the link's test run; the case names its exit code and the texts its log holds,
// each exactly once, and no other warning or error may come. A run ends within 60 s (the
// machine's factor) and stores only finite numbers.
#pragma once

#include "tests/app/BadInput_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LoopProc_TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <vector>

// What a case is, for the tally: the value refused (the link or the start fails naming it), a
// datagram or message of the peer warned about and counted (the run goes on), or taken as
// designed without a word.
enum tPeerTally { TallyRefused, TallyWarned, TallyTaken };

struct tPeerCase {
    const char *what;
    tPeerTally tally;
    std::vector<tEdit> edits;      // in their texts "@P", "@S", "@U" stand for the block's ports
    std::vector<std::string> peer; // the peer's own words, the ports likewise; {"-"}: no peer
    int exitCode;
    std::vector<std::string> says; // each once in the log; the ports likewise, "@F" the file of
                                   // the first edit (below the project's Data), "@D" that file
                                   // as the program names it (Data/..., in the project)
    const char *moved = nullptr;   // a stored quantity that the link's data move from 0 (the
                                   // peer's good data still taken)
};

class PeerCaseTest : public BadInputTest {
  protected:
    // Whether the run's log shows that the peer, starved on a loaded machine, missed a wait of
    // the program's start (the case then runs again, twice at most).
    virtual bool starved(const std::string &) const { return false; }
    // The peer's command (its script and the words before the case's own) for the block at base.
    virtual std::vector<std::string> peerCommand(int base) const = 0;
    // The edits every case begins with (the link pointed at the block at base).
    virtual std::vector<tEdit> baseEdits(int base) const = 0;

    // "@P", "@S", "@U": the block's ports from the first on.
    static std::string withPort(std::string s, int base)
    {
        const char *marks[] = {"@P", "@S", "@U"};
        for (int k = 0; k < 3; k++)
            for (size_t at; (at = s.find(marks[k])) != std::string::npos;)
                s.replace(at, 2, std::to_string(base + k));
        return s;
    }

    // Each case as described, with the program's options (the test run last).
    void runPeerCases(const std::vector<tPeerCase> &cases, const std::vector<std::string> &options)
    {
        for (const tPeerCase &c : cases) {
            SCOPED_TRACE(c.what);
            const int base = freePortBlock(3);
            ASSERT_GT(base, 0);
            std::vector<tEdit> edits = baseEdits(base);
            for (tEdit e : c.edits) {
                e.from = withPort(e.from, base);
                e.to = withPort(e.to, base);
                edits.push_back(e);
            }
            edited(edits);
            for (int attempt = 1;; attempt++) {
                pid_t peer = -1;
                if (c.peer.empty() || c.peer[0] != "-") {
                    std::vector<std::string> args = peerCommand(base);
                    for (const std::string &w : c.peer) args.push_back(withPort(w, base));
                    fs::remove(Dir / "peer.out"); // (the last case's "ready" is not this peer's)
                    peer = loopproc::spawn(args, Dir / "peer.out");
                    ASSERT_GT(peer, 0);
                    for (int i = 0;
                         i < 1000 && slurpFile(Dir / "peer.out").find("ready") == std::string::npos;
                         i++)
                        usleep(10000);
                    ASSERT_NE(slurpFile(Dir / "peer.out").find("ready"), std::string::npos)
                        << slurpFile(Dir / "peer.out");
                }
                const auto t0 = std::chrono::steady_clock::now();
                std::vector<std::string> args = {"-dstore", "-kv", "DStore.Format", "ascii"};
                args.insert(args.end(), options.begin(), options.end());
                const int rc = run(args);
                const double took =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                if (peer > 0) {
                    kill(peer, SIGTERM);
                    waitpid(peer, nullptr, 0);
                }
                const std::string l = log();
                if (attempt < 3 && starved(l)) {
                    std::printf(
                        "%s: the peer was too late for the program's start (a loaded machine), "
                        "run again\n",
                        c.what);
                    continue;
                }
                EXPECT_EQ(rc, c.exitCode) << l;
                EXPECT_LT(took, 60.0 * ChildCpuFactor);
                std::vector<std::string> says;
                for (std::string s : c.says) {
                    s = withPort(s, base);
                    for (size_t at; !c.edits.empty() && (at = s.find("@F")) != std::string::npos;)
                        s.replace(at, 2, path(c.edits[0].file));
                    for (size_t at; !c.edits.empty() && (at = s.find("@D")) != std::string::npos;)
                        s.replace(at, 2, std::string("Data/") + c.edits[0].file);
                    says.push_back(s);
                    size_t n = 0;
                    for (size_t at = l.find(s); at != std::string::npos; at = l.find(s, at + 1))
                        n++;
                    EXPECT_EQ(n, 1u) << s << "\n" << l;
                }
                // No warning or error but those the case names.
                std::istringstream in(l);
                for (std::string line; std::getline(in, line);) {
                    if (line.find("WARNING") == std::string::npos &&
                        line.find("ERROR") == std::string::npos)
                        continue;
                    EXPECT_TRUE(std::any_of(says.begin(), says.end(), [&](const std::string &s) {
                        return line.find(s) != std::string::npos;
                    })) << line;
                }
                if (c.exitCode == 0) {
                    EXPECT_EQ(firstNonFinite(), "");
                }
                if (c.moved != nullptr) {
                    const std::vector<double> v = column(c.moved);
                    ASSERT_FALSE(v.empty()) << c.moved;
                    EXPECT_NE(v.back(), 0.0) << c.moved;
                }
                Tally[c.tally]++;
                break;
            }
        }
    }

    int Tally[3] = {0, 0, 0};
    ~PeerCaseTest() override
    {
        std::printf("tally: %d refused, %d warned, %d taken as designed\n", Tally[TallyRefused],
                    Tally[TallyWarned], Tally[TallyTaken]);
    }
};
