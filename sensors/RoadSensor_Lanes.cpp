// The road sensor's lane choice: the actual lane and its neighbours from a lane list, for the
// sensor itself, the vehicle frames and the traffic objects (through the hook the program fills
// at start), and the angle between a heading and a direction. Simulation thread; nothing here
// allocates.
#include "sensors/RoadSensor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

void laneFrom(tRoadSensorLane *l, const tRoadLaneListEntry *side, int i, int isRight)
{
    l->LaneId = i;
    l->isRight = isRight;
    l->Width = side[i].Width;
    l->tMidLane = side[i].tMidLane;
    l->Type = side[i].Type;
}

int count(int n)
{
    return std::clamp(n, 0, (int)ROAD_LANELIST_MAX);
}

} // namespace

// Lanes are counted outward from the reference line on each side: the left neighbour of a right
// lane k is right lane k - 1, of right lane 0 the left lane 0, and the same mirrored.
void GetLanesActOnLeftRight(const tRoadSensorLaneList *L, tRoadSensorLane *act,
                            tRoadSensorLane *onLeft, tRoadSensorLane *onRight)
{
    for (tRoadSensorLane *l : {act, onLeft, onRight}) *l = tRoadSensorLane{-1, 0, 0.0, 0.0, 0};
    const int nL = count(L->nLeft), nR = count(L->nRight), k = L->iAct;
    const bool right = L->ActIsRight != 0;
    if (k < 0 || k >= (right ? nR : nL)) return;
    if (right) {
        laneFrom(act, L->Right, k, 1);
        if (k > 0)
            laneFrom(onLeft, L->Right, k - 1, 1);
        else if (nL > 0)
            laneFrom(onLeft, L->Left, 0, 0);
        if (k + 1 < nR) laneFrom(onRight, L->Right, k + 1, 1);
    } else {
        laneFrom(act, L->Left, k, 0);
        if (k + 1 < nL) laneFrom(onLeft, L->Left, k + 1, 0);
        if (k > 0)
            laneFrom(onRight, L->Left, k - 1, 0);
        else if (nR > 0)
            laneFrom(onRight, L->Right, 0, 1);
    }
}

namespace {

// The extended list's head and the lanes within its counts (the list is read no further); each
// lane's index its position on its side, or 0 with zeroIndex.
void fromExt(const tRoadLaneListExt *src, bool zeroIndex, tRoadSensorLane *act,
             tRoadSensorLane *onLeft, tRoadSensorLane *onRight)
{
    tRoadSensorLaneList L;
    L.nLeft = src->nLeft;
    L.nRight = src->nRight;
    L.iAct = src->iAct;
    L.ActIsRight = src->ActIsRight;
    const auto side = [zeroIndex](const tRoadLaneListExtEntry *from, int n,
                                  tRoadLaneListEntry *to) {
        for (int i = 0; i < n; i++)
            to[i] = {from[i].Width, from[i].tMidLane, from[i].Type, zeroIndex ? 0 : i};
    };
    side(src->Left, count(src->nLeft), L.Left);
    side(src->Right, count(src->nRight), L.Right);
    GetLanesActOnLeftRight(&L, act, onLeft, onRight);
}

} // namespace

void GetLanesActOnLeftRight2(const tFARoadLanes *src, tRoadSensorLane *act, tRoadSensorLane *onLeft,
                             tRoadSensorLane *onRight)
{
    fromExt(src, true, act, onLeft, onRight);
}

void GetLanesActOnLeftRight3(const tRoadLaneListExt *src, tRoadSensorLane *act,
                             tRoadSensorLane *onLeft, tRoadSensorLane *onRight)
{
    fromExt(src, false, act, onLeft, onRight);
}

// Both angles are first brought into [-pi, pi], so one more wrap of their difference suffices.
double CalcDeviationAngle(const double dir[2], double yaw)
{
    constexpr double Pi = std::numbers::pi, TwoPi = 2 * std::numbers::pi;
    const double h = std::atan2(dir[1], dir[0]);
    double y = std::fmod(yaw, TwoPi);
    if (y > Pi)
        y -= TwoPi;
    else if (y < -Pi)
        y += TwoPi;
    double d = y - h;
    if (d > Pi)
        d -= TwoPi;
    else if (d < -Pi)
        d += TwoPi;
    return d;
}
