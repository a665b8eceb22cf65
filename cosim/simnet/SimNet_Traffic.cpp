// Distributed simulation: the traffic step. The traffic objects that stand for the other
// applications' vehicles and trailers follow the received motion, extrapolated between two
// exchanges; a slave also moves the master's objects and sets its lights. Main thread; nothing
// here allocates.

#include "cosim/simnet/SimNet_Internal.h"

#include "core/rt/Log.h"
#include "cosim/simnet/VKCJob_SimNet.h"

#include <cmath>

// Access to the traffic model's objects and lights. As a global it starts zeroed, and the step
// tests each hook before use: without Read no object moves, without SetLights the lights are left
// alone.
tSimNetObjHooks SimNet_Obj;

namespace {

// The traffic indices the step of this cycle placed, ascending: the traffic model leaves these
// objects where they stand (their own motion would move them off the received pose).
int placed[SIMNET_MAX_APPS * (1 + SIMNET_MAX_TRAILERS) + SIMNET_MAX_TRF];
int nPlaced;

// Insertion sort in place, so 7, 2, 5 becomes 2, 5, 7. SimNet_ObjPlaced searches by halves and
// finds entries reliably only in ascending order.
void sortPlaced()
{
    for (int i = 1; i < nPlaced; i++) {
        const int v = placed[i];
        int j = i;
        for (; j > 0 && placed[j - 1] > v; j--)
            placed[j] = placed[j - 1];
        placed[j] = v;
    }
}

enum { ObjHidden = 0, ObjShown = 1, ObjTowed = 3 };

int exchangeError(const tSimNetRec *r)
{
    LogErrF(EC_Sim, "%s: Error during data exchange with other applications!", r->AppStr);
    return -1;
}

// Counts a synchronisation served with old data; false once more than UseOldData in a row.
bool oldDataOk(const tSimNetRec *r, int *counter, bool old)
{
    // Fresh data clears the count, so only an unbroken run adds up. With UseOldData = 2 the counts
    // 0, 1 and 2 pass and the next old synchronisation, at count 3, fails.
    if (!old) {
        *counter = 0;
        return true;
    }
    if (*counter > r->SimParams.UseOldData)
        return false;
    ++*counter;
    return true;
}

// Moves object idx to pose p; the own vehicle's object shows or hides by EgoTrf.Visible.
void moveObj(const tSimNetRec *r, int idx, const tSimNet_MainPos *p, double dx, bool ownApp, bool trailer, bool posOnly)
{
    tSimNetObj o;
    if (!SimNet_Obj.Read || SimNet_Obj.Read(idx, &o) != 0)
        return;
    // Showing changes only a hidden object, so one already shown or towed keeps its state. Values
    // of EgoTrfVisible other than 0 and 1 leave the state as read.
    if (ownApp) {
        if (r->EgoTrfVisible == 0)
            o.State = ObjHidden;
        else if (r->EgoTrfVisible == 1 && o.State == ObjHidden)
            o.State = trailer ? ObjTowed : ObjShown;
    }
    // Raises the object along its own z axis by half its height plus zOff: h = 1.5 and zOff = 0.2
    // give 0.95. Traffic objects pass posOnly and get no shift.
    SimNet_PlaceObj(&o, p, dx, posOnly ? 0 : 0.5 * o.h + o.zOff);
    // Only an object whose write succeeded is listed; SimNet_ObjPlaced answers 0 for the others.
    if (SimNet_Obj.Write && SimNet_Obj.Write(idx, &o) == 0 &&
        nPlaced < static_cast<int>(sizeof placed / sizeof placed[0]))
        placed[nPlaced++] = idx;
}

int simNet_TrafficStep(tSimNetRec *r, int nObj, double deltaT);

} // namespace

// Builds R row by row as Rz * Ry * Rx from the angles, then shifts the position by dx and dz along
// the object's own x and z axes. With only rz = 90 degrees, dx = -4 lowers y by 4 and leaves x.
void SimNet_PlaceObj(tSimNetObj *o, const tSimNet_MainPos *p, double dx, double dz)
{
    const double rx = p->r_zyx[0], ry = p->r_zyx[1], rz = p->r_zyx[2];
    const double sx = std::sin(rx), cx = std::cos(rx), sy = std::sin(ry), cy = std::cos(ry), sz = std::sin(rz),
                 cz = std::cos(rz);
    double *R = o->R;
    R[0] = cy * cz;
    R[1] = sx * sy * cz - cx * sz;
    R[2] = cx * sy * cz + sx * sz;
    R[3] = cy * sz;
    R[4] = sx * sy * sz + cx * cz;
    R[5] = cx * sy * sz - sx * cz;
    R[6] = -sy;
    R[7] = sx * cy;
    R[8] = cx * cy;
    for (int i = 0; i < 3; i++) {
        o->r[i] = p->r_zyx[i];
        o->t[i] = p->t_0[i] + R[3 * i] * dx + R[3 * i + 2] * dz;
    }
}

// Finds the first entry not below trfIdx and compares it. Valid after SimNet_TrafficStep has
// returned, since the list is unsorted while the step fills it.
int SimNet_ObjPlaced(int trfIdx)
{
    int lo = 0, hi = nPlaced;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (placed[mid] < trfIdx)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < nPlaced && placed[lo] == trfIdx;
}

int SimNet_TrafficStep(tSimNetRec *r, int nObj, double deltaT)
{
    // Cleared before the step can return early, so a cycle without exchange, or one that fails at
    // once, claims no objects from the cycle before.
    nPlaced = 0;
    const int rv = simNet_TrafficStep(r, nObj, deltaT);
    sortPlaced();
    return rv;
}

namespace {

int simNet_TrafficStep(tSimNetRec *r, int nObj, double deltaT)
{
    if (r->Mode == SimNet_Mode_Off || r->AppType == SimNet_AppType_None || r->SimParams.TestRun.Cfg == 0 || nObj <= 0)
        return 0;
    const uint32_t cyc = static_cast<uint32_t>(r->CycleCtr);
    const int out = VKCJob_SimNet_DoJob(r->SimOut, cyc, 0, nullptr, nullptr);
    if (out != VKCJob_DoSomething && out != VKCJob_DoNothing)
        return exchangeError(r);
    // The outgoing job being due sets keepRef, the incoming one sets newCycle. Old data is counted
    // only in a newCycle step, not in the extrapolated steps between.
    const int keepRef = out == VKCJob_DoSomething;
    const int in = VKCJob_SimNet_DoJob(r->SimIn, cyc, 1, nullptr, nullptr);
    if (in != VKCJob_DoSomething && in != VKCJob_DoNothing)
        return exchangeError(r);
    const bool newCycle = in == VKCJob_DoSomething;
    const tSimNetExPolPar par{r->SimParams.dt, deltaT, r->SimParams.Kp, r->SimParams.Kv, r->CycleCtr};
    const int own = static_cast<int>(r->AppID);

    for (int k = 0; k < r->nEgoVhcls; k++) {
        const tSimNet_VhclElm &v = r->Vhcl[k];
        if (v.TrfIdx < 0 || v.TrfIdx >= nObj)
            continue;
        if (newCycle) {
            const bool old = v.CycleUse < r->CycleCtr;
            if (!oldDataOk(r, &r->OldData[k], old))
                return exchangeError(r);
            if (old && r->Debug)
                Log("%s: Using old data for ego vehicle of application '%s%02d' (CycleUse=%lld, cycleCtr=%lld, n=%d).\n",
                    r->AppStr, "SimNet", k, static_cast<long long>(v.CycleUse), static_cast<long long>(r->CycleCtr),
                    r->OldData[k]);
        }
        // Only an exact match counts as new data. A CycleUse ahead of CycleCtr is neither old nor
        // new, so it raises no count here.
        const int newData = r->CycleCtr == v.CycleUse;
        const tSimNet_MainPos *p = SimNet_ExPol_Pose(&par, &r->ExVhcl[k], newData, keepRef, &v.Fr1, 0);
        moveObj(r, v.TrfIdx, p, 0, k == own, false, false);
        const int nTr = v.nTrailer < SIMNET_MAX_TRAILERS ? v.nTrailer : SIMNET_MAX_TRAILERS;
        for (int j = 0; j < nTr; j++) {
            const tSimNet_TrElm &tr = r->Tr[k][j];
            // The first trailer without a valid object ends the row, so those behind it are not
            // moved either.
            if (tr.TrfIdx < 0 || tr.TrfIdx >= nObj)
                break;
            const tSimNet_MainPos *pt = SimNet_ExPol_Pose(&par, &r->ExTr[k][j], newData, keepRef, &tr.Fr1, 1);
            // The absolute value makes the sign of FrontDist irrelevant: 4 and -4 both move the
            // object 4 back along the trailer's own x axis.
            moveObj(r, tr.TrfIdx, pt, -std::fabs(tr.FrontDist), k == own, true, false);
        }
    }
    if (r->AppType != SimNet_AppType_Slave)
        return 1;

    const int nTrf = r->SimParams.nTrf < SIMNET_MAX_TRF ? r->SimParams.nTrf : SIMNET_MAX_TRF;
    for (int e = 0; e < nTrf; e++) {
        const tSimNet_TrfElm &t = r->Trf[e];
        if (t.TrfIdx < 0 || t.TrfIdx >= nObj)
            continue;
        if (e == 0 && newCycle) {
            const bool old = t.CycleUse < r->CycleCtr;
            if (!oldDataOk(r, &r->OldDataTrf, old))
                return exchangeError(r);
            if (old && r->Debug)
                Log("Using old data for traffic objects (CycleUse=%lld, cycleCtr=%lld).\n",
                    static_cast<long long>(t.CycleUse), static_cast<long long>(r->CycleCtr));
        }
        // Element 0 speaks for the whole traffic block: its CycleUse decides new or old for all
        // elements, and the old-data count runs once per exchange.
        const int newData = r->CycleCtr == r->Trf[0].CycleUse;
        const tSimNet_MainPos *p = SimNet_ExPol_Pose(&par, &r->ExTrf[e], newData, keepRef, &t.Fr1, 1);
        moveObj(r, t.TrfIdx, p, 0, false, false, true);
    }
    if (SimNet_Obj.SetLights) {
        const int nTL = r->SimParams.nTL < SIMNET_MAX_TL ? r->SimParams.nTL : SIMNET_MAX_TL;
        SimNet_Obj.SetLights(nTL < 0 ? 0 : nTL, r->TL);
    }
    return 1;
}

} // namespace
