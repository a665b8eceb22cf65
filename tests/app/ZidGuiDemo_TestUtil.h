// The end-to-end tests of an ECU example driven from a GUI: a copy of the example project with the
// CAN drivers, a real zidbrokerd on loopback, the program and a stand-in slave started in the copy
// (their output in files of the copy, the virtual bus on a port block the test chooses), and a
// client of the ZID client library on application channel 2 that sends the GUI's messages and
// collects the program's answers of one kind (their four-letter prefix). Every wait is a bounded
// poll; what went wrong shows the program's and the slave's output and the run's log.
#pragma once

#include "tests/zid/ZidsTestUtil.h"

#include "tests/app/Project_TestUtil.h"
#include "tests/common/LoopProc_TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

// A big-endian 32-bit number of a GUI message.
inline int32_t guiBe32(const unsigned char *p)
{
    return (int32_t)(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

// A GUI message: the prefix, then big-endian 32-bit numbers and zero-ended texts.
struct tGuiMsg {
    std::string B;
    explicit tGuiMsg(const char *prefix) : B(prefix) {}
    tGuiMsg &i(int64_t v)
    {
        for (int k = 0; k < 4; k++) B.push_back((char)((uint32_t)v >> (24 - 8 * k)));
        return *this;
    }
    tGuiMsg &s(const std::string &t)
    {
        B.insert(B.end(), t.begin(), t.end());
        B.push_back(0);
        return *this;
    }
};

class ZidGuiDemo : public ::testing::Test {
  protected:
    // tmp names the project copy; answers are messages of at least minLen bytes that start with
    // prefix.
    ZidGuiDemo(const char *tmp, const char *prefix, int minLen) : Tmp(tmp), Prefix(prefix), MinLen(minLen) {}

    std::filesystem::path Dir, Project;
    pid_t Broker = 0, Prog = 0, Slave = 0;
    tZidClient *C = nullptr;
    std::vector<std::vector<unsigned char>> Answers;

    void SetUp() override
    {
        Dir = copyExampleProject(Tmp);
        ASSERT_FALSE(Dir.empty());
        Project = Dir / "Project";
        zidstest::brokerPort();
        Broker = zidstest::startBroker();
        ASSERT_GT(Broker, 0);
    }

    void TearDown() override
    {
        if (C) ZidClientClose(C, 1);
        for (pid_t *p : {&Prog, &Slave})
            if (*p > 0) {
                kill(*p, SIGKILL);
                waitpid(*p, nullptr, 0);
            }
        zidstest::stopBroker(Broker);
        std::filesystem::remove_all(Dir);
    }

    // Starts args in the project copy, its output into out, the virtual bus on port.
    pid_t spawn(const std::vector<std::string> &args, const std::filesystem::path &out, int port)
    {
        return loopproc::spawn(args, out, Project,
                               {{"VK_HOME", Dir.string()}, {"VK_vBUS_PORT", std::to_string(port)}});
    }

    std::string diag()
    {
        std::string d = "--- program output:\n" + slurpFile(Dir / "stdout") + "--- slave:\n" +
                        slurpFile(Dir / "slave");
        std::error_code ec;
        for (auto &e : std::filesystem::directory_iterator(Project / "SimOutput" / "H" / "Log", ec))
            d += "--- " + e.path().filename().string() + ":\n" + slurpFile(e.path());
        return d;
    }

    // Finds the program's ZID server and connects to it as the GUI, on application channel 2.
    void connectGui(const char *name)
    {
        tZidAnnounce server;
        bool found = false;
        for (const double end = ZidGetTime_ms() + 20000; !found && ZidGetTime_ms() < end;)
            found = ZidClientFindServer(&server, nullptr, 0, 250) == 1;
        ASSERT_TRUE(found) << diag();
        int err = 0;
        C = ZidClientConnect(ntohl(server.third), server.port, name, nullptr, (1u << 2), 0, 5000, &err);
        ASSERT_TRUE(C) << ZidStrError(err);
    }

    void send(const tGuiMsg &m) { ASSERT_EQ(ZidClientSendAppMsg(C, 2, m.B.data(), int(m.B.size())), 0); }

    // Takes what the program sends until pred holds over the answers (false after ms).
    bool until(const std::function<bool()> &pred, int ms)
    {
        for (const double end = ZidGetTime_ms() + ms;;) {
            if (pred()) return true;
            if (ZidGetTime_ms() > end) return false;
            zidstest::takeAppMsgs(C, 50, [&](int ch, const unsigned char *buf, int len) {
                if (ch == 2 && len >= MinLen && memcmp(buf, Prefix, 4) == 0) Answers.emplace_back(buf, buf + len);
            });
        }
    }

    // The last answer with the code, nullptr before one came.
    const std::vector<unsigned char> *last(int code) const
    {
        for (auto it = Answers.rbegin(); it != Answers.rend(); ++it)
            if (guiBe32(it->data() + 4) == code) return &*it;
        return nullptr;
    }

  private:
    const char *Tmp, *Prefix;
    int MinLen;
};
