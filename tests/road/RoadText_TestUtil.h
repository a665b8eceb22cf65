// A road through the road file's text in memory: written out by the road writer, or read in by
// the road reader, with the writer's or reader's result.
#pragma once

#include "infofile/Info.h"
#include "road/Road.h"
#include "road/RoadFile.h"

#include <cstdlib>
#include <string>

// The road's file text; the writer's result in *rc.
inline std::string roadWriteText(tRoadInst *r, int *rc = nullptr)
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

// A new road read from text; the reader's result in *rc.
inline tRoadInst *roadReadText(const std::string &text, int *rc)
{
    tRoadInst *r = RoadNew();
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    InfoReadMem(&errors, inf, text.c_str(), int(text.size()));
    *rc = RoadReadInf(r, inf);
    InfoDelete(inf);
    return r;
}
