// Follow-trajectory step: the search of a reachable start ahead of the vehicle.
#include "driver/maneuver/ManFollowTraj.h"

// Placeholder until the search is built.
int polXStart_Adjust_TrajStart(tManFollowTraj *, const double *, double, double) { return -1; }
