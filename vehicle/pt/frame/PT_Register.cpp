// What every power-train kind shares: the power-train kind "Dummy", the configuration export
// for a power train served by an FMU, the component bodies (mass parameters and their body
// slots), the brake-torque cap and inertia scaling of the wheels, and two small helpers of the
// controls. Main thread, except PT_Wheels_UpdateTrq
// (cycle thread, no allocation).
#include "core/num/Vec3.h"
#include "vehicle/pt/frame/PowerTrain.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <cmath>
#include <cstring>

namespace {

int MyPowerTrain; // the "Dummy" kind's handle: owns nothing

void *dummyNew(tInfo *, tPowerTrainCfgIF *, const char *)
{
    // The address only has to be a non-null handle. Calc and Delete ignore it, so any number of
    // instances can share it and nothing has to be freed.
    return &MyPowerTrain;
}
int dummyCalc(void *, tPowerTrainIF *, double)
{
    return 0;
}
void dummyDelete(void *) {}
void dummyDeclQuants(void *) {}

// Reads a one-column gear table of at most 42 rows into ratios[1..n]; n, or -1 when missing.
int readGears(tInfo *inf, const char *key, double *ratios, int mandatory, const char *name,
              const char *what, int lo)
{
    // Only a mandatory table goes through the strict reader. An optional one falls back to a null
    // default, and the resulting -1 tells the caller to keep its gear count.
    int rows = 0;
    double *t = mandatory ? iGetTable2(inf, key, 1, &rows) : iGetTableOpt2(inf, key, nullptr, 1, &rows);
    if (t == nullptr) return -1;
    if (rows < lo || rows > PT_nGearMax)
        iValueError(inf, key, "%s: Wrong number of %s gears, got %d (%d .. %d)", name, what, rows, lo,
                    PT_nGearMax);
    // The count error above does not leave the function, so the copy is limited here as well: a
    // table of 50 rows is reported and its first 42 fill entries 1 to 42, the end of the ratio
    // array.
    const int n = rows > PT_nGearMax ? PT_nGearMax : rows;
    // Shifted by one because entry 0 stands for neutral; it is not written here and keeps the
    // caller's value.
    for (int i = 0; i < n; i++) ratios[i + 1] = t[i];
    free(t);
    return n;
}

} // namespace

int PowerTrain_Register_Dummy(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(dummyNew);
    d.Calc = Model_Op(dummyCalc);
    d.Delete = Model_Op(dummyDelete);
    d.DeclQuants = dummyDeclQuants;
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PowerTrain, "Dummy", &d);
}

// ---- configuration export ----

int PowerTrain_GetCfgOutIF(tInfo *inf, tPowerTrainCfgIF *cfg, const char *name)
{
    // Errors are counted rather than returned at once, so one call reports every bad entry. The
    // comparison at the end turns any increase into -1.
    const int err0 = pt_ErrCount();
    char msg[256];
    snprintf(msg, sizeof msg, "PowerTrain %s", name != nullptr ? name : "");
    cfg->StartEngineWithSST = iGetIntOpt(inf, "PowerTrain.Control.StartEngineWithSST", 1);

    if (const char *s = iGetStr(inf, "PowerTrain.PTKind")) {
        // The codes have a gap at 3, so each name carries its own code and the array index cannot
        // replace it.
        static const struct {
            const char *name;
            int kind;
        } kinds[] = {{"Generic", 0},       {"HEV_Parallel_P1", 1}, {"HEV_Parallel_P2", 2},
                     {"HEV_AxleSplit", 4}, {"HEV_PowerSplit", 5},  {"HEV_Serial", 6},
                     {"HEV_Any", 7},       {"BEV", 8}};
        bool found = false;
        for (const auto &k : kinds)
            if (std::strcmp(s, k.name) == 0) {
                cfg->PTKind = k.kind;
                found = true;
            }
        if (!found)
            iFileError(inf,
                       "%s: %s = %s is not a valid Powertrain kind. Following kinds are supported: "
                       "Generic, HEV_Parallel_P1, HEV_Parallel_P2, HEV_AxleSplit, HEV_PowerSplit, "
                       "HEV_Serial, HEV_Any, BEV",
                       msg, "PowerTrain.PTKind", s);
    }
    const char *gbKey = "PowerTrain.Gearbox.0.GBKind";
    if (const char *s = iGetStr(inf, gbKey)) {
        // Here the index itself is stored as the code, so the order must match the GBKind_
        // constants 0 to 3.
        static const char *const kinds[] = {"NoGearbox", "Manual", "AutoWithManual", "AutoNoManual"};
        bool found = false;
        for (int k = 0; k < 4; k++)
            if (std::strcmp(s, kinds[k]) == 0) {
                cfg->GBKind = k;
                found = true;
            }
        if (!found)
            iFileError(inf,
                       "%s:  %s = %s is not a valid Gearbox kind. Following kinds are supported: "
                       "NoGearbox, Manual, AutoWithManual, AutoNoManual",
                       msg, gbKey, s);
    }
    // Other kinds skip the tables and leave the gear counts untouched. Forward gears are mandatory
    // with at least one row; backward gears may be absent or empty.
    if (cfg->GBKind == GBKind_Manual || cfg->GBKind == GBKind_AutoWithManual) {
        int n = readGears(inf, "PowerTrain.Gearbox.0.iForwardGears", cfg->iFGear, 1, msg,
                          "forward", 1);
        if (n >= 0) cfg->nFGears = n;
        n = readGears(inf, "PowerTrain.Gearbox.0.iBackwardGears", cfg->iBGear, 0, msg, "backward", 0);
        if (n >= 0) cfg->nBGears = n;
    }
    cfg->DL_iDiff_mean = iGetDblOpt(inf, "PowerTrain.DL.iDiff_mean", 3);
    // The default is in rpm like the file value, since the factor applies to both: 8000 rpm
    // becomes about 837.8 rad/s.
    cfg->Engine_rotv_max = iGetDblOpt(inf, "PowerTrain.Engine.rotv_max", 8000) * PT_Rpm2Rad;
    cfg->Engine_rotv_idle = iGetDblOpt(inf, "PowerTrain.Engine.rotv_idle", 800) * PT_Rpm2Rad;
    cfg->Velocity_max = iGetDblOpt(inf, "PowerTrain.Control.Velocity_max", 260) * num::Kmh2Ms;
    return pt_ErrCount() != err0 ? -1 : 0;
}

// ---- bodies ----

int PowerTrain_GetMassParam(tInfo *inf, const char *prefix, tBdy *body, const double ori[3],
                            int optional)
{
    // Reading into a local keeps the caller's body unchanged on failure. On success only mass,
    // weight and inertia tensor are written; other fields stay as they were.
    tBdy b{};
    if ((optional ? iGetBdyOptWoP(inf, prefix, &b) : iGetBdyWoP(inf, prefix, &b)) < 0) return -1;
    body->mass = b.mass;
    body->weight = -BDY_GRAVITY * b.mass;
    const double rx = ori[0], ry = ori[1], rz = ori[2];
    const double sx = std::sin(rx), cx = std::cos(rx), sy = std::sin(ry), cy = std::cos(ry);
    const double sz = std::sin(rz), cz = std::cos(rz);
    // Rotation about x first, then y, then z, all about fixed axes. With rz = 90 degrees and the
    // others 0, the component's Ixx ends up as Iyy of the vehicle axes and the reverse.
    const double R[3][3] = {{cy * cz, sx * sy * cz - cx * sz, cx * sy * cz + sx * sz},
                            {cy * sz, sx * sy * sz + cx * cz, cx * sy * sz - sx * cz},
                            {-sy, sx * cy, cx * cy}};
    // I' = R I R^T: the tensor in vehicle axes.
    double RI[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            RI[i][j] = 0;
            for (int k = 0; k < 3; k++) RI[i][j] += R[i][k] * b.I[k][j];
        }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            body->I[i][j] = 0;
            for (int k = 0; k < 3; k++) body->I[i][j] += RI[i][k] * R[j][k];
        }
    return 0;
}

int PowerTrain_AddBdy(tPowerTrainCfgIF *cfg, const tBdy *body, int code)
{
    tBdy *slot = nullptr;
    // Codes 100 to 111 select a wheel carrier, so 103 gives slot 3. A code that matches no slot,
    // such as 112, returns -1 and changes nothing.
    if (code >= PTMount_WheelCarrier0 && code < PTMount_WheelCarrier0 + PT_nWheelMax)
        slot = &cfg->WheelCarrierBdy[code - PTMount_WheelCarrier0];
    else if (code == PTMount_Fr1A)
        slot = &cfg->BdyFr1A;
    else if (code == PTMount_Fr1B)
        slot = &cfg->BdyFr1B;
    else if (code == PTMount_FrCab)
        slot = &cfg->BdyFrCab;
    else if (code == PTMount_FrPlf)
        slot = &cfg->BdyFrPlf;
    else if (code == PTMount_FrEng)
        slot = &cfg->BdyFrEng;
    if (slot == nullptr) return -1;
    Bdy_Add(slot, body);
    return 0;
}

// ---- wheels ----

void PT_Wheels_UpdateTrq(double dt, const double *Iyy, double *Iyy_eff, double *Trq_ext)
{
    const int n = powerTrain.CfgIF.nWheels < PT_nWheelMax ? powerTrain.CfgIF.nWheels : PT_nWheelMax;
    if (n <= 0) return;
    // The step is a divisor below, so a zero step is replaced by 1 ms.
    const double h = dt == 0 ? 0.001 : dt;
    tPowerTrainIF &f = PowerTrain.IF;
    double scale = 1;
    const double v = f.Velocity;
    const double vMin = powerTrain.vxMin[0];
    // Below the minimum speed the inertia grows by vMin / v, capped at 10: half of vMin gives 2, a
    // twentieth gives 10. Standstill and reverse also give 10. The factor is 1 at vMin, so it sets
    // in without a jump.
    if (SimCore.State == SCState_Simulate && v < vMin) {
        const double s = v / vMin;
        scale = s > 0.1 ? 1 / s : 10;
    }
    for (int i = 0; i < n; i++) Iyy_eff[i] = Iyy[i] * scale;

    bool braking = false;
    for (int i = 0; i < n; i++) braking = braking || f.WheelIn[i].Trq_Brake > 0;
    for (int i = 0; i < n; i++) {
        tPTWheelOut &o = f.WheelOut[i];
        const tPTWheelIn &in = f.WheelIn[i];
        if (!braking) {
            o.Trq_B2W = 0;
            continue;
        }
        // T combines a speed term, which grows as the step shrinks, with the drive, tire and
        // bearing torques. It bounds the brake torque, so brakes can hold a wheel but not push it.
        // At zero speed with 300 Nm drive and -100 Nm tire torque, T is 200; a 1500 Nm brake
        // request then yields -200 Nm.
        const double T = (Iyy_eff[i] + 0.001) * o.rotv * 0.55 / h + o.Trq_Drive + in.Trq_T2W +
                         in.Trq_WhlBearing;
        const double B = std::fabs(in.Trq_Brake) <= std::fabs(T) ? std::fabs(in.Trq_Brake)
                                                                   : std::fabs(T);
        o.Trq_B2W = T >= 0 ? -B : B;
    }
    // Must come before the sums below, so that Trq_ext carries no brake torque in these two states
    // either.
    if (SimCore.State == SCState_EndIdleGet || SimCore.State == SCState_EndIdleSet)
        for (int i = 0; i < n; i++) f.WheelOut[i].Trq_B2W = 0;
    // The drive torque is left out of this sum although it counted in T.
    for (int i = 0; i < n; i++)
        Trq_ext[i] = f.WheelOut[i].Trq_B2W + f.WheelIn[i].Trq_T2W + f.WheelIn[i].Trq_WhlBearing;
}

double GetRotvEpsAtZero(tInfo *inf)
{
    // Returned as read, without the rpm conversion applied to the engine speeds.
    return iGetDblOpt(inf, "PowerTrain.Motor.Lim_rotv_AtZero", 0.5);
}

// The target is overwritten on each call. Unless the driver chooses, it becomes -99999 (not set)
// whatever gear was passed: gear 3 survives for a manual box, but not for AutoNoManual.
void SetGearNoTrg(int gbKind, int selector, int operState, int gearNoTrg, int *target)
{
    const bool driverChooses =
        gbKind == GBKind_Manual ||
        (gbKind == GBKind_AutoWithManual && selector == 2 && operState == OperState_Drive);
    *target = driverChooses ? gearNoTrg : PT_NotSetI;
}
