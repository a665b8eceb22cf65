// Tests of ZID subscriptions and data messages: the canonical order, subscriptions built from
// names with alternatives and limits, the Subscribe index list in both versions, the layout of
// the Data value area, and one quantity set carried server -> client with and without swapping.
#include "tests/zid/ZidDictTestUtil.h"
#include "zid/ZidSubscr.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// One variable of every kind that the server publishes.
struct Vars {
    // The values are picked so that a wrong conversion shows: 4000000000 exceeds the int32_t
    // range, 65535 and 250 would turn negative if widened as signed, and the two 64-bit numbers
    // need more bits than a double's mantissa holds.
    double d = -1.25e300;
    float f = 3.5f;
    int32_t i = -123456789;
    uint32_t u = 4000000000u;
    int16_t s = -2;
    uint16_t us = 65535;
    int8_t c = -100;
    uint8_t uc = 250;
    int64_t ll = -(int64_t(1) << 60) - 7;
    uint64_t ull = ~uint64_t(0) - 5;
    double d4 = 0.1;
};

// Supplies both ends of a connection: serverDict() describes the variables in v, and clientDict()
// rebuilds that description from a compressed message, as a client would receive it.
class ZidSubscrTest : public ZidDictFixture {
  protected:
    // serverDict() hands out the addresses of these members and zidData2Msg later reads the values
    // through them, so v has to outlive each dictionary made from it. As a fixture member it
    // outlives the dictionaries local to a test body.
    Vars v;

    // The server's published dictionary; names are chosen so that byte-wise order differs from
    // the canonical one.
    DictPtr serverDict()
    {
        // The initial letters fall from z to q while the kinds run from double to unsigned 64-bit,
        // so a list sorted by name starts with q.ullong and one in canonical order starts with
        // z.double.
        DictPtr d = newDict();
        declare(d.get(), "z.double", "", ZidType_Double, -1, 0, 0, 0, &v.d);
        declare(d.get(), "y.float", "", ZidType_Float, -1, 0, 0, 0, &v.f);
        declare(d.get(), "x.int", "", ZidType_Int, -1, 0, 0, 0, &v.i);
        declare(d.get(), "w.uint", "", ZidType_UInt, -1, 0, 0, 0, &v.u);
        declare(d.get(), "v.short", "", ZidType_Short, -1, 0, 0, 0, &v.s);
        declare(d.get(), "u.ushort", "", ZidType_UShort, -1, 0, 0, 0, &v.us);
        declare(d.get(), "t.char", "", ZidType_Char, -1, 0, 0, 0, &v.c);
        declare(d.get(), "s.uchar", "", ZidType_UChar, -1, 0, 0, 0, &v.uc);
        declare(d.get(), "r.llong", "", ZidType_LLong, -1, 0, 0, 0, &v.ll);
        declare(d.get(), "q.ullong", "", ZidType_ULLong, -1, 0, 0, 0, &v.ull);
        // The variable is a double but the second type asks for float on the wire, so it takes 4
        // bytes in a Data message. The other entries pass -1 and travel in the size of their own
        // type.
        declare(d.get(), "z.double4", "", ZidType_Double, ZidType_Float, 0, 0, 0, &v.d4);
        publish(d.get());
        return d;
    }

    // What a client holds after the server's zlib Accept.
    DictPtr clientDict(const tZidDict *server)
    {
        std::vector<uint8_t> z(ZidMsgMaxSize);
        int count;
        // The entry count comes back through the first argument, separate from the compressed
        // bytes, and zidMsgZlib2Dict needs both to decode.
        int zlen = zidDict2MsgZlib(&count, server, z.data(), (int)z.size(), 0);
        DictPtr c = newDict();
        // EXPECT is required here: the ASSERT macros return without a value, which does not
        // compile in a function that returns a DictPtr.
        EXPECT_EQ(zidMsgZlib2Dict(c.get(), z.data(), zlen, count, 0), 0);
        zidCloseDict(c.get());
        zidStabilizeDictEntries(c.get());
        return c;
    }
};

// Subscription of the named quantities on the server side (the indices of the published part).
struct ServerSubs {
    // The array is allocated by zidMsg2Subs and owned by this struct, which releases it with free.
    // Pass the struct by pointer, as resolve does, because a copy would free the same array a
    // second time.
    tZidSubsItem *items = nullptr;
    int n = 0;
    int length = 0;
    ~ServerSubs() { free(items); }
};

// Takes the same path as a real subscription: looks the names up, writes their indices into a
// Subscribe message, decodes that message against the same dictionary and lays out the Data
// message. A failed ASSERT leaves only this function, not the calling test, so the caller
// continues with whatever subs holds by then.
void resolve(ServerSubs *subs, const tZidDict *active, std::initializer_list<const char *> names)
{
    std::vector<uint8_t> m(ZidMsgMaxSize);
    std::vector<tZidSubsItem> want;
    for (const char *name : names)
        want.push_back({zidFindDictEntry(active, name), 0, 0, 0, nullptr});
    ASSERT_GT(zidSubs2Msg(m.data(), nullptr, (int)want.size(), want.data(), 126), 0);
    // Version 126 uses 24 bytes before the index list and 4 bytes per index, so three names give
    // 24 + 12 = 36.
    int len = 24 + 4 * (int)want.size();
    // zidMsg2Subs compares the header's length field with the bytes received, so the header must
    // carry the final length before the message is decoded.
    zidMsgSetHeader(m.data(), ZidMsg_Subscribe, len);
    subs->n = zidMsg2Subs(&subs->items, m.data(), len, active, 126);
    ASSERT_EQ(subs->n, (int)want.size());
    // Besides returning the total message length, this call fills the Offset of each item, which
    // zidData2Msg relies on when it places the values.
    subs->length = zidCalcOffsets(active, subs->n, subs->items);
}

} // namespace

TEST_F(ZidSubscrTest, OneCharGivesATwentyFiveByteMessage)
{
    DictPtr s = serverDict();
    ServerSubs subs;
    resolve(&subs, s.get(), {"t.char"});
    // 24 bytes of header plus one value byte: the end of the message is not padded to a multiple
    // of 4 or 8.
    EXPECT_EQ(subs.length, 25);
    EXPECT_EQ(subs.items[0].Offset, 24);
    // Items decoded on the server belong to no client request, hence index -1 and no slot to store
    // into.
    EXPECT_EQ(subs.items[0].ReqIdx, -1);
    EXPECT_EQ(subs.items[0].Slot, nullptr);
    std::vector<uint8_t> m(subs.length);
    zidData2Msg(m.data(), subs.n, subs.items);
    // The byte on the wire is 0x9C, or 156 unsigned; the cast brings back -100.
    EXPECT_EQ((int8_t)m[24], -100);
}

TEST_F(ZidSubscrTest, DoubleFloatShortAreNaturallyAligned)
{
    DictPtr s = serverDict();
    ServerSubs subs;
    resolve(&subs, s.get(), {"z.double", "y.float", "v.short"});
    // The value area starts at 24, already a multiple of 8. The double ends at 32, the float at 36
    // and the short at 38, so sizes that fall from item to item need no gaps.
    EXPECT_EQ(subs.items[0].Offset, 24);
    EXPECT_EQ(subs.items[1].Offset, 32);
    EXPECT_EQ(subs.items[2].Offset, 36);
    EXPECT_EQ(subs.length, 38);
    // With no items the result is 0 and not the 24 bytes of a bare header, so 0 can be read as
    // "nothing to send".
    EXPECT_EQ(zidCalcOffsets(s.get(), 0, subs.items), 0);
}

TEST_F(ZidSubscrTest, CanonicalAndSizeOrder)
{
    // The server dictionary is a temporary destroyed at the end of this statement, so the client
    // dictionary must not depend on it afterwards.
    DictPtr c = clientDict(serverDict().get());
    const char *names[] = {"s.uchar", "t.char",   "u.ushort", "v.short",  "w.uint",   "x.int",
                           "y.float", "z.double", "r.llong",  "q.ullong", "z.double4"};
    std::vector<tZidSubsRequest> req;
    // FoundName, PublicCode and Slot start out empty and are filled in by zidMakeSubs, so req is
    // output as well as input.
    for (const char *n : names) req.push_back({n, nullptr, nullptr, 0, nullptr});

    for (int sizeOrder : {0, 1}) {
        tZidSubsItem *items;
        void *values;
        int n = zidMakeSubs(&items, &values, c.get(), (int)req.size(), req.data(), sizeOrder);
        ASSERT_EQ(n, 11);
        std::vector<std::string> got;
        for (int i = 0; i < n; i++) got.push_back(items[i].Entry->Name);
        // Both orders go from 8-byte values down to single bytes. Size order sorts by name within
        // one size, so q.ullong comes first. Canonical order groups by type instead, and
        // z.double4, which travels as float, stands next to y.float among the 4-byte values.
        std::vector<std::string> want =
            sizeOrder ? std::vector<std::string>{"q.ullong", "r.llong", "z.double",  "w.uint",
                                                 "x.int",    "y.float", "z.double4", "u.ushort",
                                                 "v.short",  "s.uchar", "t.char"}
                      : std::vector<std::string>{"z.double", "r.llong", "q.ullong", "z.double4",
                                                 "y.float",  "x.int",   "w.uint",   "v.short",
                                                 "u.ushort", "t.char",  "s.uchar"};
        EXPECT_EQ(got, want) << "size order " << sizeOrder;
        // Each zidMakeSubs call allocates a new item array and a new value area, and both belong
        // to the caller, so they are released once per round.
        free(items);
        free(values);
    }
}

TEST_F(ZidSubscrTest, ValuesTravelFromServerVariablesToClientSlots)
{
    DictPtr s = serverDict();
    // The server side works on a duplicate, as an active dictionary separate from the published
    // one. Its entries must still lead to the variables in v, since the values sent below are read
    // through them.
    DictPtr active(zidDuplicateDict(s.get()), zidDeleteDict);
    DictPtr c = clientDict(s.get());
    const char *names[] = {"s.uchar", "t.char",   "u.ushort", "v.short",  "w.uint",   "x.int",
                           "y.float", "z.double", "r.llong",  "q.ullong", "z.double4"};
    std::vector<tZidSubsRequest> req;
    for (const char *n : names) req.push_back({n, nullptr, nullptr, 0, nullptr});
    tZidSubsItem *items;
    void *values;
    int n = zidMakeSubs(&items, &values, c.get(), (int)req.size(), req.data(), 0);
    ASSERT_EQ(n, 11);

    // The index list changes format at version 120, so one version from each side of that limit is
    // used.
    for (int version : {126, 119}) {
        // Client -> server: the index list.
        std::vector<uint8_t> sub(ZidMsgMaxSize);
        int len = zidSubs2Msg(sub.data(), nullptr, n, items, version);
        // For 11 items this is 24 + 44 = 68 bytes in the new format and 22 + 22 = 44 in the old
        // one.
        ASSERT_EQ(len, version >= 120 ? 24 + 4 * n : 22 + 2 * n);
        EXPECT_EQ(zidGet16(&sub[20]), n);
        // Bytes 22 and 23 are zero filler in the new format, which puts the 32-bit indices on a
        // multiple of 4. In the old format the first index already stands there.
        if (version >= 120) {
            EXPECT_EQ(zidGet16(&sub[22]), 0);
        }
        EXPECT_EQ(version >= 120 ? zidGet32(&sub[24]) : zidGet16(&sub[22]),
                  (uint32_t)items[0].Entry->Index);
        zidMsgSetHeader(sub.data(), ZidMsg_Subscribe, len);
        tZidSubsItem *srv;
        ASSERT_EQ(zidMsg2Subs(&srv, sub.data(), len, active.get(), version), n);
        int dataLen = zidCalcOffsets(active.get(), n, srv);
        // Three 8-byte, four 4-byte, two 2-byte and two 1-byte values give 24 + 24 + 16 + 4 + 2 =
        // 70. The double sent as float counts among the 4-byte ones.
        EXPECT_EQ(dataLen, 24 + 3 * 8 + 4 * 4 + 2 * 2 + 2 * 1);

        // Server -> client: one Data message, read as it is and byte-swapped.
        std::vector<uint8_t> data(dataLen);
        zidData2Msg(data.data(), n, srv);
        std::vector<uint8_t> swapped(data);
        // Reversing each value in its wire size imitates a server of the opposite byte order. It
        // needs the offsets and types in srv, so it has to run before srv is freed.
        for (int i = 0; i < n; i++)
            std::reverse(swapped.begin() + srv[i].Offset,
                         swapped.begin() + srv[i].Offset + ZidTypeTable[srv[i].Type].Size);
        free(srv);
        for (bool swap : {false, true}) {
            // Overwriting the slots, 8 bytes each, keeps values stored by an earlier round from
            // satisfying the checks of this one.
            memset(values, 0x77, 8 * n);
            const std::vector<uint8_t> &m = swap ? swapped : data;
            int res = swap ? zidMsg2Data_swap(m.data(), dataLen, n, items)
                           : zidMsg2Data_noswap(m.data(), dataLen, n, items);
            ASSERT_EQ(res, 0);
            // The items were reordered by zidMakeSubs but the requests were not, so r counts in
            // the order of names: slot(0) is s.uchar and slot(7) is z.double.
            auto slot = [&](int r) { return (const uint8_t *)req[r].Slot; };
            // The second argument merely selects the type to read; memcpy avoids accessing the raw
            // bytes through a pointer of another type.
            auto as = [](const uint8_t *p, auto dummy) {
                memcpy(&dummy, p, sizeof dummy);
                return dummy;
            };
            EXPECT_EQ(as(slot(0), uint32_t()), 250u);
            EXPECT_EQ(as(slot(1), int32_t()), -100);
            EXPECT_EQ(as(slot(2), uint32_t()), 65535u);
            EXPECT_EQ(as(slot(3), int32_t()), -2);
            EXPECT_EQ(as(slot(4), uint32_t()), 4000000000u);
            EXPECT_EQ(as(slot(5), int32_t()), -123456789);
            EXPECT_EQ(as(slot(6), float()), 3.5f);
            EXPECT_EQ(as(slot(7), double()), -1.25e300);
            EXPECT_EQ(as(slot(8), int64_t()), v.ll);
            EXPECT_EQ(as(slot(9), uint64_t()), v.ull);
            EXPECT_EQ(as(slot(10), float()), 0.1f) << "a double sent as float";
        }
    }
    // The code describes what the client's slot holds, not the server's variable: z.double4 is a
    // double on the server yet a float here, and a short gets the same code 8 that x.int gets in
    // RequestsFallBackToAlternatives.
    EXPECT_EQ(req[10].PublicCode, 1);
    EXPECT_EQ(req[3].PublicCode, 8) << "a client stores shorts as int";
    free(items);
    free(values);
}

TEST_F(ZidSubscrTest, RequestsFallBackToAlternatives)
{
    DictPtr c = clientDict(serverDict().get());
    // Alternatives are tried from left to right up to the null pointer. For "missing" the search
    // passes no.such, takes x.int and never gets to y.float.
    const char *alts[] = {"no.such", "x.int", "y.float", nullptr};
    const char *none[] = {"no.such", nullptr};
    // The requests cover a wrong name and a null name with usable alternatives, a null name whose
    // alternatives all fail, a wrong name without alternatives, and a valid name that must win
    // over its alternatives.
    tZidSubsRequest req[] = {
        {"missing", alts, nullptr, 0, nullptr},  {nullptr, alts, nullptr, 0, nullptr},
        {nullptr, none, nullptr, 0, nullptr},    {"missing", nullptr, nullptr, 0, nullptr},
        {"z.double", alts, nullptr, 0, nullptr},
    };
    tZidSubsItem *items;
    void *values;
    ASSERT_EQ(zidMakeSubs(&items, &values, c.get(), 5, req, 0), 3);
    EXPECT_STREQ(req[0].FoundName, "x.int");
    EXPECT_STREQ(req[1].FoundName, "x.int");
    // A slot is 8 bytes wide whatever its type, so the 4-byte int of the second request starts at
    // byte 8. Two requests for the same quantity get separate slots.
    EXPECT_EQ(req[1].Slot, (uint8_t *)values + 8);
    EXPECT_EQ(req[1].PublicCode, 8);
    for (int r : {2, 3}) {
        EXPECT_EQ(req[r].FoundName, nullptr);
        EXPECT_EQ(req[r].PublicCode, 0xFFFF);
        EXPECT_EQ(req[r].Slot, nullptr);
    }
    EXPECT_STREQ(req[4].FoundName, "z.double");
    // The double sorts ahead of the two ints, so the first item comes from the last request;
    // ReqIdx is the way back from an item to its request.
    EXPECT_EQ(items[0].ReqIdx, 4);
    EXPECT_EQ(items[0].Slot, req[4].Slot);
    free(items);
    free(values);
}

TEST_F(ZidSubscrTest, SmallIntegersWidenBySignedness)
{
    DictPtr c = newDict();
    // The first type is the one the client stores, the second the one on the wire, so each entry
    // forces a widening from 1 or 2 bytes to 4.
    zidAddDictEntry(c.get(), "s", "", ZidType_Int, ZidType_Short, 0, 0, 0, 0, nullptr, -1);
    zidAddDictEntry(c.get(), "us", "", ZidType_UInt, ZidType_UShort, 0, 0, 0, 0, nullptr, -1);
    zidAddDictEntry(c.get(), "c", "", ZidType_Int, ZidType_Char, 0, 0, 0, 0, nullptr, -1);
    zidAddDictEntry(c.get(), "uc", "", ZidType_UInt, ZidType_UChar, 0, 0, 0, 0, nullptr, -1);
    zidCloseDict(c.get());
    tZidSubsRequest req[] = {{"s", nullptr, nullptr, 0, nullptr},
                             {"us", nullptr, nullptr, 0, nullptr},
                             {"c", nullptr, nullptr, 0, nullptr},
                             {"uc", nullptr, nullptr, 0, nullptr}};
    tZidSubsItem *items;
    void *values;
    ASSERT_EQ(zidMakeSubs(&items, &values, c.get(), 4, req, 0), 4);
    std::vector<uint8_t> m(30, 0xFF); // s, us, c, uc: all bits set
    // The offsets are 24, 26, 28 and 29, which makes 30 bytes. The header bytes are 0xFF too and
    // the call still succeeds, so these decoders judge the message by the length passed in, not by
    // its header.
    ASSERT_EQ(zidMsg2Data_noswap(m.data(), 30, 4, items), 0);
    int32_t s, us, ch, uc;
    memcpy(&s, req[0].Slot, 4);
    memcpy(&us, req[1].Slot, 4);
    memcpy(&ch, req[2].Slot, 4);
    memcpy(&uc, req[3].Slot, 4);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(us, 65535);
    EXPECT_EQ(ch, -1);
    EXPECT_EQ(uc, 255);

    // A message shorter than the values stores nothing.
    memset(values, 0, 32);
    // With 29 bytes only the last value is cut off, yet none of the others may be stored: the
    // length is checked for the whole list first. Since m is all 0xFF, a value stored by mistake
    // would show up among the zeroed slots.
    EXPECT_EQ(zidMsg2Data_swap(m.data(), 29, 4, items), ZidErr_InvalidParam);
    EXPECT_EQ(zidMsg2Data_noswap(m.data(), 23, 4, items), ZidErr_InvalidParam);
    EXPECT_EQ(zidMsg2Data_noswap(nullptr, 0, 4, items), ZidErr_InvalidParam);
    for (int i = 0; i < 32; i++) EXPECT_EQ(((uint8_t *)values)[i], 0);
    // A message that ends after its header is valid when there are no items.
    EXPECT_EQ(zidMsg2Data_noswap(m.data(), 24, 0, items), 0);
    free(items);
    free(values);
}

TEST_F(ZidSubscrTest, ClientLimitsKeepTheDataMessageInItsBuffer)
{
    // 16247 doubles make a Data message of exactly 130000 bytes; the next one does not fit.
    DictPtr doubles = newDict(16300);
    std::vector<std::string> names;
    // Adding 100000 gives all numbers the same width, so name order equals numeric order and the
    // requests dropped at the limit are the last ones.
    for (int i = 0; i < 16300; i++) names.push_back("d" + std::to_string(100000 + i));
    for (const std::string &n : names)
        zidAddDictEntry(doubles.get(), n.c_str(), "", 0, 0, 0, 0, 0, 0, nullptr, -1);
    zidCloseDict(doubles.get());
    std::vector<tZidSubsRequest> req;
    // The requests point into the strings, so names must be complete before this loop; growing the
    // vector afterwards could move them.
    for (const std::string &n : names) req.push_back({n.c_str(), nullptr, nullptr, 0, nullptr});
    tZidSubsItem *items;
    void *values;
    int n = zidMakeSubs(&items, &values, doubles.get(), (int)req.size(), req.data(), 0);
    // 24 + 16247 * 8 = 130000. The requests that no longer fit are reported like unknown names,
    // with code 0xFFFF and no slot, while the call itself succeeds.
    EXPECT_EQ(n, 16247);
    EXPECT_EQ(zidCalcOffsets(doubles.get(), n, items), ZidMsgMaxSize);
    EXPECT_EQ(req[16246].PublicCode, 0);
    EXPECT_EQ(req[16247].PublicCode, 0xFFFF);
    EXPECT_EQ(req[16247].Slot, nullptr);

    // The server refuses a list whose Data message would not fit.
    std::vector<uint8_t> m(ZidMsgMaxSize);
    std::vector<tZidSubsItem> more(items, items + n);
    // With 16248 indices the Subscribe message needs just 24 + 4 * 16248 = 65016 bytes and fits.
    // The refusal comes from the Data message it asks for, which would need 130008.
    more.push_back({doubles->Items[n], 0, 0, 0, nullptr});
    int len = zidSubs2Msg(m.data(), nullptr, n + 1, more.data(), 126);
    zidMsgSetHeader(m.data(), ZidMsg_Subscribe, len);
    // A non-null start value makes it visible that the failing call itself sets the pointer to
    // null.
    tZidSubsItem *srv = (tZidSubsItem *)1;
    EXPECT_EQ(zidMsg2Subs(&srv, m.data(), len, doubles.get(), 126), ZidErr_DictOverflow);
    EXPECT_EQ(srv, nullptr);
    free(items);
    free(values);

    // Items beyond the item limit are not found.
    DictPtr chars = newDict(ZidSubsMaxItems + 1);
    // The requests still point into the strings discarded here, so req has to be cleared and
    // refilled before its next use.
    names.clear();
    for (int i = 0; i <= ZidSubsMaxItems; i++) names.push_back("c" + std::to_string(100000 + i));
    for (const std::string &n : names)
        zidAddDictEntry(chars.get(), n.c_str(), "", 6, 6, 0, 0, 0, 0, nullptr, -1);
    zidCloseDict(chars.get());
    req.clear();
    for (const std::string &n : names) req.push_back({n.c_str(), nullptr, nullptr, 0, nullptr});
    EXPECT_EQ(zidMakeSubs(&items, &values, chars.get(), (int)req.size(), req.data(), 0),
              ZidSubsMaxItems);
    // There is one name more than ZidSubsMaxItems, and the last request is the one left out.
    EXPECT_EQ(req.back().PublicCode, 0xFFFF);
    free(items);
    free(values);
    EXPECT_EQ(zidMakeSubs(&items, &values, chars.get(), 0, req.data(), 0), 0);
    EXPECT_EQ(items, nullptr);
}

TEST_F(ZidSubscrTest, DamagedSubscribeMessagesAreRefused)
{
    DictPtr s = serverDict();
    // Builds the body after the 16-byte header: two leading fields, the count at byte 20, then the
    // indices in the width of the given version. The count is passed separately from the list so
    // that the two can disagree.
    auto subscribe = [](int version, int n, std::initializer_list<uint32_t> idx) {
        Bytes b;
        b.be16(0).be16(1).be16(n);
        if (version >= 120) b.be16(0);
        for (uint32_t i : idx) version >= 120 ? b.be32(i) : b.be16((int)i);
        return message(ZidMsg_Subscribe, b);
    };
    // The dictionary has 11 entries, so 10 is the last valid index and 11 the first invalid one. A
    // positive result is the number of items. In the last case a count of 1 takes index 10 and
    // leaves the remaining words alone.
    struct Case {
        const char *what;
        int version, n;
        std::initializer_list<uint32_t> idx;
        int result;
    } cases[] = {
        {"index beyond the dictionary", 126, 2, {0, 11}, ZidErr_NoSuchQuant},
        {"huge index", 126, 1, {0xFFFFFFFFu}, ZidErr_NoSuchQuant},
        {"old index beyond", 110, 1, {11}, ZidErr_NoSuchQuant},
        {"count beyond the indices", 126, 3, {0, 1}, ZidErr_InvalidParam},
        {"old count beyond the indices", 110, 2, {0}, ZidErr_InvalidParam},
        {"old list read as new", 126, 2, {}, ZidErr_InvalidParam},
        {"no quantities", 126, 0, {}, 0},
        {"bytes may follow", 126, 1, {10, 0x24, 0x3D, 0x24, 0}, 1},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> m = subscribe(c.version, c.n, c.idx);
        tZidSubsItem *items = (tZidSubsItem *)1;
        EXPECT_EQ(zidMsg2Subs(&items, m.data(), (int)m.size(), s.get(), c.version), c.result)
            << c.what;
        if (c.result <= 0) {
            EXPECT_EQ(items, nullptr) << c.what;
        }
        // When nothing was allocated, items may still hold the marker value 1 if a check above
        // failed, and that must not reach free.
        free(c.result > 0 ? items : nullptr);
    }
    std::vector<uint8_t> m = subscribe(126, 1, {0});
    tZidSubsItem *items;
    EXPECT_EQ(zidMsg2Subs(&items, m.data(), (int)m.size() - 1, s.get(), 126), ZidErr_InvalidParam)
        << "length field differs from the bytes received";
    // 20 bytes end just before the count field, so the count must not be read at all.
    EXPECT_EQ(zidMsg2Subs(&items, m.data(), 20, s.get(), 126), ZidErr_InvalidParam);

    // An index that 16 bits cannot carry is not written for an old server.
    tZidDictEntry far = {};
    // 70000 does not fit in 16 bits; cut down it would become 4464 and select another quantity.
    // Version 119 therefore gets an error, while version 120 writes it in 24 + 4 = 28 bytes.
    far.Index = 70000;
    tZidSubsItem item = {&far, 0, 0, 0, nullptr};
    std::vector<uint8_t> out(ZidMsgMaxSize);
    EXPECT_EQ(zidSubs2Msg(out.data(), nullptr, 1, &item, 119), ZidErr_InvalidParam);
    EXPECT_EQ(zidSubs2Msg(out.data(), nullptr, 1, &item, 120), 28);
    EXPECT_EQ(zidGet32(&out[24]), 70000u);
}

TEST_F(ZidSubscrTest, PrintListsEveryItem)
{
    DictPtr c = clientDict(serverDict().get());
    tZidSubsRequest req[] = {{"z.double4", nullptr, nullptr, 0, nullptr}};
    tZidSubsItem *items;
    void *values;
    ASSERT_EQ(zidMakeSubs(&items, &values, c.get(), 1, req, 0), 1);
    // The printed offset comes from the items, so the layout must be computed before printing; a
    // single item starts at 24.
    zidCalcOffsets(c.get(), 1, items);
    testing::internal::CaptureStdout();
    zidPrintSubs(1, items);
    std::string out = testing::internal::GetCapturedStdout();
    char want[128];
    // The text produced by %p depends on the platform, so the expected line is built with the same
    // conversion. The address equals values because a single request has its slot at the start of
    // that area.
    snprintf(want, sizeof want, "\t#0 transport=1 user=1 d4=1 offset= 24 %p z.double4\n", values);
    EXPECT_EQ(out, std::string("Current subscription contains 1 entries:\n") + want);
    free(items);
    free(values);
}
