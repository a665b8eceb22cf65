// Driver-model library: the moves between the host's record tQORDrvDr and the driver's state:
// vehicle inputs with the filtered lateral and speed offsets (the lateral one taken out within a
// pylon course), the maneuver inputs of accepted steps, the host's actuator values taken over as
// the start of each cycle's pedals, and the outputs with the selector and gear by gearbox kind.
// The pedals going out are those the longitudinal control made of them (a learning procedure's
// while it learns, the host's own where the control is switched off), the steering the lateral
// control's.
// Cycle thread; nothing here allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

// One step of the input filter of an offset target u: committed state (y1Prev, y2Prev), trial
// state (y1, y2); the trial state of an accepted step is committed first.
double filterOffset(tQORDrvTP &f, double u, double dt, int commit)
{
    if (commit) {
        f.y1Prev = f.y1;
        f.y2Prev = f.y2;
    }
    f.y1 = f.y1Prev + (u - f.y1Prev) * dt / (dt + 0.25);
    f.y2 = f.y2Prev + (f.y1 - f.y2Prev) * dt / (dt + 0.125);
    return 2 * f.y1 - f.y2;
}

double scaled(double v, double max) { return max > 0 ? v / max : v; }

// Within a pylon course the gates lead the course: a lateral offset the host asks for (a lane
// change, a lane offset, a driver step's own offset) would move the course through the gates by
// as much, into the cones. The share of the offset the course takes: none from HoldBefore ahead
// of a gate until the car's rear has passed it, rising linearly over Ramp before and after.
constexpr double HoldBefore = 15, Ramp = 30; // [m]

double gateOffsetShare(const tQORDrv *d, double *sGate)
{
    const tQORDrvRoad *road = d->Road;
    if (!road || road->nGates <= 0 || d->LatControlMode != LatFollowCourse) return 1;
    const double s = d->sAct, rear = fabs(d->Prm.Knowl.Vhcl.Drv2CarEndRear);
    // the gates sorted along the course: the first one whose ramp after it the car has not left
    const double *g = std::lower_bound(road->GateS, road->GateS + road->nGates, s - rear - Ramp);
    double share = 1;
    for (; g < road->GateS + road->nGates && *g - HoldBefore - Ramp < s; g++) {
        const double before = *g - HoldBefore - s, after = s - *g - rear;
        const double k = std::min(1.0, before > 0 ? before / Ramp : after > 0 ? after / Ramp : 0);
        if (k < share) *sGate = *g;
        share = std::min(share, k);
    }
    return share;
}

// The host's lateral offset as the course takes it, reported once for each pylon course the
// car approaches with an offset.
double courseOffset(tQORDrv *d, double asked)
{
    double sGate = 0;
    const double share = gateOffsetShare(d, &sGate);
    if (share >= 1) {
        d->GateOffsetReported = 0;
        return asked;
    }
    if (!d->GateOffsetReported && fabs(asked) > 0.01) {
        QORDrv_ThrowEx(
            200,
            "The lateral offset of %.2f m is taken out before the pylon gates (t=%.3fs s=%.3fm, "
            "the gate at s=%.3fm): the gates lead the course through them.",
            asked, d->t, d->sAct, sGate);
        QORDRV_FN("QORDrv_Eval");
        d->GateOffsetReported = 1;
    }
    return asked * share;
}

} // namespace

void Input2Driver(tQORDrv *d)
{
    const tQORDrvDr &in = d->Dr;
    d->t = in.t;
    d->vact = sqrt(in.vx * in.vx + in.vy * in.vy);
    d->SteerTrqDrv = in.SteerTrq - in.StWhlTorqueIn;
    for (int i = 0; i < 4; i++) {
        d->SlipAbs[i] = fabs(in.Slip[i]);
        d->AlphaAbs[i] = fabs(in.Alpha[i]);
    }
    if (qorDrv_Learning(d)) return;
    const double yOffset = courseOffset(d, in.yOffset);
    if (fabs(yOffset) > 1e-6) {
        d->yOffsetFlag = 1;
        d->tyOffset = in.t;
    } else if (d->yOffsetFlag && in.t - d->tyOffset > 5) {
        d->yOffsetFlag = 0;
    }
    d->StandStillSteering = in.StandStillSteering;
    double vTarget = in.SpeedOffset;
    if (d->vRandomAmp > 1e-6) {
        if (in.t - d->tRandom > d->tRandomPeriod) {
            QORDrv_Random(&d->vRandom, &d->RandomSeed);
            d->tRandom = in.t;
        }
        vTarget += d->vRandomAmp * d->vRandom;
    }
    if (d->InputFiltersInit) {
        d->yOffsetFilt = filterOffset(d->yOffsetTP, yOffset, d->dt, d->Accepted);
        d->SpeedOffsetFilt = filterOffset(d->SpeedOffsetTP, vTarget, d->dt, d->Accepted);
    } else {
        d->yOffsetFilt = yOffset;
        d->SpeedOffsetFilt = vTarget;
    }
}

void Input2Driver_AcceptedOnly(tQORDrv *d)
{
    tQORDrvDr &in = d->Dr;
    if (!qorDrv_Learning(d)) {
        d->Accel = std::fmax(fabs(in.Accel), 0.01);
        d->Decel = std::fmax(fabs(in.Decel), 0.01);
        d->Long.GearRequest = in.SetGearNo;
        d->Long.ADAS_LD_Coef = in.ADAS_LD_Coef;
        d->Long.ADAS_LD_T = in.ADAS_LD_T;
    } else {
        d->Long.ADAS_LD_Coef = -99; // a learning run drives without the outside limit
    }
    // the manual-shift request, held while a gear shift runs
    d->ManualShiftReqPrev = d->ManualShiftReqDrv;
    if (d->Long.ShiftDir == 0) d->ManualShiftReqDrv = in.ManualShiftReq;
    d->sActStep = d->sAct;
    qorDrv_StopDistOnCourse(d, 1);
}

void qorDrv_StopDistOnCourse(tQORDrv *d, int accepted)
{
    tQORDrvDr &in = d->Dr;
    // a repeat finding the distance its step's first evaluation left (the host handed none anew)
    // takes it as it is
    if (!accepted && in.StopDist == d->StopDistStep) return;
    if (in.StopDist > -0.999 && d->Road && d->Road->TabSDC2Road)
        in.StopDist = QORDrv_dsRoad2dsSDC(d->Road, 1, d->sActStep, in.StopDist);
    if (accepted) d->StopDistStep = in.StopDist;
}

int OutInput2DriverLat(tQORDrv *d)
{
    if (!d->Prm.Lat.SteerByTorque) d->StWhl[0] = d->Dr.StWhlAngleIn;
    d->StWhlTrq = d->Dr.StWhlTorqueIn;
    return d->Prm.Lat.SteerByTorque;
}

void OutInput2DriverLong(tQORDrv *d)
{
    const tQORDrvDr &in = d->Dr;
    const auto &K = d->Prm.Knowl.Long;
    d->Gas = scaled(in.GasIn, K.AccPosMax);
    d->Brake = scaled(in.BrakeIn, K.BrakePedalFMax);
    d->BrakeLever = scaled(in.BrakeLeverIn, K.BrakeLeverFMax);
    d->Clutch = in.ClutchIn;
    d->BrakePark = in.BrakeParkIn;
    Calc_PedalOffset_in(&d->Gas, K.ThrottlePfP, 0);
    Calc_PedalOffset_in(&d->Brake, K.BrakePfP, 0);
    // The pedal command starts from the pedals as they are: while the host drives, the foot
    // follows its pedals, so that taking over moves them at the foot's rate and not at once.
    d->Long.c = d->Brake > 0 ? -d->Brake : d->Gas;
    d->Selector = in.SelectorCtrl;
    const int kind = d->Prm.GearBoxKind;
    bool manual = d->ManualShiftReqDrv && d->ManualShiftReqPrev;
    d->GearNo = d->GearNoTrgt = (kind == GearBoxManual || kind == GearBoxAutoManual) && manual ? in.GearNoIn : in.GearNo;
}

void Driver2Output(tQORDrv *d)
{
    tQORDrvDr &out = d->Dr;
    const auto &K = d->Prm.Knowl.Long;
    out.ErrInd = (d->ErrInd >= 300 || d->ErrInd == 102) ? d->ErrInd : 0;
    out.StWhlAngle = d->StWhl[0];
    out.StWhlAngleVel = d->StWhl[1];
    out.StWhlAngleAcc = d->StWhl[2];
    out.StWhlTorque = d->StWhlTrq;
    out.Gas = d->GasOut * K.AccPosMax;
    out.Brake = d->BrakeOut * K.BrakePedalFMax;
    out.BrakeLever = d->BrakeLever * K.BrakeLeverFMax;
    out.Clutch = d->Clutch;
    out.GearNoOut = d->GearNo;
    out.GearNoTrgt = d->GearNoTrgt;
    // selector and gear by gearbox kind
    const int dir = out.DriveMode == DriveReverse || out.DriveMode == DriveAccelReverse ? -1 : 1;
    const int manual = d->ManualShiftReqDrv;
    switch (d->Prm.GearBoxKind) {
    case 2:
        if (dir == -1) d->Selector = -1;
        else if (manual) d->Selector = 2;
        else {
            d->Selector = 1;
            out.GearNoOut = out.GearNoTrgt = out.GearNoIn;
        }
        break;
    case 1:
        if (!manual) out.GearNoOut = out.GearNoTrgt = out.GearNoIn;
        d->Selector = 0;
        break;
    case 0:
    case 3:
        out.GearNoOut = out.GearNoTrgt = 0;
        d->Selector = dir == -1 ? -1 : 1;
        break;
    default: d->Selector = -9;
    }
    // the host's selector until the driver has run once (the hand-over of a start comes with
    // the starting logic)
    out.SelectorOut = d->t >= 0.001 ? d->Selector : out.SelectorCtrl;
    out.LearnPhase = d->LearnPhase;
    out.BrakePark = d->BrakePark;
    out.sSDC = d->sAct;
    for (int i = 0; i < 3; i++) out.RiderRoll[i] = d->RollRider[i];
}

double Calc_PedalOffset_in(double *p, double offOut, double offIn)
{
    if (*p > 0) *p = *p < offOut ? *p / 10 : (*p - offOut) / (1 - offOut) * (1 - offIn) + offIn;
    return *p;
}

double Calc_PedalOffset_out(double *p, double offOut, double offIn)
{
    if (*p > 0) *p = *p < offIn ? 10 * *p : (*p - offIn) * (1 - offOut) / (1 - offIn) + offOut;
    return *p;
}
