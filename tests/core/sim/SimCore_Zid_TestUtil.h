// Shared fixture of the core's client-messaging tests: the core's records saved and restored
// around each test, the log caught through its output hook (a test takes the warnings and
// errors it expects; an error left over fails it), message builders of exact length (so that
// the address sanitizer sees any read beyond a message), and, for the tests that need it, a
// real zidbrokerd with the ZID server in this process and clients that read what the core sends.
#pragma once

#include "tests/zid/ZidsTestUtil.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "core/sim/SimCore_Anim.h"
#include "core/sim/SimCore_GPUClients.h"
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_Zid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sczid {

using Bytes = std::vector<char>;

// ---- building messages ----

// A channel-2 message: the tag padded with NUL bytes to 8, then the payload.
inline Bytes cmd(const char *tag, const Bytes &payload = {})
{
    Bytes m(8, 0);
    memcpy(m.data(), tag, std::min<size_t>(strlen(tag), 8));
    for (char c : payload) m.push_back(c);
    return m;
}
// The bytes of a literal, embedded NUL bytes included, without the closing NUL.
template <size_t N>
Bytes raw(const char (&s)[N])
{
    return Bytes(s, s + N - 1);
}
inline void addU16(Bytes &b, unsigned v)
{
    b.push_back(char(v >> 8));
    b.push_back(char(v));
}
inline void addU32(Bytes &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) b.push_back(char(v >> s));
}
inline void addF32(Bytes &b, float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    addU32(b, u);
}
inline void addText(Bytes &b, const std::string &s)
{
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}
template <typename T>
void addHost(Bytes &b, T v)
{
    const char *p = reinterpret_cast<const char *>(&v);
    b.insert(b.end(), p, p + sizeof v);
}
// A channel-1 or channel-5 message: the big-endian id, then the payload.
inline Bytes anim(unsigned id, const Bytes &payload = {})
{
    Bytes m;
    m.reserve(2 + payload.size());
    addU16(m, id);
    for (char c : payload) m.push_back(c);
    return m;
}

// ---- reading messages ----

inline uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline float beF32(const unsigned char *p)
{
    uint32_t u = be32(p);
    float f;
    memcpy(&f, &u, 4);
    return f;
}
inline double beF64(const unsigned char *p)
{
    uint64_t u = uint64_t(be32(p)) << 32 | be32(p + 4);
    double d;
    memcpy(&d, &u, 8);
    return d;
}

struct Msg {
    int Channel;
    std::vector<unsigned char> Data;
    std::string tag() const // the text of the 8-byte tag field
    {
        size_t n = 0;
        while (n < 8 && n < Data.size() && Data[n]) n++;
        return std::string(Data.begin(), Data.begin() + long(n));
    }
    unsigned id() const { return Data.size() >= 2 ? unsigned(Data[0]) << 8 | Data[1] : 0; }
};

// ---- the fixture ----

class CoreMsgTest : public ::testing::Test {
  protected:
    struct Rec {
        int Class;
        int Kind;
        std::string Text;
    };
    static inline std::mutex LogMx;
    static inline std::vector<Rec> Logged;

    static int hook(int errClass, const char *text, int kind)
    {
        std::lock_guard<std::mutex> lock(LogMx);
        Logged.push_back({errClass, kind, text ? text : "(class text)"});
        return 1;
    }

    tSimCore SavedCore;
    tSimCoreData SavedData;
    tAppStartInfo SavedApp;
    int SavedRT = 0;
    int SavedMinInst = 0;

    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> lock(LogMx);
            Logged.clear();
        }
        LogOutputHook = hook;
        SavedCore = SimCore;
        SavedData = simCore;
        SavedApp = AppStartInfo;
        SavedRT = VK_RT_active;
        VK_RT_active = 0;
        SimCore.State = SimCore.NextState = SCState_Idle;
        SimCore.StartThreadActive = SimCore.EndThreadActive = 0;
        SimCore.DStore = nullptr;
        SimCore.StartupInf = nullptr;
        SimCore.TimeWC = 0;
        memset(simCore.LogFlags, 0, sizeof simCore.LogFlags);
        simCore.InEmergencyLoop = 0;
        SimCore_Zid_ResetState();
        SimCore_GPUSensor_Init();
        SimCore_GPUSensor_GetParams(nullptr); // every setting at its default
        SavedMinInst = nGPUSensorsMin;
        SimCore_AnmWait_Reset();
    }

    void TearDown() override
    {
        SimCore_Anim_Cleanup();
        SimCore_Instr_Cleanup();
        SimCore_GPUSensor_Cleanup();
        SimCore_GPUSensor_GetParams(nullptr);
        nGPUSensorsMin = SavedMinInst;
        SimCore_Zid_ResetState();
        // Texts the commands stored go; the records are as before.
        char *tSimCore::*texts[] = {&tSimCore::TestRunName, &tSimCore::TestRunFName,
                                    &tSimCore::SubProject,  &tSimCore::User,
                                    &tSimCore::Variation,   &tSimCore::ReconfVhclFName,
                                    &tSimCore::RestartDir,  &tSimCore::RestartExe};
        for (auto f : texts)
            if (SimCore.*f != SavedCore.*f) free(SimCore.*f);
        if (SimCore.RestartArgv != SavedCore.RestartArgv && SimCore.RestartArgv) {
            for (char **a = SimCore.RestartArgv; *a; a++) free(*a);
            free(SimCore.RestartArgv);
        }
        SimCore = SavedCore;
        simCore = SavedData;
        AppStartInfo = SavedApp;
        VK_RT_active = SavedRT;
        LogOutputHook = nullptr;
        EXPECT_EQ(take(LogKind_Err), std::vector<std::string>{}) << "unexpected errors";
    }

    // Texts of one kind (LogKind_Info, _Warn, _Err) since the last call, forgotten then.
    static std::vector<std::string> take(int kind)
    {
        std::lock_guard<std::mutex> lock(LogMx);
        std::vector<std::string> v;
        std::vector<Rec> rest;
        for (const Rec &r : Logged) (r.Kind == kind ? v.push_back(r.Text) : rest.push_back(r));
        Logged = rest;
        return v;
    }
    static std::vector<std::string> warnings() { return take(LogKind_Warn); }
    static std::vector<std::string> errors() { return take(LogKind_Err); }
    // Information lines without the line frame of the log ("\t\t" and the newline).
    static std::vector<std::string> infos()
    {
        std::vector<std::string> v = take(LogKind_Info);
        for (std::string &s : v) {
            if (s.rfind("\t\t", 0) == 0) s.erase(0, 2);
            if (!s.empty() && s.back() == '\n') s.pop_back();
        }
        return v;
    }
    // True when an information line containing text was logged (it is kept).
    static bool logged(const std::string &text)
    {
        std::lock_guard<std::mutex> lock(LogMx);
        for (const Rec &r : Logged)
            if (r.Text.find(text) != std::string::npos) return true;
        return false;
    }

    static int eval(int channel, const Bytes &m, int sender = 7)
    {
        // An exact-size heap copy: a read past the end is an error of the sanitizer build.
        std::vector<char> exact(m);
        return SimCore_ZidMsg_Eval(channel, exact.data(), int(exact.size()), sender);
    }
};

// The same with a real broker, the ZID server in this process and clients on channels 1, 2, 5.
class CoreZidTest : public CoreMsgTest {
  protected:
    struct Server : zidstest::ZidsServer {
        void TestBody() override {}
        using zidstest::ZidsServer::admMask;
        using zidstest::ZidsServer::Connect;
        using zidstest::ZidsServer::CycleUntil;
        using zidstest::ZidsServer::Forget;
        using zidstest::ZidsServer::LastId;
        using zidstest::ZidsServer::SetUp;
        using zidstest::ZidsServer::StartServer;
        using zidstest::ZidsServer::TearDown;
    };
    Server Zid;

    static constexpr uint32_t Channels = (1u << 1) | (1u << 2) | (1u << 5);

    void SetUp() override
    {
        CoreMsgTest::SetUp();
        Zid.admMask = Channels;
        Zid.SetUp();
        Zid.StartServer();
        // The harness logs through its own function; the core's log keeps to the hook.
    }

    void TearDown() override
    {
        Zid.TearDown();
        CoreMsgTest::TearDown();
    }

    // A client on the core's channels; *id its server-side id.
    tZidClient *client(int *id, const char *identity = "test client")
    {
        tZidClient *c = Zid.Connect(identity, nullptr, Channels);
        if (c != nullptr) *id = Zid.LastId();
        return c;
    }

    // Messages the client receives until one satisfies stop (included), at most ms; the core's
    // sends are ordered, so a marker sent last closes a batch.
    static std::vector<Msg> recvUntil(tZidClient *c, const std::function<bool(const Msg &)> &stop,
                                      int ms = 10000)
    {
        std::vector<Msg> got;
        const double end = ZidGetTime_ms() + ms;
        while (ZidGetTime_ms() < end) {
            if (ZidClientWaitAppMsg(c, 50) != 1) continue;
            for (;;) {
                int ch = 0, len = 0;
                std::vector<unsigned char> buf(1 << 15);
                if (ZidClientGetAppMsg(c, &ch, buf.data(), int(buf.size()), &len) == 0) break;
                buf.resize(size_t(len));
                got.push_back({ch, buf});
                if (stop(got.back())) return got;
            }
        }
        ADD_FAILURE() << "message expected within " << ms << " ms";
        return got;
    }

    // Sends a marker to the client and returns everything it received before the marker.
    static std::vector<Msg> drain(tZidClient *c, int id)
    {
        static const char marker[8] = "marker";
        ZidsSendAppMsgTo(2, marker, 8, id);
        auto v = recvUntil(c, [](const Msg &m) { return m.tag() == "marker"; });
        if (!v.empty()) v.pop_back();
        return v;
    }

    static int count(const std::vector<Msg> &v, const std::string &tag)
    {
        int n = 0;
        for (const Msg &m : v) n += m.tag() == tag;
        return n;
    }
};

} // namespace sczid
