// The runs the README gives as commands, made as the commands make them: a run of its own
// ("scripts/run.sh <options> <test run>": the test holds the command word for word, the README
// must show it in backticks, and the run takes the command's options), and what a new user types
// for a coupled example run (its table row: the peer's command and "scripts/run.sh <name>", both
// from the checkout's top; the test run's description must say the same). A word in double
// quotes is one word, as a shell reads it. VTX_SOURCE_DIR comes from the test target.
#pragma once

#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/Project_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

// The checkout's README.
inline std::string readmeText()
{
    return slurpFile(std::filesystem::path(VTX_SOURCE_DIR) / "README.md");
}

// The words of cmd, split as a shell splits them (double quotes hold a word with blanks).
inline std::vector<std::string> shellWords(const std::string &cmd)
{
    std::vector<std::string> words;
    std::string w;
    bool quoted = false, inWord = false;
    for (char c : cmd) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(w);
            w.clear();
            inWord = false;
        } else {
            w += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(w);
    return words;
}

// The run of the README's command cmd (the README showing "`cmd`") in a fresh copy of the
// example project, every cycle stored; a failure when the README does not show it, it is no run
// of scripts/run.sh or its log holds an error or a warning (a documented command runs as
// documented).
inline ExampleRun runDocumented(const char *prefix, const std::string &cmd)
{
    const std::string readme = readmeText();
    EXPECT_NE(readme.find("`" + cmd + "`"), std::string::npos) << "the README does not give `" << cmd << "`";
    std::vector<std::string> words = shellWords(cmd);
    if (words.size() < 2 || words.front() != "scripts/run.sh") {
        ADD_FAILURE() << "no run of scripts/run.sh: " << cmd;
        return {};
    }
    const std::string testRun = words.back();
    const std::vector<std::string> options(words.begin() + 1, words.end() - 1);
    ExampleRun run = runExampleEveryCycle(prefix, testRun.c_str(), {}, options);
    std::istringstream log(run.log);
    for (std::string line; std::getline(log, line);)
        EXPECT_TRUE(line.find("ERROR") == std::string::npos && line.find("WARNING") == std::string::npos)
            << "`" << cmd << "`: " << line;
    return run;
}

// The command lines in backticks of the README's table row of the test run name.
inline std::vector<std::string> readmeCommands(const std::string &name)
{
    std::istringstream in(readmeText());
    std::vector<std::string> spans;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("| `" + name + "` |", 0) != 0) continue;
        for (size_t a = line.find('`'); a != std::string::npos; a = line.find('`', a + 1)) {
            const size_t b = line.find('`', a + 1);
            if (b == std::string::npos) break;
            spans.push_back(line.substr(a + 1, b - a - 1));
            a = b;
        }
    }
    return spans;
}

// The first of the row's commands that begins with head; "" when none does.
inline std::string readmeCommand(const std::string &name, const std::string &head)
{
    for (const std::string &c : readmeCommands(name))
        if (c.rfind(head, 0) == 0) return c;
    return "";
}

// The description of the example test run name, its lines joined by single blanks.
inline std::string testRunDescription(const std::string &name)
{
    std::istringstream in(
        slurpFile(std::filesystem::path(VTX_SOURCE_DIR) / "examples/Project/Data/TestRun" / name));
    std::string text, line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line == "Description:") {
            inside = true;
            continue;
        }
        if (inside && (line.empty() || line[0] != '\t')) break;
        if (inside) text += (text.empty() ? "" : " ") + line.substr(1);
    }
    return text;
}

// The documented command lines of the example run name with its peer: the README's row gives
// the peer's line as expected and "scripts/run.sh <name>", the test run's description says
// both, and scripts/run.sh adds "-configext <ext>" for the run. The peer's line, "" where the
// README has none.
inline std::string documentedPeerLine(const std::string &name, const std::string &peerScript,
                                      const std::string &expected, const std::string &ext)
{
    const std::string peerLine = readmeCommand(name, peerScript);
    EXPECT_EQ(peerLine, expected);
    const std::string run = "scripts/run.sh " + name;
    EXPECT_EQ(readmeCommand(name, "scripts/run.sh"), run);
    const std::string described = testRunDescription(name);
    EXPECT_NE(described.find(peerLine), std::string::npos) << described;
    EXPECT_NE(described.find(run), std::string::npos) << described;
    EXPECT_NE(
        slurpFile(std::filesystem::path(VTX_SOURCE_DIR) / "scripts/run.sh").find(name + ":" + ext),
        std::string::npos)
        << "scripts/run.sh adds -configext " << ext << " for " << name;
    return peerLine;
}

// The names at the checkout's top: a documented run leaves it as it was.
inline std::set<std::string> checkoutTop()
{
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(VTX_SOURCE_DIR))
        names.insert(e.path().filename().string());
    return names;
}

// A documented run beside its peer: how the program and the peer ended, the run's log and what
// the peer printed.
struct tPeerRun {
    bool Ended = false, PeerEnded = false;
    int Status = -1, PeerStatus = -1;
    std::string Log, Out;
};

// Runs the program in the project copy with args beside the started peer (its output in
// dir/peer.out), which ends by itself within 20 s of the program (killed else), and checks the
// clean end of both: the program exits 0 with neither error nor warning in its log, the peer
// exits 0 without a Python traceback. A fatal failure when the program did not end or failed.
inline void runBesidePeer(const std::filesystem::path &dir, const std::filesystem::path &project,
                          const std::vector<std::string> &args, pid_t peer, tPeerRun &r)
{
    r.Ended = runVantorixIn(dir, project, args, 120000 * ChildCpuFactor, &r.Status);
    r.PeerEnded = waitForExit(peer, 20000, &r.PeerStatus);
    if (!r.PeerEnded) {
        kill(peer, SIGKILL);
        waitpid(peer, nullptr, 0);
    }
    r.Log = exampleRunLog(dir, project);
    r.Out = slurpFile(dir / "peer.out");
    ASSERT_TRUE(r.Ended) << r.Log;
    ASSERT_TRUE(WIFEXITED(r.Status) && WEXITSTATUS(r.Status) == 0) << r.Log;
    EXPECT_EQ(r.Log.find("ERROR"), std::string::npos) << r.Log;
    EXPECT_EQ(r.Log.find("WARNING"), std::string::npos) << r.Log;
    EXPECT_TRUE(r.PeerEnded) << "the stand-in did not end by itself\n" << r.Out;
    EXPECT_TRUE(WIFEXITED(r.PeerStatus) && WEXITSTATUS(r.PeerStatus) == 0) << r.Out;
    EXPECT_EQ(r.Out.find("Traceback"), std::string::npos) << r.Out;
}
