// FMU proxy of the steering (class Steering): an FMU takes the driver's input and the rack
// loads of `Steering` and gives the steering-wheel state, the assistance and the rack motion
// back; the configuration (start angle, position sign, input kinds) reaches it as parameters.
// New and Delete in the test-run start and end threads; Calc in the cycle.
#include "vehicle/fmu/Vhcl_FMU.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMUSlave.h"
#include "vehicle/steer/Steering.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// The configuration values an instance keeps for its lifetime.
struct tSteerCtx {
    // The member types follow the declarations in Steering_Register_FMU: Ang and PosSign are
    // DDict_Double there, the two members below DDict_Int. A change of type here needs the same
    // change there, as the parameters are bound to these addresses.
    double Ang, PosSign;
    int SInputKind, PrefByDriver;
};

// Finds the FMU for kindKey, lets the steering's own reader fill cfg, then makes the instance and
// binds copies of four cfg values to it. NULL means that there is no instance; the checks ahead of
// FMUSlave_New have nothing to release.
void *fmu_New(tInfo *inf, tSteering_CfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_Steering, kindKey, "Steering");
    if (fmu == nullptr) return nullptr;
    // Reads the FMU's plug-in info file, not inf. It has to run before ctx is filled, because the
    // copy takes cfg as this reader leaves it.
    if (Steering_GetCfgOutIF(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu)) != 0) return nullptr;
    tFMUSlave *s = FMUSlave_New(fmu, nullptr, "Steering", inf, SimCore.DeltaT);
    if (s == nullptr) return nullptr;
    auto *ctx = static_cast<tSteerCtx *>(::operator new(sizeof(tSteerCtx), std::nothrow));
    if (ctx == nullptr) {
        LogErrF(EC_Init, "Steering: Out of memory.");
        return s;
    }
    FMUSlave_SetContext(s, ctx);
    *ctx = tSteerCtx{cfg->Ang, cfg->PosSign, cfg->SInputKind, cfg->PrefByDriver};
    // The names must match those given to FMU_AddParam, which declares them without an address.
    // The addresses point into ctx and not into cfg, so the binding does not depend on how long
    // the caller keeps cfg.
    FMUSlave_SetAddr(s, "CfgIF.Ang", &ctx->Ang);
    FMUSlave_SetAddr(s, "CfgIF.PosSign", &ctx->PosSign);
    FMUSlave_SetAddr(s, "CfgIF.SInputKind", &ctx->SInputKind);
    FMUSlave_SetAddr(s, "CfgIF.PrefByDriver", &ctx->PrefByDriver);
    return s;
}

// Steps on the caller's record and passes the result on. Unlike suspFMU_Calc it adds no check of
// the simulation state of its own.
int fmu_Calc(void *instance, tSteering *st, double dt)
{
    return FMUSlave_ProxyCalc(static_cast<tFMUSlave *>(instance), st, dt);
}

void fmu_Delete(void *instance)
{
    FMUSlave_DeleteWithContext(static_cast<tFMUSlave *>(instance));
}

// Input and output share one name and one offset, so the caller's value and the FMU's answer use
// the same field of tSteering.
void inOut(const char *name, const char *unit, int offset)
{
    FMU_AddInput(ModelClass_Steering, name, unit, DDict_Double, nullptr, offset);
    FMU_AddOutput(ModelClass_Steering, name, unit, DDict_Double, nullptr, offset);
}
void in(const char *name, const char *unit, int offset)
{
    FMU_AddInput(ModelClass_Steering, name, unit, DDict_Double, nullptr, offset);
}
void out(const char *name, const char *unit, int offset)
{
    FMU_AddOutput(ModelClass_Steering, name, unit, DDict_Double, nullptr, offset);
}

} // namespace

// A repeated call finds the proxy registered and returns 0 without declaring anything twice.
int Steering_Register_FMU(void)
{
    const int c = ModelClass_Steering;
    if (FMU_ProxyRegistered(c)) return 0;
    // Value-initialized, so the operations not set below stay null.
    tModelClassDesc d{};
    d.New = Model_Op(fmu_New);
    d.Calc = Model_Op(fmu_Calc);
    d.Delete = Model_Op(fmu_Delete);
    FMU_RegisterProxy(c, &d);
    // The lambda captures nothing and gets the class as its own parameter c, so it does not rely
    // on locals of this function when the declarations are made later.
    FMU_DeferFields(c, [](int c) {
        FMU_AddParam(c, "CfgIF.Ang", "rad", DDict_Double, nullptr, 0);
        FMU_AddParam(c, "CfgIF.PosSign", "", DDict_Double, nullptr, 0);
        FMU_AddParam(c, "CfgIF.SInputKind", "", DDict_Int, nullptr, 0);
        FMU_AddParam(c, "CfgIF.PrefByDriver", "", DDict_Int, nullptr, 0);
        // SteerBy is declared directly because the helpers in, out and inOut declare doubles only.
        FMU_AddInput(c, "SteerBy", "", DDict_Int, nullptr, offsetof(tSteering, SteerBy));
        inOut("WhlAng", "rad", offsetof(tSteering, WhlAng));
        // The FMU's variable name and the field differ here: WhlAngVel lies in WhlVel, and
        // WhlAngAcc in WhlAcc.
        inOut("WhlAngVel", "rad/s", offsetof(tSteering, WhlVel));
        inOut("WhlAngAcc", "rad/s^2", offsetof(tSteering, WhlAcc));
        inOut("WhlTrq", "Nm", offsetof(tSteering, WhlTrq));
        in("L.Frc", "N", offsetof(tSteering, L.Frc));
        in("L.Inert", "kg", offsetof(tSteering, L.Inert));
        in("R.Frc", "N", offsetof(tSteering, R.Frc));
        in("R.Inert", "kg", offsetof(tSteering, R.Inert));
        inOut("AssistFrc", "N", offsetof(tSteering, AssistFrc));
        inOut("AssistTrqCol", "Nm", offsetof(tSteering, AssistTrqCol));
        inOut("AssistTrqPin", "Nm", offsetof(tSteering, AssistTrqPin));
        // The three _Ext values are inputs only, so the FMU reads them but has no output on these
        // fields.
        in("AssistFrc_Ext", "N", offsetof(tSteering, AssistFrc_Ext));
        in("AssistTrqCol_Ext", "Nm", offsetof(tSteering, AssistTrqCol_Ext));
        in("AssistTrqPin_Ext", "Nm", offsetof(tSteering, AssistTrqPin_Ext));
        out("WhlTrqStatic", "Nm", offsetof(tSteering, WhlTrqStatic));
        out("L.q", "m", offsetof(tSteering, L.q));
        out("L.qp", "m/s", offsetof(tSteering, L.qp));
        out("L.qpp", "m/s^2", offsetof(tSteering, L.qpp));
        out("L.iSteer2q", "", offsetof(tSteering, L.iSteer2q));
        out("R.q", "m", offsetof(tSteering, R.q));
        out("R.qp", "m/s", offsetof(tSteering, R.qp));
        out("R.qpp", "m/s^2", offsetof(tSteering, R.qpp));
        out("R.iSteer2q", "", offsetof(tSteering, R.iSteer2q));
        // The help lines are a variable argument list; the closing nullptr marks its end and must
        // stay last when lines are added.
        FMU_AddConfigStr(c, "Steering.SInputKind", "Optional. Specifies the supported input kind",
                         "by the user steering model.", "Following kinds are supported: Angle, Torque,",
                         "AngleAndTorque", nullptr);
        FMU_AddConfigStr(c, "Steering.PrefByDriver", "Optional. Specifies the preferred input kind",
                         "by the driver model.", "Following kinds are supported: Angle, Torque", nullptr);
    });
    return 0;
}
