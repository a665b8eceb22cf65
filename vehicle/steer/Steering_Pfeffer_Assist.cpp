// Power assistance of the Pfeffer steering: the hydraulic boost with its chambers, and the
// electric motor acting parallel to the rack or on the column, each simplified or extensive.
// Called once per sub-step of the cycle thread; nothing here allocates or logs.
#include "vehicle/steer/Steering_Pfeffer_Internal.h"

#include "core/num/LM.h"
#include "vehicle/body/Car_Out.h"

#include <cmath>

namespace {

// The chamber volumes are divisors in the extensive hydraulic model, so this floor keeps the
// pressure rates finite when the piston has nearly emptied a chamber.
const double MinVolPres = 1e-8; // floor of the chamber volumes [m^3] and pressures [Pa]

// Boost of a curve or a map over the measured torque; those of the rack are turned with the
// position sign, those of the column are not.
double boostOf(const tSteerPfeffer *p, int kind, const tLinMap *curve, const tLinMap2D *map,
               tPfefferBoostFunc fn, tSteering *st, double prev, bool signed_, double h)
{
    const double t = p->TorqSens.Trq_Meas;
    double b;
    switch (kind) {
    case Boost_Curve:
        b = LMEval(curve, t);
        break;
    case Boost_Map:
        b = LM2DEval(map, std::fabs(Car.Con.v), t);
        break;
    case Boost_User:
        // A hook's result is returned before the sign turn below, so the hook must account for a
        // negative Ratio itself; without a hook the previous demand stays in force.
        return fn != nullptr ? fn(st, t, h) : prev;
    default:
        return prev; // written from outside
    }
    // With a negative Ratio, a looked-up boost of 5 reaches the rack kinds as -5, while the column
    // kinds pass signed_ as false and keep 5.
    return signed_ && p->Ratio < 0 ? -b : b;
}

// The demanded motor current and torque of every electric kind.
void elecDemand(tSteerPfeffer *p, tSteering *st, double h, bool rackParallel)
{
    auto &e = p->Elec;
    e.iA_stat = boostOf(p, e.BoostKind, e.BoostCurve, e.BoostMap, e.BoostFunc, st, e.iA_stat,
                        rackParallel, h);
    e.Trq_Demand = e.iA_stat * e.Kt;
}

void simplifiedMotor(tSteerPfeffer *p, double h)
{
    auto &e = p->Elec;
    // First-order lag in implicit form: the weight h / (tBuildUp + h) cannot exceed 1 for a
    // non-negative tBuildUp, so the torque never overshoots its demand. With tBuildUp 0.009 and h
    // 0.001, a tenth of the remaining gap closes per sub-step.
    if (p->PAM.LoD == PAM_Simplified_wBuildUp)
        e.Trq_E += (e.Trq_Demand - e.Trq_E) * h / (p->PAM.tBuildUp + h);
    else
        e.Trq_E = e.Trq_Demand;
}

void toColumnOrPinion(const tSteerPfeffer *p, tSteering *st, double trq)
{
    // Only the chosen torque is written; the other field keeps its value.
    if (p->Elec.AssistAtCol)
        st->AssistTrqCol = trq;
    else
        st->AssistTrqPin = trq;
}

double limitVol(double v, double vMax)
{
    return v < MinVolPres ? MinVolPres : v > vMax ? vMax : v;
}

double orificeFlow(const tSteerPfeffer *p, double pStat, double pNow)
{
    const double dp = pStat - pNow;
    // The sign is split off because the root needs a non-negative argument; flow is positive into
    // the chamber while the stationary pressure is the higher one.
    const double s = dp > 0 ? 1.0 : dp < 0 ? -1.0 : 0.0;
    return p->Hyd.Cq * p->Hyd.A_Orf * s * std::sqrt(2.0 * std::fabs(dp) * p->Hyd.irho);
}

} // namespace

void AssistFrcFunc_HPS(tSteerPfeffer *p, tSteering *st, double h)
{
    auto &y = p->Hyd;
    const double b =
        boostOf(p, y.BoostKind, y.BoostCurve, y.BoostMap, y.BoostFunc, st, y.pDelta_stat, true, h);
    y.pDelta_stat = b;
    // The demand is laid on one chamber and the other rests at P_min: b = -3e5 gives pL_stat =
    // P_min + 3e5 and pR_stat = P_min, so pR - pL is again -3e5.
    y.pL_stat = b > 0 ? y.P_min : y.P_min - b;
    y.pR_stat = y.P_min + (b > 0 ? b : 0.0);

    switch (p->PAM.LoD) {
    case PAM_Simplified:
        y.pL = y.pL_stat;
        y.pR = y.pR_stat;
        break;
    case PAM_Simplified_wBuildUp: {
        const double w = h / (p->PAM.tBuildUp + h);
        y.pL += (y.pL_stat - y.pL) * w;
        y.pR += (y.pR_stat - y.pR) * w;
        break;
    }
    default: {
        const double qR = orificeFlow(p, y.pR_stat, y.pR);
        const double qL = orificeFlow(p, y.pL_stat, y.pL);
        // Volume flow swept by the rack: positive velocity enlarges the right chamber and shrinks
        // the left, hence the opposite signs in the pressure and volume updates.
        const double qA = y.A * p->Rack.qp;
        const double pR = y.pR + (qR - qA) * y.E / y.VolR * h;
        const double pL = y.pL + (qL + qA) * y.E / y.VolL * h;
        y.pR = pR > MinVolPres ? pR : MinVolPres;
        y.pL = pL > MinVolPres ? pL : MinVolPres;
        // The volumes move only after both pressures were computed from the old ones.
        y.VolR = limitVol(y.VolR + qA * h, y.V);
        y.VolL = limitVol(y.VolL - qA * h, y.V);
        break;
    }
    }
    y.pDelta = y.pR - y.pL;
    st->AssistFrc = y.A * y.pDelta;
    y.Trq_Pump = (std::fabs(y.pDelta) + y.P_drop) * y.PumpCap;
}

void AssistFrcFunc_EPSapa_s(tSteerPfeffer *p, tSteering *st, double h)
{
    elecDemand(p, st, h, true);
    simplifiedMotor(p, h);
    // The external torque joins after the lag and so acts at once. Torque becomes rack force
    // through both ratios: 2 Nm with ratios 3 and 0.005 gives 1200 N.
    st->AssistFrc = (p->Elec.Trq_E + SteerPfeffer) * p->Elec.RCBN2Motor_Ratio / p->Elec.RCBN_Ratio;
}

void AssistFrcFunc_EPSc_s(tSteerPfeffer *p, tSteering *st, double h)
{
    elecDemand(p, st, h, false);
    simplifiedMotor(p, h);
    toColumnOrPinion(p, st, (p->Elec.Trq_E + SteerPfeffer) * p->Elec.RCBN2Motor_Ratio);
}

void AssistFrcFunc_EPSc_e(tSteerPfeffer *p, tSteering *st, double h)
{
    auto &e = p->Elec;
    elecDemand(p, st, h, false);
    Ctrl_SetTarget(&e.CurCtrl, e.Trq_Demand);
    // Trq_L is still the value of the previous sub-step here, as it is renewed further down.
    e.iA = Ctrl_Calc2(&e.CurCtrl, h, e.Trq_L);
    e.Trq_E = e.iA * e.Kt;
    const double ang = e.AssistAtCol ? p->Column.UppAng : p->PinAng;
    const double vel = e.AssistAtCol ? p->Column.UppVel : p->PinVel;
    const double rho = e.RCBN2Motor_Ratio;
    // The belt is a spring-damper between the motor and the driven shaft scaled by rho; its torque
    // brakes the motor and, times rho, drives the shaft.
    e.Trq_L = e.Belt_k * (e.Motor_q - rho * ang) + e.Belt_d * (e.Motor_qp - rho * vel);
    e.Motor_qpp = (e.Trq_E + SteerPfeffer - e.Trq_L - e.ViscFric * e.Motor_qp) * e.Motor_iI;
    e.Motor_qp += e.Motor_qpp * h;
    e.Motor_q += e.Motor_qp * h;
    toColumnOrPinion(p, st, e.Trq_L * rho);
}

void AssistFrcFunc_EPSapa_e(tSteerPfeffer *p, tSteering *st, double h)
{
    auto &e = p->Elec;
    elecDemand(p, st, h, true);
    Ctrl_SetTarget(&e.CurCtrl, e.Trq_Demand);
    e.iA = Ctrl_Calc2(&e.CurCtrl, h, e.Trq_L);
    e.Trq_E = e.iA * e.Kt;
    const double lambda = e.RCBN_Ratio, rho = e.RCBN2Motor_Ratio, L = e.FiltL;

    // Uses the belt torque of the previous sub-step, since Trq_L is renewed on the next line;
    // swapping the two changes the dynamics.
    const double aM = (SteerPfeffer + e.Trq_E - e.Trq_L - e.ViscFric * e.Motor_qp) * e.Motor_iI;
    e.Trq_L = e.Belt_k * (e.Motor_q - rho * e.qKGT) + e.Belt_d * (e.Motor_qp - rho * e.qpKGT);
    // lambda turns the angle qKGT into travel, so the same fH pushes qBN and returns as the torque
    // lambda * fH below.
    const double fH = e.Housing_k * (lambda * e.qKGT - e.qBN) +
                      e.Housing_d * (lambda * e.qpKGT - e.qpBN);
    st->AssistFrc = e.BN_k * (e.qBN - p->Rack.q) + e.BN_d * (e.qpBN - p->Rack.qp);
    CalcESF(&e.KGT_Fric, e.qpKGT, e.qKGT, 0.0, PfefferG.ESFHyst_velDep, PfefferG.ESFHyst_sym);
    CalcESF(&e.BN_Fric, e.qpBN, e.qBN, 0.0, PfefferG.ESFHyst_velDep, PfefferG.ESFHyst_sym);
    e.Trq_Fric = e.KGT_Fric.F;
    e.Frc_Fric = e.BN_Fric.F;
    const double aBN = (fH - e.Frc_Fric - st->AssistFrc) * e.BN_imass;
    const double aKGT = (e.Trq_L * rho - e.Trq_Fric - lambda * fH) * e.KGT_iI;

    // Low-pass on the accelerations, with L applied per sub-step: 1 passes the raw value, 0.25
    // moves a filtered 0 to 2 when the raw value is 8.
    e.qppMotorF += L * (aM - e.qppMotorF);
    e.qppKGTF += L * (aKGT - e.qppKGTF);
    e.qppBNF += L * (aBN - e.qppBNF);
    e.Motor_qpp = e.qppMotorF;
    e.qppKGT = e.qppKGTF;
    e.qppBN = e.qppBNF;
    // All forces were taken from the old states; the velocities advance first and the positions
    // then use the new velocities.
    e.Motor_qp += e.Motor_qpp * h;
    e.qpKGT += e.qppKGT * h;
    e.qpBN += e.qppBN * h;
    e.Motor_q += e.Motor_qp * h;
    e.qKGT += e.qpKGT * h;
    e.qBN += e.qpBN * h;
}
