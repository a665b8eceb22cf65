// Checks of the datagrams and shared-memory records the other applications send.

#include "cosim/simnet/SimNetMsg.h"
#include "cosim/simnet/SimNet_MsgQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A datagram under construction.
struct Dgram {
    // Starts as the 40-byte header, zero-filled; the builders below append or overwrite body bytes
    // from offset 40 on.
    std::vector<uint8_t> b;
    Dgram(int32_t app, int32_t id, int64_t cycleUse = 0) : b(40, 0)
    {
        // Header fields the checks read back: sender at 0, cycle number 1234 at 4, the 64-bit
        // cycle of use at 8, the mark "SimNet" at 24 and the message ID at 32.
        // ViewOfAcceptedDatagrams relies on 1234.
        put32(0, app);
        put32(4, 1234);
        memcpy(&b[8], &cycleUse, 8);
        memcpy(&b[24], "SimNet", 6);
        put32(32, id);
    }
    void put32(size_t off, int32_t v)
    {
        // Grows the buffer just far enough for the value, so a field may be written before size()
        // fixes the final length. A later size() with a smaller count would cut it off again.
        if (b.size() < off + 4)
            b.resize(off + 4);
        memcpy(&b[off], &v, 4);
    }
    void put64(size_t off, int64_t v)
    {
        if (b.size() < off + 8)
            b.resize(off + 8);
        memcpy(&b[off], &v, 8);
    }
    void size(size_t n) { b.resize(n); }
    // A status record of application app at the end.
    void info(int32_t app)
    {
        // Taken before the resize, this is where the new record begins; the application number
        // lies 12 bytes into its 32 bytes.
        size_t off = b.size();
        b.resize(off + 32);
        put32(off + 12, app);
    }
    // A vehicle element with its trailers at the end.
    void vhcl(int32_t app, int32_t nTr)
    {
        size_t off = b.size();
        b.resize(off + 304);
        put32(off + 292, nTr);
        put32(off + 296, app);
        // Trailers of 160 bytes follow for a count of 1 or 2 only. Any other count is still
        // written to the element but gets no trailer bytes, so a negative one never turns into a
        // huge size_t, and the check has to refuse the count itself.
        b.resize(b.size() + 160 * (size_t)(nTr > 0 && nTr <= 2 ? nTr : 0));
    }
};

// The count k is passed apart from the list of records so that the two can disagree, as in the
// case with k = -1 and no record at all.
Dgram statusMsg(int id, std::vector<int32_t> apps, int32_t k)
{
    Dgram d(1, id);
    d.put32(40, k);
    // Records begin at offset 48; two of them give 48 + 2 * 32 = 112 bytes, and cutting one byte
    // leaves the second incomplete.
    d.size(48);
    for (int32_t a : apps)
        d.info(a);
    return d;
}

Dgram startMsg(int nEgo, int32_t nTrf, int64_t dt, int64_t tStart)
{
    Dgram d(0, 3);
    // One byte per role entry follows the fixed 3280 bytes, so three entries need 3283 bytes.
    // Sizing first leaves every field not set below at zero.
    d.size(3280 + nEgo);
    d.put32(40 + 0, nEgo);
    d.put32(40 + 4, nTrf);
    d.put32(40 + 8, 4);
    d.put32(40 + 12, nEgo);
    d.put64(40 + 3184, tStart);
    d.put64(40 + 3200, dt);
    d.put32(3272, 2);
    return d;
}

// The master's data message of two applications (the first with one trailer), two traffic
// objects and one light.
Dgram simMsg(int32_t nTr0 = 1)
{
    Dgram d(0, 5, 11);
    d.put32(40, 3);
    d.size(56);
    d.vhcl(0, nTr0);
    d.vhcl(0, 0);
    // Traffic and light bytes stay zero, as only their room counts. With the default trailer the
    // message has 56 + 464 + 304 + 336 = 1160 bytes; one byte less already breaks the traffic
    // part.
    d.size(d.b.size() + 2 * 160 + 16);
    return d;
}

// v is the announced number of vehicle elements, while exactly one is appended. With v = 2 the
// check has to notice that the second would start at the message end, byte 48 + 32 + 624 = 704.
Dgram slaveSimMsg(int32_t v, int32_t vhclApp)
{
    Dgram d(2, 6, 11);
    d.put32(40, v);
    d.put32(44, 1);
    d.size(48);
    d.info(2);
    d.vhcl(vhclApp, 2);
    return d;
}

// Each case spoils one property of an otherwise well-formed datagram, so that the expected text
// shows which check refused it. For instance, 1025 bytes of user data come with all 48 + 1025 =
// 1073 bytes present, which leaves the length limit as the reason, whereas 10 bytes in a datagram
// of 57 miss the end by one.
TEST(SimNetMsg, DatagramsCheckedAgainstSizeAndLimits)
{
    struct Case {
        const char *what;
        // A builder instead of a finished datagram: the bytes are made when the case runs.
        std::function<Dgram()> make;
        long cut; // bytes taken off the end
        int rv;
        // nullptr demands that the check leaves no message at all.
        const char *msg;
    } cases[] = {
        {"idle", [] { Dgram d(0, 1); d.size(176); return d; }, 0, 0, nullptr},
        {"end", [] { Dgram d(0, 7); d.size(48); return d; }, 0, 0, nullptr},
        {"cleanup", [] { return Dgram(2, 9); }, 0, 0, nullptr},
        {"header cut", [] { Dgram d(0, 1); return d; }, 1, -1, "no message header"},
        {"no mark", [] { Dgram d(0, 1); d.b[24] = 'X'; d.size(176); return d; }, 0, -1, "no message header"},
        {"sender 3 of 3", [] { Dgram d(3, 7); d.size(48); return d; }, 0, -1, "application 3: application number (3)"},
        {"sender -1", [] { Dgram d(-1, 7); d.size(48); return d; }, 0, -1, "application number (-1)"},
        {"id 0", [] { Dgram d(0, 0); d.size(48); return d; }, 0, -1, "SimNet01: Received message with unknown ID! "},
        {"id 11", [] { Dgram d(0, 11); d.size(48); return d; }, 0, -1, "Received message with unknown ID! "},
        {"too big", [] { Dgram d(0, 5); d.size(112057); return d; }, 0, -1, "SimNet01: Buffer overflow (112057 -> 1 Messages)\n"},
        {"status", [] { return statusMsg(2, {1, 2}, 2); }, 0, 0, nullptr},
        {"status 4 of 3", [] { return statusMsg(4, {1, 2, 0, 1}, 4); }, 0, -1, "count of status records (4)"},
        {"status negative", [] { return statusMsg(8, {}, -1); }, 0, -1, "count of status records (-1)"},
        {"status cut", [] { return statusMsg(2, {1, 2}, 2); }, 1, -1, "status records beyond the message end"},
        {"status app 7", [] { return statusMsg(2, {1, 7}, 2); }, 0, -1, "application number of a status record (7)"},
        {"start", [] { return startMsg(3, 300, 10, 1); }, 0, 0, nullptr},
        {"start cut", [] { return startMsg(3, 300, 10, 1); }, 1, -1, "message too short"},
        {"start 301", [] { return startMsg(3, 301, 10, 1); }, 0, -1, "number of traffic objects (301)"},
        {"start dt 0", [] { return startMsg(3, 0, 0, 1); }, 0, -1, "synchronisation interval (0)"},
        {"start tStart above dt", [] { return startMsg(3, 0, 5, 6); }, 0, -1, "first synchronised cycle (6)"},
        {"data", [] { return simMsg(); }, 0, 0, nullptr},
        {"data cut", [] { return simMsg(); }, 1, -1, "traffic elements beyond the message end"},
        {"data 3 trailers", [] { return simMsg(3); }, 0, -1, "trailer count (3)"},
        {"data trailers cut", [] { Dgram d = simMsg(2); d.size(56 + 304 + 100); return d; }, 0, -1, "trailer elements beyond"},
        {"slave data", [] { return slaveSimMsg(1, 2); }, 0, 0, nullptr},
        {"slave data app 5", [] { return slaveSimMsg(1, 5); }, 0, -1, "application number of a vehicle element (5)"},
        {"slave data 4 vehicles", [] { return slaveSimMsg(4, 2); }, 0, -1, "count of vehicle elements (4)"},
        {"slave data 2 vehicles sent 1", [] { return slaveSimMsg(2, 2); }, 0, -1, "vehicle element beyond the message end"},
        {"user data", [] { Dgram d(1, 10); d.put32(40, 10); d.size(58); return d; }, 0, 0, nullptr},
        {"user data 1025", [] { Dgram d(1, 10); d.put32(40, 1025); d.size(1072 + 1); return d; }, 0, -1, "length of the user data (1025)"},
        {"user data beyond", [] { Dgram d(1, 10); d.put32(40, 10); d.size(57); return d; }, 0, -1, "length of the user data (10)"},
    };
    // Three applications, so senders 0 to 2 are valid and 3 is the first refused. The counts 2, 2
    // and 1 fit the two vehicles, two traffic objects and one light of simMsg().
    const tSimNetMsgLimits lim{3, 2, 2, 1, 0, nullptr, nullptr};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Dgram d = c.make();
        d.b.resize(d.b.size() - (size_t)c.cut);
        tSimNetMsgs msgs;
        // Cleared for each case; otherwise a text left by an earlier one could satisfy the search
        // below.
        SimNetMsgs_Clear(&msgs);
        tSimNetMsgView view;
        EXPECT_EQ(SimNetMsg_Check(d.b.data(), d.b.size(), &lim, "SimNet01", &view, &msgs), c.rv);
        if (c.msg != nullptr) {
            EXPECT_TRUE(SimNetMsgs_Has(&msgs, SimNetMsg_Warn, c.msg)) << (msgs.n ? msgs.m[0].text : "none");
        } else {
            // The text is streamed only when the comparison fails, that is when n is not 0 and
            // m[0] is filled. The branch above can fail with an empty list and therefore tests n
            // first.
            EXPECT_EQ(msgs.n, 0) << msgs.m[0].text;
        }
    }
}

TEST(SimNetMsg, ViewOfAcceptedDatagrams)
{
    const tSimNetMsgLimits lim{3, 2, 2, 1, 0, nullptr, nullptr};
    tSimNetMsgView view;
    tSimNetMsgs msgs;
    SimNetMsgs_Clear(&msgs);
    Dgram d = slaveSimMsg(1, 2);
    ASSERT_EQ(SimNetMsg_Check(d.b.data(), d.b.size(), &lim, "SimNet00", &view, &msgs), 0);
    EXPECT_EQ(view.Id, 6);
    EXPECT_EQ(view.AppID, 2);
    EXPECT_EQ(view.CycleNo, 1234u);
    EXPECT_EQ(view.CycleUse, 11);
    EXPECT_EQ(view.nInfo, 1);
    EXPECT_EQ(view.nVhcl, 1);
    // Five applications: the start message carries five role entries.
    const tSimNetMsgLimits five{5, 5, 0, 0, 0, nullptr, nullptr};
    // The role entries set the length: 3280 + 5 = 3285 bytes.
    Dgram s = startMsg(5, 0, 10, 1);
    EXPECT_EQ(s.b.size(), 3285u);
    EXPECT_EQ(SimNetMsg_Check(s.b.data(), s.b.size(), &five, "SimNet01", &view, &msgs), 0);
}

// An area of three application elements as its creator lays it out.
std::vector<uint8_t> area(int n = 3)
{
    // The primary part grows by one byte per element, so its size depends on n and has to be
    // settled before the area size is computed.
    const int32_t prim = SIMNET_SM_PRIM_FIXED + n, elm = SIMNET_SM_APPELM;
    std::vector<uint8_t> a((size_t)SimNetSM_AreaSize(n, prim, elm), 0);
    auto put = [&a](size_t off, int32_t v) { memcpy(&a[off], &v, 4); };
    uint16_t ready = 0x0700;
    memcpy(&a[0], &ready, 2);
    put(4, (int32_t)a.size());
    put(1952, n);
    put(48568, prim);
    put(48572, elm * n);
    put(48576, elm);
    put(48580, n);
    put(48584, n);
    put(48588, 4 * n);
    for (int i = 0; i < n; i++)
        put(48592 + 4 * i, prim + 4 * n + i * elm);
    // Element offsets count from the offset table at 48592, not from the area start. With a
    // primary size of 52986 and elements of 1704 bytes, three elements get 52998, 54702 and 56406;
    // the last ends at 48592 + 56406 + 1704 = 106702, exactly the area size.
    return a;
}

TEST(SimNetMsg, SharedAreaHeaderChecked)
{
    EXPECT_EQ(SimNetSM_AreaSize(3, 52986, 1704), 48592 + 12 + 52986 + 3 * 1704);
    struct Case {
        const char *what;
        size_t off;
        int32_t value; // -9 leaves the area as laid out
        long mappedLess;
        int rv;
        const char *msg;
    } cases[] = {
        {"as laid out", 0, -9, 0, 0, nullptr},
        {"mapped short", 0, -9, 1, -1, "area size"},
        {"not ready", 0, 0, 0, -1, "not ready (0)"},
        {"size", 4, 100, 0, -1, "area size (100)"},
        {"200 elements", 48584, 200, 0, -1, "number of elements (200)"},
        {"clients", 1952, 129, 0, -1, "number of clients (129)"},
        {"element size", 48576, 1000, 0, -1, "element sizes"},
        {"claimed", 48580, 4, 0, -1, "claimed elements (4)"},
        {"offset", 48592 + 8, 1, 0, -1, "element offset (1)"},
    };
    // Each round lays out a fresh area and overwrites a single header field, so faults don't add
    // up. The ready mark at offset 0 is 16 bits wide, hence the copy of 2 bytes there and 4
    // elsewhere.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> a = area();
        if (c.value != -9)
            memcpy(&a[c.off], &c.value, c.off == 0 ? 2 : 4);
        tSimNetMsgs msgs;
        SimNetMsgs_Clear(&msgs);
        // mappedLess shortens only the size handed to the check; the header still states the full
        // size, which makes the two disagree.
        EXPECT_EQ(SimNetSM_CheckArea(a.data(), a.size() - (size_t)c.mappedLess, &msgs), c.rv);
        if (c.msg != nullptr) {
            EXPECT_TRUE(SimNetMsgs_Has(&msgs, SimNetMsg_Err, c.msg)) << (msgs.n ? msgs.m[0].text : "none");
        }
    }
}

TEST(SimNetMsg, SharedApplicationRecordChecked)
{
    struct Case {
        int32_t nTr, infoApp;
        bool nameEnds;
        int rv;
        const char *msg;
    } cases[] = {
        {2, 1, true, 0, nullptr},
        {0, 0, true, 0, nullptr},
        {3, 1, true, -1, "trailer count (3)"},
        {-1, 1, true, -1, "trailer count (-1)"},
        {1, 3, true, -1, "application number of the status (3)"},
        {1, 1, false, -1, "name without end"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> e(SIMNET_SM_APPELM, 0);
        // Nine bytes include the terminator; sixteen fill the name up to the status record. Byte
        // 16 is zero, yet the name must be refused, so a terminator beyond the field does not
        // count.
        memcpy(&e[0], c.nameEnds ? "SimNet01" : "SimNet01SimNet01", c.nameEnds ? 9 : 16);
        // The status record starts at 16 and has its application number 12 bytes in, as in
        // Dgram::info(); the vehicle element starts at 1400 with its trailer count at 292, as in
        // Dgram::vhcl().
        memcpy(&e[28], &c.infoApp, 4);
        memcpy(&e[1400 + 292], &c.nTr, 4);
        tSimNetMsgs msgs;
        SimNetMsgs_Clear(&msgs);
        // Of three applications, status number 3 is the first refused.
        EXPECT_EQ(SimNetSM_CheckAppElm(e.data(), 1, 3, &msgs), c.rv) << c.nTr << " " << c.infoApp;
        if (c.msg != nullptr) {
            EXPECT_TRUE(SimNetMsgs_Has(&msgs, SimNetMsg_Warn, c.msg)) << (msgs.n ? msgs.m[0].text : "none");
        }
    }
}

} // namespace

namespace {

// Early data messages wait under the cycle they are for and come out in that cycle only.
TEST(SimNetMsgQueue, EarlyMessagesWaitForTheirCycle)
{
    tSimNet_MsgQueue q{};
    // Without elements or without room per element the set-up returns 0, and the same queue can
    // still be initialised afterwards.
    EXPECT_EQ(SimNet_MsgQueue_Init(&q, 0, 64), 0);
    EXPECT_EQ(SimNet_MsgQueue_Init(&q, 2, 0), 0);
    ASSERT_EQ(SimNet_MsgQueue_Init(&q, 3, 8), 1);
    // The lengths passed below include the terminator, so the texts can be compared as strings
    // once fetched.
    const char a[] = "cyc30a", b[] = "cyc20", c[] = "cyc30b";
    EXPECT_EQ(SimNet_MsgQueue_Add(&q, 30, a, 7), 1);
    EXPECT_EQ(SimNet_MsgQueue_Add(&q, 20, b, 6), 1);
    EXPECT_EQ(SimNet_MsgQueue_Add(&q, 30, c, 7), 1);
    EXPECT_EQ(SimNet_MsgQueue_Add(&q, 40, "full", 5), -1); // full: dropped
    // Ten bytes exceed the element size of 8. The queue is full as well, but the length is
    // reported first: -2, not -1.
    EXPECT_EQ(SimNet_MsgQueue_Add(&q, 40, "too long!", 10), -2);

    char dst[8] = {};
    EXPECT_EQ(SimNet_MsgQueue_Get(&q, 10, dst, sizeof dst, 0), 0);
    EXPECT_EQ(SimNet_MsgQueue_Get(&q, 20, dst, sizeof dst, 0), 6);
    EXPECT_STREQ(dst, "cyc20");
    // Fetching removed the only message of cycle 20, so going on from that hit finds nothing.
    EXPECT_EQ(SimNet_MsgQueue_Get(&q, 20, dst, sizeof dst, 1), 0);
    // Cycle 30: both, in their order, the second found on from the first hit.
    EXPECT_EQ(SimNet_MsgQueue_Get(&q, 30, dst, 6, 0), -2); // would be cut: stays
    // Still 7 bytes after the refused fetch into 6: a destination that is too small costs no
    // message.
    EXPECT_EQ(SimNet_MsgQueue_Get(&q, 30, dst, sizeof dst, 0), 7);
    EXPECT_STREQ(dst, "cyc30a");
    EXPECT_EQ(SimNet_MsgQueue_Get(&q, 30, dst, sizeof dst, 1), 7);
    EXPECT_STREQ(dst, "cyc30b");
    EXPECT_EQ(SimNet_MsgQueue_Get(&q, 30, dst, sizeof dst, 0), 0);
    // Freed elements take new messages.
    EXPECT_EQ(SimNet_MsgQueue_Add(&q, 40, "again", 6), 1);
    EXPECT_EQ(SimNet_MsgQueue_Get(&q, 40, dst, sizeof dst, 0), 6);
    EXPECT_EQ(SimNet_MsgQueue_Delete(&q), 1);
    // A deleted queue may still be asked and answers like an empty one.
    EXPECT_EQ(SimNet_MsgQueue_Get(&q, 40, dst, sizeof dst, 0), 0);
}

} // namespace
