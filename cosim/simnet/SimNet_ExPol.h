// Distributed simulation: the motion of a remote body between two exchanges, extrapolated
// with a feedback that pulls it back onto the received states.
#pragma once

#include <cstdint>

// Motion of a body's frame 1, exchanged as is (18 float64).
struct tSimNet_MainPos {
    double t_0[3];    // position [m]
    double r_zyx[3];  // angles about x, y, z [rad], applied in the order z, y, x
    double v_0[3];    // velocity [m/s]
    double rv_zyx[3]; // angular velocity [rad/s]
    double a_0[3];    // acceleration [m/s^2]
    double ra_zyx[3]; // angular acceleration [rad/s^2]
};
static_assert(sizeof(tSimNet_MainPos) == 144, "exchanged as is");

// What one step needs of the run, passed in: the step reads no global.
struct tSimNetExPolPar {
    uint64_t dt;      // cycles between exchanges (Sync.dt)
    double DeltaT;    // cycle time [s]
    double Kp, Kv;    // position and velocity gains
    int64_t cycleCtr; // cycle counter of the run
};

// Extrapolation state of one body.
struct tSimNetExPolState {
    int init;
    tSimNet_MainPos act; // extrapolated state
    tSimNet_MainPos old; // reference: the state at the own send cycle
    double lastRv[3];    // last received angular velocity (trailers and traffic objects)
};

// One step. newData: rcvd holds data to take over in this cycle; keepRef: this is the own
// send cycle. withLastRv: the body is a trailer or a traffic object, whose angular acceleration
// is not sent and is taken from the change of its angular velocity over the exchange interval.
void SimNet_ExPol_Step(const tSimNetExPolPar *par, tSimNetExPolState *st, int newData, int keepRef,
                       const tSimNet_MainPos *rcvd, int withLastRv);

// The pose to place a remote body at: with dt above 1 the extrapolated one, otherwise the
// received one as it is (kept as the state).
const tSimNet_MainPos *SimNet_ExPol_Pose(const tSimNetExPolPar *par, tSimNetExPolState *st, int newData,
                                         int keepRef, const tSimNet_MainPos *rcvd, int withLastRv);
