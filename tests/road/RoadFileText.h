// Road files held as text for the road-file tests: a road written to text and read from it, the
// round trip of a whole road through text, its messages, and its objects by id with their types.
#pragma once

#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/file/RoadFile.h"
#include "road/file/RoadSCE.h"
#include "road/objects/RoadMarker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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

// The header of a road file of the current version.
inline const char RoadFileHeader[] = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n"
                                     "FileIdent = QORRoad 14.0\n";
// A straight link of 100 m along x with one lane on its left (reference line 1, lane section 4,
// lane 5); the lane section's further keys may follow.
inline const char RoadFileStraightLink[] = "Link.0.ID = 0\n"
                                           "Link.0.Node0 = 0 0 0 0\n"
                                           "Link.0.RL.ID = 1\n"
                                           "Link.0.Seg.0.ID = 2\n"
                                           "Link.0.Seg.0.Type = Straight\n"
                                           "Link.0.Seg.0.Param = 100 0 0 0 0 0 0 0\n"
                                           "Link.0.LaneSection.0.ID = 4\n"
                                           "Link.0.LaneSection.0.Start = 0\n"
                                           "Link.0.LaneSection.0.LaneL.0.ID = 5\n"
                                           "Link.0.LaneSection.0.LaneL.0 = 1 3.5 3.5 0 0 0 0\n";

// The markers on a reference line, in s order.
inline std::vector<tRoadMarkerInfo> markersOfLine(tRoadInst *r, int rlId)
{
    tRoadMarkerInfo *out = nullptr;
    const int n = RoadRefLineGetAllMarkerByObjId(r, rlId, 0x7fffffff, &out);
    std::vector<tRoadMarkerInfo> v(out, out + (n > 0 ? n : 0));
    free(out);
    return v;
}
// A value of a marker's parameter block at its offset.
template <class T>
T markerParam(const tRoadMarkerInfo &m, int offset)
{
    T v;
    std::memcpy(&v, static_cast<const char *>(m.params) + offset, sizeof v);
    return v;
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
