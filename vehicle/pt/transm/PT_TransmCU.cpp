// Transmission control unit wrapper (class 6): copies the state of gear boxes, clutch and
// power-train control into the unit's interface record, presets its outputs with the
// control's demands (so that without a unit, kind "null", the demands pass through), and runs
// a chosen kind inline or as a parallel job (the kinds: PT_TCUAuto.cpp, PT_TCUDCT.cpp,
// PT_TCUCVT.cpp). Main thread at creation, cycle thread per sub-step; nothing allocates per
// sub-step.
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include "core/cycle/VKJob.h"
#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <cstring>
#include <new>

namespace {

typedef void *tTCUNew(tInfo *, tPTTransmCUCfgIF *, const char *);
typedef int tTCUCalc(void *, tPTTransmCUIF *, double);
typedef int tTCUPreSim(void *, int *, tPTTransmCUIF *);

struct tTCUJobArgs {
    tTCUCalc *Calc;
    void *Handle;
    tPTTransmCUIF IF;
    double dt;
};

int32_t tcuJobFunc(void *a)
{
    auto *j = static_cast<tTCUJobArgs *>(a);
    return j->Calc != nullptr ? j->Calc(j->Handle, &j->IF, j->dt) : 0;
}

int nGearbox()
{
    const int n = powerTrain.TransmCU.CfgIF.nGearbox;
    return n < 0 ? 0 : n > PT_nCompMax ? PT_nCompMax : n;
}

// The power-train control's part of the inputs: its demands, which hold for the cycle (the
// control runs once per cycle, before the sub-steps).
void copyDemands(tPTTransmCUIF &t)
{
    const tPTControlIF &c = PowerTrain.Control;
    t.Ignition = c.Ignition;
    t.SelectorCtrl = c.SelectorCtrl;
    t.Load = c.Gas;
    t.Velocity = c.Velocity;
    tPTTCUClutchIn &ci = t.ClutchIn[0];
    ci.rotv_out_trg = c.ClutchOut[0].rotv_out_trg;
    ci.Trq_out_trg = c.ClutchOut[0].Trq_out_trg;
    // The count once: the int fields written below could alias it as far as the compiler knows.
    const int nGB = nGearbox();
    for (int i = 0; i < nGB; i++) {
        const tPTCtrlGearboxOut &o = c.GearboxOut[i];
        auto &gi = t.GearboxIn[i];
        gi.rotv_in_trg = o.rotv_in_trg;
        gi.Trq_out_trg = o.Trq_out_trg;
        gi.Clutch.rotv_out_trg = o.Clutch.rotv_out_trg;
        gi.Clutch.Trq_out_trg = o.Clutch.Trq_out_trg;
        gi.Clutch_dis.rotv_out_trg = o.Clutch_dis.rotv_out_trg;
        gi.Clutch_dis.Trq_out_trg = o.Clutch_dis.Trq_out_trg;
    }
}

// The states of clutch 0 and the gear boxes, which move in every sub-step.
void copyStates(tPTTransmCUIF &t)
{
    const tPTClutchIF &cl = PowerTrain.Clutch[0];
    tPTTCUClutchIn &ci = t.ClutchIn[0];
    ci.rotv_in = cl.rotv_in;
    ci.rotv_out = cl.rotv_out;
    ci.Trq_in = cl.Trq_in;
    ci.Trq_out = cl.Trq_out;
    ci.i_TrqIn2Out = cl.i_TrqIn2Out;
    const int nGB = nGearbox();
    for (int i = 0; i < nGB; i++) {
        const tPTGearBoxIF &g = PowerTrain.GearBox.IF[i];
        auto &gi = t.GearboxIn[i];
        gi.GearNo = g.GearNo;
        gi.GearNo_dis = g.GearNo_dis;
        gi.i = g.i;
        gi.rotv_in = g.rotv_in;
        gi.rotv_out = g.rotv_out;
        gi.Trq_in = g.Trq_in;
        gi.Trq_out = g.Trq_out;
        const tPTGBClutchState *src[2] = {&g.ClutchOut, &g.Clutch_dis_Out};
        tPTTCUClutchIn *dst[2] = {&gi.Clutch, &gi.Clutch_dis};
        for (int k = 0; k < 2; k++) {
            dst[k]->rotv_in = src[k]->rotv_in;
            dst[k]->rotv_out = src[k]->rotv_out;
            dst[k]->Trq_in = src[k]->Trq_in;
            dst[k]->Trq_out = src[k]->Trq_out;
            dst[k]->i_TrqIn2Out = src[k]->i_TrqIn2Out;
        }
    }
}

void copyInputs(tPTTransmCUIF &t)
{
    copyDemands(t);
    copyStates(t);
}

// The control's demands as the outputs a kind may leave alone.
void presetOutputs(tPTTransmCUIF &t)
{
    const tPTControlIF &c = PowerTrain.Control;
    t.ClutchOut[0].Pos = c.ClutchOut[0].Pos;
    // The count once: the int fields written below could alias it as far as the compiler knows.
    const int nGB = nGearbox();
    for (int i = 0; i < nGB; i++) {
        const tPTCtrlGearboxOut &o = c.GearboxOut[i];
        auto &g = t.GearboxOut[i];
        g.GearNoTrg = o.GearNoTrg;
        g.GearNoTrg_dis = o.GearNoTrg_dis;
        g.set_ParkBrake = o.set_ParkBrake;
        g.i_trg = o.i_trg;
        g.Clutch.Pos = o.Clutch.Pos;
        g.Clutch_dis.Pos = o.Clutch_dis.Pos;
    }
}

// The kind run inline on the cycle's record.
int runKind(const tPTJobSlot &s, tPTTransmCUIF &t, double dt)
{
    auto calc = Model_OpAs<tTCUCalc>(s.Desc.Calc);
    return calc != nullptr ? calc(s.Handle, &t, dt) : 0;
}

} // namespace

int TransmCU_New(tInfo *inf, int)
{
    tPTJobSlot &s = powerTrain.TransmCU.S;
    tPTTransmCUCfgIF &cfg = powerTrain.TransmCU.CfgIF;
    tPTTransmCUIF &t = PowerTrain.TransmCU;
    t = tPTTransmCUIF{};
    t.CfgIF = &cfg;
    for (auto &g : t.GearboxOut) g.Trq_DriveSrc_trg = PT_NotSet;
    tPTIdent id;
    const int rc = pt_Identify(inf, pt_FileId(1098), ModelClass_PTTransmCU, "PowerTrain.TCU", "null 1",
                               &id);
    if (rc == 1) {
        TransmCU_Delete(-1);
        return 0;
    }
    auto fail = [&]() {
        TransmCU_Delete(-1);
        pt_IdentDone(&id);
        return -1;
    };
    if (rc < 0) return fail();
    s.Desc = *id.Desc;
    if (auto fnew = Model_OpAs<tTCUNew>(s.Desc.New)) {
        if (powerTrain.CfgIF.PTKind != 9) {
            cfg.ClKind = powerTrain.Clutch[0].CfgIF.ClKind;
            for (int i = 0; i < nGearbox(); i++) {
                const tPTGearBoxCfgIF &g = powerTrain.GearBox[i].CfgIF;
                auto &d = cfg.Gearbox[i];
                d.GBKind = g.GBKind;
                d.ClKind = g.ClKind;
                d.nFGears = g.nFGears;
                for (int k = 0; k <= g.nFGears && k <= PT_nGearMax; k++) d.iFGears[k] = g.iFGear[k];
                d.nBGears = g.nBGears;
                for (int k = 0; k <= g.nBGears && k <= PT_nGearMax; k++) d.iBGears[k] = g.iBGear[k];
            }
        }
        // A kind whose keys the reader refused (a negative shift delay) but that built itself
        // from the defaults is no control unit to run with.
        const int err0 = GetInfoErrorCount();
        s.Handle = fnew(id.Inf, &cfg, id.KindKey);
        if (s.Handle == nullptr || s.Desc.Delete == nullptr || GetInfoErrorCount() != err0)
            return fail();
        InfoParam_GetModelDescr(id.FileId, id.Desc, s.Handle);
    }
    if (s.Desc.Calc == nullptr) return fail();
    if (s.Desc.DeclQuants != nullptr) s.Desc.DeclQuants(s.Handle);
    tDDefault *df = DDefaultCreate("PT.TCU.");
    DDefInt(df, "Status", "", &t.Status, DDictPlace_None);
    DDefDouble4(df, "Clutch.Pos", "", &t.ClutchOut[0].Pos, DDictPlace_None);
    for (int i = 0; i < nGearbox(); i++) {
        auto &g = t.GearboxOut[i];
        DDefPrefix(df, "PT.TCU.GB.%d.", i);
        DDefDouble4(df, "Clutch.Pos", "", &g.Clutch.Pos, DDictPlace_None);
        DDefDouble4(df, "Clutch_dis.Pos", "", &g.Clutch_dis.Pos, DDictPlace_None);
        DDefInt(df, "GearNoTrg", "", &g.GearNoTrg, DDictPlace_None);
        DDefInt(df, "GearNoTrg_dis", "", &g.GearNoTrg_dis, DDictPlace_None);
        DDefDouble4(df, "i_trg", "", &g.i_trg, DDictPlace_None);
        DDefStates(DDefInt(df, "set_ParkBrake", "", &g.set_ParkBrake, DDictPlace_None), 2, 0);
        DDefDouble4(df, "Trq_DriveSrc_trg", "Nm", &g.Trq_DriveSrc_trg, DDictPlace_IO_Out);
    }
    DDefaultDelete(df);
    if (VKJob_IsEnabled(id.Inf, "PowerTrain.TCU")) {
        auto *a = new (std::nothrow) tTCUJobArgs{};
        if (a == nullptr) return fail();
        a->Calc = Model_OpAs<tTCUCalc>(s.Desc.Calc);
        a->Handle = s.Handle;
        a->IF = t;
        s.JobArgs = a;
        const int nOS = PowerTrain.nOS > 0 ? PowerTrain.nOS : 1;
        s.Job = VKJob_New(id.Inf, SimCore.DeltaT / nOS, "PowerTrain.TCU", nullptr);
        if (s.Job != nullptr) s.JobCB = VKJob_AddCallback(s.Job, VKJob_Calc, nullptr, tcuJobFunc, a);
        if (s.JobCB == nullptr) return fail();
    }
    pt_IdentDone(&id);
    return 0;
}

int TransmCU_Calc(double dt, int)
{
    copyInputs(PowerTrain.TransmCU);
    tPTJobSlot &s = powerTrain.TransmCU.S;
    if (s.Job == nullptr) presetOutputs(PowerTrain.TransmCU);
    return TransmCU_Calc_ModularPT(dt, -1);
}

int TransmCU_Calc_ModularPT(double dt, int)
{
    tPTJobSlot &s = powerTrain.TransmCU.S;
    tPTTransmCUIF &t = PowerTrain.TransmCU;
    if (s.Job == nullptr) return runKind(s, t, dt);
    int result = 0;
    if (!VKJob_IsReady(s.Job, &result)) return result;
    auto *a = static_cast<tTCUJobArgs *>(s.JobArgs);
    a->Calc = Model_OpAs<tTCUCalc>(s.Desc.Calc);
    a->Handle = s.Handle;
    a->dt = dt;
    // Inputs (Ignition .. GearboxIn) to the job, the finished cycle's outputs back.
    a->IF.CfgIF = t.CfgIF;
    const size_t in0 = offsetof(tPTTransmCUIF, Ignition), in1 = offsetof(tPTTransmCUIF, Status);
    const size_t out1 = offsetof(tPTTransmCUIF, GearboxOut) + sizeof t.GearboxOut;
    std::memcpy(reinterpret_cast<char *>(&a->IF) + in0, reinterpret_cast<char *>(&t) + in0, in1 - in0);
    std::memcpy(reinterpret_cast<char *>(&t) + in1, reinterpret_cast<char *>(&a->IF) + in1, out1 - in1);
    presetOutputs(a->IF);
    VKJob_Continue(s.Job, dt);
    return result;
}

int TransmCU_PreSimSetup(const tPTPreSimIF *pre, int)
{
    tPTJobSlot &s = powerTrain.TransmCU.S;
    int gear[PT_nCompMax];
    for (int &g : gear) g = pre->GearNo;
    auto f = Model_OpAs<tTCUPreSim>(s.Desc.PreSimSetup);
    if (f == nullptr) return 0;
    return f(s.Handle, gear, &PowerTrain.TransmCU) < 0 ? -1 : 0;
}

int TransmCU_Delete(int)
{
    tPTJobSlot &s = powerTrain.TransmCU.S;
    // A job left running at the program's stop keeps its instance and argument block: its
    // cycle may still return into them.
    if (VKJob_Delete(s.Job) == 0) {
        auto del = Model_OpAs<tKindDelete>(s.Desc.Delete);
        if (del != nullptr && s.Handle != nullptr) del(s.Handle);
        delete static_cast<tTCUJobArgs *>(s.JobArgs);
    }
    s = tPTJobSlot{};
    return 0;
}

int TransmCU_GetCfgOutIF(tInfo *inf, tPTTransmCUCfgIF *cfg, const char *)
{
    const int err0 = pt_ErrCount();
    cfg->AutoWithMan = iGetBoolOpt(inf, "PowerTrain.TCU.AutoWithMan", 1);
    return pt_ErrCount() != err0 ? -1 : 0;
}

void TransmCU_TransferToPTCfgIF(tPowerTrainCfgIF *pt, const tPTTransmCUCfgIF *tcu)
{
    if (pt->GBKind == GBKind_AutoWithManual && tcu->AutoWithMan == 0 &&
        powerTrain.TransmCU.S.Handle != nullptr)
        pt->GBKind = GBKind_AutoNoManual;
}
