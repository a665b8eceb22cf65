// Shared fixture of the dictionary, scratchpad, output-quantity log and remote-access tests: a
// fresh dictionary without a ZID server, the log caught through its output hook (a test takes
// the errors and warnings it expects; any error left over fails it) and a temporary directory.
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"

#include "tests/common/AllocCount_TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using DDLines = std::vector<std::string>;

class DDictFixture : public ::testing::Test {
  protected:
    struct tRec {
        int Class; // -1 for information lines
        int Kind;  // LogKind_*
        std::string Text;
    };
    static inline std::vector<tRec> Logged;

    static int hook(int errClass, const char *text, int kind)
    {
        Logged.push_back({errClass, kind, text ? text : ""});
        return 1; // consumed
    }

    void SetUp() override
    {
        Logged.clear();
        LogOutputHook = hook;
        char tmpl[] = "/tmp/vtx-ddict-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        DDictInit();
    }

    void TearDown() override
    {
        DDictUninit();
        LogOutputHook = nullptr;
        EXPECT_EQ(errors(), DDLines{}) << "unexpected errors";
        std::filesystem::remove_all(Dir);
    }

    // Texts of one kind since the last call ("<class>: <text>" for reports, the bare line for
    // information), forgotten afterwards.
    static DDLines take(int kind)
    {
        DDLines v;
        std::vector<tRec> rest;
        for (const tRec &r : Logged) {
            if (r.Kind != kind) {
                rest.push_back(r);
                continue;
            }
            if (kind != LogKind_Info) {
                v.push_back(std::to_string(r.Class) + ": " + r.Text);
                continue;
            }
            std::string t = r.Text;
            t.erase(0, t.find_first_not_of('\t'));
            if (!t.empty() && t.back() == '\n') t.pop_back();
            v.push_back(t);
        }
        Logged = rest;
        return v;
    }
    static DDLines errors() { return take(LogKind_Err); }
    static DDLines warnings() { return take(LogKind_Warn); }
    static DDLines infos() { return take(LogKind_Info); }

    std::string file(const std::string &name, const std::string &text)
    {
        std::string path = Dir + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    static std::string slurp(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Names of all entries in array order.
    static DDLines names()
    {
        DDLines v;
        for (int i = 0; i < DDictGetCount(); i++) v.push_back(DDictGetEntryByIndex(i)->Name);
        return v;
    }

    std::string Dir;
};

// A ZID server in this process (no broker) with one client on loopback that takes the
// application messages of channel 2.
#include "zid/ZidClient.h"
#include "zid/Zids.h"
#include "zid/Zids_Internal.h"

#include <arpa/inet.h>

struct DDZidLink {
    tZidClient *Client = nullptr;

    bool start()
    {
        ZidsSetOption(ZidsOpt_BrokerUseAsIs, 1, 0);
        if (ZidsInit(32, 0, -1, 1000) != 0) return false;
        int err = 0;
        Client = ZidClientConnect(INADDR_LOOPBACK, zids.AnchorPort, "ddtest", nullptr, 1u << 2, 0,
                                  3000, &err);
        if (!Client) return false;
        int ids[ZidsMaxClients];
        for (int i = 0; i < 3000; i++) {
            ZidsPoll(1.0);
            if (ZidsGetClientList(ids) == 1) return true;
            ZidsWaitIO(1);
        }
        return false;
    }

    void stop()
    {
        if (Client) ZidClientClose(Client, 1);
        Client = nullptr;
        ZidsExit();
        ZidsSetOption(ZidsOpt_BrokerUseAsIs, 0, 0);
    }

    // The application messages received within waitMs after the last one, as texts.
    DDLines receive(int waitMs = 300)
    {
        DDLines v;
        std::vector<char> buf(70000);
        while (ZidClientWaitAppMsg(Client, waitMs) == 1) {
            int channel = -1, len = 0;
            while (ZidClientGetAppMsg(Client, &channel, buf.data(), int(buf.size()), &len) > 0)
                v.emplace_back(buf.data(), size_t(len));
        }
        return v;
    }
};
