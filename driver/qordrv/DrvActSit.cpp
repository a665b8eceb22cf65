// Driver-model library: the action situation, the driver's picture of the vehicle's motion
// before the lateral and longitudinal control run: velocities and accelerations in the direction
// of travel, driving direction, side slip and its prognosis, jerk-limited accelerations, the
// yaw-rate prognosis and the attention factors of the lateral control. Also the shared lead
// filters, the switch to alternating calculation and the installation of the host's route
// lane-change detection. Cycle thread; nothing here allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double G = 9.81;

inline void commit(tQORDrvTP *f, int c)
{
    if (c) {
        f->y1Prev = f->y1;
        f->y2Prev = f->y2;
    }
}

// Driving direction of a drive mode: the reverse modes drive backwards.
inline int driveModeDir(int mode) { return mode == DriveReverse || mode == DriveAccelReverse ? -1 : 1; }

// Jerk limit of one acceleration: when the jerk against the last accepted value exceeds the
// limit while the magnitude grows, the value moves from the last one at the limit.
double jerkLimit(double a, double aLast, double jMax, double dt, double *j)
{
    *j = (a - aLast) / dt;
    if (jMax > 0 && fabs(*j) > jMax && fabs(a) > fabs(aLast)) return aLast + copysign(jMax * dt, *j);
    return a;
}

} // namespace

double qorDrv_TP2(tQORDrvTP *f, double u, double dt, double T1, double T2, int c)
{
    commit(f, c);
    f->y1 = f->y1Prev + (u - f->y1Prev) * dt / (dt + T1);
    f->y2 = f->y2Prev + (f->y1 - f->y2Prev) * dt / (dt + T2);
    return 2 * f->y1 - f->y2;
}

double qorDrv_TP1(tQORDrvTP *f, double u, double dt, double T, int c)
{
    commit(f, c);
    f->y1 = f->y2 = f->y1Prev + (u - f->y1Prev) * dt / (dt + T);
    return f->y1;
}

int QORDrv_SetMultiStep(tQORDrvDr *drv, int n)
{
    if (n != 2) {
        QORDrv_ThrowEx(400, "Actually second argument has to be 2.");
        QORDRV_FN("QORDrv_SetMultiStep");
        return -1;
    }
    qorDrv(drv)->Prm.MultiStep = 2;
    return 0;
}

void QORDrv_DetectLC_Init(tQORDrvDr *drv, int (*fn)(double ds, const double *pos, double *offset))
{
    tQORDrv *d = drv ? qorDrv(drv) : nullptr;
    if (!d || !d->Road) return;
    tQORDrvTraffic &T = d->Trf;
    T.sRouteChecked = T.sRouteHit = -1;
    T.RouteRes = 0;
    d->Road->DetectLC = fn;
}

void DriverActSit(tQORDrv *d)
{
    tQORDrvActSit &A = d->AS;
    const tQORDrvDr &in = d->Dr;
    const auto &V = d->Prm.Knowl.Vhcl;
    const int c = d->Accepted;
    const double dt = d->dt, psi = in.yaw;
    const double cy = cos(psi), sy = sin(psi);

    // 1-3: vehicle frame, driving direction
    QORDrv_RotInLocalSys(in.vx, in.vy, sy, cy, &A.vx_l_fzg, &A.vy_l_fzg);
    double vact = hypot(in.vx, in.vy);
    if (vact > num::Kmh2Ms) A.DrivDirAng = atan2(in.vy, in.vx);
    else A.DrivDirAng = psi + (A.vx_l_fzg < -0.01 || driveModeDir(in.DriveMode) < 0 ? M_PI : 0);
    A.DrivDirSin = sin(A.DrivDirAng);
    A.DrivDirCos = cos(A.DrivDirAng);
    double cd = cos(A.DrivDirAng - psi);
    A.DirYawAng = cd > 1 ? 0 : acos(cd);
    if (vact <= num::Kmh2Ms) d->DriveDir = driveModeDir(in.DriveMode);
    else d->DriveDir = A.DirYawAng > 1.57079628 ? -1 : 1;

    // 4: side slip, its prognosis and the peak-hold of its rate
    double beta = atan2(A.vy_l_fzg, std::max(1.0, A.vx_l_fzg));
    if (c) A.SideSlipAngAcc = A.SideSlipAng;
    A.SideSlipAng = qorDrv_TP2(&A.fSideSlip, beta, dt, 0.05, 0.025, c);
    A.SideSlipVel = (A.SideSlipAng - A.SideSlipAngAcc) / dt;
    A.SideSlipAngPro = qorDrv_TP2(&A.fSideSlipPro, A.SideSlipAng + 2.5 * A.SideSlipVel, dt, 0.05, 0.025, c);
    double r = fabs(A.SideSlipVel);
    bool hold = r <= qorDrv_TPOutAcc(&A.fSideSlipVel, c);
    A.SideSlipVelPeak = qorDrv_TP2(&A.fSideSlipVel, r, dt, hold ? 20 : 0.05, hold ? 10 : 0.025, c);

    // 5: driving-direction frame
    double vx_l, vy_l, ax_l, ay_l;
    QORDrv_RotInLocalSys(in.vx, in.vy, A.DrivDirSin, A.DrivDirCos, &vx_l, &vy_l);
    QORDrv_RotInLocalSys(in.ax, in.ay, A.DrivDirSin, A.DrivDirCos, &ax_l, &ay_l);

    // 6-8: vertical velocity, gradient, length along the road
    A.vzFilt = qorDrv_TP2(&A.fvz, in.vz, dt, 0.5, 0.25, c);
    A.vzDev = qorDrv_TP2(&A.fvzDev, fabs(in.vz - A.vzFilt), dt, 2, 1, c);
    const tQORDrvRoad *road = d->Road;
    if (road && road->nZ >= 3) {
        double z, d1, d2;
        QORDrv_2ndDeriv3Pts(road->sZ, road->z, road->nZ, &A.zHint, d->sAct, &z, &d1, &d2,
                            1.5 * d->WheelBase);
        A.Gradient = d1;
    } else {
        A.Gradient = vx_l >= 1 ? A.vzFilt / vx_l : A.vzFilt;
    }
    double f = sqrt(1 + A.Gradient * A.Gradient);
    vact *= f;
    vx_l *= f;
    ax_l *= f;

    // 9: jerk limitation against the last accepted values
    if (c) {
        A.axAcc = A.axLim;
        A.ayAcc = A.ayLim;
        A.ayawAcc = A.ayawLim;
    }
    double ayaw = in.ayaw;
    if (vact > num::Kmh2Ms) {
        ax_l = jerkLimit(ax_l, A.axAcc, V.xJerkMax, dt, &A.jx);
        ay_l = jerkLimit(ay_l, A.ayAcc, V.yJerkMax, dt, &A.jy);
        ayaw = jerkLimit(ayaw, A.ayawAcc, V.yawJerkMax, dt, &A.jyaw);
    } else {
        A.jx = A.jy = A.jyaw = 0;
    }
    A.axLim = ax_l;
    A.ayLim = ay_l;
    A.ayawLim = ayaw;

    // 10: low-pass of the accelerations
    double T = std::max(0.0, V.t_TPacc);
    ax_l = qorDrv_TP2(&A.fax, ax_l, dt, T, T / 2, c);
    ay_l = qorDrv_TP2(&A.fay, ay_l, dt, T, T / 2, c);
    A.ayaw = qorDrv_TP2(&A.fayaw, ayaw, dt, T, T / 2, c);
    QORDrv_RotInInertSys(ax_l, ay_l, A.DrivDirSin, A.DrivDirCos, &A.ax, &A.ay);
    A.aAbs = hypot(ax_l, ay_l) * f;
    d->vact = vact;
    A.vx_l = vx_l;
    A.vy_l = vy_l;
    A.ax_l = ax_l;
    A.ay_l = ay_l;

    // 11: corrected yaw-prognosis time
    const tQORDrvLat &L = d->Lat;
    if (V.Class == VhclMCycle) {
        A.tYawProCorr = vx_l >= 5 ? L.tYawPro * (1 - (1 - 5 / vx_l) * 0.85) : L.tYawPro;
        A.tYawProRedFac = 1;
    } else {
        double sum = std::max(100.0, in.FzC[0] + in.FzC[1] + in.FzC[2] + in.FzC[3]);
        double sumF = qorDrv_TP2(&A.fFzSum, sum, dt, 0.1, 0.05, c);
        double m = std::max(1.0, V.Mass);
        double q = std::clamp(1 - fabs(sum - sumF) * 10 / (G * m), 0.1, 1.0);
        if (!d->Prm.Lat.SteerByTorque) {
            A.StAccRel = qorDrv_TP2(&A.fStAcc, fabs(qorDrv_LastSteer(d, 2)) / d->Prm.Lat.StWhlAngleAccMax, dt,
                                    1.0, 0.5, c);
            if (A.StAccRel > 0.25) q *= std::max(0.1, 1 - A.StAccRel);
        }
        // the deviation of the last accepted step (the control assigns this step's after)
        double e = fabs(c ? L.dy : L.CourseAcc.dy) - d->Prm.Lat.DevMax;
        if (e >= 0) q = std::min(q, std::max(0.1, 1 - e));
        if (in.passive_lat) q = 0;
        bool rising = q >= qorDrv_TPOutAcc(&A.fRedFac, c);
        A.tYawProRedFac = qorDrv_TP2(&A.fRedFac, q, dt, rising ? 1.0 : 0.1, rising ? 0.5 : 0.05, c);
        A.tYawProCorr = L.tYawPro * 5 * A.tYawProRedFac;
    }

    // 12-14: yaw-rate prognosis and the acceleration that follows from it
    A.vyawPro = A.tYawProCorr * A.ayaw + in.vyaw;
    // the lead of the steering dynamics in full where the curvature ahead changes (the preview
    // correction of the lateral control at 1), half on a straight (at 2); the correction of the
    // last accepted step, which the lateral control samples after this (a repeat reads it in
    // the preview adaptation's kept record)
    const double X = c ? L.tPreCorrCurv : L.PreviewAdaptAcc.tPreCorrCurv;
    double b = std::clamp((vx_l - 5) / 10, 0.0, 1.0), cc = 1 - b;
    if (V.Class != VhclMCycle && 5 * A.tYawProRedFac <= 1) cc *= 5 * A.tYawProRedFac;
    A.tPreDynCorr = (1 - fabs(1 - X) * 0.5) * (b + cc) * L.tPreDyn;
    double sgn = d->DriveDir == -1 ? -1 : 1;
    A.axYaw = -sgn * vx_l * A.vyawPro * sy;
    A.ayYaw = sgn * vx_l * A.vyawPro * cy;
    QORDrv_RotInLocalSys(A.axYaw, A.ayYaw, A.DrivDirSin, A.DrivDirCos, &A.axYaw_l, &A.ayYaw_l);

    // 15: load-weighted side slip of the front axle
    double w0 = std::max(10.0, in.FzC[0]), w1 = std::max(10.0, in.FzC[1]);
    double k = 0.1 * vact;
    A.AlphaFront = (in.Alpha[0] * w0 + in.Alpha[1] * w1) / (w0 + w1) * (k <= 1 ? std::clamp(k, 0.2, 1.0) : 1);

    // 16: ratio quantity of the power train
    A.iPowerTrain = in.EngineAux > 1e-6 ? in.EngineAux : d->Prm.iDiff;

    // 17: wheel contact; with knowledge the learning procedure's sub-state says which wheels
    // count: the front wheels (also without a learning run), or all but both rear ones lifted.
    // The state of the last accepted step is where a repeated step starts from.
    qorDrv_StepStart(c, A.WheelContact, A.WheelContactAcc);
    const auto &Fz = in.FzC;
    bool contact = Fz[0] >= 10 || Fz[1] >= 10 || Fz[2] >= 10 || Fz[3] >= 10;
    if (d->Prm.Learn.Remember) {
        if (d->Learn.SubState == LearnSubFront)
            contact = Fz[0] >= 10 || Fz[1] >= 10;
        else if (d->Learn.SubState == LearnSubRearLifted && Fz[2] < 10 && Fz[3] < 10)
            contact = false;
    }
    if (contact) {
        if (A.WheelContact.State == ContactLifted) {
            A.WheelContact.State = ContactLanded;
            A.WheelContact.t = d->t;
        } else if (A.WheelContact.State == ContactLanded) {
            if (d->t - A.WheelContact.t > 0.5) A.WheelContact.State = ContactGround;
        } else if (A.WheelContact.State == ContactLifting) {
            A.WheelContact.State = ContactGround;
        } else {
            A.WheelContact.t = d->t;
        }
    } else {
        A.WheelContact.State = d->t - A.WheelContact.t > 0.01 ? ContactLifted : ContactLifting;
    }

    // 18: front-load dynamics
    double fs = in.FzC[0] + in.FzC[1];
    A.FzFrontFilt = qorDrv_TP2(&A.fFzFront, fs, dt, 10, 5, c);
    if (d->t < 0.1) {
        QORDrv_TPInit(&A.fFzFront, fs);
        A.FzFrontFilt = fs;
    }
    double ratio = fs / std::max(100.0, A.FzFrontFilt);
    A.FzFrontRatioFilt = qorDrv_TP2(&A.fFzRatio, ratio, dt, 0.0025, 0.00125, c);
    double tc = L.tPreDyn, m = tc < 0.025 ? 1.25 : (tc > 4 ? 200 : 50 * tc);
    double dd = std::min(1.0, fabs(ratio - A.FzFrontRatioFilt) * m);
    double fd = d->DriveDir == 1 && dd > std::min(0.1, qorDrv_TPOutAcc(&A.fFrontDyn, c)) ? qorDrv_TP2(&A.fFrontDyn, dd * dd, dt, 1.0, 0.5, c)
                                                        : qorDrv_TP2(&A.fFrontDyn, 0, dt, 5, 2.5, c);
    A.FrontLoadDyn = std::min(0.1, fd);
    A.sact0 = d->sAct;
}
