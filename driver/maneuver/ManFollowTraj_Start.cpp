// Follow-trajectory step: the start, where the vehicle joins the trajectory and how.
#include "driver/maneuver/ManFollowTraj.h"

// Placeholder until the start is built.
int Man_FollowTraj_Start(tManFollowTraj *, tManFolTrjStartState *, tManFolTrjStartRes *) { return -1; }
