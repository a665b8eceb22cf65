// A large road network for the road file's benchmark and tests: a grid of four-arm Standard
// crossings 100 m apart, 25 columns wide, joined by straight links with a 3.5 m lane each way
// that end 10 m before each crossing, and further straight 80 m links in a row beside the grid
// (y = -500 m) up to the wanted number of links; updated, not finished. Its road file text is
// written by the road library's own writer and read back by its reader.
#pragma once

#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/network/RoadConnect.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/geometry/RoadSegment.h"
#include "road/core/RoadUpdate.h"
#include "road/network/RoadZProfile.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace RoadGridNetwork {

constexpr int Cols = 25;
constexpr double Spacing = 100, Mouth = 10;

inline int straightLink(tRoadInst *road, double x0, double y0, double x1, double y1)
{
    const double h = std::atan2(y1 - y0, x1 - x0) * 180 / M_PI;
    tRoadLink rec{{x0, y0, 0}, {x1, y1, 0}, h, h, 1.0, ROAD_SPEED_COUNTRY};
    const int id = RoadAddLink(road, &rec);
    tRoadSegment seg{};
    seg.kind = RST_Straight;
    seg.p[0] = std::hypot(x1 - x0, y1 - y0);
    RoadAddSegment(road, id, &seg, -1);
    tRoadLaneSection ls{0};
    const int lsId = RoadAddLaneSection(road, id, &ls);
    for (int side = 0; side < 2; side++) {
        tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        RoadAddLane(road, lsId, side, &lane, -1);
        roadLaneSectionEnsureOuterLaneIsRoadSide(road, lsId, side);
    }
    return id;
}

// A link's height rising linearly by rise over its length, and a constant cross slope (rise to
// the left per metre); 0 or a negative code.
inline int slope(tRoadInst *road, int link, double length, double rise, double crossSlope)
{
    tRoadNode1D e[2] = {
        {0, 0, rise / length, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
        {0, rise, rise / length, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}};
    const tRoadZProfile zp{2, e, 1, 0};
    tRoadNode1D n{0, crossSlope, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Constant};
    const int rc = RoadSetZProfile(road, RoadGetZProfileObjId(road, link, ROAD_OT_ELEVATION), &zp);
    return rc != 0                                                                        ? rc
           : RoadAddNode1D(road, RoadGetZProfileObjId(road, link, ROAD_OT_SLOPE), &n) < 0 ? -1
                                                                                          : 0;
}

// The network of `rows` rows of crossings (crossing (r, c) at x = 100 c, y = 100 r) and nLinks
// links in all (at least the grid's 49 rows - 25 links); with hills, the links of the row rise by
// 2 m over their 80 m with a cross slope of 0.02 (the grid stays flat). NULL when its update
// failed.
inline tRoadInst *build(int rows, int nLinks, bool hills = false)
{
    tRoadInst *road = RoadNew();
    std::vector<std::array<int, Cols>> junc(static_cast<size_t>(rows));
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < Cols; c++) {
            tRoadJunction rec{c * Spacing,      r * Spacing,    1.0,     0,      RJT_Simple,
                              ROAD_SPEED_URBAN, ROAD_HM_SIMPLE, nullptr, nullptr};
            junc[r][c] = RoadAddJunction(road, &rec);
        }
    int n = 0;
    auto join = [&](int j0, int j1, double x0, double y0, double x1, double y1) {
        const double dx = (x1 - x0) / Spacing, dy = (y1 - y0) / Spacing;
        const int l =
            straightLink(road, x0 + Mouth * dx, y0 + Mouth * dy, x1 - Mouth * dx, y1 - Mouth * dy);
        const tRoadJunctionArm arm{0, 0, 0};
        RoadJunctionArmConnectLink(road, RoadAddJunctionArm(road, j0, &arm), l, 0);
        RoadJunctionArmConnectLink(road, RoadAddJunctionArm(road, j1, &arm), l, 1);
        n++;
    };
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < Cols; c++) {
            const double x = c * Spacing, y = r * Spacing;
            if (c + 1 < Cols) join(junc[r][c], junc[r][c + 1], x, y, x + Spacing, y);
            if (r + 1 < rows) join(junc[r][c], junc[r + 1][c], x, y, x, y + Spacing);
        }
    bool ok = true;
    for (int k = 0; n < nLinks; k++, n++) {
        const int l = straightLink(road, k * Spacing, -500, k * Spacing + 80, -500);
        ok = ok && (!hills || slope(road, l, 80, 2, 0.02) == 0);
    }
    if (!ok || roadUpdate(road, 20) != 0) {
        RoadDelete(road);
        return nullptr;
    }
    return road;
}

// The road file text of a road, as the writer makes it; empty when the write failed.
inline std::string fileText(tRoadInst *road)
{
    tInfo *inf = InfoNew();
    std::string text;
    if (RoadWriteInf(road, inf, nullptr) == 0) {
        int len = 0;
        char *t = InfoWriteMem(inf, &len);
        if (t) text.assign(t, size_t(len));
        free(t);
    }
    InfoDelete(inf);
    return text;
}

// A road read from a road file text by the reader (its finishing passes included); NULL when
// the read failed.
inline tRoadInst *read(const std::string &text)
{
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    InfoReadMem(&errors, inf, text.c_str(), int(text.size()));
    tRoadInst *road = RoadNew();
    if (RoadReadInf(road, inf) != 0) {
        RoadDelete(road);
        road = nullptr;
    }
    InfoDelete(inf);
    return road;
}

// The same, for evaluation as the environment takes the road of a test run: the reader's
// finishing passes are the builder's (boxes and look-up grid), so the road read must be valid;
// NULL when the read failed or left it not valid.
inline tRoadInst *readAndFinish(const std::string &text)
{
    tRoadInst *road = read(text);
    if (road && RoadIsValid(road) != 1) {
        RoadDelete(road);
        return nullptr;
    }
    return road;
}

} // namespace RoadGridNetwork
