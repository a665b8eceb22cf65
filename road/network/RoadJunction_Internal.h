// Road junctions: what the files of the junction kinds share (the ring walk, the arm's link and
// line, the junction's lines, small vector helpers). One thread per instance.
#pragma once

#include "core/num/Vec3.h"
#include "road/network/RoadJunction.h"

#include <cstdint>
#include <cstring>

struct tRoadLinkRec;
struct tRoadRefLinePriv;
struct tRoadIdList;
struct tRoadPolyline;

namespace roadJunc {

constexpr double Eps = 1e-9;
using num::Deg2Rad;
using num::Rad2Deg;

// The next arm of a walk from firstArm to lastArm, NULL at its end.
inline tRoadJunctionArmPriv *ringNext(const tRoadJunctionPriv *j, const tRoadJunctionArmPriv *a)
{
    return a == j->lastArm ? nullptr : a->next;
}
// Number of arms in the ring.
int ringCount(const tRoadJunctionPriv *j);

tRoadObjEntry *entryOf(tRoadInst *road, const tRoadJunctionPriv *j);
int armIsValid(tRoadInst *road, const tRoadJunctionArmPriv *a);
// The link record at an arm (NULL for none or a junction link).
tRoadLinkRec *armLink(tRoadInst *road, const tRoadJunctionArmPriv *a);
// The reference line of the link or junction link at an arm.
tRoadRefLinePriv *armLine(tRoadInst *road, const tRoadJunctionArmPriv *a);
// The s of the link node at the arm (start-node s for node 0, end-node s for node 1); -1 none.
double armNodeS(tRoadInst *road, const tRoadJunctionArmPriv *a);
// The arm's boundary line when it still exists, else NULL.
tRoadRefLinePriv *armBndLine(tRoadInst *road, const tRoadJunctionArmPriv *a);
// The junction lines (children of type 50) in object-table order.
int junctionLines(tRoadInst *road, const tRoadJunctionPriv *j, tRoadRefLinePriv **lines, int cap);
// Queues a junction and the arms it holds.
void queue(tRoadInst *road, const tRoadJunctionPriv *j);
// The start of every kind's update: the junction's entry marked invalid and updated, the
// Standard patches released (other kinds than Standard); NULL without entry.
tRoadObjEntry *beginKindUpdate(tRoadInst *road, tRoadJunctionPriv *j);
// Every valid arm of the ring marked updated.
void markRingUpdated(tRoadInst *road, const tRoadJunctionPriv *j);
// The end of the Area and Virtual updates: the outline's crossing check, the entry valid and
// the validity report logged.
void finishOutlineUpdate(tRoadInst *road, tRoadJunctionPriv *j, tRoadObjEntry *e);
// The heights of polyline nodes from the junction's surface with transition areas, with the
// junction's entry valid for the time.
void setOutlineHeights(tRoadInst *road, tRoadJunctionPriv *j, tRoadPolyline *const *parts, int n);
// The ids of a list handed out (ids NULL: only counted).
int handOutIds(tRoadIdList *l, int **ids);
// Two ints in the 64-bit reference of a public outline node.
inline int64_t refPair(int a, int b)
{
    int v[2] = {a, b};
    int64_t r;
    std::memcpy(&r, v, sizeof r);
    return r;
}

inline double cross2(const double a[2], const double b[2])
{
    return a[0] * b[1] - a[1] * b[0];
}
inline double dot2(const double a[2], const double b[2])
{
    return a[0] * b[0] + a[1] * b[1];
}
// Unit by the library's rule (the inverse length above 1e-9, else the length itself).
void unit2(double v[2]);
void unit3(double v[3]);

} // namespace roadJunc
