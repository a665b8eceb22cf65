// The lane choice that the traffic objects take from the road sensor (a library above this
// one): the actual lane and its neighbours from the lane list of an object's road evaluation.
// The program fills the hook at start-up; without it the lanes of an object stay "none".
#pragma once

struct tRoadLaneListExt;
struct tTrafficLane;

// (lane list of a road evaluation) => actual lane, its left and right neighbour.
typedef void (*tTrafficLanesFunc)(const tRoadLaneListExt *lanes, tTrafficLane *act, tTrafficLane *onLeft,
                                  tTrafficLane *onRight);
extern tTrafficLanesFunc Traffic_GetLanesActOnLeftRight3; // NULL: every lane LaneId -1

inline void Traffic_SetLanesHook(tTrafficLanesFunc fn) { Traffic_GetLanesActOnLeftRight3 = fn; }
