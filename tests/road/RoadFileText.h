// Road files held as text for the road-file tests: a road written to text and read from it, the
// round trip of a whole road through text, its messages, and its objects by id with their types.
#pragma once

#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/file/RoadFile.h"
#include "road/file/RoadSCE.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// The road written into a new handle, as its text; the writer's result in *rc when given.
inline std::string writeText(tRoadInst *r, int *rc = nullptr)
{
    tInfo *inf = InfoNew();
    const int res = RoadWriteInf(r, inf, nullptr);
    if (rc) *rc = res;
    int n = 0;
    char *text = InfoWriteMem(inf, &n);
    std::string s(text ? text : "", size_t(n));
    free(text);
    InfoDelete(inf);
    return s;
}

// A road read from text (in named-value mode when named); the reader's result in *rc.
inline tRoadInst *readText(const std::string &text, int *rc, bool named = false)
{
    tRoadInst *r = RoadNew();
    if (named) {
        RoadSetMode(r, 1);
        RoadInitSCE(r);
    }
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    InfoReadMem(&errors, inf, text.c_str(), int(text.size()));
    *rc = RoadReadInf(r, inf);
    InfoDelete(inf);
    return r;
}

inline std::vector<std::string> messageList(tRoadInst *r)
{
    std::vector<std::string> v;
    for (int i = 0; i < r->nMsg; i++) v.push_back(r->Msg[i].Text);
    return v;
}
// The road's messages, one a line.
inline std::string allMessages(tRoadInst *r)
{
    std::string s;
    for (const std::string &m : messageList(r)) s += m + "\n";
    return s;
}

// Every object by id with its type.
inline std::map<int, int> objects(tRoadInst *r)
{
    std::map<int, int> m;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&r->Obj, &id)); id++) m[id] = e->Type;
    return m;
}

// A road's round trip through text: the road finished as the reader leaves a road it read
// (boxes and network length), its text A, the road R2 read from A (without a message), R2's
// text B and the road R3 read from B; every write and read succeeds. Call Run through
// ASSERT_NO_FATAL_FAILURE; the roads read are deleted with the record.
struct tRoadRoundTrip {
    std::string A, B;
    tRoadInst *R2 = nullptr, *R3 = nullptr;

    void Run(tRoadInst *road)
    {
        int rc = 0;
        if (!RoadIsValid(road)) RoadBuilderFinish(road);
        A = writeText(road, &rc);
        ASSERT_EQ(rc, 0) << allMessages(road);
        R2 = readText(A, &rc);
        ASSERT_EQ(rc, 0) << allMessages(R2);
        EXPECT_EQ(allMessages(R2), "");
        B = writeText(R2, &rc);
        ASSERT_EQ(rc, 0) << allMessages(R2);
        R3 = readText(B, &rc);
        ASSERT_EQ(rc, 0) << allMessages(R3);
    }
    tRoadRoundTrip() = default;
    tRoadRoundTrip(const tRoadRoundTrip &) = delete;
    tRoadRoundTrip &operator=(const tRoadRoundTrip &) = delete;
    ~tRoadRoundTrip()
    {
        if (R2 != nullptr) RoadDelete(R2);
        if (R3 != nullptr) RoadDelete(R3);
    }
};
