// Distributed simulation: extrapolation of remote bodies.

#include "cosim/simnet/SimNet_ExPol.h"

// Carries a remote body through the cycles between exchanges by integrating accelerations held in
// the caller's state. After the first call, received data only correct those accelerations, so the
// pose bends towards the sender's motion instead of jumping. With dt of 1 or less, the pose
// function bypasses this and copies.
void SimNet_ExPol_Step(const tSimNetExPolPar *par, tSimNetExPolState *st, int newData, int keepRef,
                       const tSimNet_MainPos *rcvd, int withLastRv)
{
    tSimNet_MainPos &act = st->act;
    tSimNet_MainPos &old = st->old;
    if (!st->init) {
        act = *rcvd;
        old = act;
        for (int i = 0; i < 3; i++)
            st->lastRv[i] = rcvd->rv_zyx[i];
        st->init = 1;
    }
    if (newData) {
        tSimNet_MainPos r = *rcvd;
        if (withLastRv) {
            // Not sent: the change of the angular velocity over one exchange interval.
            const double interval = static_cast<double>(par->dt) * par->DeltaT;
            for (int i = 0; i < 3; i++) {
                // With dt 10 and DeltaT 0.001, a change of 0.02 rad/s gives 2 rad/s^2; the first
                // call gives 0, lastRv having just been seeded.
                r.ra_zyx[i] = interval > 0.0 ? (r.rv_zyx[i] - st->lastRv[i]) / interval : 0.0;
                st->lastRv[i] = r.rv_zyx[i];
            }
        }
        // The first exchanges still carry the start-up's accelerations.
        if (par->cycleCtr < static_cast<int64_t>(par->dt))
            for (double &a : r.a_0)
                a = 0.0;
        for (int i = 0; i < 3; i++) {
            // The error is taken against old, not the further advanced act: with Kp 4, lagging by
            // 0.5 m adds 2 m/s^2, held until the next new data.
            act.a_0[i] = r.a_0[i] + par->Kp * (r.t_0[i] - old.t_0[i]) + par->Kv * (r.v_0[i] - old.v_0[i]);
            act.ra_zyx[i] =
                r.ra_zyx[i] + par->Kp * (r.r_zyx[i] - old.r_zyx[i]) + par->Kv * (r.rv_zyx[i] - old.rv_zyx[i]);
        }
    }
    const double dT = par->DeltaT;
    for (int i = 0; i < 3; i++) {
        // Rates first: the pose lines below use the updated ones.
        act.rv_zyx[i] += act.ra_zyx[i] * dT;
        act.v_0[i] += act.a_0[i] * dT;
        act.r_zyx[i] += act.rv_zyx[i] * dT;
        act.t_0[i] += act.v_0[i] * dT;
    }
    // Stored after integration, so this step's feedback still used the previous reference.
    if (keepRef)
        old = act;
}

const tSimNet_MainPos *SimNet_ExPol_Pose(const tSimNetExPolPar *par, tSimNetExPolState *st, int newData,
                                         int keepRef, const tSimNet_MainPos *rcvd, int withLastRv)
{
    if (par->dt > 1) {
        SimNet_ExPol_Step(par, st, newData, keepRef, rcvd, withLastRv);
    } else {
        st->act = *rcvd;
        st->init = 1;
    }
    return &st->act;
}
