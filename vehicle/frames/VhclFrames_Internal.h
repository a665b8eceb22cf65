// Helpers of the vehicle frames' road sensor, shared with their tests: the deviation of the
// vehicle heading from a direction and the choice of the actual lane and its neighbours.
#pragma once

#include "vehicle/records/VhclFrameRecords.h"

// Vehicle heading yaw minus the heading of the direction (dx, dy); both wrapped into [-pi, pi]
// first, the difference wrapped again [rad].
double vhcl_Frames_DeviationAngle(double dx, double dy, double yaw);
// (lane layout) => actual lane and its left and right neighbour; each LaneId -1 when absent.
void vhcl_Frames_LanesActOnLeftRight(const tFARoadLanes &lanes, tLaneInfo &act, tLaneInfo &onLeft,
                                     tLaneInfo &onRight);
