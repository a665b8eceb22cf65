// Follow-trajectory step of the ego vehicle: where it stops next (a direction change or the
// trajectory's end), when it leaves the velocity profile for the stop profile.
#include "driver/maneuver/ManFollowTraj.h"

// Placeholders until the planning is built.
void polXCalc_Find_DirectionChange(tManFollowTraj *, double, int, int) {}
void polXCalc_Find_CtrSwitchTime(tManFollowTraj *, const tManFolTrjPol *) {}
void polXStart_PostPolFrom(tManFollowTraj *, const tManFolTrjPol *) {}
