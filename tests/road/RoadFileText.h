// Road files held as text for the road-file tests: a road written to text and read from it, its
// messages, and its objects by id with their types.
#pragma once

#include "infofile/Info.h"
#include "road/Road.h"
#include "road/RoadFile.h"
#include "road/RoadSCE.h"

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
