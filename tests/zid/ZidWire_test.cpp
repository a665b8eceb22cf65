// Tests of the ZID wire format: byte layouts of the message bodies, tags and property tags,
// property sets, the announce and ident records, and the decoders' refusal of truncated or
// inconsistent messages.
#include "zid/Zid.h"
#include "zid/ZidWire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Copies a raw region into a vector so that the test macros compare contents instead of addresses
// and print the bytes on failure.
std::vector<uint8_t> bytes(const void *p, int n)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return std::vector<uint8_t>(b, b + n);
}

// Tags of a message region as "name=value" strings up to the stop tag.
std::vector<std::string> tagList(const void *msg, int from, int len)
{
    std::vector<std::string> tags;
    const char *cursor = static_cast<const char *>(msg) + from, *tag;
    // len counts from the start of the message, not from the first tag, so callers pass the total
    // message length.
    const char *end = static_cast<const char *>(msg) + len;
    int rc;
    while ((rc = zidTagNext(&cursor, end, &tag)) == 1) tags.push_back(tag);
    // The walk ends with 0 at the stop tag and with an error code on a malformed list. A bad list
    // fails the test here, but the tags read up to that point are still returned.
    EXPECT_EQ(rc, 0);
    return tags;
}

} // namespace

TEST(ZidWire, KindNames)
{
    EXPECT_STREQ(zidStrMsg(ZidMsg_Void), "Void");
    EXPECT_STREQ(zidStrMsg(ZidMsg_BrokerSvc), "BrokerSvc");
    EXPECT_STREQ(zidStrMsg(ZidMsg_Accept2), "Accept2");
    EXPECT_STREQ(zidStrMsg(ZidMsg_Skipped), "Skipped");
    // A number without a name yields a fixed text, not a null pointer, so the result can be
    // printed directly.
    EXPECT_STREQ(zidStrMsg(35), "??? (unknown msg kind)");
    EXPECT_STREQ(zidStrMsg(0xFFFFFFFFu), "??? (unknown msg kind)");
}

TEST(ZidWire, HeaderIsBigEndianAndPeerUntouched)
{
    uint8_t m[16];
    // The 0xAA fill shows which bytes are written: after zidMsgSetHeader bytes 8 to 15 are zero.
    // The peer address and port therefore have to be set after the header, since another header
    // call clears them.
    memset(m, 0xAA, sizeof m);
    zidMsgSetHeader(m, ZidMsg_Connect, 0x01020304);
    const std::vector<uint8_t> want = {0, 0, 0, 4, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bytes(m, 16), want);
    // Address and port are passed in network byte order and stored as they are, so 127 lands in
    // byte 8 and the final 1 in byte 11.
    zidMsgSetPeer(m, htonl(0x7F000001), htons(4711));
    EXPECT_EQ(m[8], 127);
    EXPECT_EQ(m[11], 1);
    EXPECT_EQ(ntohs(zidMsgPeerPort(m)), 4711);
    EXPECT_EQ(zidMsgCheck(m, 16), ZidErr_InvalidParam); // length field says 0x01020304
    zidMsgSetHeader(m, ZidMsg_Reject, 16);
    EXPECT_EQ(zidMsgCheck(m, 16), 0);
    // The length field must match the received size exactly; one byte too few and one too many are
    // both refused.
    EXPECT_EQ(zidMsgCheck(m, 15), ZidErr_InvalidParam);
    EXPECT_EQ(zidMsgCheck(m, 17), ZidErr_InvalidParam);
}

TEST(ZidWire, TagWritersMeasureAndWrite)
{
    char buf[64];
    // With a null buffer the writer just measures. The result includes the terminating zero:
    // "PID=4294967295" has 14 characters, so 15 is returned, and adding up the results gives the
    // position of the next tag.
    EXPECT_EQ(zidTagAddULong(nullptr, "PID", 4294967295u), 15);
    EXPECT_EQ(zidTagAddULong(buf, "PID", 4294967295u), 15);
    EXPECT_STREQ(buf, "PID=4294967295");
    EXPECT_EQ(zidTagAddLong(buf, "VER", -126), 9);
    EXPECT_STREQ(buf, "VER=-126");
    EXPECT_EQ(zidTagAddDouble(buf, "MAXFREQ", 1000.5), 15);
    EXPECT_STREQ(buf, "MAXFREQ=1000.5");
    EXPECT_EQ(zidTagAddString(buf, "CMD", "QUIT"), 9);
    EXPECT_STREQ(buf, "CMD=QUIT");
    EXPECT_EQ(zidTagAddStop(buf), 4);
    // Comparing 4 bytes includes the terminator, which belongs to the stop tag.
    EXPECT_EQ(memcmp(buf, "$=$", 4), 0);

    // A match needs the whole name up to the equals sign, so neither a longer name asked for nor a
    // longer name in the tag counts as VER.
    EXPECT_EQ(zidTagCmp("VER=126", "VER"), 0);
    EXPECT_NE(zidTagCmp("VER=126", "VERSION"), 0);
    EXPECT_NE(zidTagCmp("VERX=1", "VER"), 0);
    // The value starts after the first equals sign; later ones are part of it.
    EXPECT_STREQ(zidTagValue("A=b=c"), "b=c");
}

TEST(ZidWire, PropertyTagsAreSanitised)
{
    char name[] = "a=b$", value[] = "c$d=e";
    tZidProperty p{name, value};
    char buf[32];
    // The parts are 4 characters of name, 5 of value, and 3 more for the leading plus sign, the
    // equals sign and the terminator, 12 in all. Replacing characters one for one keeps the
    // measured length right.
    EXPECT_EQ(zidTagAddProperty(nullptr, &p), 4 + 5 + 3);
    EXPECT_EQ(zidTagAddProperty(buf, &p), 12);
    EXPECT_STREQ(buf, "+a_b_=c_d_e");
    EXPECT_STREQ(name, "a=b$"); // the property itself is unchanged
    // zidTagSanitize changes the text in place, so it needs a writable array and not a string
    // literal.
    char text[] = "$x=";
    EXPECT_STREQ(zidTagSanitize(text), "_x_");
}

TEST(ZidWire, TagWalkerStopsAtTheBounds)
{
    // sizeof counts the zero that the compiler appends to the literal, and that zero terminates
    // the stop tag.
    const char good[] = "A=1\0B=\0$=$";
    const char *cursor = good, *tag;
    EXPECT_EQ(zidTagNext(&cursor, good + sizeof good, &tag), 1);
    EXPECT_STREQ(tag, "A=1");
    EXPECT_EQ(zidTagNext(&cursor, good + sizeof good, &tag), 1);
    EXPECT_STREQ(tag, "B=");
    EXPECT_EQ(zidTagNext(&cursor, good + sizeof good, &tag), 0);

    const char noStop[] = "A=1\0B=2";
    cursor = noStop;
    EXPECT_EQ(zidTagNext(&cursor, noStop + sizeof noStop, &tag), 1);
    EXPECT_EQ(zidTagNext(&cursor, noStop + sizeof noStop, &tag), 1);
    // Reaching the end of the region is an error and not a normal end, so a list that lost its
    // tail cannot pass for a complete one.
    EXPECT_EQ(zidTagNext(&cursor, noStop + sizeof noStop, &tag), ZidErr_InvalidParam);

    // A character array without a terminator makes the walker stop by the end pointer; a plain
    // string search would read on past the 3 bytes.
    const char unterminated[] = {'A', '=', '1'};
    cursor = unterminated;
    EXPECT_EQ(zidTagNext(&cursor, unterminated + 3, &tag), ZidErr_InvalidParam);
    const char noEquals[] = "junk\0$=$";
    cursor = noEquals;
    EXPECT_EQ(zidTagNext(&cursor, noEquals + sizeof noEquals, &tag), ZidErr_InvalidParam);
}

TEST(ZidWire, PropertySets)
{
    tZidPropertySet *set = zidPropertySetCreate();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->capacity, 7);
    EXPECT_EQ(zidPropertyRemove(set, "x"), -1);
    zidPropertyAdd(set, "only", "1");
    EXPECT_EQ(zidPropertyRemove(set, "only"), 0);
    EXPECT_EQ(set->count, 0);

    // The names and values are temporaries that vanish after each call, so the set must keep its
    // own copies.
    for (int i = 0; i < 20; i++)
        zidPropertyAdd(set, ("k" + std::to_string(i)).c_str(), std::to_string(i).c_str());
    EXPECT_EQ(set->count, 20);
    // Doubling from 7 gives 14 and then 28 for 20 pairs; growing in steps of 7 would have stopped
    // at 21.
    EXPECT_EQ(set->capacity, 28);
    // Adding an existing name returns the newly stored value and leaves the count unchanged, so
    // names stay unique within a set.
    EXPECT_STREQ(zidPropertyAdd(set, "k3", "three"), "three"); // replaces
    EXPECT_EQ(set->count, 20);
    EXPECT_STREQ(zidPropertyLookup(set, "k3")->value, "three");
    EXPECT_EQ(zidPropertyLookup(set, "K3"), nullptr); // case-sensitive
    EXPECT_EQ(zidPropertyRemove(set, "k0"), 0);       // the last pair moves into its place
    // Removal fills the gap with the last pair, so it does not keep the order of insertion.
    // Indices into items are no longer reliable after a removal.
    EXPECT_STREQ(set->items[0].name, "k19");
    EXPECT_EQ(zidPropertyRemove(set, "k0"), -1);
    EXPECT_EQ(set->count, 19);

    int n = -1;
    tZidProperty *list = zidPropertySet2List(set, &n);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(n, 19);
    EXPECT_STREQ(list[0].name, "k19");
    // The list holds one pair more than n reports: a pair of null pointers at index 19 that lets a
    // reader stop without the count.
    EXPECT_EQ(list[19].name, nullptr);
    EXPECT_EQ(list[19].value, nullptr);
    ZidFreePropertyList(list);
    zidPropertySetDestroy(set);
}

TEST(ZidWire, ConnectWithAndWithoutTags)
{
    uint8_t m[256];
    EXPECT_EQ(zidConnect2Msg(m, sizeof m, 126, htons(5000), 0x80000001u, nullptr, nullptr), 24);
    // Without identity and properties the message ends after the fixed 24 bytes, with no stop tag.
    // The version stands at byte 16, the port at 18 (5000 is 0x1388) and the channel mask at 20.
    const std::vector<uint8_t> head = {0, 0, 0, 4, 0, 0,   0,    24,   0,    0, 0, 0,
                                       0, 0, 0, 0, 0, 126, 0x13, 0x88, 0x80, 0, 0, 1};
    EXPECT_EQ(bytes(m, 24), head);
    tZidConnectMsg c;
    ASSERT_EQ(zidMsg2Connect(&c, m, 24), 0);
    EXPECT_EQ(c.version, 126);
    EXPECT_EQ(ntohs(c.dataPortNet), 5000);
    EXPECT_EQ(c.chanMask, 0x80000001u);
    EXPECT_EQ(c.tags, nullptr);
    char *identity = nullptr;
    tZidPropertySet *props = zidPropertySetCreate();
    // A message without tags is valid: null tags give result 0, no identity and an unchanged
    // property set.
    EXPECT_EQ(zidConnectTags(&identity, props, c.tags, c.tagsLen), 0);
    EXPECT_EQ(identity, nullptr);
    EXPECT_EQ(props->count, 0);

    // The equals and dollar signs are replaced while the tags are written, so the receiver finds
    // this property as na_me with the value va_l.
    zidPropertyAdd(props, "na=me", "va$l");
    zidPropertyAdd(props, "GUI", "1");
    int len = zidConnect2Msg(m, sizeof m, 126, 0, 0, "IPGControl", props);
    ASSERT_GT(len, 24);
    tZidPropertySet *got = zidPropertySetCreate();
    ASSERT_EQ(zidMsg2Connect(&c, m, len), 0);
    ASSERT_EQ(zidConnectTags(&identity, got, c.tags, c.tagsLen), 0);
    EXPECT_STREQ(identity, "IPGControl");
    ASSERT_EQ(got->count, 2);
    EXPECT_STREQ(zidPropertyLookup(got, "na_me")->value, "va_l");
    EXPECT_STREQ(zidPropertyLookup(got, "GUI")->value, "1");
    // A limit of 40 leaves 16 bytes after the fixed part, but the two property tags alone need 12
    // + 7 = 19, so the call reports an error instead of writing a shortened message.
    EXPECT_EQ(zidConnect2Msg(m, 40, 126, 0, 0, "IPGControl", props), ZidErr_DictOverflow);
    free(identity);
    zidPropertySetDestroy(props);
    zidPropertySetDestroy(got);

    // Tags that run past the message are refused, not read beyond it.
    uint8_t bad[32];
    zidConnect2Msg(bad, sizeof bad, 126, 0, 0, nullptr, nullptr);
    memcpy(bad + 24, "IDENTIT", 7);
    zidMsgSetHeader(bad, ZidMsg_Connect, 31);
    // zidMsg2Connect separates the tag region without reading the tags, so it accepts this
    // message. The unterminated text is found later, by zidConnectTags.
    ASSERT_EQ(zidMsg2Connect(&c, bad, 31), 0);
    EXPECT_EQ(zidConnectTags(&identity, nullptr, c.tags, c.tagsLen), ZidErr_InvalidParam);
}

TEST(ZidWire, AnnounceRecordRoundTrip)
{
    tZidAnnounce info{};
    info.startTime = 0x01020304;
    info.nClients = 2;
    info.maxClients = 32;
    info.port = 51234;
    strcpy(info.user, "alice");
    strcpy(info.host, "simhost");
    strcpy(info.appClass, "Vantorix");
    strcpy(info.version, "0.1.0");
    strcpy(info.state, "Idle");
    std::vector<uint8_t> m(ZidMsgMaxSize);
    int len = zidAnnounceMsg(m.data(), &info, 4711, 1000, 0);
    EXPECT_EQ(zidMsgKind(m.data()), uint32_t(ZidMsg_Announce));
    EXPECT_EQ(zidMsgLength(m.data()), uint32_t(len));
    EXPECT_EQ(zidGet16(&m[16]), 100);
    // In order: start time, the two client counts, four zero bytes, and the port, 51234 being
    // 0xC822. All of them are big-endian.
    const std::vector<uint8_t> fixed = {1, 2, 3, 4, 0, 2, 0, 32, 0, 0, 0, 0, 0xC8, 0x22};
    EXPECT_EQ(bytes(&m[20], 14), fixed);
    // The record is 36 fixed bytes and five terminated texts: 5 + 7 + 8 + 5 + 4 characters and 5
    // terminators give 34, so 70 bytes in all. The tags start right behind it, at byte 90 of the
    // message.
    int recLen = 36 + 5 + 7 + 8 + 5 + 4 + 5;
    EXPECT_STREQ(reinterpret_cast<char *>(&m[20 + 36]), "alice");
    const std::vector<std::string> tags = {"PID=4711", "VER=126", "MAXFREQ=1000"};
    EXPECT_EQ(tagList(m.data(), 20 + recLen, len), tags);

    tZidAnnounce back;
    // The decoder receives the record without the 20 bytes ahead of it and returns the size of the
    // record, which tells the caller where the tags begin. The last argument, 99, is handed
    // through to the field third.
    EXPECT_EQ(zidMsg2Announce(&back, &m[20], len - 20, 99), recLen);
    EXPECT_EQ(back.startTime, info.startTime);
    EXPECT_EQ(back.nClients, 2);
    EXPECT_EQ(back.maxClients, 32);
    EXPECT_EQ(back.third, 99u);
    EXPECT_EQ(back.port, 51234);
    EXPECT_STREQ(back.host, "simhost");
    EXPECT_STREQ(back.state, "Idle");

    // A broker elsewhere: RUNSREMOTE is added.
    len = zidAnnounceMsg(m.data(), &info, 4711, 1000, 1);
    EXPECT_EQ(tagList(m.data(), 20 + recLen, len).back(), "RUNSREMOTE=1");

    // A host with a subsystem is read as this host's name with that subsystem.
    zidCommonInit();
    strcpy(info.host, "otherhost/hil2");
    // This call writes the bare record, without message header or tags, so it is decoded from byte
    // 0.
    len = zidAnnounce2Msg(m.data(), &info);
    ASSERT_GT(zidMsg2Announce(&back, m.data(), len, 0), 0);
    // The part before the slash is replaced by the local host name and the part after it is kept.
    EXPECT_EQ(std::string(back.host), std::string(zidGetClassicHostname()) + "/hil2");
    zidCommonCleanup();

    // Truncated records and unterminated texts are refused.
    EXPECT_EQ(zidMsg2Announce(&back, m.data(), 35, 0), ZidErr_InvalidParam);
    EXPECT_EQ(zidMsg2Announce(&back, m.data(), len - 1, 0), ZidErr_InvalidParam);
}

TEST(ZidWire, IdentTags)
{
    char m[256];
    // The body is written first and n grows with each tag; the header follows at the end, when the
    // total length is known.
    int n = ZidMsgHdrSize;
    n += zidTagAddLong(m + n, "ZIDNUMVER", 20302);
    n += zidTagAddString(m + n, "VER", "2.3.2");
    // A tag name the decoder does not know is skipped, so a newer sender can add tags without
    // being refused.
    n += zidTagAddString(m + n, "FUTURE", "x");
    n += zidTagAddString(m + n, "PROG", "zidbrokerd");
    n += zidTagAddULong(m + n, "START", 1700000000u);
    n += zidTagAddULong(m + n, "PID", 99);
    n += zidTagAddStop(m + n);
    zidMsgSetHeader(m, ZidMsg_BrokerSvc, uint32_t(n));
    tZidIdent ident;
    // The record is uninitialised until this call, so it has to come before the first decoding.
    zidClearIdent(&ident);
    ASSERT_EQ(zidMsg2Ident(m, n, &ident), 0);
    EXPECT_EQ(ident.numVersion, 20302);
    EXPECT_STREQ(ident.version, "2.3.2");
    EXPECT_STREQ(ident.prog, "zidbrokerd");
    // Tags that are absent leave null pointers and zero numbers, so a reader must test the texts
    // before using them.
    EXPECT_EQ(ident.arch, nullptr);
    EXPECT_EQ(ident.user, nullptr);
    EXPECT_EQ(ident.start, 1700000000u);
    EXPECT_EQ(ident.time, 0u);
    EXPECT_EQ(ident.pid, 99u);

    // Without the stop tag the list is refused and the record left empty.
    zidMsgSetHeader(m, ZidMsg_BrokerSvc, uint32_t(n - 4));
    EXPECT_EQ(zidMsg2Ident(m, n - 4, &ident), ZidErr_InvalidParam);
    EXPECT_EQ(ident.version, nullptr);
    zidFreeIdent(&ident);
}

TEST(ZidWire, AcceptHeads)
{
    uint8_t m[64] = {};
    zidAcceptHead2Msg(m, 0xFFFFFFFFu, 3);
    EXPECT_EQ(zidMsgKind(m), uint32_t(ZidMsg_Accept));
    // The message carries the sender's byte order, so the expected value depends on the machine
    // that runs the test.
    EXPECT_EQ(zidGet16(m + 20), zidHostIsLittleEndian());
    EXPECT_EQ(zidGet16(m + 22), 126);
    EXPECT_EQ(zidGet16(m + 24), 3);

    // The returned length, 36 + 8 = 44, already counts the compressed data, although this call
    // writes just the head; the data belongs at byte 36.
    EXPECT_EQ(zidAccept2Head2Msg(m, 5, 0, 8), 44);
    const std::vector<uint8_t> want = {0, 0, 0, 29, 0, 0,   0, 44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 5, 1, 0,  0, 126, 0, 0,  0, 0, 0, 0, 0, 8, 0, 0, 0, 0};
    EXPECT_EQ(bytes(m, 36), want);
    tZidAcceptMsg a;
    ASSERT_EQ(zidMsg2Accept(&a, m, 44), 0);
    EXPECT_EQ(a.zlib, 1);
    EXPECT_EQ(a.nEntries, 0u);
    EXPECT_EQ(a.dataLen, 8);
    EXPECT_EQ(a.data, m + 36);
    // 44 - 36 leaves 8 bytes of data, so a stated length of 9 would make the reader run one byte
    // past the message.
    zidPut32(m + 28, 9); // compressed length beyond the message
    EXPECT_EQ(zidMsg2Accept(&a, m, 44), ZidErr_InvalidParam);

    // As with the head above, the length counts data not yet written: 28 bytes of head and 10 of
    // data.
    EXPECT_EQ(zidDictDelta2Head2Msg(m, 2, 10), 38);
    uint32_t n;
    const uint8_t *data;
    int dataLen;
    ASSERT_EQ(zidMsg2DictDelta2(&n, &data, &dataLen, m, 38), 0);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(dataLen, 10);
}

TEST(ZidWire, DisconnectReasonIsCutAtCharacterBoundary)
{
    uint8_t m[80];
    // The text field has 64 bytes including the terminator, so 63 characters fit. The two-byte
    // UTF-8 character would take bytes 62 and 63; keeping half of it would leave invalid text, so
    // the cut falls at 62.
    std::string reason(62, 'r');
    reason += "\xc3\xa9 and more";
    EXPECT_EQ(zidDisconnect2Msg(m, reason.c_str()), 80);
    EXPECT_EQ(zidMsgLength(m), 80u);
    EXPECT_EQ(strlen(reinterpret_cast<char *>(m + 16)), 62u);
    char back[64];
    ASSERT_EQ(zidMsg2Disconnect(back, m, 80), 0);
    EXPECT_EQ(std::string(back), std::string(62, 'r'));
    // A short reason is written over the longer one in the same buffer and still read as an
    // 80-byte message, so the result must end at the new terminator and not show remains of the
    // old text.
    zidDisconnect2Msg(m, "Program exit");
    ASSERT_EQ(zidMsg2Disconnect(back, m, 80), 0);
    EXPECT_STREQ(back, "Program exit");
    EXPECT_EQ(zidReject2Msg(m), 16);
    EXPECT_EQ(zidMsgKind(m), uint32_t(ZidMsg_Reject));
}

TEST(ZidWire, SubscribeIndexListsByClientVersion)
{
    uint8_t m[64] = {};
    zidSubscribeHead2Msg(m, 10, 5);
    // version 120 and above: 32-bit indices from byte 24, then tags
    zidPut16(m + 20, 2);
    zidPut32(m + 24, 7);
    zidPut32(m + 28, 70000);
    // Two 32-bit indices end at 24 + 2 * 4 = 32, which is where the tags begin.
    int n = 32 + zidTagAddDouble(reinterpret_cast<char *>(m) + 32, "FREQUENCY", 50);
    n += zidTagAddStop(reinterpret_cast<char *>(m) + n);
    zidMsgSetHeader(m, ZidMsg_Subscribe, uint32_t(n));
    tZidSubscribeMsg s;
    ASSERT_EQ(zidMsg2Subscribe(&s, m, n, 126), 0);
    EXPECT_EQ(s.period_ms, 10);
    EXPECT_EQ(s.queueLen, 5);
    ASSERT_EQ(s.n, 2);
    EXPECT_EQ(zidSubscribeIndex(&s, 0), 7u);
    EXPECT_EQ(zidSubscribeIndex(&s, 1), 70000u);
    double freq;
    int appTime;
    ASSERT_EQ(zidSubscribeTags(&freq, &appTime, s.tags, s.tagsLen), 0);
    EXPECT_EQ(freq, 50);
    // A tag that is missing from the list leaves its value at 0.
    EXPECT_EQ(appTime, 0);

    // below 120: 16-bit indices from byte 22, no tags when the message ends there
    zidPut16(m + 22, 3);
    zidPut16(m + 24, 4);
    zidMsgSetHeader(m, ZidMsg_Subscribe, 26);
    // The count of 2 is still at byte 20 from the first part. The new indices overwrite the filler
    // and part of the old list, and 22 + 2 * 2 = 26 is exactly the end of the message.
    ASSERT_EQ(zidMsg2Subscribe(&s, m, 26, 119), 0);
    EXPECT_EQ(zidSubscribeIndex(&s, 0), 3u);
    EXPECT_EQ(zidSubscribeIndex(&s, 1), 4u);
    EXPECT_EQ(s.tags, nullptr);

    // a count that runs past the message
    zidPut16(m + 20, 1000);
    // 1000 indices would need 2022 bytes in the old format and 4024 in the new one, so both are
    // refused for a message of 26.
    EXPECT_EQ(zidMsg2Subscribe(&s, m, 26, 119), ZidErr_InvalidParam);
    EXPECT_EQ(zidMsg2Subscribe(&s, m, 26, 126), ZidErr_InvalidParam);
}

TEST(ZidWire, FixedBodies)
{
    uint8_t m[128];
    int queueLen, restartId, dataPort;
    int len = zidConfirm2Msg(m, 8, 3, 40000);
    ASSERT_EQ(zidMsg2Confirm(&queueLen, &restartId, &dataPort, m, len), 0);
    EXPECT_EQ(queueLen, 8);
    EXPECT_EQ(restartId, 3);
    EXPECT_EQ(dataPort, 40000);
    // A data port of -1 means that no port tag is written, which leaves the restart id as the sole
    // tag.
    len = zidConfirm2Msg(m, 1, 255, -1);
    const std::vector<std::string> confirmTags = {"RESTARTID=255"};
    EXPECT_EQ(tagList(m, 20, len), confirmTags);

    uint32_t seq;
    EXPECT_EQ(zidReady2Msg(m, 0xDEADBEEF), 20);
    ASSERT_EQ(zidMsg2Ready(&seq, m, 20), 0);
    EXPECT_EQ(seq, 0xDEADBEEFu);

    // Data: restart id at byte 20, the low 8 bits of the subscription id at byte 21
    int subsId;
    zidDataHead2Msg(m, 25, 42, 7, 256);
    EXPECT_EQ(m[20], 7);
    // 256 has no bits set in its low 8, so the byte is 0: ids that differ by a multiple of 256
    // look alike in a Data message.
    EXPECT_EQ(m[21], 0);
    ASSERT_EQ(zidMsg2DataHead(&seq, &restartId, &subsId, m, 25), 0);
    EXPECT_EQ(seq, 42u);

    // Repeat: count big-endian, numbers in native order
    const uint32_t seqs[2] = {5, 6};
    len = zidRepeat2Msg(m, sizeof m, 2, seqs);
    EXPECT_EQ(len, 28);
    EXPECT_EQ(zidGet32(m + 16), 2u);
    int n;
    const uint8_t *list;
    ASSERT_EQ(zidMsg2Repeat(&n, &list, m, len), 0);
    // zidRepeatSeq fetches a number by position from the raw list, since the numbers were copied
    // without conversion and the list is a byte pointer.
    EXPECT_EQ(zidRepeatSeq(list, 1), 6u);
    zidPut32(m + 16, 3);
    EXPECT_EQ(zidMsg2Repeat(&n, &list, m, len), ZidErr_InvalidParam);
    zidPut32(m + 16, 0x40000001); // a count whose byte size wraps around
    // 0x40000001 * 4 wraps around to 4 in 32 bits, which would seem to fit in the 8 bytes present.
    // The check has to hold without relying on that product.
    EXPECT_EQ(zidMsg2Repeat(&n, &list, m, len), ZidErr_InvalidParam);

    uint32_t serial;
    int channel;
    const uint8_t *payload;
    int payloadLen;
    // The head already counts the 3 payload bytes, 22 + 3 = 25, and the caller copies them in
    // behind it.
    len = zidAppMsgHead2Msg(m, 1, 31, 3);
    memcpy(m + 22, "abc", 3);
    ASSERT_EQ(zidMsg2AppMsg(&serial, &channel, &payload, &payloadLen, m, len), 0);
    EXPECT_EQ(len, 25);
    EXPECT_EQ(channel, 31);
    EXPECT_EQ(payloadLen, 3);

    int bigId;
    len = zidBigHead2Msg(m, 9, 2, 17, 4);
    EXPECT_EQ(len, 32);
    ASSERT_EQ(zidMsg2Big(&serial, &channel, &bigId, &payload, &payloadLen, m, len), 0);
    EXPECT_EQ(bigId, 17);
    // The payload is returned as a pointer into the message, so it is valid only as long as the
    // buffer is.
    EXPECT_EQ(payload, m + 28);
    uint32_t maxSize;
    EXPECT_EQ(zidBigConfig2Msg(m, 3, 1 << 20), 24);
    ASSERT_EQ(zidMsg2BigConfig(&bigId, &maxSize, m, 24), 0);
    EXPECT_EQ(maxSize, 1u << 20);

    int port;
    EXPECT_EQ(zidDenounce2Msg(m, 51234), 20);
    const std::vector<uint8_t> denounce = {0, 100, 0xC8, 0x22};
    EXPECT_EQ(bytes(m + 16, 4), denounce);
    ASSERT_EQ(zidMsg2Denounce(&port, m, 20), 0);
    EXPECT_EQ(port, 51234);
    int counter;
    // 300 does not fit in one byte, so the test shows that both bytes after the 16-byte header are
    // used.
    EXPECT_EQ(zidDictAccept2Msg(m, 300), 18);
    ASSERT_EQ(zidMsg2DictAccept(&counter, m, 18), 0);
    EXPECT_EQ(counter, 300);
}

TEST(ZidWire, DecodersRefuseWrongKindOrLength)
{
    uint8_t m[64] = {};
    uint32_t u;
    int a, b, c;
    zidReady2Msg(m, 1);
    EXPECT_EQ(zidMsg2DictAccept(&a, m, 20), ZidErr_InvalidParam); // wrong kind
    EXPECT_EQ(zidMsg2Ready(&u, m, 19), ZidErr_InvalidParam);      // length field differs
    // The header is consistent this time, with kind and length both matching, so the refusal has
    // to come from the missing 4-byte body.
    zidMsgSetHeader(m, ZidMsg_Ready, 16);
    EXPECT_EQ(zidMsg2Ready(&u, m, 16), ZidErr_InvalidParam); // too short for the body
    zidMsgSetHeader(m, ZidMsg_Confirm, 24);
    // The 4 characters fill the message to its last byte, so looking for a terminator would leave
    // the message.
    memcpy(m + 20, "AB=1", 4); // no terminator, no stop tag
    EXPECT_EQ(zidMsg2Confirm(&a, &b, &c, m, 24), ZidErr_InvalidParam);
    char cmd[128];
    zidMsgSetHeader(m, ZidMsg_BrokerCmd, 30);
    zidPut16(m + 16, 100);
    // The literal supplies 10 bytes, the written zero and the one the compiler adds, so the tag
    // itself is terminated and what is missing is the stop tag.
    memcpy(m + 20, "CMD=QUIT\0", 10); // no stop tag
    EXPECT_EQ(zidMsg2BrokerCmd(cmd, m, 30), ZidErr_InvalidParam);
    memcpy(m + 20, "CMD=QUIT\0$=$", 13);
    zidMsgSetHeader(m, ZidMsg_BrokerCmd, 33);
    ASSERT_EQ(zidMsg2BrokerCmd(cmd, m, 33), 0);
    EXPECT_STREQ(cmd, "QUIT");
    // Everything else in the message stays as it was just accepted, so the refusal depends on this
    // number alone; announce and denounce messages carry the same 100 at byte 16.
    zidPut16(m + 16, 99);
    EXPECT_EQ(zidMsg2BrokerCmd(cmd, m, 33), ZidErr_InvalidParam);
}
