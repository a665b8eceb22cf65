// FMU proxies of a tire (class Tire) and of its contact-point model (class TireCPMod). A tire
// FMU's instance record begins with the common tire head, which the car's contact step and force
// transfer read; unless the FMU says it handles every calc mode, it runs only in the simulation
// proper and the start-up phases get substitute values from the head. New and Delete in the
// test-run start and end threads; Calc in the cycle or the tire's job.
#include "vehicle/fmu/Vhcl_FMU.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMUSlave.h"
#include "vehicle/tire/Tire.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// The tire instance: the head first, as for every tire kind.
struct tTireFMU {
    // fmu_TireNew returns the tTireFMU pointer itself, so code that treats the instance as a
    // tTireHead lands here only while this member stays first.
    tTireHead head;
    // Null until the last fallible step of fmu_TireNew, so freeTire has no slave to delete.
    tFMUSlave *slave;
    int ConsidersCalcMode; // "Tire.ConsidersCalcMode" of the plug-in info file
    // Kept in the record because the slave is given their addresses, which must stay valid as long
    // as it does.
    int TireNo, Side, Twin;
};

// Undoes a half-built tire inside fmu_TireNew, while no owner exists yet. It therefore also
// releases what hangs on the head, which fmu_TireDelete leaves to the owner. Call it only after
// Tire_Head_Init, since it reads head.CPMod.
void freeTire(tTireFMU *t)
{
    CPMod_Delete(t->head.CPMod);
    t->head.CPMod = nullptr;
    Tire_Head_Init(&t->head); // and its road handle
    delete t;
}

// Builds in the order kind, FMU, record, head, slave, parameter addresses. Each failing step
// returns nullptr after undoing the ones before it.
void *fmu_TireNew(tInfo *inf, const char *, int tireNo, int side, int twin)
{
    char prefix[32];
    // Tire number 2 gives "Tire.2". The longest 32-bit int takes 11 characters, so 17 bytes with
    // "Tire." and the terminator fit into the 32.
    snprintf(prefix, sizeof prefix, "Tire.%i", tireNo);
    const char *k = SimCore_ParseExtFileIdent(inf, "Tire", 0, 1, nullptr);
    if (k == nullptr) return nullptr;
    // An own copy, so the lookup does not depend on how long the parsed pointer stays valid.
    const std::string kind = k;
    tFMU *fmu = FMU_LookupFetched(ModelClass_Tire, kind.c_str(), prefix);
    if (fmu == nullptr) return nullptr;
    // The empty braces zero the slave pointer and the ints, which the failure paths below rely on.
    auto *t = new (std::nothrow) tTireFMU{};
    if (t == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", prefix);
        return nullptr;
    }
    Tire_Head_Init(&t->head);
    if (Tire_New_Head(&t->head, inf, tireNo, side, twin) != 0) {
        freeTire(t);
        return nullptr;
    }
    t->slave = FMUSlave_New(fmu, nullptr, prefix, inf, SimCore.DeltaT);
    if (t->slave == nullptr) {
        freeTire(t);
        return nullptr;
    }
    // Read from the FMU's own plug-in info, not from inf. Without the key the result is 0, and
    // fmu_TireCalc then supplies the start-up values itself.
    t->ConsidersCalcMode = iGetBoolOpt(FMU_GetPluginfo(fmu), "Tire.ConsidersCalcMode", 0);
    t->TireNo = tireNo;
    t->Side = side;
    t->Twin = twin;
    // cfgParams declares these three names with no usable location; the address is bound here for
    // each instance. The spelling must match there.
    FMUSlave_SetAddr(t->slave, "CfgIF.TireNo", &t->TireNo);
    FMUSlave_SetAddr(t->slave, "CfgIF.Side", &t->Side);
    FMUSlave_SetAddr(t->slave, "CfgIF.Twin", &t->Twin);
    return t;
}

// Either steps the FMU and passes its return value on, or fills the outputs from the head and
// returns 0; dt matters only to the first path.
int fmu_TireCalc(void *instance, tTireIF *tif, double dt)
{
    auto *t = static_cast<tTireFMU *>(instance);
    if (t->ConsidersCalcMode || tif->TireCalcMode == TireCalcSim)
        return FMUSlave_ProxyCalc(t->slave, tif, dt);
    // Start-up phases: the radial force of the contact step stays, nothing else acts.
    const double r = t->head.KinRollRadius;
    // Belt speed follows from pure rolling, which agrees with the zero slips below: at r = 0.3 m
    // and 50 rad/s, vBelt is 15 m/s.
    tif->rBelt_eff = r;
    tif->vBelt = tif->Rim_rotv * r;
    // Index 2 is left out on purpose: it holds the radial force that must survive this call.
    tif->Frc_W[0] = tif->Frc_W[1] = 0;
    tif->Trq_W[0] = tif->Trq_W[1] = tif->Trq_W[2] = 0;
    tif->Slp = tif->Alpha = tif->TurnSlp = 0;
    return 0;
}

// The slave goes first, because it still holds addresses inside the record.
void fmu_TireDelete(void *instance)
{
    auto *t = static_cast<tTireFMU *>(instance);
    FMUSlave_Delete(t->slave);
    delete t; // the owner has freed the head's contact-point model and road handle
}

// Holds the configuration values of one contact-point instance. The instance handed to the car is
// the slave itself, so these need a place of their own.
struct tCPModCtx {
    int TireNo, Side, Twin;
};

void *fmu_TireCPModNew(tInfo *inf, int tireNo, int side, int twin)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_TireCPMod, "TireCPMod", "TireCPMod");
    if (fmu == nullptr) return nullptr;
    tFMUSlave *s = FMUSlave_New(fmu, nullptr, "TireCPMod", inf, SimCore.DeltaT);
    if (s == nullptr) return nullptr;
    auto *ctx = static_cast<tCPModCtx *>(::operator new(sizeof(tCPModCtx), std::nothrow));
    if (ctx == nullptr) {
        LogErrF(EC_Init, "TireCPMod: Out of memory.");
        return s;
    }
    *ctx = tCPModCtx{tireNo, side, twin};
    // Ties the record to the slave, so that fmu_TireCPModDelete can release both in one call.
    FMUSlave_SetContext(s, ctx);
    FMUSlave_SetAddr(s, "CfgIF.TireNo", &ctx->TireNo);
    FMUSlave_SetAddr(s, "CfgIF.Side", &ctx->Side);
    FMUSlave_SetAddr(s, "CfgIF.Twin", &ctx->Twin);
    return s;
}

// Unlike fmu_TireCalc there is no calc-mode test: each call goes to the FMU, start-up phases
// included.
int fmu_TireCPModCalc(void *instance, tTireCPModIF *cp, double dt)
{
    return FMUSlave_ProxyCalc(static_cast<tFMUSlave *>(instance), cp, dt);
}

void fmu_TireCPModDelete(void *instance)
{
    FMUSlave_DeleteWithContext(static_cast<tFMUSlave *>(instance));
}

// Three doubles of a vector member, "name.x" ... (or the suffixes given).
void vec3(int c, int dir, const char *name, const char *unit, size_t offset,
          const char *const suffix[3])
{
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::string(name) + "." + suffix[i];
        // Assumes three adjacent doubles: a member at offset 40 puts its third component at 40 + 2
        // * 8 = 56.
        const int off = (int)(offset + i * sizeof(double));
        // dir is tested as a bit mask, so a caller may pass one direction or both combined.
        if (dir & FMU_IFVar_In) FMU_AddInput(c, n.c_str(), unit, DDict_Double, nullptr, off);
        if (dir & FMU_IFVar_Out) FMU_AddOutput(c, n.c_str(), unit, DDict_Double, nullptr, off);
    }
}

const char *const XYZ[3] = {"x", "y", "z"};
const char *const RXYZ[3] = {"rx", "ry", "rz"};

void cfgParams(int c)
{
    // The trailing 0 is no field offset; the New functions set the real address through
    // FMUSlave_SetAddr.
    for (const char *n : {"CfgIF.TireNo", "CfgIF.Side", "CfgIF.Twin"})
        FMU_AddParam(c, n, "", DDict_Int, nullptr, 0);
}

} // namespace

int TireCPI_Register_FMU(void)
{
    const int c = ModelClass_Tire;
    // A repeated call leaves the existing registration alone and still reports success.
    if (FMU_ProxyRegistered(c)) return 0;
    tModelClassDesc d{};
    d.New = Model_Op(fmu_TireNew);
    d.Calc = Model_Op(fmu_TireCalc);
    d.Delete = Model_Op(fmu_TireDelete);
    FMU_RegisterProxy(c, &d);
    FMU_DeferFields(c, [](int c) {
        cfgParams(c);
        // Offsets count from the start of tTireIF, the record that fmu_TireCalc passes to
        // FMUSlave_ProxyCalc; both must keep naming the same type.
        FMU_AddInput(c, "TireCalcMode", "", DDict_UInt, nullptr, offsetof(tTireIF, TireCalcMode));
        vec3(c, FMU_IFVar_In, "P_v0_W", "m/s", offsetof(tTireIF, P_v0_W), XYZ);
        const struct {
            const char *name, *unit;
            size_t offset;
        } ins[] = {{"Rim_rot", "rad", offsetof(tTireIF, Rim_rot)},
                   {"Rim_rotv", "rad/s", offsetof(tTireIF, Rim_rotv)},
                   {"Rim_turnv", "rad/s", offsetof(tTireIF, Rim_turnv)},
                   {"InclinAngle", "rad", offsetof(tTireIF, InclinAngle)},
                   {"muRoad", "", offsetof(tTireIF, muRoad)}};
        for (const auto &v : ins) FMU_AddInput(c, v.name, v.unit, DDict_Double, nullptr, (int)v.offset);
        // Declared again as outputs below at the same offsets, so the FMU receives the incoming
        // forces and torques and its results replace them in place.
        vec3(c, FMU_IFVar_In, "Frc_W", "N", offsetof(tTireIF, Frc_W), XYZ);
        vec3(c, FMU_IFVar_In, "Trq_W", "Nm", offsetof(tTireIF, Trq_W), RXYZ);
        const struct {
            const char *name, *unit;
            size_t offset;
        } outs[] = {{"Slp", "", offsetof(tTireIF, Slp)},
                    {"Alpha", "rad", offsetof(tTireIF, Alpha)},
                    {"TurnSlp", "1/m", offsetof(tTireIF, TurnSlp)},
                    {"rBelt_eff", "m", offsetof(tTireIF, rBelt_eff)},
                    {"vBelt", "m/s", offsetof(tTireIF, vBelt)}};
        for (const auto &v : outs) FMU_AddOutput(c, v.name, v.unit, DDict_Double, nullptr, (int)v.offset);
        vec3(c, FMU_IFVar_Out, "Frc_W", "N", offsetof(tTireIF, Frc_W), XYZ);
        vec3(c, FMU_IFVar_Out, "Trq_W", "Nm", offsetof(tTireIF, Trq_W), RXYZ);
        // The same key that fmu_TireNew reads; rename both together.
        FMU_AddConfigStr(c, "Tire.ConsidersCalcMode",
                         "Determines, whether this model fully considers the tire calc mode",
                         "input signal. If not, for all calc modes except 6=TireCalcSim the",
                         "tire model will not be invoked and substitute values are provided.",
                         "Optional parameter, default is 0 (no)", nullptr);
    });
    return 0;
}

int TireCPMod_Register_FMU(void)
{
    const int c = ModelClass_TireCPMod;
    if (FMU_ProxyRegistered(c)) return 0;
    tModelClassDesc d{};
    d.New = Model_Op(fmu_TireCPModNew);
    d.Calc = Model_Op(fmu_TireCPModCalc);
    d.Delete = Model_Op(fmu_TireCPModDelete);
    FMU_RegisterProxy(c, &d);
    FMU_DeferFields(c, [](int c) {
        cfgParams(c);
        // Both passes use the same offsets: the contact point, its velocity, normal, friction and
        // road flag go in, and the FMU's values overwrite them.
        for (int dir : {FMU_IFVar_In, FMU_IFVar_Out}) {
            vec3(c, dir, "CP_0", "m", offsetof(tTireCPModIF, CP_0), XYZ);
            vec3(c, dir, "CP_Vel_0", "m/s", offsetof(tTireCPModIF, CP_Vel_0), XYZ);
            vec3(c, dir, "Nev_0", "", offsetof(tTireCPModIF, Nev_0), XYZ);
            if (dir == FMU_IFVar_In) {
                FMU_AddInput(c, "Fric", "", DDict_Double, nullptr, offsetof(tTireCPModIF, Fric));
                FMU_AddInput(c, "onRoad", "", DDict_Int, nullptr, offsetof(tTireCPModIF, onRoad));
            } else {
                FMU_AddOutput(c, "Fric", "", DDict_Double, nullptr, offsetof(tTireCPModIF, Fric));
                FMU_AddOutput(c, "onRoad", "", DDict_Int, nullptr, offsetof(tTireCPModIF, onRoad));
            }
        }
    });
    return 0;
}
