// ADTF stream transport without sockets: messages cut from payloads and samples, headers read
// back with a peer's impossible values refused, fragments collected into samples (late ones
// dropped), and a TCP byte stream with garbage and a bogus header cut into messages again.
#include "cosim/adtf/ADTF_Stream.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log_Peer.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> pattern(size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; i++) v[i] = static_cast<unsigned char>((i * 31 + seed) % 251);
    return v;
}

// Payloads cut into messages: count, length and total of each header, payload reassembled.
TEST(AdtfMessages, PayloadCutIntoMessages)
{
    struct Case {
        uint32_t size;
        std::vector<uint32_t> lengths;
    };
    const Case cases[] = {
        {0, {0}}, {1, {1}}, {64832, {64832}}, {64833, {64832, 1}}, {129664, {64832, 64832}},
    };
    std::vector<unsigned char> buf(ADTF_MaxMessage);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const std::vector<unsigned char> payload = pattern(c.size, 3);
        ASSERT_EQ(ADTF_MsgCount(c.size), static_cast<int>(c.lengths.size()));
        std::vector<unsigned char> back;
        for (size_t i = 0; i < c.lengths.size(); i++) {
            int n = ADTF_MsgBuild(buf.data(), "stream_A", 1234567890123LL, payload.data(), c.size, static_cast<int>(i));
            ASSERT_EQ(n, static_cast<int>(ADTF_HeaderSize + c.lengths[i]));
            EXPECT_LE(n, 65000);
            tADTF_MsgHeader h;
            ASSERT_EQ(ADTF_MsgParse(buf.data(), static_cast<uint32_t>(n), &h), 0);
            EXPECT_EQ(h.length, c.lengths[i]);
            EXPECT_EQ(h.total, c.size);
            EXPECT_EQ(h.fragment, i);
            EXPECT_EQ(h.fragments, c.lengths.size());
            EXPECT_EQ(h.timeStamp, 1234567890123LL);
            EXPECT_STREQ(h.id, "stream_A");
            back.insert(back.end(), buf.begin() + ADTF_HeaderSize, buf.begin() + n);
        }
        EXPECT_EQ(back, payload);
        EXPECT_EQ(ADTF_MsgBuild(buf.data(), "x", 0, payload.data(), c.size, static_cast<int>(c.lengths.size())), -1);
    }
    // The fixed bytes and the little-endian magic on the wire.
    ASSERT_EQ(ADTF_MsgBuild(buf.data(), "subscribe", 0, nullptr, 0, 0), ADTF_HeaderSize);
    const unsigned char head[9] = {0x0F, 0xAD, 0x0F, 0xAD, 0x01, 0xFF, 0x01, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(buf.data(), head, 9), 0);
    EXPECT_EQ(std::memcmp(buf.data() + 32, "subscribe\0", 10), 0);
    EXPECT_EQ(ADTF_MsgBuild(buf.data(), std::string(129, 'i').c_str(), 0, nullptr, 0, 0), ADTF_HeaderSize);
    EXPECT_EQ(ADTF_MsgBuild(buf.data(), std::string(130, 'i').c_str(), 0, nullptr, 0, 0), -1);
}

// Headers from a peer: what holds together is read, what cannot be whole is refused with the
// fault and what was wrong.
TEST(AdtfMessages, PeerHeadersChecked)
{
    struct Case {
        const char *what;
        void (*spoil)(std::vector<unsigned char> &);
        uint32_t received; // 0: the whole message
        int result, fault;
        const char *why;
    };
    const Case cases[] = {
        {"as built", [](std::vector<unsigned char> &) {}, 0, 0, ADTF_FaultNone, ""},
        {"swapped magic",
         [](std::vector<unsigned char> &m) { std::reverse(m.begin(), m.begin() + 4); }, 0, 1,
         ADTF_FaultNone, ""},
        {"length beyond a message",
         [](std::vector<unsigned char> &m) {
             m[17] = 0x41;
             m[18] = 0xFD;
         },
         0, -1, ADTF_FaultHeader, "its header announces 64833 payload bytes, 100 came"},
        {"length beyond the datagram", [](std::vector<unsigned char> &) {}, ADTF_HeaderSize + 99,
         -1, ADTF_FaultHeader, "its header announces 100 payload bytes, 99 came"},
        {"shorter than a header", [](std::vector<unsigned char> &) {}, ADTF_HeaderSize - 1, -1,
         ADTF_FaultHeader, "167 bytes, shorter than its 168-byte header"},
        {"fragment index not below the count", [](std::vector<unsigned char> &m) { m[166] = 2; }, 0,
         -1, ADTF_FaultFragment, "fragment 2 of 2"},
        {"no fragments",
         [](std::vector<unsigned char> &m) {
             m[166] = 0;
             m[167] = 0;
         },
         0, -1, ADTF_FaultFragment, "fragment 0 of 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> m(ADTF_MaxMessage);
        const std::vector<unsigned char> payload = pattern(64932, 1);
        int n = ADTF_MsgBuild(m.data(), "in", 5, payload.data(), 64932, 1); // 100 bytes, fragment 1 of 2
        ASSERT_EQ(n, ADTF_HeaderSize + 100);
        c.spoil(m);
        tADTF_MsgHeader h;
        EXPECT_EQ(ADTF_MsgParse(m.data(), c.received != 0 ? c.received : static_cast<uint32_t>(n), &h), c.result);
        EXPECT_EQ(h.fault, c.fault);
        if (c.result < 0) {
            EXPECT_STREQ(h.faultText, c.why);
        }
        // (no header, no id)
        if (c.received == ADTF_HeaderSize - 1) {
            EXPECT_STREQ(h.id, "");
        }
    }
}

class AdtfSample : public ::testing::Test {
  protected:
    tADTF_Stream s{};
    std::vector<unsigned char> msg = std::vector<unsigned char>(ADTF_MaxMessage);

    // One element of 100000 bytes: two fragments of 64832 and 35168 bytes.
    void SetUp() override
    {
        std::strcpy(s.name, "in");
        s.tree = ADTF_createNode();
        tADTF_Node *n = ADTF_addNodeTo(ADTF_addNodeTo(s.tree));
        n->element = ADTF_NewElement("in.blob", 100000, DDict_UChar);
        ASSERT_EQ(ADTF_FinishStream(&s), 0);
        ASSERT_EQ(s.nFragments, 2);
    }
    void TearDown() override { ADTF_FreeStream(&s); }

    int send(const std::vector<unsigned char> &sample, int64_t ts, int k, void (*spoil)(unsigned char *) = nullptr)
    {
        int n = ADTF_MsgBuild(msg.data(), "in", ts, sample.data(), static_cast<uint32_t>(sample.size()), k);
        if (spoil != nullptr) spoil(msg.data());
        tADTF_MsgHeader h;
        if (ADTF_MsgParse(msg.data(), static_cast<uint32_t>(n), &h) != 0) return -9;
        return ADTF_StreamTakeFragment(&s, &h, msg.data() + ADTF_HeaderSize);
    }
    bool holds(const std::vector<unsigned char> &sample, size_t from, size_t to) const
    {
        return std::equal(sample.begin() + from, sample.begin() + to, s.data + from);
    }
};

// Fragments of one sample complete it in any order; a newer sample restarts the collection; a
// late fragment of an older sample is dropped without touching the data.
TEST_F(AdtfSample, FragmentsCollectedPerSample)
{
    const std::vector<unsigned char> a = pattern(100000, 1), b = pattern(100000, 2), c = pattern(100000, 3);
    EXPECT_EQ(send(a, 10, 1), 1);
    EXPECT_EQ(s.status, ADTF_StreamFilling);
    EXPECT_EQ(send(a, 10, 0), 2);
    EXPECT_EQ(s.status, ADTF_StreamComplete);
    EXPECT_TRUE(holds(a, 0, 100000));
    s.status = ADTF_StreamIdle; // read by the cycle
    EXPECT_EQ(send(b, 20, 0), 1);
    EXPECT_EQ(send(c, 15, 1), 0); // late: dropped
    EXPECT_TRUE(holds(a, 64832, 100000));
    EXPECT_EQ(send(c, 30, 1), 1); // newer: sample 20 abandoned, flags cleared
    EXPECT_EQ(s.fragReceived, 0x2);
    EXPECT_EQ(send(c, 30, 0), 2);
    EXPECT_TRUE(holds(c, 0, 100000));
}

// The cycle's path of a fixed stream, out and in, builds and takes messages without allocating.
TEST_F(AdtfSample, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    tADTF_Link link{};
    link.state = ADTF_Connected;
    link.streamsIn = &s;
    link.nStreamsIn = 1;
    std::vector<unsigned char> out(ADTF_MaxMessage);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int64_t ts = 1; ts <= 3; ts++)
        for (int k = 0; k < 2; k++) {
            int n = ADTF_MsgBuildStream(out.data(), &s, ts, k);
            tADTF_MsgHeader h;
            if (n < 0 || ADTF_MsgParse(out.data(), static_cast<uint32_t>(n), &h) != 0) break;
            ADTF_LinkHandle(&link, &h, 0, out.data() + ADTF_HeaderSize, 1.0);
        }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_EQ(s.status, ADTF_StreamComplete);
    EXPECT_EQ(s.lastTS, 3u);
    EXPECT_EQ(link.nRefused, 0u);
}

// A peer's header that does not fit the stream's fixed layout is refused, the data untouched,
// with the fault and what does not fit.
TEST_F(AdtfSample, HeaderNotFittingTheStreamRefused)
{
    const std::vector<unsigned char> a = pattern(100000, 1);
    struct Case {
        const char *what;
        std::vector<unsigned char> sample;
        void (*spoil)(unsigned char *);
        int k, fault;
        const char *why;
    };
    const Case cases[] = {
        {"other total", std::vector<unsigned char>(99999, 7), nullptr, 0, ADTF_FaultTotal,
         "a total of 99999 bytes, the stream has 100000"},
        {"three fragments", std::vector<unsigned char>(129665, 7), nullptr, 2, ADTF_FaultCount,
         "3 fragments, the stream has 2"},
        {"index 8 of 9", std::vector<unsigned char>(64832 * 8 + 1, 7), nullptr, 8, ADTF_FaultCount,
         "9 fragments, the stream has 2"},
        {"255 fragments", a, [](unsigned char *m) { m[167] = 255; }, 0, ADTF_FaultCount,
         "255 fragments, the stream has 2"},
        {"a total of 4 GB", a, [](unsigned char *m) { std::memset(m + 162, 0xFF, 4); }, 0,
         ADTF_FaultTotal, "a total of 4294967295 bytes, the stream has 100000"},
        {"short length", a,
         [](unsigned char *m) {
             m[17] = 0x20;
             m[18] = 0x20;
             m[19] = 0;
         },
         0, ADTF_FaultLength, "fragment 0 of 8224 bytes, the stream's has 64832"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.sample, 40, c.k, c.spoil), -1);
        EXPECT_TRUE(std::all_of(s.data, s.data + s.deserSize, [](unsigned char v) { return v == 0; }));
        EXPECT_EQ(s.fragReceived, 0);
        int n = ADTF_MsgBuild(msg.data(), "in", 40, c.sample.data(),
                              static_cast<uint32_t>(c.sample.size()), c.k);
        if (c.spoil != nullptr) c.spoil(msg.data());
        tADTF_MsgHeader h;
        ASSERT_EQ(ADTF_MsgParse(msg.data(), static_cast<uint32_t>(n), &h), 0);
        char why[96] = "";
        EXPECT_EQ(ADTF_FragmentFault(&s, &h, why, sizeof why), c.fault);
        EXPECT_STREQ(why, c.why);
    }
}

// Messages of the session that are not taken, as the link meets them: each fault is warned about
// once, naming the message and the session, and every one is counted; the samples between them
// are taken as ever.
TEST_F(AdtfSample, MessagesNotTakenWarnedOncePerFaultThenCounted)
{
    tADTF_Link link{};
    link.state = ADTF_Connected;
    link.streamsIn = &s;
    link.nStreamsIn = 1;
    link.peer = "127.0.0.1:8001";
    const std::vector<unsigned char> a = pattern(100000, 1);
    LogCatch::start();
    auto handle = [&](int64_t ts, int k, void (*spoil)(unsigned char *)) {
        const int n = ADTF_MsgBuild(msg.data(), "in", ts, a.data(), 100000, k);
        if (spoil != nullptr) spoil(msg.data());
        tADTF_MsgHeader h;
        if (ADTF_MsgParse(msg.data(), static_cast<uint32_t>(n), &h) < 0)
            ADTF_LinkRefuse(&link, h.fault, h.id, h.faultText);
        else
            ADTF_LinkHandle(&link, &h, 0, msg.data() + ADTF_HeaderSize, 1.0);
    };
    auto frags255 = [](unsigned char *m) { m[167] = 255; };
    auto beyond = [](unsigned char *m) { m[166] = 3; };
    for (int64_t ts = 1; ts <= 3; ts++) {
        handle(ts, 0, frags255);
        handle(ts, 1, beyond);
        handle(ts, 0, nullptr);
        handle(ts, 1, nullptr);
        EXPECT_EQ(s.status, ADTF_StreamComplete) << ts;
        s.status = ADTF_StreamIdle;
    }
    EXPECT_TRUE(holds(a, 0, 100000));
    EXPECT_EQ(link.nRefused, 6u);
    EXPECT_EQ(LogCatch::take(1, false),
              (std::vector<std::string>{"ADTF: Message 'in' from 127.0.0.1:8001 not taken: 255 "
                                        "fragments, the stream has 2 (further "
                                        "ones are counted)",
                                        "ADTF: Message 'in' from 127.0.0.1:8001 not taken: "
                                        "fragment 3 of 2 (further ones are counted)"}));
    LogOutputHook = nullptr;
}

// A TCP byte stream with garbage, a broken-off magic and a header announcing 70000 bytes: every
// real message arrives whole, whatever pieces the socket hands over, each kind of drop warned
// about once and every drop counted for the report.
TEST(AdtfTcp, GarbageDroppedAndStreamRecovers)
{
    std::vector<unsigned char> wire, m(ADTF_MaxMessage);
    auto append = [&](const char *id, const std::vector<unsigned char> &p) {
        int n = ADTF_MsgBuild(m.data(), id, 7, p.data(), static_cast<uint32_t>(p.size()), 0);
        wire.insert(wire.end(), m.begin(), m.begin() + n);
    };
    const std::vector<unsigned char> p1 = pattern(100, 1), p3 = pattern(5000, 3);
    for (int i = 0; i < 37; i++) wire.push_back(static_cast<unsigned char>('g' + i % 5));
    append("msg1", p1);
    wire.push_back(0xAD); // the tail of a magic
    wire.push_back(0x0F);
    append("msg2", {});
    ADTF_MsgBuild(m.data(), "bogus", 7, nullptr, 0, 0);
    m[17] = 0x70; m[18] = 0x11; m[19] = 0x01; // 70000
    wire.insert(wire.end(), m.begin(), m.begin() + ADTF_HeaderSize);
    append("msg3", p3);

    for (uint32_t chunk : {1u, 7u, 169u, 65000u}) {
        SCOPED_TRACE(chunk);
        LogCatch::start();
        auto a = std::make_unique<tADTF_TcpAsm>();
        a->fill = a->msgLen = 0;
        tLogPeerFaults faults{}; // the coupling's record of the session's faults
        a->peerFaults = &faults;
        a->peer = "127.0.0.1:8001";
        std::vector<std::pair<std::string, std::vector<unsigned char>>> got;
        for (size_t pos = 0; pos < wire.size();) {
            uint32_t n = std::min<uint32_t>({ADTF_TcpWant(a.get()), chunk, static_cast<uint32_t>(wire.size() - pos)});
            ASSERT_GT(n, 0u);
            std::memcpy(a->buf + a->fill, wire.data() + pos, n);
            a->fill += n;
            pos += n;
            if (int len = ADTF_TcpScan(a.get()); len > 0) {
                tADTF_MsgHeader h;
                ASSERT_EQ(ADTF_MsgParse(a->buf, static_cast<uint32_t>(len), &h), 0);
                got.emplace_back(h.id, std::vector<unsigned char>(a->buf + ADTF_HeaderSize, a->buf + len));
                ADTF_TcpConsume(a.get());
            }
        }
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].first, "msg1");
        EXPECT_EQ(got[0].second, p1);
        EXPECT_EQ(got[1].first, "msg2");
        EXPECT_TRUE(got[1].second.empty());
        EXPECT_EQ(got[2].first, "msg3");
        EXPECT_EQ(got[2].second, p3);
        // Each kind of drop warned about once, every drop counted: 37 bytes of garbage, the
        // 2-byte tail, the impossible header but its last 4 bytes, then those 4.
        EXPECT_EQ(LogCatch::take(1, false),
                  (std::vector<std::string>{
                      "Discarding 37 bytes",
                      "ADTF: Message length 70000 beyond 64832 bytes, header dropped"}));
        EXPECT_EQ(a->nDiscards, 4u);
        EXPECT_EQ(a->nDiscardedBytes, 37u + 2u + 164u + 4u);
        EXPECT_EQ(a->nBadHeaders, 1u);
        ADTF_TcpReport(a.get(), "127.0.0.1:8001");
        EXPECT_EQ(LogCatch::take(0, false),
                  std::vector<std::string>{"\t\tADTF: 207 bytes dropped from the byte stream of "
                                           "127.0.0.1:8001 (4 drops, 1 of them at a header "
                                           "announcing more than a message holds)\n"});
        // The link's close reports the faults by kind; then they are counted and warned anew,
        // and there is nothing to report without a drop.
        LogPeerFaults_Report(&faults, "ADTF");
        EXPECT_EQ(LogCatch::take(0, false),
                  (std::vector<std::string>{
                      "\t\tADTF: 5 faults sent by peers were counted (warned once per peer and kind)\n",
                      "\t\t         4  bytes before a message from 127.0.0.1:8001\n",
                      "\t\t         1  header announcing more than a message holds from 127.0.0.1:8001\n"}));
        EXPECT_EQ(a->nDiscards, 0u);
        EXPECT_EQ(a->nDiscardedBytes, 0u);
        std::memset(a->buf, 'g', ADTF_HeaderSize);
        a->fill = ADTF_HeaderSize;
        EXPECT_EQ(ADTF_TcpScan(a.get()), 0);
        EXPECT_EQ(LogCatch::take(1, false), std::vector<std::string>{"Discarding 164 bytes"});
        ADTF_TcpReport(a.get(), "127.0.0.1:8001");
        ADTF_TcpReport(a.get(), "127.0.0.1:8001");
        EXPECT_EQ(LogCatch::take(0, false).size(), 1u);
        LogOutputHook = nullptr;
    }
}

// The link through its life, message by message: the subscription, the plug-in's version, the
// version time-out, a stream sample, an unknown id (warned once) and the unsubscription.
TEST(AdtfLink, AnswersByState)
{
    tADTF_Stream in{};
    std::strcpy(in.name, "sensors");
    in.tree = ADTF_createNode();
    ADTF_addNodeTo(ADTF_addNodeTo(in.tree))->element = ADTF_NewElement("sensors.v", 4, DDict_Float);
    ASSERT_EQ(ADTF_FinishStream(&in), 0);
    tADTF_Link link{};
    tLogPeerFaults faults{}; // the coupling's record of the session's faults
    link.peerFaults = &faults;
    link.peer = "127.0.0.1:8001";
    link.state = ADTF_SubscribeSent;
    link.versionTimeout = 2.0;
    link.syncMode = ADTF_SyncCount;
    link.syncStreamIn = "sensors";
    link.streamsIn = &in;
    link.nStreamsIn = 1;
    struct Step {
        const char *id;
        int version; // payload of 4 bytes when >= 0
        double now;
        int state, reply;
        std::vector<std::string> logged; // warnings then errors
    };
    const float v = 2.5f;
    const Step steps[] = {
        {"plugin_version", 10100, 100.0, ADTF_SubscribeSent, ADTF_ReplyNone, {}},    // not yet subscribed
        {"subscribed", -1, 100.5, ADTF_Subscribed, ADTF_ReplyNone, {}},
        {"plugin_version", 10200, 101.0, ADTF_Subscribed, ADTF_ReplyNone, {"ADTF: Ignoring plugin with version 1.2.0"}},
        {"sensors", -1, 102.0, ADTF_Subscribed, ADTF_ReplyNone, {}},                  // within the time-out
        {"sensors", -1, 102.6, ADTF_Subscribed, ADTF_ReplyNone, {"ADTF: Protocol error. Failed to identify ADTF-3 plug-in."}},
        {"plugin_version", 10107, 103.0, ADTF_Connected, ADTF_ReplyVersion, {}},
        {"subscribed", -1, 103.5, ADTF_Connected, ADTF_ReplyNone, {}},                // ignored once connected
        {"sensors", -1, 104.0, ADTF_Connected, ADTF_ReplyNone, {}},
        {"radar", -1, 104.1, ADTF_Connected, ADTF_ReplyNone, {"ADTF: Ignoring message with ID 'radar'"}},
        {"radar", -1, 104.2, ADTF_Connected, ADTF_ReplyNone, {}},
        {"unsubscribed", -1, 105.0, ADTF_Connected, ADTF_ReplyNone, {}}, // warned once per run
    };
    std::vector<unsigned char> m(ADTF_MaxMessage);
    LogCatch::start();
    const int64_t peerClock = 5000000000LL; // the peer's clock runs 5000 s ahead
    for (const Step &st : steps) {
        SCOPED_TRACE(std::string(st.id) + " at " + std::to_string(st.now));
        const int64_t ts = peerClock + static_cast<int64_t>(st.now * 1e6);
        int32_t ver = st.version;
        int n = std::strcmp(st.id, "sensors") == 0 ? ADTF_MsgBuild(m.data(), st.id, ts, &v, 4, 0)
                : st.version >= 0                  ? ADTF_MsgBuild(m.data(), st.id, ts, &ver, 4, 0)
                                                   : ADTF_MsgBuild(m.data(), st.id, ts, nullptr, 0, 0);
        tADTF_MsgHeader h;
        ASSERT_EQ(ADTF_MsgParse(m.data(), static_cast<uint32_t>(n), &h), 0);
        int reply = ADTF_LinkHandle(&link, &h, 0, m.data() + ADTF_HeaderSize, st.now);
        if (reply == ADTF_ReplyVersion) link.state = ADTF_Connected; // "vk_version" sent
        EXPECT_EQ(reply, st.reply);
        EXPECT_EQ(link.state, st.state);
        std::vector<std::string> got = LogCatch::take(1, false), errs = LogCatch::take(2, false);
        got.insert(got.end(), errs.begin(), errs.end());
        EXPECT_EQ(got, st.logged);
        EXPECT_EQ(link.timeOffset, peerClock);
        EXPECT_EQ(link.lastRecvTS, ts);
    }
    EXPECT_EQ(link.pluginVersion, 10107);
    EXPECT_EQ(in.status, ADTF_StreamComplete);
    EXPECT_EQ(*static_cast<float *>(in.elements[0]->value), v);
    EXPECT_EQ(link.syncCountIn, 3u);  // every "sensors", whatever the state
    link.state = ADTF_UnsubscribeSent;
    ADTF_MsgBuild(m.data(), "unsubscribed", peerClock, nullptr, 0, 0);
    tADTF_MsgHeader h;
    ASSERT_EQ(ADTF_MsgParse(m.data(), ADTF_HeaderSize, &h), 0);
    ADTF_LinkHandle(&link, &h, 0, m.data() + ADTF_HeaderSize, 106.0);
    EXPECT_EQ(link.state, ADTF_Unsubscribed);
    // The session's faults: the version, and the three messages of an unknown id in the
    // connected state ("unsubscribed" before it was asked for among them), warned once each.
    EXPECT_EQ(LogPeerFaults_Count(&faults), 4);
    // A plug-in version without its 4 bytes reads as 0.0.0: counted with the version before it,
    // and warned once the faults were reported (as at the end of a run).
    link.state = ADTF_Subscribed;
    ADTF_MsgBuild(m.data(), "plugin_version", peerClock, nullptr, 0, 0);
    ASSERT_EQ(ADTF_MsgParse(m.data(), ADTF_HeaderSize, &h), 0);
    ADTF_LinkHandle(&link, &h, 0, m.data() + ADTF_HeaderSize, 107.0);
    EXPECT_EQ(LogCatch::take(1, false), std::vector<std::string>{});
    EXPECT_EQ(LogPeerFaults_Count(&faults), 5);
    LogPeerFaults_Reset(&faults);
    ADTF_LinkHandle(&link, &h, 0, m.data() + ADTF_HeaderSize, 107.1);
    EXPECT_EQ(LogCatch::take(1, false), std::vector<std::string>{"ADTF: Ignoring plugin with version 0.0.0"});
    LogOutputHook = nullptr;
    ADTF_FreeStream(&in);
}

} // namespace
