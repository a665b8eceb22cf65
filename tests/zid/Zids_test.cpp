// End-to-end tests of the ZID server over loopback: a real zidbrokerd, the server in this process
// and clients of the client library. Finding and connecting, the dictionary in its full, delta
// and zlib forms, subscriptions and Data messages, application and big messages, sync groups,
// and clients that misbehave. Waits are bounded polls, never sleeps.
#include "tests/zid/ZidsTestUtil.h"

#include "tests/common/LockCount_TestUtil.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <poll.h>
#include <sys/resource.h>

using namespace zidstest;

namespace {

// The quantities most tests declare.
struct Quants {
    double d = 1.5;
    double d4 = 2.25;
    float f = 3.5f;
    int i = -7;
    unsigned u = 7;
    short s = -300;
    unsigned short us = 60000;
    char c = -5;
    unsigned char uc = 200;
    int64_t ll = -(int64_t(1) << 40);

    void declare()
    {
        ASSERT_EQ(ZidsDefDouble("Car.v", "m/s", 0, &d), 0);
        ASSERT_EQ(ZidsDefDouble4("Car.ax", "m/s^2", 0, &d4), 0);
        ASSERT_EQ(ZidsDefFloat("Car.Yaw", "rad", 0, &f), 0);
        ASSERT_EQ(ZidsDefInt("Gear", "", 7 * 65536 + 0, 0, &i), ZidErr_DataDef); // states needed
        ASSERT_EQ(ZidsDefInt("Gear", "", int(0xFFFF0008u), 0, &i), 0);           // states -1 .. 6
        ASSERT_EQ(ZidsDefUInt("Count", "", 0, 0, &u), 0);
        ASSERT_EQ(ZidsDefShort("S", "", 0, 0, &s), 0);
        ASSERT_EQ(ZidsDefUShort("US", "", 0, 0, &us), 0);
        ASSERT_EQ(ZidsDefChar("C", "", 0, 0, &c), 0);
        ASSERT_EQ(ZidsDefUChar("UC", "", 0, 0, &uc), 0);
    }
};

tZidDictEntry *clientEntry(tZidClient *c, const char *name)
{
    return c->dict ? zidFindDictEntry(c->dict, name) : nullptr;
}

// ---- finding, connecting, dictionary ----

TEST_F(ZidsServer, ClientFindsServerThroughBrokerAndReceivesTheDictionary)
{
    StartServer();
    EXPECT_EQ(ZidsGetBrokerStatus(nullptr), 0); // the running broker was kept
    Quants q;
    q.declare();
    ASSERT_EQ(ZidsReady(), 0);
    EXPECT_EQ(ZidsGetSizeInfo(-10), 9);

    tZidPropertySet *props = zidPropertySetCreate();
    zidPropertyAdd(props, "role", "gui=main");
    tZidClient *c = Connect("Test GUI", props);
    zidPropertySetDestroy(props);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->lastDictKind, ZidMsg_Accept);
    ASSERT_EQ(c->dict->nItems, 9);
    tZidDictEntry *e = clientEntry(c, "Car.ax");
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->Unit, "m/s^2");
    EXPECT_EQ(e->SentType, ZidType_Float);
    EXPECT_EQ(e->Double4, 1);
    e = clientEntry(c, "Gear");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->nStates, 8);
    EXPECT_EQ(e->FirstState, -1);

    int id = LastId();
    char buf[64];
    EXPECT_EQ(ZidsClientGetIdentity(id, buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "Test GUI");
    EXPECT_EQ(ZidsClientGetProperty(id, "role", buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "gui_main"); // "=" travels as "_"
    EXPECT_EQ(ZidsClientIP4Addr(id), uint32_t(INADDR_LOOPBACK));
    EXPECT_EQ(ZidsClientStatus(id), ZidStatus_UpUnsubscribed);
    EXPECT_EQ(ZidsClientUp(0), 1);
    EXPECT_EQ(ZidsClientReady(id), 1);
}

TEST_F(ZidsServer, DictionaryChangesReachConnectedClientsAsDeltaThenZlib)
{
    StartServer();
    Quants q;
    q.declare();
    ASSERT_EQ(ZidsReady(), 0);
    tZidClient *c = Connect();
    ASSERT_TRUE(c);
    int id = LastId();

    // Nothing changed: nothing is sent.
    ASSERT_EQ(ZidsReady(), 0);
    EXPECT_EQ(ZidClientPoll(c, 50), 0);

    // One new quantity and one removed: a plain change message.
    double extra = 0;
    ASSERT_EQ(ZidsDefDouble("Extra", "N", 0, &extra), 0);
    ASSERT_EQ(ZidsUndef("US"), 0);
    ASSERT_EQ(ZidsReady(), 0);
    ASSERT_EQ(ZidClientWaitFor(c, ZidMsg_DictDelta, 3000), 1);
    EXPECT_TRUE(clientEntry(c, "Extra"));
    EXPECT_FALSE(clientEntry(c, "US"));
    EXPECT_EQ(c->dict->nItems, 9);
    // The client accepted; the server is back at "unsubscribed".
    EXPECT_TRUE(CycleUntil([&] { return ZidsClientStatus(id) == ZidStatus_UpUnsubscribed; }));

    // A dictionary whose plain form passes the message limit switches to zlib for good.
    std::vector<double> many(1500);
    for (size_t k = 0; k < many.size(); k++) {
        std::string name = "Body.Sensor_" + std::to_string(k) + std::string(80, 'x');
        ASSERT_EQ(ZidsDefDouble(name.c_str(), "m", 0, &many[k]), 0);
    }
    ASSERT_EQ(ZidsReady(), 0);
    ASSERT_EQ(ZidClientWaitFor(c, ZidMsg_DictDelta2, 3000), 1);
    EXPECT_EQ(c->dict->nItems, 1509);
    std::string lastName = "Body.Sensor_1499" + std::string(80, 'x');
    EXPECT_TRUE(clientEntry(c, lastName.c_str()));

    // New clients receive the compressed full form; a client too old for it is rejected.
    tZidClient *c2 = Connect();
    ASSERT_TRUE(c2);
    EXPECT_EQ(c2->lastDictKind, ZidMsg_Accept2);
    ASSERT_EQ(c2->dict->nItems, 1509);
    for (int k = 0; k < c2->dict->nItems; k++)
        EXPECT_STREQ(c2->dict->Items[k]->Name, c->dict->Items[k]->Name);
    int err = 0;
    EXPECT_FALSE(
        ZidClientConnect(INADDR_LOOPBACK, zids.AnchorPort, nullptr, nullptr, 0, 119, 3000, &err));
    EXPECT_EQ(err, ZidErr_Refused);
}

TEST_F(ZidsServer, ReadyFromAnotherThreadIsConfirmedThroughThePollThread)
{
    StartServer();
    Quants q;
    q.declare();
    ASSERT_EQ(ZidsReady(), 0);
    tZidClient *c = Connect();
    ASSERT_TRUE(c);
    int id = LastId();
    ASSERT_TRUE(Subscribe(c, id, {"Car.v"}, 0));

    // A test-run start thread declares and publishes while the cycle goes on polling.
    double extra = 0;
    std::atomic<bool> done{false};
    std::thread start([&] {
        ZidsDefDouble("Extra", "", 0, &extra);
        ZidsReady();
        done = true;
    });
    EXPECT_TRUE(CycleUntil([&] { return done.load(); }));
    start.join();
    // The change reached the client; its old subscription was dropped on both sides.
    ASSERT_EQ(ZidClientWaitFor(c, ZidMsg_DictDelta, 3000), 1);
    EXPECT_TRUE(clientEntry(c, "Extra"));
    EXPECT_TRUE(CycleUntil([&] { return ZidsClientStatus(id) == ZidStatus_UpUnsubscribed; }));
    EXPECT_TRUE(ZidsQuantLookup("Extra"));
    ASSERT_TRUE(Subscribe(c, id, {"Extra", "Car.v"}, 0));
    extra = 42;
    Cycle();
    while (ZidClientRecvData(c, 1000) == 1 && ZidClientValue(c, 0) != 42) {
    }
    EXPECT_EQ(ZidClientValue(c, 0), 42);
}

// ---- subscriptions and data ----

TEST_F(ZidsServer, SubscriptionAtAPeriodDeliversValuesEveryTenthCycle)
{
    StartServer();
    Quants q;
    q.declare();
    ASSERT_EQ(ZidsReady(), 0);
    tZidClient *c = Connect();
    ASSERT_TRUE(c);
    int id = LastId();
    // 10 ms at 1 kHz cycles, with the application's time as the clock.
    ASSERT_TRUE(Subscribe(c, id, {"Car.v", "Car.ax", "Car.Yaw", "Gear", "S", "UC", "Nope"}, 10));
    EXPECT_FALSE(ZidClientFound(c, 6));
    EXPECT_EQ(c->dataSize, 24 + 8 + 4 + 4 + 4 + 2 + 1);

    // The first message went out in the cycle that saw the client ready; from then on every
    // tenth cycle.
    ASSERT_EQ(ZidClientRecvData(c, 1000), 1);
    EXPECT_EQ(ZidClientValue(c, 0), 1.5);
    int received = 0;
    for (int k = 1; k <= 100; k++) {
        q.d = k;
        q.d4 = k + 0.5;
        q.f = float(-k);
        q.i = k % 7;
        q.s = short(-k);
        q.uc = uint8_t(k + 100);
        Cycle();
        while (ZidClientRecvData(c, 0) == 1) received++;
    }
    while (received < 10 && ZidClientRecvData(c, 1000) == 1) received++;
    EXPECT_EQ(received, 10);
    EXPECT_EQ(ZidClientRecvData(c, 50), 0); // and no more
    // The last message carried the values of cycle 100.
    EXPECT_EQ(ZidClientValue(c, 0), 100);
    EXPECT_EQ(ZidClientValue(c, 1), 100.5);
    EXPECT_EQ(ZidClientValue(c, 2), -100);
    EXPECT_EQ(ZidClientValue(c, 3), 100 % 7);
    EXPECT_EQ(ZidClientValue(c, 4), -100);
    EXPECT_EQ(ZidClientValue(c, 5), 200);
    EXPECT_EQ(c->nLost, 0u);

    int enabled, appTime;
    double period, last;
    ASSERT_EQ(ZidsClientGetUpdateInfo(id, &enabled, &appTime, &period, &last), 0);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(appTime, 1);
    EXPECT_DOUBLE_EQ(period, 0.01);
}

TEST_F(ZidsServer, FrequencyTagsAndExplicitSends)
{
    StartServer();
    Quants q;
    q.declare();
    ASSERT_EQ(ZidsReady(), 0);
    struct Case {
        double freq;  // FREQUENCY tag
        int cycles;   // cycles run
        int expected; // Data messages
    } cases[] = {
        // The first message goes out in the cycle that sees the client ready.
        {100, 100, 1 + 10}, // 10 ms
        {5000, 20, 1 + 20}, // above the server's 1 kHz: every cycle
        {0, 15, 1 + 15},    // 0: every cycle
        {-1, 30, 0},        // no periodic updates
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.freq);
        tZidClient *c = Connect();
        ASSERT_TRUE(c);
        int id = LastId();
        ASSERT_TRUE(Subscribe(c, id, {"Car.v"}, 0, &k.freq));
        int received = 0;
        for (int n = 0; n < k.cycles; n++) {
            Cycle();
            while (ZidClientRecvData(c, 0) == 1) received++;
        }
        while (received < k.expected && ZidClientRecvData(c, 1000) == 1) received++;
        EXPECT_EQ(ZidClientRecvData(c, 30), 0);
        EXPECT_EQ(received, k.expected);
        if (k.freq < 0) {
            // Without periodic updates every explicit send is one message.
            EXPECT_EQ(ZidsSendDataVec(id, t), 1);
            EXPECT_EQ(ZidsSendDataVec(id, t), 1);
            EXPECT_EQ(ZidClientRecvData(c, 1000), 1);
            EXPECT_EQ(ZidClientRecvData(c, 1000), 1);
        } else {
            EXPECT_EQ(ZidsSendDataVec(id, t), 0); // only for clients without updates
        }
        EXPECT_EQ(ZidsSendDataVec(9999, t), ZidErr_ClientIdx);
        ZidClientClose(c, 1);
        Forget(c);
        ASSERT_TRUE(CycleUntil([&] { return ZidsClientStatus(id) == ZidErr_ClientIdx; }));
    }
}

TEST_F(ZidsServer, RepeatSendsBackWhatTheDataQueueStillHolds)
{
    maxBacklog = 3;
    StartServer();
    Quants q;
    q.declare();
    ASSERT_EQ(ZidsReady(), 0);
    tZidClient *c = Connect();
    ASSERT_TRUE(c);
    int id = LastId();
    ASSERT_TRUE(Subscribe(c, id, {"Car.v"}, 0, nullptr, 1, 5)); // asks for 5, gets 3
    EXPECT_EQ(c->queueLen, 3);
    for (int k = 0; k < 5; k++) {
        q.d = k;
        Cycle();
        ASSERT_EQ(ZidClientRecvData(c, 1000), 1);
    }
    uint32_t last = c->lastSeq;
    // The two oldest have left the queue: only the three newest come back.
    uint32_t seqs[5] = {last - 4, last - 3, last - 2, last - 1, last};
    c->nData = 0;
    ASSERT_EQ(ZidClientRepeat(c, 5, seqs), 0);
    int back = 0;
    while (ZidClientRecvData(c, 300) == 1) back++;
    EXPECT_EQ(back, 3);
    EXPECT_EQ(ZidsClientStatus(id), ZidStatus_UpReady);
}

// ---- application messages ----

TEST_F(ZidsServer, AppMessageOnChannel2ReachesTheCycleAndTheAnswerReturns)
{
    StartServer();
    tZidClient *c = Connect();
    ASSERT_TRUE(c);
    int id = LastId();
    const char question[] = "GetState";
    ASSERT_EQ(ZidClientSendAppMsg(c, 2, question, sizeof question), 0);
    ASSERT_EQ(ZidClientSendAppMsg(c, 3, "nope", 4), 0); // not a channel the server takes

    char buf[16384];
    int channel = -1, len = 0, sender = 0, serial = 0;
    ASSERT_TRUE(CycleUntil([&] {
        return (serial = ZidsGetAppMsgFrom(&channel, buf, sizeof buf, &len, &sender)) != 0;
    }));
    EXPECT_EQ(serial, 1);
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(sender, id);
    ASSERT_EQ(len, int(sizeof question));
    EXPECT_STREQ(buf, question);
    int lastLen = 0;
    EXPECT_EQ(ZidsGetLastAppMsgBuf(&lastLen), buf);
    EXPECT_EQ(lastLen, len);

    ZidsSendAppMsgTo(2, "Idle", 5, sender);
    ASSERT_EQ(ZidClientWaitAppMsg(c, 3000), 1);
    char answer[16];
    EXPECT_EQ(ZidClientGetAppMsg(c, &channel, answer, sizeof answer, &len), 1);
    EXPECT_EQ(channel, 2);
    EXPECT_STREQ(answer, "Idle");

    // The channel-3 message never reaches the cycle.
    for (int k = 0; k < 20; k++) Cycle();
    EXPECT_EQ(ZidsGetAppMsgFrom(&channel, buf, sizeof buf, &len, &sender), 0);
    EXPECT_EQ(ZidsGetLastAppMsgBuf(&lastLen), nullptr);
}

TEST_F(ZidsServer, AppMessagesAreCutToTheLimitsOfSenderAndOldClients)
{
    StartServer();
    tZidClient *now = Connect(nullptr, nullptr, 1u << 2);
    tZidClient *old = Connect(nullptr, nullptr, 1u << 2, 105);
    ASSERT_TRUE(now && old);
    std::vector<uint8_t> big(20000);
    for (size_t k = 0; k < big.size(); k++) big[k] = uint8_t(k * 7);
    ZidsSendAppMsg(2, big.data(), int(big.size()));
    ZidsSafelySendAppMsg(2, big.data(), int(big.size()));
    for (tZidClient *c : {now, old}) {
        for (int n = 0; n < 2; n++) {
            ASSERT_EQ(ZidClientWaitAppMsg(c, 3000), 1);
            std::vector<uint8_t> got(20000);
            int len = 0;
            ZidClientGetAppMsg(c, nullptr, got.data(), int(got.size()), &len);
            EXPECT_EQ(len, c == old ? 768 : 16384);
            EXPECT_EQ(memcmp(got.data(), big.data(), size_t(len)), 0);
        }
    }
    // A long message from a client is cut to the buffer the cycle gives.
    ASSERT_EQ(ZidClientSendAppMsg(now, 2, big.data(), int(big.size())), 0);
    char small[100];
    int len = 0;
    ASSERT_TRUE(CycleUntil([&] { return ZidsGetAppMsg(nullptr, small, sizeof small, &len) != 0; }));
    EXPECT_EQ(len, 100);
    EXPECT_EQ(memcmp(small, big.data(), 100), 0);
}

TEST_F(ZidsServer, BigMessagesTravelInTheSendersBigBuffer)
{
    StartServer();
    tZidClient *c = Connect();
    ASSERT_TRUE(c);
    int id = LastId();
    EXPECT_EQ(ZidsSetBigAppMsgSize(id, -1), ZidErr_InvalidParam);
    EXPECT_EQ(ZidsSetBigAppMsgSize(999, 1000), ZidErr_ClientIdx);
    ASSERT_EQ(ZidsSetBigAppMsgSize(id, 300000), 0);
    ASSERT_EQ(ZidClientWaitFor(c, ZidMsg_BigConfig, 3000), 1);
    EXPECT_EQ(c->bigMax, 300000u + 28);

    std::vector<uint8_t> payload(250000);
    for (size_t k = 0; k < payload.size(); k++) payload[k] = uint8_t(k ^ (k >> 8));
    ASSERT_EQ(ZidClientSendBig(c, 2, payload.data(), int(payload.size())), 0);
    char buf[64];
    int channel = -1, len = 0, sender = 0;
    ASSERT_TRUE(CycleUntil(
        [&] { return ZidsGetAppMsgFrom(&channel, buf, sizeof buf, &len, &sender) != 0; }));
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(len, 16);
    int full = 0;
    auto *bytes = static_cast<const uint8_t *>(ZidsGetLastAppMsgBuf(&full));
    ASSERT_TRUE(bytes);
    ASSERT_EQ(full, int(payload.size()));
    EXPECT_EQ(memcmp(bytes, payload.data(), payload.size()), 0);

    // A second one while the first is still held waits until the cycle returns the buffer.
    payload[0] = 42;
    ASSERT_EQ(ZidClientSendBig(c, 2, payload.data(), int(payload.size())), 0);
    ASSERT_TRUE(CycleUntil(
        [&] { return ZidsGetAppMsgFrom(&channel, buf, sizeof buf, &len, &sender) != 0; }));
    bytes = static_cast<const uint8_t *>(ZidsGetLastAppMsgBuf(&full));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes[0], 42);

    // A message with an outdated id is dropped; the new id gets through.
    ASSERT_EQ(ZidsSetBigAppMsgSize(id, 1000), 0);
    payload[0] = 1;
    ASSERT_EQ(ZidClientSendBig(c, 2, payload.data(), 500), 0); // still the old id
    ASSERT_EQ(ZidClientWaitFor(c, ZidMsg_BigConfig, 3000), 1);
    payload[0] = 2;
    ASSERT_EQ(ZidClientSendBig(c, 2, payload.data(), 500), 0);
    ASSERT_TRUE(CycleUntil(
        [&] { return ZidsGetAppMsgFrom(&channel, buf, sizeof buf, &len, &sender) != 0; }));
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(ZidsGetBigAppMsgSize(id), 1000);
    // A big message larger than agreed drops the client.
    c->bigMax = 10000;
    ASSERT_EQ(ZidClientSendBig(c, 2, payload.data(), 5000), 0);
    EXPECT_TRUE(CycleUntil([&] { return ZidsClientStatus(id) == ZidErr_ClientIdx; }));
}

// A message the I/O thread has read whole but cannot hand over yet (the cycle's ring is full)
// has left the socket: nothing more comes from the client, and still it reaches the cycle once
// the cycle makes room.
TEST_F(ZidsServer, AMessageReadWholeWaitsForRoomNotForMoreBytes)
{
    struct Restore {
        int qSize = ZidsCfg.QSizeAppMsgs_kb;
        ~Restore() { ZidsCfg.QSizeAppMsgs_kb = qSize; }
    } restore;
    ZidsSetOption(ZidsOpt_QSizeAppMsgs, 64, 0); // room for a few messages of the longest payload
    StartServer();
    tZidClient *c = Connect();
    ASSERT_TRUE(c);
    auto inRing = [] {
        tZidRtQueueInfo info{};
        rt_queue_inquire(zids.AppMsgsFromIO, &info);
        return info.nmessages;
    };
    // No cycle takes anything: one message after the other until the I/O thread finds no room
    // for the last one sent, which it has then read whole.
    std::vector<uint8_t> payload(ZidsAppMsgMax);
    const uint32_t failedBefore = zids.stats[12].load();
    int sent = 0;
    while (zids.stats[12].load() == failedBefore) {
        ASSERT_LT(sent, 64) << "the ring never filled";
        payload[0] = uint8_t(sent);
        ASSERT_EQ(ZidClientSendAppMsg(c, 2, payload.data(), int(payload.size())), 0);
        sent++;
        const double end = ZidGetTime_ms() + 10000;
        while (inRing() < sent && zids.stats[12].load() == failedBefore) {
            ASSERT_LT(ZidGetTime_ms(), end)
                << "message " << sent << " neither handed over nor refused";
            std::this_thread::yield();
        }
    }
    ASSERT_GE(sent, 2);

    std::vector<uint8_t> got(ZidsAppMsgMax);
    int len = 0;
    for (int k = 0; k < sent; k++) {
        int serial = 0;
        ASSERT_TRUE(CycleUntil(
            [&] { return (serial = ZidsGetAppMsg(nullptr, got.data(), int(got.size()), &len)); },
            3000))
            << "message " << k + 1 << " of " << sent << " never reached the cycle";
        EXPECT_EQ(serial, k + 1);
        EXPECT_EQ(len, int(ZidsAppMsgMax));
        EXPECT_EQ(got[0], uint8_t(k));
    }
}

// The same for a big message whose header is all there is (an empty payload) while the cycle
// still holds the big buffer with the one before it.
TEST_F(ZidsServer, AnEmptyBigMessageWaitsForTheBigBufferNotForMoreBytes)
{
    StartServer();
    tZidClient *c = Connect();
    ASSERT_TRUE(c);
    const int id = LastId();
    ASSERT_EQ(ZidsSetBigAppMsgSize(id, 1000), 0);
    ASSERT_EQ(ZidClientWaitFor(c, ZidMsg_BigConfig, 3000), 1);
    std::vector<uint8_t> payload(100, 7);
    ASSERT_EQ(ZidClientSendBig(c, 2, payload.data(), int(payload.size())), 0);
    char buf[16];
    int len = 0;
    ASSERT_TRUE(CycleUntil([&] { return ZidsGetAppMsg(nullptr, buf, sizeof buf, &len) != 0; }));
    // The cycle holds the big buffer until it asks for the next message: no cycle until then.
    struct Restore {
        uint32_t debug = ZidDebug;
        ~Restore() { ZidDebug = debug; }
    } restore;
    ZidDebug |= ZidDbg_CmdTraffic2; // each socket read is logged
    ASSERT_EQ(ZidClientSendBig(c, 2, nullptr, 0), 0);
    const double end = ZidGetTime_ms() + 10000;
    while (!logHas("12/12 read, 28 in buf")) {
        ASSERT_LT(ZidGetTime_ms(), end) << "the big header was never read: " << logText();
        std::this_thread::yield();
    }
    ZidDebug = restore.debug;
    // A message to the client goes out in a later pass of the I/O thread than the one that read
    // the header: once it is there, that pass has found the big buffer lent.
    ZidsSendAppMsgTo(2, "mark", 4, id);
    ASSERT_EQ(ZidClientWaitAppMsg(c, 3000), 1);

    EXPECT_EQ(ZidsGetAppMsg(nullptr, buf, sizeof buf, &len), 0); // gives the buffer back
    int serial = 0;
    ASSERT_TRUE(CycleUntil(
        [&] { return (serial = ZidsGetAppMsg(nullptr, buf, sizeof buf, &len)) != 0; }, 3000))
        << "the empty big message never reached the cycle";
    EXPECT_EQ(len, 0);
    int full = -1;
    EXPECT_TRUE(ZidsGetLastAppMsgBuf(&full));
    EXPECT_EQ(full, 0);
}

// A client sends bursts of "ping" messages of the longest payload, which the program answers
// with the same bytes as "pong" (core/sim answers so on channel 2): every answer of every burst
// comes back, in order and intact. The cycle's ring holds a few of them, and the program takes
// nothing of a burst until the ring has refused one that the I/O thread read whole: every burst
// meets a full ring, and the I/O thread hands over what it holds as the cycle makes room, also
// the burst's last message, after which no byte comes that would wake it.
TEST_F(ZidsServer, EveryPingOfABurstIsAnswered)
{
    struct Restore {
        int qSize = ZidsCfg.QSizeAppMsgs_kb;
        ~Restore() { ZidsCfg.QSizeAppMsgs_kb = qSize; }
    } restore;
    ZidsSetOption(ZidsOpt_QSizeAppMsgs, 64, 0); // room for a few messages of the longest payload
    StartServer();
    tZidClient *c = Connect();
    ASSERT_TRUE(c);
    // The program's loop in real time: a cycle a millisecond by the clock (not woken by I/O),
    // taking every message and answering it, unless held.
    struct Program {
        std::atomic<bool> stop{false}, hold{false};
        std::thread th;
        ~Program()
        {
            stop = true;
            if (th.joinable()) th.join();
        }
    } program;
    program.th = std::thread([&stop = program.stop, &hold = program.hold] {
        std::vector<char> msg(ZidsAppMsgMax);
        double time = 1.0;
        auto next = std::chrono::steady_clock::now();
        while (!stop.load()) {
            if (!hold.load()) {
                ZidsPoll(time);
                time += 0.001;
                int channel = 0, len = 0, sender = 0;
                while (ZidsGetAppMsgFrom(&channel, msg.data(), int(msg.size()), &len, &sender) != 0) {
                    if (len >= 4 && memcmp(msg.data(), "ping", 4) == 0) msg[1] = 'o';
                    ZidsSendAppMsgTo(channel, msg.data(), len, sender);
                }
            }
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    });

    const int bursts = 20, perBurst = 40;
    std::vector<uint8_t> ping(ZidsAppMsgMax), pong(ZidsAppMsgMax + 1);
    auto fill = [&ping](int burst, int k) {
        memcpy(ping.data(), "ping", 4);
        for (size_t i = 4; i < ping.size(); i++) ping[i] = uint8_t(i * 31 + burst * 7 + k);
    };
    for (int burst = 0; burst < bursts; burst++) {
        const uint32_t refusedBefore = zids.stats[12].load();
        auto refused = [&] { return zids.stats[12].load() != refusedBefore; };
        program.hold = true;
        for (int k = 0; k < perBurst; k++) {
            fill(burst, k);
            ASSERT_EQ(ZidClientSendAppMsg(c, 2, ping.data(), int(ping.size())), 0);
            if (refused()) program.hold = false; // the ring was full
        }
        for (const double end = ZidGetTime_ms() + 10000; !refused();) {
            ASSERT_LT(ZidGetTime_ms(), end) << "burst " << burst << " never met a full ring";
            std::this_thread::yield();
        }
        program.hold = false;
        for (int k = 0; k < perBurst; k++) {
            ASSERT_EQ(ZidClientWaitAppMsg(c, 10000), 1)
                << "burst " << burst << ": answer " << k + 1 << " of " << perBurst << " missing";
            int channel = -1, len = 0;
            ZidClientGetAppMsg(c, &channel, pong.data(), int(pong.size()), &len);
            fill(burst, k);
            ping[1] = 'o';
            EXPECT_EQ(channel, 2);
            ASSERT_EQ(len, int(ping.size()));
            ASSERT_EQ(memcmp(pong.data(), ping.data(), ping.size()), 0)
                << "burst " << burst << ": answer " << k + 1 << " is not its ping's";
        }
    }
}

// ---- sync groups ----

TEST_F(ZidsServer, SyncGroupMembersShareOneUpdateClock)
{
    StartServer();
    Quants q;
    q.declare();
    ASSERT_EQ(ZidsReady(), 0);
    tZidClient *a = Connect(), *b = nullptr, *other = nullptr;
    int ida = LastId();
    b = Connect();
    int idb = LastId();
    other = Connect();
    int ido = LastId();
    ASSERT_TRUE(a && b && other);
    ASSERT_TRUE(Subscribe(a, ida, {"Car.v"}, 20));
    ASSERT_TRUE(Subscribe(b, idb, {"Car.v"}, 20));
    ASSERT_TRUE(Subscribe(other, ido, {"Car.v"}, 30));

    int g = ZidsSyncGroupCreate("GPU");
    ASSERT_GE(g, 0);
    EXPECT_EQ(ZidsSyncGroupLookup("GPU"), g);
    EXPECT_STREQ(ZidsSyncGroupGetName(g), "GPU");
    ASSERT_EQ(ZidsClientJoinSyncGroup(ida, g), 0);
    ASSERT_EQ(ZidsClientJoinSyncGroup(idb, g), 0);
    EXPECT_EQ(ZidsClientJoinSyncGroup(ido, g), -4); // another period
    EXPECT_EQ(ZidsClientJoinSyncGroup(ida, g + 1), -2);
    EXPECT_EQ(ZidsClientJoinSyncGroup(4711, g), -1);
    int ids[ZidsMaxClients];
    ASSERT_EQ(ZidsSyncGroupGetClients(g, ids), 2);
    EXPECT_EQ(ids[0], idb); // most recently joined first
    EXPECT_EQ(ZidsClientSyncGroup(ida), g);

    // Both members become due in the cycle the group names.
    for (int k = 0; k < 5; k++) Cycle();
    while (ZidClientRecvData(a, 20) == 1) {
    }
    while (ZidClientRecvData(b, 20) == 1) {
    }
    ASSERT_EQ(ZidsSyncGroupSetNextUpdate(g, t + 0.002), 0);
    double lastA = 0, lastB = 0;
    Cycle();
    Cycle();
    EXPECT_EQ(ZidClientRecvData(a, 30), 0);
    q.d = 77;
    Cycle(); // the named cycle
    ASSERT_EQ(ZidClientRecvData(a, 1000), 1);
    ASSERT_EQ(ZidClientRecvData(b, 1000), 1);
    EXPECT_EQ(ZidClientValue(a, 0), 77);
    EXPECT_EQ(ZidClientValue(b, 0), 77);
    ZidsClientGetUpdateInfo(ida, nullptr, nullptr, nullptr, &lastA);
    ZidsClientGetUpdateInfo(idb, nullptr, nullptr, nullptr, &lastB);
    EXPECT_EQ(lastA, lastB);

    // After clearing, the client of the other period can found the group anew.
    ASSERT_EQ(ZidsSyncGroupClear(g), 0);
    EXPECT_EQ(ZidsClientSyncGroup(ida), -1);
    EXPECT_EQ(ZidsClientJoinSyncGroup(ido, g), 0);
    int list[ZidsMaxSyncGroups];
    EXPECT_EQ(ZidsSyncGroupsList(list), 1);
    ZidsSyncGroupDelete(g);
    EXPECT_EQ(ZidsSyncGroupsList(list), 0);
    EXPECT_EQ(ZidsClientSyncGroup(ido), -1);
}

// ---- data for many clients ----

namespace {

// A smaller ToIO, and (delayMs not NULL) an I/O thread slowed down by ZIDQDELAY per record it
// takes, so that the cycle outruns the sender sooner; both back as they were at the end.
struct SlowSender {
    int qSize = ZidsCfg.QSizeToIO_kb;
    SlowSender(const char *delayMs, int qSizeKb)
    {
        if (delayMs) setenv("ZIDQDELAY", delayMs, 1);
        ZidsSetOption(ZidsOpt_QSizeToIO, qSizeKb, 0);
    }
    ~SlowSender()
    {
        unsetenv("ZIDQDELAY");
        ZidsCfg.QSizeToIO_kb = qSize;
    }
};

// What a client saw from a starting point on: messages, and sequence numbers skipped.
struct SeenFrom {
    uint32_t data, lost, seq;
    explicit SeenFrom(const tZidClient *c) : data(c->nData), lost(c->nLost), seq(c->lastSeq) {}
};

// Receives until the client's sequence numbers have advanced by n from the starting point, or
// nothing more comes within ms.
void receiveUpTo(tZidClient *c, const SeenFrom &from, uint32_t n, int ms)
{
    while (c->lastSeq - from.seq < n && ZidClientRecvData(c, ms) == 1) {
    }
}

// The count of dropped updates of the client named identity in the server's log ("<d> of <n>
// data updates dropped"); {0, 0} when there is no such line.
std::pair<unsigned, unsigned> loggedDrops(const std::string &identity)
{
    std::lock_guard<std::mutex> lock(g_logMx);
    for (const std::string &l : g_log) {
        const size_t at = l.find("('" + identity + "'): ");
        if (at == std::string::npos) continue;
        unsigned d = 0, n = 0;
        if (sscanf(l.c_str() + at + identity.size() + 5, "%u of %u data updates dropped", &d, &n) == 2)
            return {d, n};
    }
    return {0, 0};
}

} // namespace

// Many GUIs beside one that subscribes to a large set of quantities in every cycle and never
// reads: bursts of 50 cycles as fast as they go (an accelerated run), in which the I/O thread,
// one datagram at a time, falls behind the cycle by more than ToIO (256 KiB here) holds of the
// slow GUI's 64 kB messages; after each burst the good GUIs take what came. Every good GUI gets every
// sample due (one per cycle, by the application's clock) without a gap, and nothing of theirs
// is counted as dropped; what the slow GUI's share of the queue to the I/O thread cannot take
// is its own loss, counted in the log.
TEST_F(ZidsServer, ManyGuisGetEverySampleBesideOneThatNeverReads)
{
    SlowSender slow(nullptr, 256);
    StartServer();
    Quants q;
    q.declare();
    const int nBig = 8000; // 64 kB of values in every Data message of the slow GUI
    std::vector<double> big(nBig, 0.5);
    std::vector<std::string> bigNames(nBig);
    for (int i = 0; i < nBig; i++) {
        bigNames[i] = "Big." + std::to_string(i);
        ASSERT_EQ(ZidsDefDouble(bigNames[i].c_str(), "", 0, &big[i]), 0);
    }
    ASSERT_EQ(ZidsReady(), 0);

    const int nGood = ZidsMaxClients - 1;
    std::vector<tZidClient *> good;
    for (int k = 0; k < nGood; k++) {
        tZidClient *c = Connect(("GUI " + std::to_string(k)).c_str());
        ASSERT_TRUE(c);
        good.push_back(c);
        ASSERT_TRUE(Subscribe(c, LastId(), {"Car.v", "Car.ax", "Gear", "Count"}, 1));
    }
    tZidClient *heavy = Connect("slow GUI");
    ASSERT_TRUE(heavy);
    std::vector<const char *> all;
    for (auto &n : bigNames) all.push_back(n.c_str());
    ASSERT_TRUE(Subscribe(heavy, LastId(), all, 0));

    // Counted from here on, when all that came before has arrived.
    for (tZidClient *c : good)
        while (ZidClientRecvData(c, 100) == 1) {
        }
    ZidsLogDataDrops();
    std::vector<SeenFrom> from(good.begin(), good.end());
    const int nBursts = 20, burst = 50;
    for (int b = 0; b < nBursts; b++) {
        for (int k = 0; k < burst; k++) {
            q.d = b * burst + k;
            Cycle();
        }
        for (int i = 0; i < nGood; i++) {
            receiveUpTo(good[i], from[i], uint32_t((b + 1) * burst), 5000);
            ASSERT_EQ(good[i]->nData - from[i].data, uint32_t((b + 1) * burst))
                << "GUI " << i << " after burst " << b;
        }
    }
    ZidsLogDataDrops();
    for (int i = 0; i < nGood; i++) {
        SCOPED_TRACE("GUI " + std::to_string(i));
        EXPECT_EQ(good[i]->nLost - from[i].lost, 0u);
        EXPECT_EQ(good[i]->lastSeq - from[i].seq, uint32_t(nBursts * burst));
        EXPECT_EQ(ZidClientValue(good[i], 0), nBursts * burst - 1); // the last cycle's value
        EXPECT_EQ(loggedDrops("GUI " + std::to_string(i)).first, 0u);
    }
    const auto [dropped, due] = loggedDrops("slow GUI");
    EXPECT_EQ(due, unsigned(nBursts * burst)) << logText();
    EXPECT_GT(dropped, 0u) << logText();
}

// A GUI whose updates fall due faster than the sender takes them: each update the cycle drops
// is a gap in the sequence numbers the GUI sees, and the log counts exactly those.
TEST_F(ZidsServer, DroppedUpdatesAreGapsTheGuiSeesAndTheLogCounts)
{
    SlowSender slow("0.1", 64);
    StartServer();
    Quants q;
    q.declare();
    ASSERT_EQ(ZidsReady(), 0);
    tZidClient *c = Connect("reader");
    ASSERT_TRUE(c);
    ASSERT_TRUE(Subscribe(c, LastId(), {"Car.v", "Count"}, 0));
    while (ZidClientRecvData(c, 100) == 1) {
    }
    ZidsLogDataDrops();
    const SeenFrom from(c);

    // A burst far beyond what the ring holds, then single cycles, each waited for, until one
    // whose message goes out shows the gap before it.
    int cycles = 0;
    for (; cycles < 3000; cycles++) Cycle();
    const double end = ZidGetTime_ms() + 10000;
    do {
        Cycle();
        cycles++;
        receiveUpTo(c, from, uint32_t(cycles), 1000); // a dropped one never comes
    } while (c->lastSeq - from.seq < uint32_t(cycles) && ZidGetTime_ms() < end);
    ZidsLogDataDrops();

    const uint32_t received = c->nData - from.data, lost = c->nLost - from.lost;
    EXPECT_EQ(c->lastSeq - from.seq, uint32_t(cycles)); // every update due has its number
    EXPECT_EQ(received + lost, uint32_t(cycles));
    EXPECT_GT(lost, 0u);
    EXPECT_GT(received, 0u);
    EXPECT_EQ(loggedDrops("reader"), std::make_pair(unsigned(lost), unsigned(cycles))) << logText();
}

// ---- misbehaving clients ----

TEST_F(ZidsServer, MisbehavingClientsAreDroppedAndTheOthersGoOn)
{
    StartServer();
    Quants q;
    q.declare();
    ASSERT_EQ(ZidsReady(), 0);
    tZidClient *good = Connect();
    ASSERT_TRUE(good);
    int goodId = LastId();
    ASSERT_TRUE(Subscribe(good, goodId, {"Car.v"}, 0));

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes; // sent after Connect
        bool closeAfter;            // the client then closes its socket
        const char *logged;         // the server's log line
    };
    auto frame = [](uint32_t kind, uint32_t len, size_t actual) {
        std::vector<uint8_t> f(actual, 0xAB);
        zidMsgSetHeader(f.data(), kind, len);
        return f;
    };
    std::vector<Case> cases = {
        {"garbage", std::vector<uint8_t>(64, 0xFF), false, "illegal length"},
        {"oversized length", frame(ZidMsg_AppDef, 200000, 16), false, "illegal length"},
        {"length below the header", frame(ZidMsg_AppDef, 8, 16), false, "illegal length"},
        {"truncated Subscribe", frame(ZidMsg_Subscribe, 18, 18), false, "bad Subscribe"},
        {"Subscribe beyond the dictionary",
         [] {
             std::vector<uint8_t> f(28, 0);
             zidMsgSetHeader(f.data(), ZidMsg_Subscribe, 28);
             zidPut16(f.data() + 20, 1);
             zidPut32(f.data() + 24, 5000);
             return f;
         }(),
         false, "bad Subscribe"},
        {"unterminated tags",
         [] {
             std::vector<uint8_t> f(40, 'a');
             zidMsgSetHeader(f.data(), ZidMsg_Subscribe, 40);
             zidPut16(f.data() + 16, 0);
             zidPut16(f.data() + 18, 1);
             zidPut16(f.data() + 20, 0);
             zidPut16(f.data() + 22, 0);
             return f;
         }(),
         false, "bad Subscribe"},
        {"disconnect mid-message", frame(ZidMsg_AppDef, 100, 40), true, "middle of a message"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        tZidClient *bad = Connect();
        ASSERT_TRUE(bad);
        int badId = LastId();
        ASSERT_EQ(ZidClientSendRaw(bad, k.bytes.data(), int(k.bytes.size())), 0);
        if (k.closeAfter) {
            close(bad->sock);
            bad->sock = -1;
        }
        EXPECT_TRUE(CycleUntil([&] { return ZidsClientStatus(badId) == ZidErr_ClientIdx; }));
        EXPECT_TRUE(logHas(k.logged)) << logText();
        // The good client still receives data and messages.
        while (ZidClientRecvData(good, 0) == 1) {
        }
        Cycle();
        EXPECT_EQ(ZidClientRecvData(good, 1000), 1);
        ZidsSendAppMsg(2, "ping", 4);
        EXPECT_EQ(ZidClientWaitAppMsg(good, 3000), 1);
        ZidClientGetAppMsg(good, nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(ZidsClientStatus(goodId), ZidStatus_UpReady);
        ZidClientClose(bad, 0);
        Forget(bad);
    }

    // A raw connection that never sends Connect, and one of an outdated version.
    int err = 0;
    EXPECT_FALSE(
        ZidClientConnect(INADDR_LOOPBACK, zids.AnchorPort, nullptr, nullptr, 0, 104, 3000, &err));
    EXPECT_EQ(err, ZidErr_Refused);
    EXPECT_EQ(ZidsClientStatus(goodId), ZidStatus_UpReady);
}

// A Connect whose tags cannot travel to the cycle in one record is refused at once; the I/O
// thread goes on serving the others.
TEST_F(ZidsServer, ConnectWithOversizedTagsIsRejectedAndTheNextClientIsServed)
{
    StartServer();
    Quants q;
    q.declare();
    ASSERT_EQ(ZidsReady(), 0);
    tZidClient *good = Connect();
    ASSERT_TRUE(good);
    int goodId = LastId();
    ASSERT_TRUE(Subscribe(good, goodId, {"Car.v"}, 0));

    // An identity that makes the Connect message 120000 bytes long.
    std::string identity(120000 - 24 - (sizeof "IDENTITY=") - ZidTagStopSize, 'x');
    std::vector<uint8_t> probe(ZidMsgMaxSize);
    ASSERT_EQ(zidConnect2Msg(probe.data(), int(probe.size()), ZidProtoVersion, 0, 0,
                             identity.c_str(), nullptr),
              120000);
    int err = 0;
    EXPECT_FALSE(ZidClientConnect(INADDR_LOOPBACK, zids.AnchorPort, identity.c_str(), nullptr, 0, 0,
                                  3000, &err));
    EXPECT_EQ(err, ZidErr_Refused);
    EXPECT_TRUE(logHas("bytes of connect tags")) << logText();

    // The client before it still gets data, and the next client is accepted and served.
    while (ZidClientRecvData(good, 0) == 1) {
    }
    Cycle();
    EXPECT_EQ(ZidClientRecvData(good, 1000), 1);
    tZidClient *next = Connect("next");
    ASSERT_TRUE(next);
    int nextId = LastId();
    ASSERT_TRUE(Subscribe(next, nextId, {"Car.v"}, 0));
    Cycle();
    EXPECT_EQ(ZidClientRecvData(next, 1000), 1);
    ZidsSendAppMsg(2, "ping", 4);
    EXPECT_EQ(ZidClientWaitAppMsg(next, 3000), 1);
}

// A foreground that stops taking FromIO makes the I/O thread wait a bounded time only: a client
// the foreground cannot hear of is dropped with "Server busy", the delete record of a known
// client is kept until there is room, and once the cycle polls again everything flows.
TEST_F(ZidsServer, StalledForegroundDropsClientsInsteadOfHangingTheIOThread)
{
    struct Restore {
        int qSize = ZidsCfg.QSizeFromIO_kb, wait = ZidsCfg.IOQueueWait_ms;
        uint32_t debug = ZidDebug;
        ~Restore()
        {
            ZidsCfg.QSizeFromIO_kb = qSize;
            ZidsCfg.IOQueueWait_ms = wait;
            ZidDebug = debug;
        }
    } restore;
    ZidsSetOption(ZidsOpt_QSizeFromIO, 1, 0); // 1 KiB: room for one client with these tags
    ZidsCfg.IOQueueWait_ms = 100;
    StartServer();
    ZidDebug |= ZidDbg_Connect; // "Delete client" tells when the server has handled a close
    const std::string tags(600, 'a');
    int err = 0;

    // No cycle runs: the first client's add record fills the ring, the second finds no room.
    tZidClient *a = ZidClientConnect(INADDR_LOOPBACK, zids.AnchorPort, ("A" + tags).c_str(),
                                     nullptr, 0, 0, 3000, &err);
    ASSERT_TRUE(a) << ZidStrError(err);
    tZidClient *b = ZidClientConnect(INADDR_LOOPBACK, zids.AnchorPort, ("B" + tags).c_str(),
                                     nullptr, 0, 0, 3000, &err);
    ASSERT_TRUE(b) << ZidStrError(err); // accepted before the server found no room
    clients.push_back(b);
    ZidClientWaitFor(b, ZidMsg_Disconnect, 3000);
    EXPECT_EQ(b->status, ZidStatus_DownDisconnected);
    EXPECT_STREQ(b->reason, "Server busy");
    EXPECT_TRUE(logHas("full for 100 ms")) << logText();

    // The first client leaves while the ring is still full: its delete record is owed.
    ZidClientClose(a, 1);
    const std::string deleted = "Delete client (id=1,";
    const double end = ZidGetTime_ms() + 3000;
    while (!logHas(deleted) && ZidGetTime_ms() < end) std::this_thread::yield();
    ASSERT_TRUE(logHas(deleted)) << logText();

    // The cycle polls again: the first client comes and, through the owed record, goes (else
    // it would stay in the client table for good); the dropped one never appears; a new
    // client is served.
    int ids[ZidsMaxClients];
    Cycle();
    EXPECT_TRUE(CycleUntil([&] { return ZidsGetClientList(ids) == 0; }));
    EXPECT_EQ(ZidsClientStatus(1), ZidErr_ClientIdx);
    EXPECT_EQ(ZidsClientStatus(2), ZidErr_ClientIdx);
    ASSERT_TRUE(Connect("C"));
    EXPECT_EQ(ZidsGetClientList(ids), 1);
    EXPECT_EQ(ZidsClientStatus(LastId()), ZidStatus_UpUnsubscribed);
}

TEST_F(ZidsServer, AllowedPeersRejectOtherHosts)
{
    StartServer();
    // Only some far host is allowed besides this host's own names: loopback stays allowed.
    ZidsSetOption(ZidsOpt_AllowedPeers, "192.0.2.1", 0);
    EXPECT_GE(ZidsCfg.nAllowedPeers, 2);
    EXPECT_TRUE(Connect());
    // A list that holds nobody reachable from here rejects after Connect.
    ZidsCfg.nAllowedPeers = 1;
    ZidsCfg.AllowedPeers[0] = 0xC0000201; // 192.0.2.1
    int err = 0;
    EXPECT_FALSE(
        ZidClientConnect(INADDR_LOOPBACK, zids.AnchorPort, nullptr, nullptr, 0, 0, 3000, &err));
    EXPECT_EQ(err, ZidErr_Refused);
    EXPECT_TRUE(logHas("not an allowed peer"));
}

TEST_F(ZidsServer, ClientsBeyondTheLimitAreClosedAtOnce)
{
    maxClients = 2;
    StartServer();
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Connect());
    int err = 0;
    EXPECT_FALSE(
        ZidClientConnect(INADDR_LOOPBACK, zids.AnchorPort, nullptr, nullptr, 0, 0, 3000, &err));
    int ids[ZidsMaxClients];
    for (int k = 0; k < 10; k++) Cycle();
    EXPECT_EQ(ZidsGetClientList(ids), 2);
    EXPECT_EQ(ZidsClientUp(0), 1);
}

// ---- waiting and statistics ----

TEST_F(ZidsServer, WaitIOWakesForAMessageAndTimesOutOtherwise)
{
    StartServer();
    tZidClient *c = Connect();
    ASSERT_TRUE(c);
    for (int k = 0; k < 5; k++) Cycle();
    double t0 = ZidGetTime_ms();
    EXPECT_EQ(ZidsWaitIO(100), 0);
    EXPECT_GE(ZidGetTime_ms() - t0, 90);
    ASSERT_EQ(ZidClientSendAppMsg(c, 2, "x", 1), 0);
    t0 = ZidGetTime_ms();
    EXPECT_EQ(ZidsWaitIO(3000), 1);
    EXPECT_LT(ZidGetTime_ms() - t0, 2000);
    EXPECT_EQ(ZidsWaitIO(100), 1); // still waiting in the queue: at once

    tZidsIOStat s1{}, s2{};
    ZidsGetIOStat2(&s1);
    EXPECT_EQ(s1.nClients, 1);
    EXPECT_EQ(s1.appMsgsOffered, 1);
    EXPECT_GT(s1.nPasses, 0);
    EXPECT_EQ(s1.toIOSize, 4096 * 1024);
    ZidsGetIOStat2(&s2);
    EXPECT_LE(s2.nPasses, 2); // the interval restarted
}

// The cycle's side of a server without clients takes no lock and no heap memory: the poll with
// nothing from the I/O thread, the look for received application messages and a send that
// nobody takes. With a client connected the send asks the client table under its lock again.
TEST_F(ZidsServer, IdleCycleTakesNoLock)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the counting lock functions are not in use";
    StartServer();
    for (int k = 0; k < 3; k++) Cycle(); // the first poll registers the thread and announces
    auto cycles = [&] {
        lockCountBegin(nullptr);
        for (int k = 0; k < 100; k++) {
            Cycle();
            int ch, len, who;
            char buf[64];
            ZidsGetAppMsgFrom(&ch, buf, int(sizeof buf), &len, &who);
            ZidsSendAppMsg(2, "x", 1);
        }
        return lockCountEnd();
    };
    tLockCount idle = cycles();
    EXPECT_EQ(idle.Locks, 0) << lockCountSites(idle);
    EXPECT_EQ(idle.Allocs, 0) << lockCountSites(idle);

    ASSERT_TRUE(Connect());
    tLockCount withClient = cycles();
    EXPECT_GE(withClient.Locks, 100);
}

// ---- options ----

TEST(ZidsOptions, SizesAndResetsAroundInit)
{
    brokerPort();
    ZidsSetOption(ZidsOpt_CmdSockSend, 10, ZidsOpt_BrokerUseAsIs, 1, 0);
    ZidSetLogger(captureLog);
    ASSERT_EQ(ZidsInit(100, 0, -1, 0), 0);
    EXPECT_EQ(ZidsGetBrokerStatus(nullptr), 2);
    EXPECT_EQ(ZidsCfg.maxClients, 32);
    EXPECT_EQ(ZidsCfg.MaxServerFreq, 20000.0);
    EXPECT_EQ(ZidsGetSizeInfo(-13), 0); // given before ZidsInit: reset
    ZidsSetOption(ZidsOpt_CmdSockSend, 10, ZidsOpt_CmdSendBuf, 200, 0);
    EXPECT_EQ(ZidsGetSizeInfo(-13), 10240);
    EXPECT_EQ(ZidsGetSizeInfo(-22), 200 * 1024);
    EXPECT_EQ(ZidsGetSizeInfo(-10), 0);
    EXPECT_EQ(ZidsGetSizeInfo(-7), -1);
    ZidsSetOption(ZidsOpt_None14, ZidsOpt_Realtime, 1, 0); // -14 takes no value
    EXPECT_EQ(ZidsCfg.InRealtimeMode, 1);
    ZidsSetOption(ZidsOpt_Realtime, 0, ZidsOpt_BrokerUseAsIs, 0, 0);
    ZidsExit();
    ZidsExit(); // a second call does no harm
}

TEST(ZidsOptions, IllegalOptionAborts)
{
    EXPECT_DEATH(ZidsSetOption(-6, 0), "Illegal option value -6");
}

// A start of the server that fails for want of a resource names what failed and the system's
// reason: a thread that cannot be started (a limit on the user's processes, which root escapes:
// the child then runs as nobody) and a socket that cannot be opened (a limit on open files).
// Each row in a child process of its own, which sets the limit and prints the server's log.
TEST(ZidsInitFailure, NamesWhatFailedAndTheSystemsReason)
{
    struct Row {
        const char *what;
        int resource;
        std::string logged;
    };
    const Row rows[] = {
        {"threads", RLIMIT_NPROC,
         std::string("the thread 'zid' could not be started: ") + strerror(EAGAIN)},
        {"open files", RLIMIT_NOFILE,
         std::string("the socket to the broker could not be opened: ") + strerror(EMFILE)},
    };
    // The child runs this test alone in a fresh process: no thread of another test is in it.
    struct Style {
        std::string was = GTEST_FLAG_GET(death_test_style);
        Style() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
        ~Style() { GTEST_FLAG_SET(death_test_style, was); }
    } style;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        auto child = [&r] {
            ZidSetLogger(captureLog);
            ZidsSetOption(ZidsOpt_BrokerUseAsIs, 1, 0);
            rlim_t limit = 1;
            if (r.resource == RLIMIT_NOFILE) { // the lowest free descriptor: no new one
                limit = rlim_t(dup(0));
                close(int(limit));
            }
            if (r.resource == RLIMIT_NPROC && geteuid() == 0 &&
                (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(3);
            const rlimit lim{limit, limit};
            if (setrlimit(r.resource, &lim) != 0) _exit(4);
            const int rc = ZidsInit(4, 0, -1, 1000.0);
            fprintf(stderr, "rc=%d\n%s", rc, logText().c_str());
            _exit(rc == -1 ? 0 : 1);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "ZID: ZidsInit\\(\\): " + r.logged);
    }
}

TEST_F(ZidsServer, TheServersEndLeavesABrokerItDidNotStart)
{
    StartServer();
    EXPECT_EQ(ZidsGetBrokerStatus(nullptr), 0);
    ZidsExit();
    EXPECT_EQ(kill(broker, 0), 0) << "the broker that ran before stays for other servers";
}

TEST_F(ZidsServer, ServerStartsTheBrokerWhenNoneRuns)
{
    stopBroker(broker);
    broker = 0;
    setenv("ZIDBROKER", ZIDBROKERD_PATH, 1);
    StartServer();
    unsetenv("ZIDBROKER");
    const char *path = nullptr;
    EXPECT_EQ(ZidsGetBrokerStatus(&path), 1);
    ASSERT_TRUE(path);
    EXPECT_STREQ(path, ZIDBROKERD_PATH);
    const pid_t started = zids.BrokerPid;
    EXPECT_GT(started, 0);
    EXPECT_TRUE(Connect()); // found through the broker it started
    // the server's end ends the broker it started (and reaps it): nothing of it stays running
    ZidsExit();
    EXPECT_EQ(zids.BrokerPid, 0);
    EXPECT_NE(kill(started, 0), 0) << "the started broker is gone";
}

} // namespace
