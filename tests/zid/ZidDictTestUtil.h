// Test helpers for the ZID dictionary and subscription tests: a log-capturing fixture, owning
// dictionary handles, declaring and publishing like the server does, and a byte builder for
// messages written by hand from the wire tables.
#pragma once

#include "zid/Zid.h"
#include "zid/ZidDict.h"
#include "zid/ZidWire.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

inline std::string &zidTestLog()
{
    static std::string log;
    return log;
}

inline void zidTestLogger(const char *format, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    zidTestLog() += buf;
}

// Captures the library's log; a test that expects a log line takes it with takeLog(), any other
// line fails the test.
class ZidDictFixture : public ::testing::Test {
  protected:
    void SetUp() override
    {
        zidTestLog().clear();
        ZidSetLogger(zidTestLogger);
        ZidDebug = 0;
        zidRelaxedRedefs = 0;
        ASSERT_EQ(zidInitZStream(12, 7), 0);
    }
    void TearDown() override
    {
        zidFreeZStream();
        ZidSetLogger(nullptr);
        zidRelaxedRedefs = 0;
        ZidDebug = 0;
        EXPECT_EQ(zidTestLog(), "") << "unexpected log output";
    }
    std::string takeLog()
    {
        std::string s = zidTestLog();
        zidTestLog().clear();
        return s;
    }
};

using DictPtr = std::unique_ptr<tZidDict, void (*)(tZidDict *)>;

inline DictPtr newDict(int size = 0)
{
    return DictPtr(zidCreateDict(size), zidDeleteDict);
}

// Declares a new quantity at its sorted place among the new entries, as the server does.
inline tZidDictEntry *declare(tZidDict *d, const char *name, const char *unit, int type,
                              int sentType = -1, int nStates = 0, int firstState = 0, int flags = 0,
                              void *address = nullptr)
{
    int pos;
    if (zidFindNewDictEntryIdx(&pos, d, name)) return nullptr;
    if (sentType < 0) sentType = type;
    int double4 = type == ZidType_Double && sentType == ZidType_Float;
    return zidAddDictEntry(d, name, unit, type, sentType, double4, nStates, firstState, flags,
                           address, pos);
}

// The owner's publication without messages: close, stabilise, no pending changes.
inline void publish(tZidDict *d)
{
    zidCloseDict(d);
    zidStabilizeDictEntries(d);
    d->Changes = 0;
    d->Generation++;
}

// Message bytes written by hand.
struct Bytes {
    std::vector<uint8_t> b;

    Bytes &u8(std::initializer_list<int> v)
    {
        for (int x : v) b.push_back((uint8_t)x);
        return *this;
    }
    Bytes &be16(int v) { return u8({v >> 8 & 0xFF, v & 0xFF}); }
    Bytes &be32(uint32_t v)
    {
        return u8({int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
    }
    Bytes &str(const char *s) // with its NUL
    {
        do b.push_back((uint8_t)*s);
        while (*s++ != '\0');
        return *this;
    }
    Bytes &pad4()
    {
        while (b.size() % 4 != 0) b.push_back(0);
        return *this;
    }
    Bytes &add(const Bytes &o)
    {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
    size_t size() const { return b.size(); }
};

// A zlib record: head (length with padding, kind, 0) and body, padded to 4.
inline Bytes zrec(int kind, const Bytes &body)
{
    Bytes r;
    int len = int(4 + body.size() + 3) / 4 * 4;
    r.be16(len).u8({kind, 0}).add(body).pad4();
    return r;
}

// A message buffer of the server's size with a header of the given kind and length.
inline std::vector<uint8_t> message(int kind, const Bytes &from16)
{
    std::vector<uint8_t> m(16 + from16.size());
    if (from16.size() != 0) memcpy(m.data() + 16, from16.b.data(), from16.size());
    zidMsgSetHeader(m.data(), kind, (uint32_t)m.size());
    return m;
}
