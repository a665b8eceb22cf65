// Follow-trajectory step of the ego vehicle: where it stops next (a direction change or the
// trajectory's end), when it leaves the velocity profile for the stop profile, and how the
// target goes on behind the buffered segments. Runs at the step start and in the simulation
// cycle after a ring-buffer shift or a passed direction change; nothing here allocates.
#include "driver/maneuver/ManFollowTraj.h"

#include <cmath>

namespace {

constexpr double Eps = 1e-9;
constexpr double SampleDt = 0.15; // sampling step of the stopping segment's velocity [s]
constexpr int nSamples = 149;     // samples before the switch is put at the segment's start

int prevSlot(const tManFolTrjRingBuf *rb, int k)
{
    return k == 0 ? rb->Size - 1 : k - 1;
}

// Slot where the search for the next direction change begins: the trajectory start, or after a
// shift the slot before the segments it added (never behind the trajectory start, whose
// direction change has been passed already).
int searchFrom(const tManFolTrjRingBuf *rb, int fromTrajStart)
{
    const int start = rb->TrajStartSlot >= 0 ? rb->TrajStartSlot : rb->First;
    if (fromTrajStart) return start;
    int k = rb->Last;
    for (int i = 0; i < rb->Shift + 1 && k != start; i++) k = prevSlot(rb, k);
    return k;
}

// Backward extrapolation of the trajectory start segment q.
void prePolBefore(tManFollowTraj *ft, const tManFolTrjPol *q)
{
    if (std::fabs(q->sStart) < Eps)
        polXLat_Extrapolate_FirstPol(ft, q, 10, -10);
    else
        polXLat_Extrapolate_FirstPol(ft, q, q->sStart, 0);
}

} // namespace

void polXStart_PostPolFrom(tManFollowTraj *ft, const tManFolTrjPol *l)
{
    if (ft == nullptr || l == nullptr) return;
    polXLat_Extrapolate_LastPol(ft, l);
    tManFolTrjPol &q = ft->PostPol;
    const bool afterRampUp = l == &ft->RampUpPol;
    q.vStart = q.vEnd = l->vEnd;
    q.aStart = q.aEnd = 0;
    q.T = 0;
    q.tStart = afterRampUp ? 0.0 : l->tStart + l->T;
    q.S.b[0] = q.S.b[1] = q.S.b[2] = q.S.b[3] = 0;
    q.S.b[4] = l->vEnd;
    q.S.b[5] = afterRampUp ? 0.0 : l->sStart + l->sLen;
}

void polXCalc_Find_CtrSwitchTime(tManFollowTraj *ft, const tManFolTrjPol *s)
{
    if (ft == nullptr || ft->Ego == nullptr || s == nullptr) return;
    tManFollowTrajEgo *e = ft->Ego;
    const bool isRU = s == &ft->RampUpPol;
    e->CtrlSwitchPending = 1;
    e->StopTime = s->tStart + s->T + (isRU ? 0.0 : ft->RampUpPol.T);
    // standing at the stop: the switch belongs to the last segment that drives there
    if (s->StandStill) {
        const tManFolTrjPol *m = p_ManFolTrj_RingBuf_Find_FirstStandStillSegment(ft->RingBuf);
        if (m != nullptr) s = m;
    }
    const double dist = e->CtrlSwitchDist;
    if (s->sLen < dist) {
        e->CtrlSwitchTime = s->tStart;
        return;
    }
    // The switch comes when the distance still to go before the stop has fallen to dist: the
    // velocities sampled backwards from the segment's end, each over its sampling step, add up
    // that distance.
    double delta = (nSamples + 1) * SampleDt;
    if (dist <= 0) {
        delta = SampleDt;
    } else {
        double sum = 0;
        for (int k = 1; k <= nSamples; k++) {
            sum += Calc_Pol5Vel(&s->S, s->T - k * SampleDt) * SampleDt;
            if (sum >= dist) {
                delta = (k + 1) * SampleDt;
                break;
            }
        }
    }
    e->CtrlSwitchTime = delta <= s->T ? s->tStart + s->T - delta : s->tStart;
}

void polXCalc_Find_DirectionChange(tManFollowTraj *ft, double t, int atStart, int fromTrajStart)
{
    if (ft == nullptr || ft->Ego == nullptr || ft->RingBuf == nullptr || ft->RingBuf->Size <= 0)
        return;
    tManFollowTrajEgo *e = ft->Ego;
    tManFolTrjRingBuf *rb = ft->RingBuf;
    const tManFolTrjPol &ru = ft->RampUpPol;
    const int qSlot = searchFrom(rb, fromTrajStart);
    const tManFolTrjPol *q = &rb->Slots[qSlot];
    bool dirChange = false;

    if (atStart && ru.sLen > Eps && ru.Reverse != q->Reverse) {
        // the vehicle stops at the end of the ramp-up and drives on the other way
        polXStart_PostPolFrom(ft, &ru);
        polXLat_Extrapolate_FirstPol(ft, &ru, 10, -10);
        e->InReverse = ru.Reverse;
        e->DirChangeAfterRampUp = 1;
        polXCalc_Find_CtrSwitchTime(ft, &ru);
        dirChange = true;
    } else {
        if (!atStart) ft->OnTraj = 1;
        int glo = -1;
        p_ManFolTrj_RingBuf_Find_DirectionChangePol(rb, qSlot, &glo);
        const bool found = glo >= 0;
        const tManFolTrjPol *E = found ? &rb->Slots[rb->DirChangeSlot] : &rb->Slots[rb->Last];
        // the behaviour shared by a found change and, per cycle, the stop at the table's end
        auto plan = [&] {
            polXStart_PostPolFrom(ft, E);
            e->InReverse = E->Reverse;
            if (fromTrajStart) {
                prePolBefore(ft, q);
                if (!atStart) {
                    e->TrajStartTime = t - q->tStart - ru.T;
                    e->TrajStartS = q->sStart + ru.sLen;
                }
            }
        };
        if (!found && !rb->EndInBuf) {
            // no stop in sight: straight on at the last end velocity behind the buffer
            plan();
            e->CtrlSwitched = 0;
            e->StopDist = -1;
            return;
        }
        if (found) {
            plan();
            dirChange = true;
        } else {
            e->StopAtEnd = 1;
            rb->DirChangeSlot = rb->Last;
            if (!atStart) plan();
        }
        if (std::fabs(E->vEnd) < Eps) polXCalc_Find_CtrSwitchTime(ft, E);
    }
    // a point turn takes its time: stopping, waiting, turning the wheels
    if (dirChange && ft->ForceStopTimeFactor == 2.0) ft->ForceStopTimeFactor = 6.0;
    e->CtrlSwitched = 0;
    e->StopDist = -1;
}
