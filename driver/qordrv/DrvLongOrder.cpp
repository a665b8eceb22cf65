// Driver-model library: the maneuver layer's longitudinal orders made into what the control
// follows: drive mode, commanded speed and rates, the acceleration orders (drive modes 4, 5) and
// the stop within a distance, braked to stand at it and wait, and the stop at a course
// coordinate, with the reaction to traffic between the orders and the stop. Cycle thread, every
// evaluation (a repeat from where the accepted step began them); nothing allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

void keepControlMode(tQORDrvLong &L, int mode)
{
    if (!L.ModeKept) {
        L.ControlModeKept = L.ControlMode;
        L.ModeKept = 1;
    }
    L.ControlMode = mode;
}

void restoreControlMode(tQORDrvLong &L)
{
    if (!L.ModeKept) return;
    L.ControlMode = L.ControlModeKept;
    L.ModeKept = 0;
}

// Braking distance to a stop from speed v: 5 % above v^2 / (2 a) at the comfortable 0.9 a, and
// the distance covered while the foot leaves the accelerator, changes pedals and the brake
// builds up.
double brakingDistance(const tQORDrv *d, double v, double a)
{
    const tQORDrvLong &L = d->Long;
    const tQORDrvParam &P = d->Prm;
    // the pedal of the step before (a repeat's, that of the last accepted step)
    const double c = qorDrv_cLast(L, d->Accepted);
    double ac = 0.9 * a, s = 0.525 * v * v / ac;
    if (c > -1e-6) {
        double tr = c / std::max(0.01, P.Long.ThrottleVelRelease) + P.Long.dtAccBrake + 0.25 +
                    std::max(0.0, P.Knowl.Long.tPreBraDead);
        tr += fabs(a - L.ax_l) * L.tPreBraDyn * std::max(0.1, 2 - P.Long.BrakeAmp);
        s += 0.25 * c * v * v / ac + v * tr;
    }
    return s;
}

void releaseStop(tQORDrvLong &L)
{
    L.Accel_active = 0;
    L.StopFlag = 0;
    restoreControlMode(L);
    L.DriveMode = L.DriveModeBefore;
    L.Speed = L.SpeedBefore;
    L.StopTask = StopNone;
}

// The stop within the distance StopDist, waiting StopTime there (drive mode 2 of the maneuver
// with a stop distance).
void stopTask(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvDr &in = d->Dr;
    double dist = in.StopDist, v = fabs(L.vx_l);
    // A stop distance is an order in any drive mode: the road's stop markers and traffic
    // lights give it while the driver drives at his speed.
    bool given = dist > -0.999;
    if (!given) {
        if (L.StopTask != StopNone) releaseStop(L);
        return;
    }
    // what the car can brake: the commanded deceleration of a stop order, else the driver's
    // own limit (the larger during a stop task), gentler near standstill
    double a = fabs(L.axBmax);
    if (in.DriveMode == DriveDecel) a = d->Decel < 0.05 ? std::max(0.05, a) : d->Decel;
    else if (L.StopTask != StopNone) a = std::max(a, d->Decel);
    a = std::max(0.05, a);
    if (in.DriveMode != DriveDecel && v < 5) a /= 1 + (5 - v) / 2;
    a = std::clamp(a, 0.05, 9.81);
    L.sDecel = brakingDistance(d, v, a);
    L.dsDecel = dist - L.sDecel;
    bool reached = dist < 0.1 || v < 0.1;

    if (L.StopTask == StopNone) {
        if (L.dsDecel <= 0 && dist > 0) {
            L.StopTask = StopBraking;
            QORDrv_TPInit(&L.DecelTP, d->Decel);
        } else {
            // not yet: on at the speed before the stop, unless the traffic holds the car back
            if (L.Task_lod < LodFollow || L.Task_lod > LodDecelEmergency) {
                L.DriveMode = L.DriveModeBefore;
                L.Speed = L.SpeedBefore;
            }
            if (dist <= 0.1 && v < 0.1) L.StopTask = in.StopTime > 0 ? StopWaiting : StopReached;
            else return;
        }
    }
    // a stop beyond the object followed is the following's to brake for
    const tQORDrvTrfTrg &fol = d->Trf.Trg[d->Trf.iCur];
    const bool followBrakes = L.Task_lod >= LodBrakeApproach && L.Task_lod <= LodDecelEmergency &&
                              fol.Trg_Dtct && dist > fol.dDist;
    if ((L.StopTask == StopBraking || L.StopTask == StopBrakingNear) && !followBrakes) {
        // the deceleration that stands at the point, a little more near standstill, where the
        // foot is slow
        double dec = 0.525 * v * v / std::max(0.1, dist);
        if (v <= 5) dec *= 1 + 0.05 * v;
        else if (v <= 10) dec *= 1 + 0.05 * (10 - v);
        dec = std::max(0.05, dec);
        L.Decel = qorDrv_LowPass2(&L.DecelTP, dec, d->dt, 0.1, 1);
        L.Accel_active = 1;
        L.StopFlag = 1;
        keepControlMode(L, 0);
        L.DriveMode = DriveDecel;
        if (reached) L.StopTask = in.StopTime > 0 ? StopWaiting : StopReached;
    }
    if (L.StopTask == StopWaiting) {
        // waiting: the brake holds the car
        L.Accel_active = 1;
        L.StopFlag = 1;
        L.DriveMode = DriveDecel;
        L.Decel = std::max(L.Decel, 0.5);
        if (in.StopTime < 0) L.StopTask = StopReached;
    }
    if (L.StopTask == StopReached) {
        L.DriveMode = DriveDecel;
        L.Accel_active = 1;
        if (dist > 0.2 || dist < -0.9) L.StopTask = StopLeft;
    }
    if (L.StopTask == StopLeft && v > 1) releaseStop(L);
}

// DriveStopAt: stop at the course coordinate StopDist. Towards a point ahead (or behind, in
// reverse) the driver drives on at the ordered speed until its braking distance reaches the
// point, then brakes to stand at it; a point it cannot drive to in its direction is braked for
// at once. Returns false while another task has the longitudinal control.
bool stopAtCoordinate(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvDr &in = d->Dr;
    int &task = L.Task_lod;
    if (task != LodNone && (task < LodStopAtOther || task > LodStopAtReached)) return false;
    const double sStop = in.StopDist, sVeh = d->sAct, v = fabs(L.vx_l);
    const bool starting = L.DecShiftStart != StartNone;
    if (task < LodStopAtOther || task > LodStopAtReached || fabs(sStop - L.sStopOrder) > 0.1) {
        // a new stop point, or one that moved: which way it lies decides anew
        L.sStopOrder = sStop;
        if (sStop > sVeh && (d->DriveDir == 1 || starting)) task = LodStopAtAhead;
        else if (sStop < sVeh && (d->DriveDir == -1 || starting)) task = LodStopAtBehind;
        else task = LodStopAtOther;
    }
    const double dist = fabs(sStop - sVeh);
    L.deltads = dist;
    const double tr = qorDrv_cLast(L, d->Accepted) > 1e-6 ? d->Prm.Long.dtAccBrake + 0.5 : 0.5;
    L.sDecel = v * v / (2 * d->Decel) + tr * v;
    L.dsDecel = dist - L.sDecel;
    L.Accel_active = 0;
    L.DriveMode = task == LodStopAtBehind ? DriveReverse : DriveSpeed;
    if ((task == LodStopAtAhead || task == LodStopAtBehind) && L.dsDecel > 0) {
        L.StopFlag = 0;
        return true;
    }
    if (task == LodStopAtOther) {
        // the point lies the other way: stand first
        keepControlMode(L, 0);
        L.DriveMode = DriveDecel;
        L.Decel = d->Decel;
        L.Accel_active = 1;
        L.StopFlag = 1;
        return true;
    }
    if (task != LodStopAtReached) task = LodStopAtBraking;
    L.Accel_active = 1;
    L.StopFlag = 1;
    keepControlMode(L, 0);
    L.DriveMode = DriveDecel;
    if (task == LodStopAtBraking) {
        L.Decel = std::min(10.0, 0.525 * v * v / std::max(0.001, dist));
        if (dist < 0.1 || fabs(L.sDecel) < 0.1) task = LodStopAtReached;
    }
    // reached: the brake holds the car where it stands
    if (task == LodStopAtReached) L.Decel = std::max(L.Decel, 0.5);
    return true;
}

} // namespace

void qorDrv_LongOrders(tQORDrv *d)
{
    tQORDrvLong &L = d->Long;
    const tQORDrvDr &in = d->Dr;
    if (qorDrv_Learning(d)) return;
    // a repeated step takes the orders up from where the last accepted step began them, and
    // gives them from its own position
    qorDrv_StepStart<tQORDrvLongOrders>(d->Accepted, L, L.OrdersKept);
    L.Accel_active = 0;
    int mode = in.DriveMode;
    if (mode == DriveAccel || mode == DriveAccelReverse) {
        // accelerate forward or in reverse with the commanded acceleration
        if (L.Task_lod != mode) keepControlMode(L, 1);
        L.Task_lod = mode;
        L.DriveMode = mode;
        L.Accel = d->Accel;
        L.Accel_active = 1;
        return;
    }
    if (mode == DriveStopAt) {
        // the stop at a coordinate replaces the stop within a distance
        L.Speed = fabs(in.Speed);
        L.Accel = d->Accel;
        L.Decel = d->Decel;
        L.StopTask = StopNone;
        if (stopAtCoordinate(d)) return;
    }
    if (L.Task_lod == LodAccel || L.Task_lod == LodAccelReverse ||
        (L.Task_lod >= LodStopAtOther && L.Task_lod <= LodStopAtReached)) {
        L.Task_lod = LodNone;
        L.StopFlag = 0;
        restoreControlMode(L);
    }
    L.DriveMode = mode >= DriveOwn && mode <= DriveReverse ? mode : DriveOwn;
    L.Speed = fabs(in.Speed);
    L.Accel = d->Accel;
    L.Decel = d->Decel;
    // A commanded speed is approached along the maneuver's own rates: the target leads the
    // ramped speed by what those rates reach within the preview, not by the vehicle's limits.
    if (L.DriveMode == DriveSpeed || L.DriveMode == DriveReverse) L.Accel_active = 1;
    if (L.DriveMode != DriveDecel) {
        L.DriveModeBefore = L.DriveMode;
        L.SpeedBefore = L.Speed;
    } else if (L.DriveModeIn != DriveDecel) {
        L.StopDir = d->DriveDir; // the stop keeps the direction it was ordered in
    }
    L.DriveModeIn = L.DriveMode;
    // the traffic may slow the car below the order; a stop within a distance comes after it
    QORDrv_ReCon(&d->Dr);
    stopTask(d);
}
