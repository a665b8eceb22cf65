// Steering framework: the kind of model class 21 chosen from the vehicle data set, the position
// sign found from the front suspension's kinematics, and per cycle the driver's commands and the
// rack loads into `Steering`, the kind, the end-phase overrides and the hand-over to the vehicle
// record. Set-up in the test-run start thread; the cycle steps allocate nothing and log nothing.
#include "vehicle/steer/Steering.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/VhclPart.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/steer/Steering_Internal.h"
#include "vehicle/steer/Steering_TruckSteer.h"
#include "vehicle/susp/Car_Susp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

tSteering Steering;
tSteeringData steering;
tSteeringVhcl Steering_Vhcl;

namespace {

const char *const RatioKey = "Steering.Rack2StWhl";

int steeringFileId()
{
    return InfoParam_GetFileId(InfoParam_FileType_Vhcl, 0, InfoParam_VhclKind0 + 6);
}

// Clears the internal record and points the per-slot records at `Steering`.
void clearData()
{
    steering = tSteeringData{};
    steering.WhlPtr[0] = &Steering.L;
    steering.WhlPtr[1] = &Steering.R;
    for (int i = 2; i < Steering_nWhl; i++) steering.WhlPtr[i] = &Steering.Whl[i - 2];
}

// Wheel slots of the present axle configuration.
int nWheels()
{
    const int n = 2 * (Vehicle_nAxle + 2);
    return n < 0 ? 0 : n > Steering_nWhl ? Steering_nWhl : n;
}

// Kinematic steer angle of the front-left carrier (rotation about Fr1 z, order z-x-y) with the
// front steering inputs at q, after the kinematics of every axle at step 0.
double frontLeftSteerAngle(double q)
{
    car.SuspMod[0].qSteer = car.SuspMod[1].qSteer = q;
    Car_Susp_KnC_Calc(0.0);
    const double(&R)[3][3] = car.SuspMod[0].Tr2Fr1;
    return std::atan2(-R[0][1], R[1][1]);
}

// Rack travel per steering-wheel radian at the centre from the ratio key, for the position
// sign: 0, or -1 when the ratio is zero.
int centreTravelRate(tInfo *inf, double *s)
{
    *s = 0.01;
    int n = 0;
    double *v = iGetTableOpt2(inf, RatioKey, nullptr, 1, &n);
    if (v == nullptr) n = 0;
    int rc = 0;
    if (n == 1) {
        if (v[0] == 0.0)
            rc = -1;
        else
            *s = 1.0 / v[0];
    } else if (n >= 2 && n % 2 == 0) {
        free(v);
        int rows = 0;
        v = iGetTableOpt2(inf, RatioKey, nullptr, 2, &rows); // angles, then the second column
        if (v != nullptr && rows > 0) {
            const double *ang = v, *val = v + rows;
            int row = -1;
            for (int i = 0; i < rows; i++)
                if (ang[i] == 0.0) row = i;
            if (row < 0) {
                iValueWarn(inf, RatioKey, "Missing steering rack/wheel ratio for steer angle = 0.0");
                row = rows / 2;
            }
            if (std::strcmp(iGetStrOpt(inf, "Steering.Ratio.Kind", "Variable"), "Mapping") == 0) {
                // Travel over angle in degrees: its slope at the row, from the neighbouring rows.
                const int lo = row > 0 ? row - 1 : row, hi = row + 1 < rows ? row + 1 : row;
                if (ang[hi] > ang[lo])
                    *s = 57.29578121995553 * (val[hi] - val[lo]) / (ang[hi] - ang[lo]);
            } else if (val[row] == 0.0) {
                rc = -1;
            } else {
                *s = 1.0 / val[row];
            }
        }
    }
    free(v);
    return rc;
}

// Position sign: how a positive rack travel turns the front-left wheel, from the kinematics at
// the travel of -10 and +10 degrees of the steering wheel; "Steering.Cfg.PosSign" overrides it.
// 0, or -1 (logged; PosSign 1).
int initPosSign(tInfo *inf, tSteering_CfgIF *cfg)
{
    double s = 0.01;
    if (centreTravelRate(inf, &s) < 0) {
        iValueError(inf, RatioKey, "Steering rack/wheel ratio is zero.");
        cfg->PosSign = 1.0;
        return -1;
    }
    const double e = -0.17453292 * s;
    const double a1 = frontLeftSteerAngle(e);
    const double a2 = frontLeftSteerAngle(-e);
    frontLeftSteerAngle(0.0);
    cfg->PosSign = (a2 - a1) / 0.34906584 < 0 ? -1.0 : 1.0;
    // Only the sign of the key counts: a 0 would silently take every steering input away.
    const int given = iGetIntOpt(inf, "Steering.Cfg.PosSign", (int)cfg->PosSign);
    if (given == 0)
        iFileWarn(inf, "Steering: 'Steering.Cfg.PosSign' 0 is no sign, %+d is kept",
                  (int)cfg->PosSign);
    else
        cfg->PosSign = given < 0 ? -1.0 : 1.0;
    return 0;
}

void readCtrl(tInfo *inf)
{
    double p[CtrlPar_Count];
    p[CtrlPar_k] = iGetDblOpt(inf, "Steering.Ctrl.k", 1);
    p[CtrlPar_p] = iGetDblOpt(inf, "Steering.Ctrl.p", 20);
    p[CtrlPar_i] = iGetDblOpt(inf, "Steering.Ctrl.i", 500);
    p[CtrlPar_d] = iGetDblOpt(inf, "Steering.Ctrl.d", 0.5);
    p[CtrlPar_Band] = iGetDblOpt(inf, "Steering.Ctrl.Tol", 0);
    p[CtrlPar_OutMin] = iGetDblOpt(inf, "Steering.Ctrl.LimitLow", -50);
    p[CtrlPar_OutMax] = iGetDblOpt(inf, "Steering.Ctrl.LimitHigh", 50);
    Ctrl_Init(&steering.Ctrl, CtrlType_PID, CtrlPar_Count, p);
}

void setSteerByTorque(tInfo *inf)
{
    const int v = iGetIntOpt(inf, "Steering.SteerByTorque", steering.CfgIF.PrefByDriver);
    if (Steering_Vhcl.Vehicle_SteerByTorque_Set) Steering_Vhcl.Vehicle_SteerByTorque_Set(v);
}

void copyOps(const tModelClassDesc &d)
{
    steering.VersionId = d.VersionId;
    steering.CompatVersionId = d.CompatVersionId;
    steering.Calc = Model_OpAs<int(void *, tSteering *, double)>(d.Calc);
    steering.Delete = Model_OpAs<void(void *)>(d.Delete);
    steering.DeclQuants = d.DeclQuants;
    steering.SaveState = Model_OpAs<void(void *)>(d.SaveState);
    steering.LoadState = Model_OpAs<void(void *)>(d.LoadState);
}

// Creation from the identified parameter set: 0, or -1 (logged).
int newKind(const tParamIdent &id, int fileId)
{
    const tModelClassDesc *desc =
        Model_Lookup_Log(ModelClass_Steering, "Steering", id.kind, id.version, nullptr, id.inf,
                         Model_KindKey(&id, "Steering"));
    if (desc == nullptr) return -1;
    if (initPosSign(id.inf, &steering.CfgIF) < 0) return -1;
    readCtrl(id.inf);

    steering.New = Model_OpAs<void *(tInfo *, tSteering_CfgIF *, const char *)>(desc->New);
    VH.VhclPart_MarkEncrypted(VhclPart_Steer, id.inf);
    if (steering.New != nullptr) {
        steering.Instance =
            steering.New(id.inf, &steering.CfgIF, id.isExternal ? "FileIdent" : "Steering.Kind");
        if (steering.Instance == nullptr) return -1;
        InfoParam_GetModelDescr(fileId, desc, steering.Instance);
    }
    setSteerByTorque(id.inf);
    const int torque = steering.CfgIF.SInputKind == Steering_InTorque;
    steering.GetIdle.CtrlOn = iGetIntOpt(id.inf, "Steering.GetIdle.CtrlOn", torque);
    steering.Ang2TrqWithCtrl = iGetIntOpt(id.inf, "Steering.Ang2TrqWithCtrl", torque);

    copyOps(*desc);
    if (steering.DeclQuants != nullptr) steering.DeclQuants(steering.Instance);
    return 0;
}

bool endPhase(unsigned phase)
{
    return phase == CarPhase_End || phase == CarPhase_EndIdleGet;
}

} // namespace

int steering_RegisterQOR(const char *kind, const tModelClassDesc *desc)
{
    return Model_RegisterQOROnce(ModelClass_Steering, kind, desc);
}

// ---- life cycle ----

int Steering_Init(void)
{
    Steering = tSteering{};
    clearData();
    return 0;
}

void Steering_DeclQuants(void)
{
    tDDefault *df = DDefaultCreate("Steer.");
    if (df == nullptr) return;
    tSteering &s = Steering;
    static_assert(sizeof s.SteerBy == sizeof(unsigned), "SteerBy is declared as unsigned");
    DDefStates(
        DDefUInt(df, "SteerBy", "", reinterpret_cast<unsigned *>(&s.SteerBy), DDictPlace_None), 3,
        0);
    DDefDouble4(df, "WhlAng", "rad", &s.WhlAng, DDictPlace_None);
    DDefDouble4(df, "WhlVel", "rad/s", &s.WhlVel, DDictPlace_None);
    DDefDouble4(df, "WhlAcc", "rad/s^2", &s.WhlAcc, DDictPlace_None);
    DDefDouble4(df, "WhlTrq", "Nm", &s.WhlTrq, DDictPlace_None);
    DDefDouble4(df, "WhlTrqStatic", "Nm", &s.WhlTrqStatic, DDictPlace_None);
    DDefDouble4(df, "AssistFrc", "N", &s.AssistFrc, DDictPlace_IO_Out);
    DDefDouble4(df, "AssistTrqCol", "Nm", &s.AssistTrqCol, DDictPlace_IO_Out);
    DDefDouble4(df, "AssistTrqPin", "Nm", &s.AssistTrqPin, DDictPlace_IO_Out);
    DDefDouble4(df, "AssistFrc_Ext", "N", &s.AssistFrc_Ext, DDictPlace_IO_Out);
    DDefDouble4(df, "AssistTrqCol_Ext", "Nm", &s.AssistTrqCol_Ext, DDictPlace_IO_Out);
    DDefDouble4(df, "AssistTrqPin_Ext", "Nm", &s.AssistTrqPin_Ext, DDictPlace_IO_Out);
    const struct {
        const char *name;
        tSteerSide *side;
    } sides[] = {{"L", &s.L}, {"R", &s.R}};
    char name[32];
    for (const auto &w : sides) {
        snprintf(name, sizeof name, "%s.iSteer2q", w.name);
        DDefDouble4(df, name, "rad/rad", &w.side->iSteer2q, DDictPlace_None);
        snprintf(name, sizeof name, "%s.q", w.name);
        DDefDouble4(df, name, "rad", &w.side->q, DDictPlace_None);
        snprintf(name, sizeof name, "%s.qp", w.name);
        DDefDouble4(df, name, "rad/s", &w.side->qp, DDictPlace_None);
        snprintf(name, sizeof name, "%s.qpp", w.name);
        DDefDouble4(df, name, "rad/s^2", &w.side->qpp, DDictPlace_None);
    }
    if (SimCore_AddQuantsSelected("Steer-All")) {
        // Tire slots 4 .. 11 by their wheel names; the slots 2 and 3 have no quantities.
        static const char *const whl[8] = {"RL2", "RR2", "FL2", "FR2", "RL3", "RR3", "RL4", "RR4"};
        for (int i = 4; i < nWheels(); i++) {
            snprintf(name, sizeof name, "%s.q", whl[i - 4]);
            DDefDouble4(df, name, "rad", &s.Whl[i - 2].q, DDictPlace_IO_Out);
            snprintf(name, sizeof name, "%s.qp", whl[i - 4]);
            DDefDouble4(df, name, "rad/s", &s.Whl[i - 2].qp, DDictPlace_IO_Out);
        }
    }
    DDefDouble4(df, "Cfg.PosSign", "", &steering.CfgIF.PosSign, DDictPlace_IO_Out);
    if (SimCore_AddQuantsSelected("Steer")) {
        DDefDouble4(df, "L.Frc", "N", &s.L.Frc, DDictPlace_None);
        DDefDouble4(df, "L.Inert", "kg", &s.L.Inert, DDictPlace_None);
        DDefDouble4(df, "R.Frc", "N", &s.R.Frc, DDictPlace_None);
        DDefDouble4(df, "R.Inert", "kg", &s.R.Inert, DDictPlace_None);
    }
    DDefaultDelete(df);
}

int Steering_GetCfgOutIF(tInfo *inf, tSteering_CfgIF *cfg, const char *)
{
    cfg->PosSign = iGetIntOpt(inf, "Steering.PosSign", (int)cfg->PosSign);
    cfg->Ang =
        num::Deg2RadShort * iGetIntOpt(inf, "Steering.Angle", (int)(num::Rad2DegShort * cfg->Ang));
    cfg->SInputKind = cfg->PrefByDriver = iGetIntOpt(inf, "Steering.SteerByTorque", 0);
    if (iEntryExists(inf, "Steering.SInputKind")) {
        const char *k = iGetStrOpt(inf, "Steering.SInputKind", "");
        if (std::strcmp(k, "Angle") == 0)
            cfg->SInputKind = Steering_InAngle;
        else if (std::strcmp(k, "Torque") == 0)
            cfg->SInputKind = Steering_InTorque;
        else if (std::strcmp(k, "AngleAndTorque") == 0)
            cfg->SInputKind = Steering_InAngleAndTorque;
        else {
            iValueError(inf, "Steering.SInputKind", "Steering: '%s' is not a valid steering input kind", k);
            return -1;
        }
    }
    if (iEntryExists(inf, "Steering.PrefByDriver")) {
        const char *k = iGetStrOpt(inf, "Steering.PrefByDriver", "");
        if (std::strcmp(k, "Angle") == 0)
            cfg->PrefByDriver = Steering_InAngle;
        else if (std::strcmp(k, "Torque") == 0)
            cfg->PrefByDriver = Steering_InTorque;
        else {
            iValueError(inf, "Steering.PrefByDriver", "Steering: '%s' is not a valid steering input kind for the driver", k);
            return -1;
        }
    }
    return 0;
}

int Steering_New(tInfo *vhclInf)
{
    if (vhclInf == nullptr) {
        LogErrF(EC_Init, "Steering: no vehicle data set");
        return -1;
    }
    // An instance that a failed or repeated start left behind goes first: the clearing below
    // would lose it.
    Steering_Delete();
    const int fileId = steeringFileId();
    Steering.CfgIF = &steering.CfgIF;
    steering.CfgIF.Ang = DrivMan.Start.SteerAng;

    tParamIdent id;
    tInfo *handle =
        SimCore_Identify_VhclParams(&id, vhclInf, ModelClass_Steering, "Steering", nullptr);
    if (handle == nullptr) return -1;
    if (id.kind == nullptr) {
        if (id.isExternal) InfoDelete(handle); // never bound: nobody else would free it
        return -1;
    }
    InfoParam_Bind(fileId, handle);
    const int nError0 = Log_nError;
    int rc = newKind(id, fileId);
    if (id.isExternal) InfoParam_MarkForDeletion(fileId);
    if (rc == 0 && Log_nError != nError0) rc = -1;
    if (rc < 0) Steering_Delete(); // a half-built steering never runs
    return rc;
}

int Steering_New_Disabled(tInfo *vhclInf)
{
    if (vhclInf == nullptr) {
        LogErrF(EC_Init, "Steering: no vehicle data set");
        return -1;
    }
    Steering_Delete();
    // A vehicle without steering holds its wheels straight: the rack that an earlier test run
    // left turned must not steer this one.
    for (tSteerSide *w : steering.WhlPtr) w->q = w->qp = w->qpp = w->iSteer2q = 0.0;
    tInfo *inf = SimCore_GetParamHandle(vhclInf, "Steering");
    if (inf == nullptr) return -1;
    const bool external = inf != vhclInf;
    int rc = 0;
    if (initPosSign(inf, &steering.CfgIF) < 0 || Steering_GetCfgOutIF(inf, &steering.CfgIF, "") < 0)
        rc = -1;
    if (rc == 0) setSteerByTorque(inf);
    const int fileId = steeringFileId();
    InfoParam_Bind(fileId, inf);
    if (external) InfoParam_MarkForDeletion(fileId);
    Steering.CfgIF = &steering.CfgIF;
    return rc;
}

int Steering_Delete(void)
{
    if (steering.Instance != nullptr && steering.Delete != nullptr)
        steering.Delete(steering.Instance);
    clearData();
    return 0;
}

// ---- cycle ----

int Steering_CalcPre(double dt)
{
    tSteering &s = Steering;
    tSteeringData &d = steering;
    const double w0 = s.WhlAng;

    const int n = nWheels();
    for (int i = 0; i < n; i++) {
        tSteerSide *w = d.WhlPtr[i];
        if (w == nullptr) continue;
        w->Frc = car.SuspMod[i].GenFrc2;
        w->Inert = car.SuspMod[i].GenInert2;
    }
    // The second front axle steers by r times the first's steering input: its force acts on the
    // first's through r, its inertia through r^2 (the kinetic energy of its motion r q').
    if (Vehicle_nAxle >= 2 && car.RatioAxleF2 != 0.0) {
        const double r = car.RatioAxleF2;
        s.L.Frc += r * car.SuspMod[6].GenFrc2;
        s.L.Inert += r * r * car.SuspMod[6].GenInert2;
        s.R.Frc += r * car.SuspMod[7].GenFrc2;
        s.R.Inert += r * r * car.SuspMod[7].GenInert2;
    }

    const auto &vc = VehicleControl.Steering;
    switch (DrivMan.SteerBy) {
    case SteerBy_Angle:
        s.SteerBy = SteerBy_Angle;
        s.WhlAng = vc.Ang;
        s.WhlVel = vc.AngVel;
        s.WhlAcc = vc.AngAcc;
        if (d.CfgIF.SInputKind == Steering_InTorque && d.Ang2TrqWithCtrl) {
            Ctrl_SetTarget(&d.Ctrl, vc.Ang);
            s.WhlTrq = Ctrl_Calc2(&d.Ctrl, dt, w0);
        } else {
            s.WhlTrq = 0.0;
        }
        break;
    case SteerBy_Torque:
        s.SteerBy = SteerBy_Torque;
        s.WhlTrq = vc.Trq;
        if (d.Ang2TrqWithCtrl) { // a later switch to angle steering continues smoothly
            Ctrl_SetTarget(&d.Ctrl, w0);
            Ctrl_FitOut2(&d.Ctrl, s.WhlAng, s.WhlTrq, dt);
        }
        break;
    case SteerBy_None:
        s.SteerBy = SteerBy_None;
        s.WhlAng = 0.0;
        s.WhlTrq = 0.0;
        break;
    default:
        break;
    }

    if (Car.SimPhase < CarPhase_Sim) return AppStartInfo.ModelCheck ? 0 : 1;
    if (endPhase(Car.SimPhase) && s.SteerBy == SteerBy_Angle &&
        d.CfgIF.SInputKind == Steering_InTorque && d.GetIdle.CtrlOn) {
        Ctrl_SetTarget(&d.Ctrl, vc.Ang);
        s.WhlTrq = Ctrl_Calc2(&d.Ctrl, dt, w0);
    }
    return 0;
}

int Steering_CalcPost(void)
{
    tSteering &s = Steering;
    const unsigned phase = Car.SimPhase;
    if (endPhase(phase) && s.SteerBy == SteerBy_Angle &&
        steering.CfgIF.SInputKind == Steering_InTorque && !steering.GetIdle.CtrlOn) {
        const auto &vc = VehicleControl.Steering;
        s.WhlAng = vc.Ang;
        s.WhlVel = vc.AngVel;
        s.WhlAcc = vc.AngAcc;
        for (tSteerSide *w : {&s.L, &s.R}) {
            w->q = w->iSteer2q * s.WhlAng;
            w->qp = w->iSteer2q * s.WhlVel;
            w->qpp = w->iSteer2q * s.WhlAcc;
        }
    } else if (phase == CarPhase_EndIdleSet || phase == CarPhase_Idle) {
        // Everything from the wheel angle to the sides' motion, but the two ratios.
        const double iL = s.L.iSteer2q, iR = s.R.iSteer2q;
        s.WhlAng = s.WhlVel = s.WhlAcc = s.WhlTrq = s.WhlTrqStatic = 0.0;
        s.AssistFrc = s.AssistTrqCol = s.AssistTrqPin = 0.0;
        s.AssistFrc_Ext = s.AssistTrqCol_Ext = s.AssistTrqPin_Ext = 0.0;
        s.L = tSteerSide{};
        s.R = tSteerSide{};
        s.L.iSteer2q = iL;
        s.R.iSteer2q = iR;
    }
    if (Steering_Vhcl.Vehicle_Steer_Set)
        Steering_Vhcl.Vehicle_Steer_Set(s.WhlAng, s.WhlVel, s.WhlAcc, s.WhlTrq);
    return 0;
}

int Steering_Calc(double dt)
{
    if (Steering_CalcPre(dt) != 0) return 1;
    int rc = 0;
    if (steering.Calc != nullptr && steering.Calc(steering.Instance, &Steering, dt) < 0) rc = -1;
    Steering_CalcPost();
    return rc;
}

// ---- model check, clean-up ----

void Steering_SaveState(void)
{
    if (steering.SaveState != nullptr) steering.SaveState(steering.Instance);
}

void Steering_LoadState(void)
{
    if (steering.LoadState != nullptr) steering.LoadState(steering.Instance);
}

int Steering_ModelCheck_BeforePre(tInfo *)
{
    return 0;
}

void Steering_Cleanup(void)
{
    Steering_Delete();
    Steering = tSteering{};
    TruckSteer_ResetHooks();
}

const char *Steering_SteerBy_Str(int mode)
{
    switch (mode) {
    case SteerBy_None:
        return "SB unknown";
    case SteerBy_Angle:
        return "SB Angle";
    case SteerBy_Torque:
        return "SB Torque";
    default:
        return "";
    }
}

