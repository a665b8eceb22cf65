// The fixture of the tests of the brake's and the power train's FMU proxies: the FMU layer of
// the tests of cosim/fmi with these proxies registered and the step sizes set, the test FMU
// EchoClass imported for a class, an instance's bound parameters and parameter prefix.
#pragma once

#include "tests/cosim/fmi/FMU_TestUtil.h"
#include "tests/vehicle/testfmu/EchoClass_TestUtil.h"

#include "core/rt/SimCore.h"
#include "vehicle/brake/AirBrake.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/fmu/Vhcl_FMU.h"
#include "vehicle/pt/arch/PT_XWD.h"
#include "vehicle/pt/driveline/DL_Generic.h"
#include "vehicle/pt/fmu/PT_FMU.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <cmath>
#include <string>

// The operations of a class's proxy, called with the function types its owners call them with
// (exactly: the sanitizers check the type of every call through a pointer).
struct tProxyOps {
    int c;
    size_t cfgSize, ifSize; // the configuration and interface records
    bool four;              // New takes a fourth argument (a component's name or number)
    void *(*make)(const tModelClassDesc *d, tInfo *inf, void *cfg, const char *kindKey, const char *arg4);
    int (*calc)(const tModelClassDesc *d, void *h, void *rec, double dt);
    void (*del)(const tModelClassDesc *d, void *h);
};
template <class C, class R, bool Four, bool NamedDelete = false>
tProxyOps proxyOps(int c)
{
    tProxyOps o{c, sizeof(C), sizeof(R), Four, nullptr, nullptr, nullptr};
    o.make = [](const tModelClassDesc *d, tInfo *inf, void *cfg, const char *key, const char *arg4) -> void * {
        if constexpr (Four)
            return Model_OpAs<void *(tInfo *, C *, const char *, const char *)>(d->New)(inf, static_cast<C *>(cfg), key,
                                                                                      arg4);
        else
            return Model_OpAs<void *(tInfo *, C *, const char *)>(d->New)(inf, static_cast<C *>(cfg), key);
    };
    o.calc = [](const tModelClassDesc *d, void *h, void *rec, double dt) {
        return Model_OpAs<int(void *, R *, double)>(d->Calc)(h, static_cast<R *>(rec), dt);
    };
    o.del = [](const tModelClassDesc *d, void *h) {
        if constexpr (NamedDelete)
            Model_OpAs<void(void *, const char *)>(d->Delete)(h, "0");
        else
            Model_OpAs<void(void *)>(d->Delete)(h);
    };
    return o;
}
// The operations of the brake's and the power train's classes served by these proxies.
inline const tProxyOps &opsOf(int c)
{
    static const tProxyOps ops[] = {
        proxyOps<tPTEngineCUCfgIF, tPTEngineCUIF, false>(ModelClass_PTEngineCU),
        proxyOps<tPTEngineCfgIF, tPTEngineIF, true>(ModelClass_PTEngine),
        proxyOps<tPTMotorCUCfgIF, tPTMotorCUIF, true>(ModelClass_PTMotorCU),
        proxyOps<tPTMotorCfgIF, tPTMotorIF, true>(ModelClass_PTMotor),
        proxyOps<tPTTransmCUCfgIF, tPTTransmCUIF, false>(ModelClass_PTTransmCU),
        proxyOps<tPTClutchCfgIF, tPTClutchIF, true>(ModelClass_PTClutch),
        proxyOps<tPTGearBoxCfgIF, tPTGearBoxIF, true, true>(ModelClass_PTGearBox),
        proxyOps<tPTDriveLineCfgIF, tPTDriveLineIF, false>(ModelClass_PTDriveLine),
        proxyOps<tDriveLineXWD_CfgIF, tDriveLineXWD_IF, false>(ModelClass_PTDriveLineXWD),
        proxyOps<tPowerTrainCfgIF, tPowerTrainIF, false>(ModelClass_PowerTrain),
        proxyOps<tPowerTrainXWD_CfgIF, tPowerTrainXWD_IF, false>(ModelClass_PowerTrainXWD),
        proxyOps<tPTControlCfgIF, tPTControlIF, false>(ModelClass_PTControl),
        proxyOps<tPTControlOSMCfgIF, tPTControlOSMIF, false>(ModelClass_PTControlOSM),
        proxyOps<tDLCplCfgIF, tPTGenCouplingIF, true>(ModelClass_PTGenCoupling),
        proxyOps<tPTBatteryCUCfgIF, tPTBatteryCUIF, true>(ModelClass_PTBatteryCU),
        proxyOps<tPTInverterCfgIF, tPTInverterIF, true>(ModelClass_PTInverter),
        proxyOps<tPTBatteryCfgIF, tPTBatteryIF, true>(ModelClass_PTBattery),
        proxyOps<tPTPwrSupplyCfgIF, tPTPwrSupplyIF, true>(ModelClass_PTPowerSupply),
        proxyOps<tBrakeCfgIF, tBrake, false>(ModelClass_Brake),
        proxyOps<tHydBrakeCfgIF, tHydBrakeSys_IF, false>(ModelClass_HydBrakeSystem),
        proxyOps<tHydBrakeCfgIF, tHydBrakeCU_IF, false>(ModelClass_HydBrakeControl),
        proxyOps<tAirBrakeSysCfgIF, tAirBrakeSys_IF, false>(ModelClass_AirBrakeSystem),
        proxyOps<tAirBrakeCUCfgIF, tAirBrakeCU_IF, false>(ModelClass_AirBrakeControl),
    };
    for (const tProxyOps &o : ops)
        if (o.c == c) return o;
    return ops[0];
}

inline std::string cls(int c)
{
    return Model_Class2Str(c);
}

// The FMU layer with the proxies of the brake's and the power train's classes, the simulation's
// and the power train's step sizes 1 ms.
class ProxyFMUTest : public FMUFixture {
  protected:
    double SavedDeltaT = 0, SavedStep = 0;
    void SetUp() override
    {
        FMUFixture::SetUp();
        SavedDeltaT = SimCore.DeltaT;
        SavedStep = powerTrain.FMUStep;
        SimCore.DeltaT = powerTrain.FMUStep = 0.001;
        Brake_Register_FMU();
        HydBrakeSys_Register_FMU();
        HydBrakeCtrl_Register_FMU();
        AirBrakeSys_Register_FMU();
        AirBrakeCtrl_Register_FMU();
        PowerTrain_Register_FMUs();
    }
    void TearDown() override
    {
        SimCore.DeltaT = SavedDeltaT;
        powerTrain.FMUStep = SavedStep;
        FMUFixture::TearDown();
    }

    // The echo imported as kind of the class with further plug-in info lines, fetched, and named
    // by the model's key "Echo.Kind"; the class's proxy descriptor (NULL when the fetch failed).
    const tModelClassDesc *echo(int modelClass, const std::string &kind, const std::string &info = "")
    {
        import(kind, echoModelDescription(modelClass), echoPluginfo(modelClass, kind, info), ECHOCLASS_PATH,
               "EchoClass");
        InfoSetStr(Inf, "Echo.Kind", kind.c_str());
        return FMU_LookupProxy(modelClass, kind.c_str());
    }
    // The value of the instance's bound parameter name.
    static double param(void *slave, const char *name)
    {
        const tFMUIFVar *b = echoBound(slave, name);
        return b != nullptr && b->addr != nullptr ? b->get(b->addr) : std::nan("");
    }
    static const char *prefixOf(void *slave)
    {
        return reinterpret_cast<tFMU2Slave *>(slave)->paramPrefix;
    }
};
