// Follow-trajectory step: the longitudinal channel of the segments (duration, velocities and
// the position along the trajectory over time).
#include "driver/maneuver/ManFollowTraj.h"

// Placeholders until the channel is built: every computation fails.
int polXLongChan_Calc_PolSegment(tManFollowTraj *, tManFolTrjPol *, const tManFolTrjPol *, const tManFolTrjPol *,
                                 const tManFolTrjPol *, int, int) { return -1; }
int polXLongChan_Get_Parameters(tManFollowTraj *, tManFolTrjPol *, const tManFolTrjPol *, const tManFolTrjPol *,
                                const tManFolTrjPol *, int, int) { return -1; }
int polXTimeChan_Get_NextPolParam(tManFollowTraj *, double, double *, double, double *, double *, double, int, int)
{
    return -1;
}
int polXTimeVelChan_Calc_Time(tManFolTrjPol *, int, const char *) { return -1; }
void polXSegment_Get_T2(const tManFollowTraj *, double, int, double *, double *) {}
void polXLongChan_Calc_VelPol(int, tManFolTrjPol *) {}
int polXLongChan_Get_T2SPols(tManFollowTraj *, const tManFolTrjPol *, int) { return -1; }
