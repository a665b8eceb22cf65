// Follow-trajectory step: the targets of every cycle (the course point, the ego vehicle's
// target velocity with its stops).
#include "driver/maneuver/ManFollowTraj.h"

// Placeholders until the targets are built.
int Man_FollowTraj_CalcTrgCoursePos(tManFollowTraj *, tManFolTrjCourse *) { return -1; }
int Man_FollowTraj_CalcLongDyn(tManFollowTraj *, tManFolTrjLong *) { return -1; }
tManFolTrjPol *polXCalc_Get_ActivePolX(tManFollowTraj *, double *, int, int *) { return nullptr; }
