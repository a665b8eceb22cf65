// FMU proxies of the suspension force systems (classes 25 force system, 26 springs, 30 dampers,
// 32 buffers, 34 stabilizers: all wheels at once) and of the per-wheel elements (27 spring, 28
// parasitic stiffness or friction, 29 damper top mount, 31 damper, 33 buffer, 35 an axle's
// stabilizer). Served by an FMU, an element's substitute model of the static equilibrium is
// always in force and read from the FMU's plug-in info file by the class's own reader; the FMU
// steps from StartSim on. The instance is the model handle; a context record carries the
// configuration values bound to its "CfgIF." parameters. They serve the trailers alike.
// Registration at start-up, New and Delete in the test-run start and end threads, Calc in the
// cycle (allocating nothing).
#include "vehicle/fmu/Vhcl_FMU.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Model.h"
#include "cosim/fmi/FMU.h"
#include "infofile/Info.h"
#include "vehicle/fmu/Susp_FMU_Internal.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_DamperBufferStabi.h"
#include "vehicle/susp/Susp_FrcElWheel.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr const char *OutOfMemory = "suspension forces: Out of memory.";
constexpr int In = FMU_IFVar_In, Out = FMU_IFVar_Out;

// ---- the documented configuration keys and their help ----

using tLines = std::vector<std::string>;

// A per-slot key's help names its slot in the first line.
tLines atSlot(tLines l, const char *slot)
{
    if (slot != nullptr && !l.empty()) l[0] = std::string(slot) + ": " + l[0];
    return l;
}

void S(int c, const std::string &key, const tLines &help)
{
    suspFMU_Config(c, 1, key, help);
}
void T(int c, const std::string &key, const tLines &help)
{
    suspFMU_Config(c, 2, key, help);
}

// The keys of the model itself, which an FMU does not read (marked "_NO_FMU_"): its time
// invariance, the start-condition parameter (cfgType names the record that points to it; NULL:
// the class has none) and the switch of the substitute model (none for the top mount).
void headKeys(int c, const std::string &pre, const char *word, const char *cfgType, bool subst,
              bool damper)
{
    S(c, pre + ".TimeInvariant",
      {"_NO_FMU_", std::string("Specifies whether the used ") + word + " model",
       "is time invariant. For a boolean value of 1", "the model is time invariant, for a value of 0",
       "it is time variant."});
    if (cfgType != nullptr)
        S(c, pre + ".StartCondParam",
          {"_NO_FMU_", "Optional. Initial value for the calculation of",
           "the model internal parameter that is pointed to", "by the StartCondParam variable in the struct",
           std::string(cfgType) + ". If no initial value is", "specified no calculation of the internal",
           "parameter will be performed."});
    if (!subst) return;
    tLines active = {"_NO_FMU_",
                     "Optional. Specifies whether substitute model",
                     "should be manually activated for the calculation",
                     "of the static equilibrium. If the model is",
                     "specified to be time variant the substitute model",
                     "is set active by Vantorix. For a boolean value",
                     "of 1 the substitute model will be activated.",
                     "Default is 0"};
    if (damper) {
        active.push_back("For a value of 2 the spring and the damper ");
        active.push_back("substitute model will be activated.");
    }
    S(c, pre + ".SubstModel.Active", active);
}

tLines amplify(const std::string &what)
{
    return {"Optional. " + what + " substitute model", "amplification factor. Default is 1."};
}
tLines characteristic(const std::string &what)
{
    return {"The " + what + " characteristic of the substitute model", "defined with a data table describing",
            "the non-linear " + what + " behavior."};
}

// A spring substitute under root: its amplification, force-free length and characteristic.
void springKeys(int c, const std::string &root, const char *slot)
{
    S(c, root + ".Amplify", atSlot(amplify("Spring"), slot));
    S(c, root + ".l0",
      atSlot({"Unstressed (i.e. force free) length of the spring", "substitute model, the unit is m."}, slot));
    T(c, root, atSlot(characteristic("spring"), slot));
}

// A characteristic without force-free length (stabilizer, parasitic stiffness) under root.
void mapKeys(int c, const std::string &root, const char *What, const char *what, const char *slot)
{
    S(c, root + ".Amplify", atSlot(amplify(What), slot));
    T(c, root, atSlot(characteristic(what), slot));
}

// A damper substitute under root: its spring (also two-dimensional) and its damper.
void damperKeys(int c, const std::string &root, const char *slot)
{
    const char *const TopMnt = "Optional. Only for models with TopMount.";
    S(c, root + ".Spring.Amplify", atSlot(amplify("Spring"), slot));
    S(c, root + ".Spring.l0",
      atSlot({"Unstressed (i.e. force free) length of the spring", "substitute model, the unit is m."}, slot));
    T(c, root + ".Spring", atSlot(characteristic("spring"), slot));
    T(c, root + ".Spring2D.CtrlIn",
      atSlot({"Optional.  Only for models with TopMount. The ", "control input values of the two-dimensional",
              "spring characteristic of the substitute model."},
             slot));
    T(c, root + ".Spring2D.Data",
      atSlot({TopMnt, "The two-dimensional spring characteristic of the",
              "substitute model: damper length, then one column per control input."},
             slot));
    S(c, root + ".Damper.Amplify",
      atSlot({TopMnt, "Damper substitute model amplification factor.", "Default is 1."}, slot));
    T(c, root + ".Damper",
      atSlot({TopMnt, "The damper characteristic of the substitute model", "defined with a data table over the velocity."},
             slot));
    T(c, root + ".Damper2D.CtrlIn",
      atSlot({TopMnt, "Control input values of the two-dimensional", "damper characteristic of the substitute model."},
             slot));
    T(c, root + ".Damper2D.Data",
      atSlot({TopMnt, "The two-dimensional damper characteristic of the",
              "substitute model: velocity, then one column per control input."},
             slot));
}

// A buffer substitute under root: its push and pull stops.
void bufferKeys(int c, const std::string &root, const char *slot)
{
    S(c, root + ".Push.Amplify", atSlot(amplify("Push buffer"), slot));
    S(c, root + ".Pull.Amplify", atSlot(amplify("Pull buffer"), slot));
    for (const char *pp : {"Push", "Pull"})
        S(c, root + "." + pp + ".tz0",
          atSlot({std::string("Wheel carrier height at which the ") + pp + " buffer", "substitute model engages, the unit is m."},
                 slot));
    T(c, root + ".Push", atSlot(characteristic("push buffer"), slot));
    T(c, root + ".Pull", atSlot(characteristic("pull buffer"), slot));
}

// ---- New ----

// The class's reader on the FMU's plug-in info file: it has failed when it says so or when it
// reported an error (a missing characteristic is reported by the parameter layer, and the
// reader goes on with what it has).
template <class Read, class Cfg>
bool readOk(Read read, tFMU *fmu, Cfg *cfg)
{
    const int err0 = susp_FrcElErrSum();
    return read(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu)) == 0 && susp_FrcElErrSum() == err0;
}

// The systems: the substitute models switched on (activate), the class's reader on the FMU's
// plug-in info file, then the instance with the vehicle class and wheel count bound.
template <class Cfg, class Activate, class Read>
void *systemNew(int c, const char *prefix, tInfo *inf, void *cfgArg, const char *kindKey,
                Activate activate, Read read)
{
    auto *cfg = static_cast<Cfg *>(cfgArg);
    tFMU *fmu = FMU_LookupFetchedKind(inf, c, kindKey, prefix);
    if (fmu == nullptr) return nullptr;
    activate(cfg);
    if (!readOk(read, fmu, cfg)) return nullptr;
    return suspFMU_NewBound(fmu, prefix, inf, {"CfgIF.VehicleClassId", "CfgIF.nWheels"},
                            {cfg->VehicleClassId, cfg->nWheels}, OutOfMemory);
}

// No start-condition parameter reaches an FMU's spring.
double *NoStartCond[Susp_nWheelMax] = {};

void *fmuSystem_New(tInfo *inf, void *cfg, const char *kindKey)
{
    return systemNew<tSusp_FrcSystemCfgIF>(
        ModelClass_Susp_FrcSystem, "Susp.FrcSystem", inf, cfg, kindKey,
        [](tSusp_FrcSystemCfgIF *c) { c->SubstSpring[0].Active = 1; },
        [](tInfo *pi, tSusp_FrcSystemCfgIF *c, const char *name) {
            return Susp_FrcSystem_GetCfgOutIF(pi, c, name, NoStartCond);
        });
}

void *fmuSpringSystem_New(tInfo *inf, void *cfg, const char *kindKey)
{
    return systemNew<tSusp_SpringSystemCfgIF>(
        ModelClass_Susp_SpringSystem, "Susp.SpringSystem", inf, cfg, kindKey,
        [](tSusp_SpringSystemCfgIF *c) { c->SubstModel[0].Active = 1; },
        [](tInfo *pi, tSusp_SpringSystemCfgIF *c, const char *name) {
            return Susp_SpringSystem_GetCfgOutIF(pi, c, name, NoStartCond);
        });
}

void *fmu_DamperSystem_New(tInfo *inf, void *cfg, const char *kindKey)
{
    return systemNew<tSusp_DamperSystemCfgIF>(
        ModelClass_Susp_DamperSystem, "Susp_DamperSystem", inf, cfg, kindKey,
        [](tSusp_DamperSystemCfgIF *c) { c->SubstModel[0].Active = 1; }, Susp_DamperSystem_GetCfgOutIF);
}

void *fmuBufferSystem_New(tInfo *inf, void *cfg, const char *kindKey)
{
    return systemNew<tSusp_BufferSystemCfgIF>(
        ModelClass_Susp_BufferSystem, "Susp.BufferSystem", inf, cfg, kindKey,
        [](tSusp_BufferSystemCfgIF *c) { c->SubstModelPush[0].Active = 1; }, Susp_BufferSystem_GetCfgOutIF);
}

void *fmuStabiSystem_New(tInfo *inf, void *cfg, const char *kindKey)
{
    return systemNew<tSusp_StabiSystemCfgIF>(
        ModelClass_Susp_StabiSystem, "Susp.StabiSystem", inf, cfg, kindKey,
        [](tSusp_StabiSystemCfgIF *c) { c->SubstModel[0].Active = 1; }, Susp_StabiSystem_GetCfgOutIF);
}

// The elements: the parameter prefix of the wheel's axle and the element ("SuspF.Spring" ...,
// without a trailing dot, so that the FMU's parameter k is read from "SuspF.Spring.k"), the
// substitute model prepared (prepare), the class's reader, the element's own check of the keys
// its FMU reads (check; none by default), then the instance with the suspension id bound.
template <class Cfg, class Prepare, class Read, class Check = bool (*)(tFMU *, tInfo *, const char *)>
void *elementNew(int c, const char *word, tInfo *inf, void *cfgArg, const char *kindKey,
                 Prepare prepare, Read read, Check check = [](tFMU *, tInfo *, const char *) { return true; })
{
    auto *cfg = static_cast<Cfg *>(cfgArg);
    const int id = cfg->SuspModID;
    char prefix[64];
    snprintf(prefix, sizeof prefix, "%s.%s", SuspMod_SuspPreOfId(id), word);
    tFMU *fmu = FMU_LookupFetchedKind(inf, c, kindKey, prefix);
    if (fmu == nullptr) return nullptr;
    prepare(cfg);
    if (!readOk(read, fmu, cfg) || !check(fmu, inf, prefix)) return nullptr;
    return suspFMU_NewBound(fmu, prefix, inf, {"CfgIF.SuspModID"}, {id}, OutOfMemory);
}

// The number that the one-line value of key in inf holds alone; false for anything else.
bool numberOf(tInfo *inf, const char *key, double *v)
{
    const char *text = InfoKeyKind(inf, key) == 1 ? iGetStrOpt(inf, key, nullptr) : nullptr;
    return text != nullptr && iTextNumber(text, v) == 1;
}

// A constant substitute spring of a negative rate would carry the car upside down: refused
// with its value and file (a characteristic is its reader's to check).
bool substituteRateSound(tInfo *pi)
{
    const char *key = "Susp.Spring.SubstModel";
    double k = 0;
    if (!numberOf(pi, key, &k) || k >= 0) return true;
    iValueError(pi, key, "Stiffness %g N/m of the substitute spring must not be negative", k);
    return false;
}

// The car's own keys of the spring (its rate at the spring's prefix, its force-free length at
// ".l0") that the FMU reads through its parameter mappings keep their meaning: numbers of 0 or
// more, else the FMU would push the body down with a spring of negative or no rate.
bool mappedSpringKeysSound(tFMU *fmu, tInfo *inf, const char *prefix)
{
    const std::string rate = prefix, l0 = rate + ".l0";
    bool ok = true;
    for (const auto &[key, what, unit] : {std::tuple{rate, "Spring rate", "N/m"}, std::tuple{l0, "Spring free length", "m"}}) {
        if (!suspFMU_KeyMapped(fmu, key.c_str()) || inf == nullptr || InfoKeyKind(inf, key.c_str()) != 1) continue;
        // A number as the parameter reader takes one: "1.5x" is none, not 1.5.
        double v = 0;
        if (iTextNumber(iGetStrOpt(inf, key.c_str(), ""), &v) == 1 && std::isfinite(v) && v >= 0)
            continue;
        iValueError(inf, key.c_str(), "%s '%s' of the FMU's spring must be a number of 0 %s or more", what,
                    iValueText(inf, key.c_str()), unit);
        ok = false;
    }
    return ok;
}

void *fmuSpring_New(tInfo *inf, void *cfg, const char *kindKey)
{
    return elementNew<tSusp_SpringCfgIF>(
        ModelClass_Susp_Spring, "Spring", inf, cfg, kindKey,
        [](tSusp_SpringCfgIF *c) { c->SubstModel.Active = 1; },
        [](tInfo *pi, tSusp_SpringCfgIF *c, const char *name) {
            return substituteRateSound(pi) ? Susp_Spring_GetCfgOutIF(pi, c, name, nullptr) : -1;
        },
        mappedSpringKeysSound);
}

void *fmuParasiticEffects_New(tInfo *inf, void *cfg, const char *kindKey)
{
    // Parasitic friction has no substitute model and reads nothing.
    const bool friction = static_cast<tSusp_ParasiticCfgIF *>(cfg)->Type != 0;
    return elementNew<tSusp_ParasiticCfgIF>(
        ModelClass_Susp_ParasiticEffects, friction ? "Parasitic.Friction" : "Parasitic.Stiffness", inf,
        cfg, kindKey,
        [friction](tSusp_ParasiticCfgIF *c) {
            if (!friction) c->SubstModel.Active = 1;
        },
        [friction](tInfo *pi, tSusp_ParasiticCfgIF *c, const char *name) {
            return friction ? 0 : Susp_ParasiticStiffness_GetCfgOutIF(pi, c, name);
        });
}

void *fmuTopMount_New(tInfo *inf, void *cfg, const char *kindKey)
{
    // A top mount served by an FMU is time variant; its reader takes the mark for it.
    return elementNew<tSusp_TopMountCfgIF>(
        ModelClass_Susp_TopMount, "TopMount", inf, cfg, kindKey,
        [](tSusp_TopMountCfgIF *c) { c->TimeInvariant = (int)Susp_CtrlUnset; }, Susp_TopMount_GetCfgOutIF);
}

void *fmuDamper_New(tInfo *inf, void *cfg, const char *kindKey)
{
    return elementNew<tSusp_DamperCfgIF>(
        ModelClass_Susp_Damper, "Damper", inf, cfg, kindKey,
        [](tSusp_DamperCfgIF *c) { c->SubstModel.Active = 1; }, Susp_Damper_GetCfgOutIF);
}

void *fmuBuffer_New(tInfo *inf, void *cfg, const char *kindKey)
{
    return elementNew<tSusp_BufferCfgIF>(
        ModelClass_Susp_Buffer, "Buffer", inf, cfg, kindKey,
        [](tSusp_BufferCfgIF *c) { c->SubstModel.Push.Active = 1; }, Susp_Buffer_GetCfgOutIF);
}

void *fmuStabi_New(tInfo *inf, void *cfg, const char *kindKey)
{
    return elementNew<tSusp_StabiCfgIF>(
        ModelClass_Susp_Stabi, "Stabi", inf, cfg, kindKey,
        [](tSusp_StabiCfgIF *c) { c->SubstModel.Active = 1; }, Susp_Stabi_GetCfgOutIF);
}

// ---- registrations' shared parts ----

// Classes 26, 30, 32, 34: the vehicle frame, then per slot the control input, length and rate
// in and the force out.
void systemVars(int c)
{
    suspFMU_Params(c, {"CfgIF.VehicleClassId", "CfgIF.nWheels"});
    suspFMU_VhclFr1(c, offsetof(tSusp_SystemIF, Vhcl_Fr1));
    const tSuspFMUVar v[] = {{"CtrlIn_%s", In, "m", offsetof(tSusp_SystemIF, CtrlIn)},
                          {"length_%s", In, "m", offsetof(tSusp_SystemIF, length)},
                          {"vel_%s", In, "m/s", offsetof(tSusp_SystemIF, vel)},
                          {"Force_%s", Out, "N", offsetof(tSusp_SystemIF, Force)}};
    suspFMU_SlotVars(c, v, 4);
}

// Classes 27, 31, 33: control input, length and rate in, force out.
void elementVars(int c)
{
    suspFMU_Params(c, {"CfgIF.SuspModID"});
    const tSuspFMUVar v[] = {{"CtrlIn", In, "", offsetof(tSusp_FrcElIF, CtrlIn)},
                          {"length", In, "m", offsetof(tSusp_FrcElIF, length)},
                          {"vel", In, "m/s", offsetof(tSusp_FrcElIF, vel)},
                          {"Force", Out, "N", offsetof(tSusp_FrcElIF, Force)}};
    suspFMU_Fields(c, v, 4);
}

} // namespace

// ---- systems ----

int Susp_FrcSystem_Register_FMU(void)
{
    const int c = ModelClass_Susp_FrcSystem;
    if (!suspFMU_Register<tSusp_FrcSystemIF>(c, Model_Op(fmuSystem_New))) return 0;
    FMU_DeferFields(c, [](int c) {
        suspFMU_Params(c, {"CfgIF.VehicleClassId", "CfgIF.nWheels"});
        suspFMU_VhclFr1(c, offsetof(tSusp_FrcSystemIF, Vhcl_Fr1));
        using R = tSusp_FrcSystemIF;
        const tSuspFMUVar v[] = {{"CtrlInSpring_%s", In, "m", offsetof(R, CtrlInSpring)},
                              {"CtrlInDamper_%s", In, "m", offsetof(R, CtrlInDamper)},
                              {"CtrlInBuffer_%s", In, "m", offsetof(R, CtrlInBuffer)},
                              {"CtrlInStabi_%s", In, "m", offsetof(R, CtrlInStabi)},
                              {"tWheelCarrier_z_%s", In, "m", offsetof(R, tWheelCarrier_z)},
                              {"vWheelCarrier_z_%s", In, "m/s", offsetof(R, vWheelCarrier_z)},
                              {"lSpring_%s", In, "m", offsetof(R, lSpring)},
                              {"vSpring_%s", In, "m/s", offsetof(R, vSpring)},
                              {"lDamper_%s", In, "m", offsetof(R, lDamper)},
                              {"vDamper_%s", In, "m/s", offsetof(R, vDamper)},
                              {"lBuffer_%s", In, "m", offsetof(R, lBuffer)},
                              {"vBuffer_%s", In, "m/s", offsetof(R, vBuffer)},
                              {"lStabi_%s", In, "m", offsetof(R, lStabi)},
                              {"vStabi_%s", In, "m/s", offsetof(R, vStabi)},
                              {"FrcParasiticStiff_%s", Out, "N", offsetof(R, FrcParasiticStiff)},
                              {"FrcParasiticFric_%s", Out, "N", offsetof(R, FrcParasiticFric)},
                              {"FrcSpring_%s", Out, "N", offsetof(R, FrcSpring)},
                              {"FrcDamper_%s", Out, "N", offsetof(R, FrcDamper)},
                              {"FrcBuffer_%s", Out, "N", offsetof(R, FrcBuffer)},
                              {"FrcStabi_%s", Out, "N", offsetof(R, FrcStabi)}};
        suspFMU_SlotVars(c, v, sizeof v / sizeof v[0]);

        const std::string P = "Susp.FrcSystem";
        headKeys(c, P, "force system", "tSusp_FrcSystemCfgIF", true, true);
        for (int slot = 0; slot < SuspFMU_nSlot; ++slot) {
            const char *s = suspFMU_Slot(slot);
            springKeys(c, P + ".SubstModel.Spring." + s, s);
            mapKeys(c, P + ".SubstModel.ParasiticStiff." + s, "Parasitic stiffness", "parasitic stiffness", s);
            damperKeys(c, P + ".SubstModel.Damper." + s, s);
            bufferKeys(c, P + ".SubstModel.Buffer." + s, s);
            if (slot % 2 == 0) {
                const char *axle = susp_AxleName(1, 0, slot / 2);
                mapKeys(c, P + ".SubstModel.Stabi." + axle, "Stabilizer", "stabilizer", axle);
            }
        }
    });
    return 0;
}

int Susp_SpringSystem_Register_FMU(void)
{
    const int c = ModelClass_Susp_SpringSystem;
    if (!suspFMU_Register<tSusp_SystemIF>(c, Model_Op(fmuSpringSystem_New))) return 0;
    FMU_DeferFields(c, [](int c) {
        systemVars(c);
        const std::string P = "Susp.SpringSystem";
        headKeys(c, P, "spring system", "tSusp_SpringSystemCfgIF", true, false);
        for (int slot = 0; slot < SuspFMU_nSlot; ++slot)
            springKeys(c, P + ".SubstModel." + suspFMU_Slot(slot), suspFMU_Slot(slot));
    });
    return 0;
}

int Susp_DamperSystem_Register_FMU(void)
{
    const int c = ModelClass_Susp_DamperSystem;
    if (!suspFMU_Register<tSusp_SystemIF>(c, Model_Op(fmu_DamperSystem_New))) return 0;
    FMU_DeferFields(c, [](int c) {
        systemVars(c);
        const std::string P = "Susp.DamperSystem";
        headKeys(c, P, "damper system", nullptr, true, true);
        for (int slot = 0; slot < SuspFMU_nSlot; ++slot)
            damperKeys(c, P + ".SubstModel." + suspFMU_Slot(slot), suspFMU_Slot(slot));
    });
    return 0;
}

int Susp_BufferSystem_Register_FMU(void)
{
    const int c = ModelClass_Susp_BufferSystem;
    if (!suspFMU_Register<tSusp_SystemIF>(c, Model_Op(fmuBufferSystem_New))) return 0;
    FMU_DeferFields(c, [](int c) {
        systemVars(c);
        const std::string P = "Susp.BufferSystem";
        headKeys(c, P, "buffer system", nullptr, true, false);
        for (int slot = 0; slot < SuspFMU_nSlot; ++slot)
            bufferKeys(c, P + ".SubstModel." + suspFMU_Slot(slot), suspFMU_Slot(slot));
    });
    return 0;
}

int Susp_StabiSystem_Register_FMU(void)
{
    const int c = ModelClass_Susp_StabiSystem;
    if (!suspFMU_Register<tSusp_SystemIF>(c, Model_Op(fmuStabiSystem_New))) return 0;
    FMU_DeferFields(c, [](int c) {
        systemVars(c);
        const std::string P = "Susp.StabiSystem";
        headKeys(c, P, "stabilizer system", nullptr, true, false);
        // One stabilizer per axle: keys at the even slots only, by the axle's name.
        for (int slot = 0; slot < SuspFMU_nSlot; slot += 2) {
            const char *axle = susp_AxleName(1, 0, slot / 2);
            mapKeys(c, P + ".SubstModel." + axle, "Stabilizer", "stabilizer", axle);
        }
    });
    return 0;
}

// ---- elements ----

int Susp_Spring_Register_FMU(void)
{
    const int c = ModelClass_Susp_Spring;
    if (!suspFMU_Register<tSusp_FrcElIF>(c, Model_Op(fmuSpring_New))) return 0;
    FMU_DeferFields(c, [](int c) {
        elementVars(c);
        headKeys(c, "Susp.Spring", "spring", "tSusp_SpringCfgIF", true, false);
        springKeys(c, "Susp.Spring.SubstModel", nullptr);
    });
    return 0;
}

int Susp_ParasiticEffects_Register_FMU(void)
{
    const int c = ModelClass_Susp_ParasiticEffects;
    if (!suspFMU_Register<tSusp_ParasiticIF>(c, Model_Op(fmuParasiticEffects_New))) return 0;
    FMU_DeferFields(c, [](int c) {
        suspFMU_Params(c, {"CfgIF.SuspModID"});
        const tSuspFMUVar v[] = {{"tWheelCarrier_z", In, "m", offsetof(tSusp_ParasiticIF, tWheelCarrier_z)},
                              {"vWheelCarrier_z", In, "m/s", offsetof(tSusp_ParasiticIF, vWheelCarrier_z)},
                              {"Force", Out, "N", offsetof(tSusp_ParasiticIF, Force)}};
        suspFMU_Fields(c, v, 3);
        headKeys(c, "Susp.Parasitic.Stiffness", "parasitic stiffness", nullptr, true, false);
        mapKeys(c, "Susp.Parasitic.Stiffness.SubstModel", "Parasitic stiffness", "parasitic stiffness", nullptr);
    });
    return 0;
}

int Susp_TopMount_Register_FMU(void)
{
    const int c = ModelClass_Susp_TopMount;
    if (!suspFMU_Register<tSusp_TopMountIF>(c, Model_Op(fmuTopMount_New))) return 0;
    FMU_DeferFields(c, [](int c) {
        suspFMU_Params(c, {"CfgIF.SuspModID"});
        using R = tSusp_TopMountIF;
        const tSuspFMUVar v[] = {{"damper_CtrlIn", In, "", offsetof(R, damper_CtrlIn)},
                              {"damper_length", In, "m", offsetof(R, damper_length)},
                              {"damper_vel", In, "m/s", offsetof(R, damper_vel)},
                              {"damper_Force", In, "N", offsetof(R, damper_Force)},
                              {"length", Out, "m", offsetof(R, length)},
                              {"vel", Out, "m/s", offsetof(R, vel)},
                              {"Force", Out, "N", offsetof(R, Force)}};
        suspFMU_Fields(c, v, 7);
        headKeys(c, "Susp.TopMount", "top mount", nullptr, false, false);
    });
    return 0;
}

int Susp_Damper_Register_FMU(void)
{
    const int c = ModelClass_Susp_Damper;
    if (!suspFMU_Register<tSusp_FrcElIF>(c, Model_Op(fmuDamper_New))) return 0;
    FMU_DeferFields(c, [](int c) {
        elementVars(c);
        headKeys(c, "Susp.Damper", "damper", nullptr, true, true);
        damperKeys(c, "Susp.Damper.SubstModel", nullptr);
    });
    return 0;
}

int Susp_Buffer_Register_FMU(void)
{
    const int c = ModelClass_Susp_Buffer;
    if (!suspFMU_Register<tSusp_FrcElIF>(c, Model_Op(fmuBuffer_New))) return 0;
    FMU_DeferFields(c, [](int c) {
        elementVars(c);
        headKeys(c, "Susp.Buffer", "buffer", nullptr, true, false);
        bufferKeys(c, "Susp.Buffer.SubstModel", nullptr);
    });
    return 0;
}

int Susp_Stabi_Register_FMU(void)
{
    const int c = ModelClass_Susp_Stabi;
    if (!suspFMU_Register<tSusp_StabiIF>(c, Model_Op(fmuStabi_New))) return 0;
    FMU_DeferFields(c, [](int c) {
        suspFMU_Params(c, {"CfgIF.SuspModID"});
        using R = tSusp_StabiIF;
        const tSuspFMUVar v[] = {{"L.CtrlIn", In, "", offsetof(R, L.CtrlIn)},
                              {"R.CtrlIn", In, "", offsetof(R, R.CtrlIn)},
                              {"L.length", In, "m", offsetof(R, L.length)},
                              {"R.length", In, "m", offsetof(R, R.length)},
                              {"L.vel", In, "m/s", offsetof(R, L.vel)},
                              {"R.vel", In, "m/s", offsetof(R, R.vel)},
                              {"L.Force", Out, "N", offsetof(R, L.Force)},
                              {"R.Force", Out, "N", offsetof(R, R.Force)}};
        suspFMU_Fields(c, v, 8);
        headKeys(c, "Susp.Stabi", "stabilizer", nullptr, true, false);
        mapKeys(c, "Susp.Stabi.SubstModel", "Stabilizer", "stabilizer", nullptr);
    });
    return 0;
}
