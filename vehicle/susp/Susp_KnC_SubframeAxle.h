// What the axle kinds whose links sit on an elastically mounted subframe share on top of the
// multibody frame (Susp_KnC_MBSFrame.h): the start of New (configuration, the refusal of a right
// suspension, modes at their sub-step default, grid), the start solution's unknowns that several
// bushings share and its residuals picked from the accelerations, and the check of the
// subframe's angles that the start solution does not hold. Test-run start only.
#pragma once

#include "vehicle/records/SuspMBSRecords.h"
#include "vehicle/susp/Susp_KnC.h"
#include "core/rt/InfoUtils.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

struct tInfo;

// Sub-steps per millisecond when "OSRate" is not given.
constexpr int SubframeAxle_OSRateDefault = 2;

// The configuration every subframe kind states (one instance for both wheels, loads in the
// vehicle frame, steered or not) and its readers. A right wheel's suspension number (odd) is
// refused: the instance is built from the left wheel and would otherwise be an empty record
// that the cycle reads as an axle. 0, or -1 after a message naming the kind.
int SubframeAxle_Configure(tSuspKnC_CfgIF *cfg, const char *kind, int steered);
// "CalcMode", "Integrator", "OSRate" (default SubframeAxle_OSRateDefault), "RefPointInputSystem"
// into refPt and the map grid into m. 0, or -1 after a message.
template <class tRec>
int SubframeAxle_ReadModesAndGrid(tInfo *inf, const char *kind, tRec *m, double refPt[3])
{
    if (MBSFrame_ReadModes(inf, kind, SubframeAxle_OSRateDefault, &m->CalcMode, &m->Integrator,
                           &m->OSRate.OSRate) < 0)
        return -1;
    m->dano = 1.0;
    refPt[0] = refPt[1] = refPt[2] = 0.0;
    int rows = 0;
    if (iGetTableOpt(inf, "RefPointInputSystem", refPt, 3, 3, &rows) < 0) return -1;
    return MBSFrame_ReadGrid(inf, kind, m);
}

// One component of a bushing's rest offset that an unknown of the start solution sets; several
// components (of one or several bushings) may share an unknown.
struct tSubframeStartVar {
    tBushing *b; // the bushing
    int comp;    // component of its l0, 0 x, 1 y, 2 z
    int ix;      // the unknown
};
// Writes every component from its unknown of v, then re-expresses each bushing's offset in its
// own frame (each bushing once, in the order of first mention).
void SubframeAxle_StartVarsApply(const tSubframeStartVar *vars, int n, const double *v);

// The residuals of the start solution: the accelerations of the coordinates coord[0 .. n-1].
template <class tRec>
void SubframeAxle_StartResiduals(const tRec *m, const int *coord, int n, double *f)
{
    for (int k = 0; k < n; k++) f[k] = *m->qppPtr[coord[k]];
}

// The subframe's angular accelerations about z and x are not residuals of the start solution
// (the mounts' rest offsets cannot hold them all): after it, an acceleration above the solve's
// tolerance is named in a warning, since the design position is then no equilibrium about that
// axis. Returns the number of angles warned about.
int SubframeAxle_CheckUnheldAngles(const char *kind, double raYaw, double raRoll);
