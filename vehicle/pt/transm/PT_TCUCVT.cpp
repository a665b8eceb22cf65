// Transmission control kind "CVT" for a continuously variable gear box behind a friction
// clutch: the starting clutch (opened when the engine is too slow, closed by slip or torque,
// creeping), and the target ratio either from an engine-speed envelope over throttle and speed
// ("SpeedEnv") or from a power demand run on the engine's optimal operating line
// ("SingleTrack", which also hands the engine the torque of that power). Main thread at
// creation, the unit's thread per sub-step; no allocation there.
#include "vehicle/pt/transm/PT_TransmCU.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace {

// Keeps one tTCUCVT per controller: cvtNew fills it from the parameters and the engine's
// configuration, cvtCalc steps it and cvtDelete frees it; TransmCU_Register_CVT hands these
// functions to the framework as one model class. In a step cvtCalc settles the clutch position
// first, because the ratio logic reads that position to decide whether the car is still pulling
// away. The filtered loads and the clutch integrator live in the instance and carry over from step
// to step. When an instance goes away, its quantities are declared again on a static dummy, so the
// dictionary isn't left with addresses in freed memory.
constexpr const char *P = "PowerTrain.TCU.";

// Speeds are in rad/s, velocities in m/s. Clutch positions run from 0 (closed) to 1 (open).
// Instances are created with {}, so what a mode doesn't use stays 0 or null.
struct tTCUCVT {
    int ControlMode; // 1 SingleTrack, 0 SpeedEnv
    double i_max, i_min, rotv_min, rotv_max, rotv_idle;
    tLinMap2D *SpeedEnv;
    tLinMap *OptLine;
    double Eng_rotv_trg, Eng_Trq_trg;
    double LoadEnv;
    double P_max, rotv_Pmax;
    double LoadST;
    double PowerDemand, omega_trg;
    double DriveOff_vel_lim;
    // PosI is the integrator behind the clutch; Pos is what was last sent out, with the creep
    // controller's direct share added.
    double Pos, PosI;
    double Grad_open_minrotv, Grad_close, I_Trq, rotv_lim_ctrl;
    tCreepCtrl Creep;
};
tTCUCVT TCU_CVT_Dummy;

void declOn(tTCUCVT *c)
{
    if (!SimCore_AddQuantsSelected("TCU-CVT")) return;
    tDDefault *df = DDefaultCreate("PT.TCU.CVT.");
    DDefDouble(df, "Eng_rotv_trg", "rpm", &c->Eng_rotv_trg, DDictPlace_None);
    DDefDouble(df, "Eng_Trq_trg", "Nm", &c->Eng_Trq_trg, DDictPlace_None);
    DDefDouble(df, "PowerDemand", "W", &c->PowerDemand, DDictPlace_None);
    DDefDouble(df, "omega_trg", "rad/s", &c->omega_trg, DDictPlace_None);
    DDefDouble(df, "Clutch_I", "", &c->PosI, DDictPlace_None);
    DDefaultDelete(df);
}

void freeInst(tTCUCVT *c)
{
    LM2DDelete(c->SpeedEnv);
    LMDelete(c->OptLine);
    delete c;
}

} // namespace

// Builds the inverse of the engine's optimal torque line: it samples torque over speed, multiplies
// the two to power and stores speed over power, so that cvtCalc can look up the speed for a
// demanded power. rotv_idle and rotv_max must be set in the instance beforehand. A failure is
// logged and returns -1.
int createPowerMap_CVT_ST(void *inst, const char *name)
{
    auto *c = static_cast<tTCUCVT *>(inst);
    const tLinMap *opt = powerTrain.Engine.CfgIF.TrqOpt;
    if (opt == nullptr) {
        LogErrF(EC_Init,
                "%s: Fuel consumption map or optimal torque look-up table missing in engine.",
                name);
        return -1;
    }
    constexpr int n = 1000;
    std::vector<float> s(n), p(n);
    s[0] = static_cast<float>(c->rotv_idle);
    p[0] = 0;
    double maxRaw = 0;
    int L = 0;
    for (int i = 1; i < n; i++) {
        s[i] = static_cast<float>(s[i - 1] + (c->rotv_max - c->rotv_idle) / 999);
        const double r = s[i] * LMEval(opt, s[i]);
        // L marks the last sample that beats the power before it, and a dip is lifted to just
        // above the peak so far. Powers 0, 100, 90, 120, 110 become 0, 100, 100.001, 120, 120.001
        // with L = 3, so P_max is 120 and the falling end is left out.
        if (r > p[i - 1]) L = i;
        p[i] = static_cast<float>(r < maxRaw ? maxRaw + 0.001 : r);
        maxRaw = std::max(maxRaw, r);
    }
    c->P_max = p[L];
    c->rotv_Pmax = s[L];
    c->OptLine = L >= 2 ? LMInit(p.data(), s.data(), L, 0) : nullptr;
    if (c->OptLine == nullptr) {
        LogErrF(EC_Init, "%s: Optimal operation line couldn't be initialized.", name);
        return -1;
    }
    return 0;
}

namespace {

void *cvtNew(tInfo *inf, tPTTransmCUCfgIF *cfg, const char *)
{
    const std::string N = "PowerTrain.TCU CVT";
    const char *n = N.c_str();
    const int err0 = GetInfoErrorCount();
    bool bad = false;
    if (cfg->Gearbox[0].GBKind < GBKind_AutoNoManual) {
        LogErrF(EC_Init, "%s: Please select a gearbox model with CVT.", n);
        bad = true;
    }
    if (cfg->ClKind != ClKind_Friction) {
        LogErrF(EC_Init, "%s: Please select the clutch model 'Friction'", n);
        bad = true;
    }
    if (bad) return nullptr;
    auto *c = new (std::nothrow) tTCUCVT{};
    if (c == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", n);
        return nullptr;
    }
    auto key = [](const char *k) { return std::string(P) + k; };
    static const tInfoChoice modes[] = {{"SpeedEnv", 0, nullptr}, {"SingleTrack", 1, nullptr}};
    iGetChoice(inf, key("ControlMode").c_str(), modes, 0, &c->ControlMode); // refused: counted
    // The first two forward ratios serve as the ends of the ratio range, the largest first.
    c->i_max = cfg->Gearbox[0].iFGears[0];
    c->i_min = cfg->Gearbox[0].iFGears[1];
    c->DriveOff_vel_lim = iGetDblOpt(inf, key("DriveOff_vel_lim").c_str(), 9) / 3.6;
    const std::string C = std::string(P) + "ClutchCtrl.0.";
    c->Grad_open_minrotv = iGetDblOpt(inf, (C + "Grad_open_minrotv").c_str(), 10);
    c->Grad_close = iGetDblOpt(inf, (C + "Grad_close").c_str(), 15);
    c->I_Trq = iGetDblOpt(inf, (C + "I_Trq").c_str(), 0.1);
    c->rotv_lim_ctrl = iGetDblOpt(inf, (C + "rotv_lim_ctrl").c_str(), 100) * PT_Rpm2Rad;
    CreepCtrl_GetParam(inf, C.c_str(), &c->Creep);
    c->Pos = c->PosI = 1;
    // Read from the global power train, so the engine has to be configured before this controller
    // is created.
    const tPTEngineCfgIF &e = powerTrain.Engine.CfgIF;
    c->rotv_max = e.rotv_max;
    c->rotv_idle = e.rotv_idle;
    bool failed = false;
    if (c->ControlMode == 1) {
        c->rotv_min = iGetDblOpt(inf, key("rotv_min").c_str(), 1200) * PT_Rpm2Rad;
        if (createPowerMap_CVT_ST(c, n) < 0) {
            LogErrF(EC_Init, "%s: Power Map couldn't be created", n);
            failed = true;
        }
    } else {
        const std::string k = "PowerTrain.TCU.SpeedEnvelope";
        const tPTText txt(iGetTxtOpt(inf, k.c_str()));
        tMData *md =
            txt.Lines != nullptr
                ? GetAquiMap2D_f(txt.Lines, k.c_str(), "throttle position", "vhcl velocity",
                                 nullptr, 1, num::Kmh2Ms, PT_Rpm2Rad, 0.001)
                : nullptr;
        if (md != nullptr) c->SpeedEnv = LM2DInitMD(md, 1, 1);
        MDataDelete(md);
        if (c->SpeedEnv == nullptr) {
            iFileError(inf, "%s: can't initialize 2D speed envelope map '%s'", n, k.c_str());
            failed = true;
        }
    }
    if (failed || GetInfoErrorCount() != err0) {
        TCU_CVT_Dummy = tTCUCVT{};
        declOn(&TCU_CVT_Dummy);
        freeInst(c);
        return nullptr;
    }
    cfg->AutoWithMan = 0;
    return c;
}

// Works out clutch, ratio and engine torque demand in that order. With ignition on, values already
// set in the interface count as demands: a clutch position replaces the integrator, and a ratio is
// left as it is.
int cvtCalc(void *h, tPTTransmCUIF *IF, double dt)
{
    auto *c = static_cast<tTCUCVT *>(h);
    auto &out = IF->GearboxOut[0];
    const auto &cl = IF->ClutchIn[0];
    const auto &gin = IF->GearboxIn[0];
    // Weight of a first-order low-pass with a time constant of 0.1 s; a step of 0.001 s gives
    // about 0.0099.
    const double k = dt / (dt + 0.1);
    const int sel = IF->SelectorCtrl;
    if (IF->Ignition == 0) {
        out.GearNoTrg = 0;
        IF->ClutchOut[0].Pos = 1;
        out.i_trg = c->i_max;
        out.set_ParkBrake = sel == -9 ? 1 : 0;
        out.Trq_DriveSrc_trg = PT_NotSet;
        return 0;
    }
    // Starting clutch.
    if (IF->ClutchOut[0].Pos != PT_NotSet) c->Pos = c->PosI = IF->ClutchOut[0].Pos;
    double Pp = 0;
    const tCreepCtrl &cr = c->Creep;
    if (SimCore.State == SCState_Simulate &&
        CreepCtrlConditionMet(&cr, IF, 1, 1, cl.rotv_in, cr.rotvEng_tol_fac_high * c->rotv_idle)) {
        CtrlCl_Creeping(cl.Trq_in - cl.Trq_out, cl.rotv_in, cl.rotv_out,
                        cr.rotvEng_tol_fac_low * c->rotv_idle, &c->PosI, &Pp, &cr, dt,
                        IF->GearboxIn[0].Clutch.Trq_out);
    } else if (std::fabs(cl.rotv_in) < cr.rotvEng_tol_fac_high * c->rotv_idle) {
        c->PosI += c->Grad_open_minrotv * dt;
    } else if (std::fabs(cl.rotv_in - cl.rotv_out) <= c->rotv_lim_ctrl) {
        c->PosI -= c->Grad_close * dt;
    } else {
        // Closes while more torque goes in than comes out: 50 Nm of difference, a gain of 0.1 and
        // 0.001 s close it by 0.005.
        c->PosI -= c->I_Trq * (cl.Trq_in - cl.Trq_out) * dt;
    }
    c->PosI = std::clamp(c->PosI, 0.0, 1.0);
    const double pos = c->PosI + Pp;
    if (pos < 0) {
        c->Pos = c->PosI = 0;
    } else if (pos > 1) {
        c->Pos = 1;
    } else {
        c->Pos = pos;
        if (pos == 0) c->PosI = 0;
    }
    IF->ClutchOut[0].Pos = c->Pos;

    // Read before notForward writes the ratio, or a computed 0 would later look like a demand.
    const bool demanded = out.i_trg != PT_NotSet;
    auto notForward = [&]() {
        if (sel == -1) {
            out.i_trg = -c->i_max;
        } else {
            out.i_trg = 0;
            if (sel == -9) out.set_ParkBrake = 1;
        }
    };
    const double wOut = gin.rotv_out;
    if (c->ControlMode == 0) {
        if (demanded) return 0;
        if (sel >= 1) {
            c->LoadEnv += (IF->Load - c->LoadEnv) * k;
            if (IF->Velocity < c->DriveOff_vel_lim || c->Pos > 0.1) {
                // Pulling away: the ratio stays at its largest until the car is fast enough and
                // the clutch at most 0.1 open.
                out.i_trg = c->i_max;
            } else {
                const double w = LM2DEval(c->SpeedEnv, c->LoadEnv, IF->Velocity);
                c->Eng_rotv_trg = w * PT_Rad2Rpm;
                // Moves the ratio a fraction k towards the wanted one: from 2.0, with w 200 and
                // wOut 125 (wanted 1.6) and k 0.01, it goes to 1.996. With a standing output the
                // wanted ratio counts as 0, and the clamp keeps the result in range.
                const double in = gin.i + (wOut != 0 ? w / wOut - gin.i : 0) * k;
                out.i_trg = std::clamp(in, c->i_min, c->i_max);
            }
        } else {
            notForward();
        }
        return 0;
    }
    // Filtered even when the ratio is demanded from outside, since the engine torque below still
    // follows from the power.
    c->LoadST += (IF->Load - c->LoadST) * k;
    c->PowerDemand = c->P_max * c->LoadST;
    double w = std::max(c->rotv_min, LMEval(c->OptLine, c->PowerDemand));
    c->omega_trg = w;
    c->Eng_rotv_trg = w * PT_Rad2Rpm;
    if (!demanded) {
        if (sel <= 0) {
            notForward();
        } else if (IF->Velocity < c->DriveOff_vel_lim || c->Pos > 0.1) {
            out.i_trg = c->i_max;
        } else {
            const double in = gin.i + (wOut != 0 ? w / wOut - gin.i : 0) * k;
            if (in > c->i_max) {
                out.i_trg = c->i_max;
            } else if (in >= c->i_min) {
                out.i_trg = in;
            } else {
                out.i_trg = c->i_min;
                // The ratio can't get any smaller, so the engine turns faster than the optimal
                // line asks, and the torque must be reckoned from that speed to keep the power.
                // With wOut 500 and in 0.48 the speed is 240 rather than 200, and 48 kW need 200
                // Nm rather than 240.
                w = std::max(w, wOut * in);
                c->omega_trg = w;
                c->Eng_rotv_trg = w * PT_Rad2Rpm;
            }
        }
    }
    // No torque is demanded near or below idle, or while the engine gives less than 0.1 Nm;
    // PT_NotSet goes out instead.
    const bool run = std::fabs(cl.rotv_in) >= c->rotv_idle + 10 && PowerTrain.Engine.Trq >= 0.1;
    c->Eng_Trq_trg = out.Trq_DriveSrc_trg = run ? c->PowerDemand / c->omega_trg : PT_NotSet;
    return 0;
}

int cvtPreSim(void *, int *, tPTTransmCUIF *IF)
{
    IF->GearboxOut[0].GearNoTrg = 1;
    return 0;
}

void cvtDelete(void *h)
{
    auto *c = static_cast<tTCUCVT *>(h);
    if (c == nullptr) return;
    TCU_CVT_Dummy = tTCUCVT{};
    declOn(&TCU_CVT_Dummy);
    freeInst(c);
}

void cvtDeclQuants(void *h)
{
    if (h != nullptr) declOn(static_cast<tTCUCVT *>(h));
}

} // namespace

int TransmCU_Register_CVT(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(cvtNew);
    d.Calc = Model_Op(cvtCalc);
    d.Delete = Model_Op(cvtDelete);
    d.DeclQuants = cvtDeclQuants;
    d.PreSimSetup = Model_Op(cvtPreSim);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTTransmCU, "CVT", &d);
}
