// FMU proxy of an axle's kinematics and compliance (class SuspKnC). The FMU declares its own
// properties in its plug-in info file (one side or both, the coordinates it uses, joint type,
// force frame, force coupling), which New hands to the suspension framework through the side's
// configuration record; it works beside an auxiliary class-SuspKnC model that runs before each
// step (and after it on request), and one instance sees both sides of the axle through its
// exchange record. New and Delete in the test-run start and end threads; Calc in the cycle
// (allocating nothing).
#include "vehicle/fmu/Susp_KnC_FMU.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMUSlave.h"
#include "vehicle/fmu/Vhcl_FMU.h"
#include "vehicle/records/SuspMBSRecords.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The registration, the variable tables and the lookups below share this one class id, so
// parameters, inputs and outputs land in the same class that New and Calc serve.
constexpr int Class = ModelClass_SuspKnC;
constexpr const char *OutOfMemory = "SuspKnC: Out of memory.";
// Bytes of a side's interface record copied into the exchange record and back per step.
constexpr size_t SuspIF_FullSize = sizeof(tSuspKnC_IF);

using tNewFn = void *(tInfo *, tSuspKnC_CfgIF *, const char *, const char *);
using tCalcFn = int(void *, tSuspKnC_IF *, tSuspKnC_IF *, double);
using tDeleteFn = void(void *);

// One proxy instance.
struct tKnCFMU {
    tModelClassDesc Aux; // the auxiliary model's descriptor
    void *AuxHandle;     // its instance (begins with the phase int)
    tFMUSlave *Slave;    // the FMU instance, its context the exchange record
    tSuspKnC_FMUIF *X;   // the exchange record (owned)
};

// ---- the six bodies' parameters ----

struct tBdyRef {
    // The name is the middle part of the parameter names and has to be spelled the same at
    // registration and in New, because the binding finds a parameter by its name.
    const char *name;
    tBdy *bdy; // NULL at the registration
};

// Every body's 14 parameters ("Cfg.<body>.mass", "Cfg.<body>.I_<r>_<k>", "Cfg.<body>.pos.<c>",
// "Cfg.<body>.G"): declared (slave NULL) or bound to the body's fields.
void bodyParams(tFMUSlave *slave, const tBdyRef (&bodies)[6])
{
    // Large enough for the longest name built here: "Cfg.TwinWheelBdyOpp.I_2_2" takes 25
    // characters plus the terminator.
    char name[64];
    // One lambda serves both modes, so the declared and the bound names come from the same format
    // strings and cannot drift apart. The unit matters only when declaring, the field address only
    // when binding.
    auto param = [&](const char *unit, double *field) {
        if (slave == nullptr)
            FMU_AddParam(Class, name, unit, DDict_Double, nullptr, 0);
        else
            FMUSlave_SetAddr(slave, name, field);
    };
    // The 14 per body are 1 mass, 9 inertia elements, 3 position components and 1 weight, which
    // makes 84 parameters for the six bodies. At registration there is no body, so the null checks
    // keep the address expressions from going through a null pointer.
    for (const tBdyRef &b : bodies) {
        tBdy *d = b.bdy;
        snprintf(name, sizeof name, "Cfg.%s.mass", b.name);
        param("kg", d != nullptr ? &d->mass : nullptr);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) {
                snprintf(name, sizeof name, "Cfg.%s.I_%d_%d", b.name, r, k);
                param("kgm2", d != nullptr ? &d->I[r][k] : nullptr);
            }
        for (int i = 0; i < 3; ++i) {
            snprintf(name, sizeof name, "Cfg.%s.pos.%c", b.name, "xyz"[i]);
            param("m", d != nullptr ? &d->pos[i] : nullptr);
        }
        // The parameter called G is bound to the body's weight field in N, not to an acceleration.
        snprintf(name, sizeof name, "Cfg.%s.G", b.name);
        param("N", d != nullptr ? &d->weight : nullptr);
    }
}

// ---- the properties an FMU declares ----

struct tProps {
    // Plain ints, as they are copied one to one into the configuration record. The first five hold
    // booleans; JointType and FrcFrame hold the position of the matched text in the tables of
    // readProps.
    int DoubleSided, Use_qSteer, Use_qCompOpp, ForceCoupling, FrcElemsIncluded, JointType, FrcFrame;
};

// The properties of the FMU's plug-in info file; -1 after logging. A mandatory key missing is
// refused, not read as false: a two-sided FMU would else run once per side.
int readProps(tInfo *pi, tProps *p)
{
    // The boolean getters have no failure value that is tested here, so a failed read is
    // recognised by the error count having grown. Comparing once after all five reads lets one run
    // report several bad keys instead of stopping at the first. FrcElemsIncluded has the default
    // 0, so an FMU may leave it out.
    const int err0 = GetInfoErrorCount();
    p->DoubleSided = iGetBool(pi, "SuspKnC.DoubleSided");
    p->Use_qSteer = iGetBool(pi, "SuspKnC.Use_qSteer");
    p->Use_qCompOpp = iGetBool(pi, "SuspKnC.Use_qCompOpp");
    p->ForceCoupling = iGetBool(pi, "SuspKnC.ForceCoupling");
    p->FrcElemsIncluded = iGetBoolOpt(pi, "SuspKnC.FrcElemsIncluded", 0);
    if (GetInfoErrorCount() != err0) return -1;
    const struct {
        const char *key;
        int *out;
        const char *values[3]; // by their codes
    } texts[] = {{"SuspKnC.JointType", &p->JointType, {"FREEZXY", "FREEYZX", nullptr}},
                 {"SuspKnC.FrcFrame", &p->FrcFrame, {"Fr2", "FrW", "Fr1"}}};
    // The position in the values array is the code that is stored: "FREEZXY" gives 0 and "FREEYZX"
    // 1, while "Fr2", "FrW" and "Fr1" give 0, 1 and 2. Reordering a list therefore changes what
    // the framework receives.
    for (const auto &t : texts) {
        const char *v = iGetStr(pi, t.key);
        if (v == nullptr) return -1;
        *t.out = -1;
        // The comparison is exact, including upper and lower case. The null entry that pads the
        // shorter joint list is skipped, as strcmp may not be given a null pointer; -1 stays in
        // place when nothing matches.
        for (int code = 0; code < 3; ++code)
            if (t.values[code] != nullptr && strcmp(v, t.values[code]) == 0) *t.out = code;
        if (*t.out < 0) {
            iFileError(pi, "%s: Unexpected value '%s'", t.key, v);
            return -1;
        }
    }
    return 0;
}

// Overwrites all seven declared properties and leaves the rest of the record alone. New calls it
// twice, before and after the auxiliary model's own New.
void applyProps(tSuspKnC_CfgIF *cfg, const tProps &p)
{
    cfg->DoubleSided = p.DoubleSided;
    cfg->JointType = p.JointType;
    cfg->FrcFrame = p.FrcFrame;
    cfg->Use_qSteer = p.Use_qSteer;
    cfg->Use_qCompOpp = p.Use_qCompOpp;
    cfg->ForceCoupling = p.ForceCoupling;
    cfg->FrcElemsIncluded = p.FrcElemsIncluded;
}

// ---- New, Calc, Delete ----

void fmuKnC_Delete(void *instance)
{
    // Also the clean-up path of New, so it accepts a partly built instance: each member may still
    // be null, and so may the instance itself.
    auto *p = static_cast<tKnCFMU *>(instance);
    if (p == nullptr) return;
    if (p->Slave != nullptr) {
        // The slave's context points to the exchange record, which this proxy owns. It is detached
        // first, so that the slave holds no pointer to the record while it is deleted and the
        // record is freed exactly once, below.
        FMUSlave_SetContext(p->Slave, nullptr);
        FMUSlave_Delete(p->Slave);
    }
    delete p->X;
    // Delete is the one operation an auxiliary model may lack; New insists only on New and Calc.
    if (p->AuxHandle != nullptr && p->Aux.Delete != nullptr)
        Model_OpAs<tDeleteFn>(p->Aux.Delete)(p->AuxHandle);
    delete p;
}

// Returns the instance, or null on failure with whatever was created so far released. The order
// matters: the properties are read and checked before anything is allocated, the auxiliary model
// is created before the slave, and the configuration is copied into the exchange record only once
// it is final.
void *fmuKnC_New(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *selKey, const char *prefix)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, Class, selKey, "SuspKnC");
    if (fmu == nullptr) return nullptr;
    tProps props{};
    if (readProps(FMU_GetPluginfo(fmu), &props) < 0) return nullptr;
    // Set before the auxiliary model is created, so that its New already sees what the FMU
    // declares.
    applyProps(cfg, props);
    // Every step calls the auxiliary model: an FMU without one cannot run.
    const char *auxName = FMU_GetAuxiliaryModel(fmu);
    if (auxName == nullptr) {
        LogErrF(EC_Init, "FMU '%s': SuspKnC: No auxiliary model (FMU.AuxiliaryModel), which every step needs",
                FMU_GetName(fmu));
        return nullptr;
    }
    auto *p = new (std::nothrow) tKnCFMU{};
    if (p == nullptr) {
        LogErrF(EC_Init, "%s", OutOfMemory);
        return nullptr;
    }
    const tModelClassDesc *d = Model_Lookup(Class, auxName);
    if (d == nullptr || d->New == nullptr || d->Calc == nullptr) {
        LogErrF(EC_Init, "SuspKnC: Unknown model '%s'", auxName);
        delete p;
        return nullptr;
    }
    // The descriptor is kept by value, so Calc and Delete need no further lookup during the run.
    p->Aux = *d;
    p->AuxHandle = Model_OpAs<tNewFn>(d->New)(inf, cfg, selKey, prefix);
    if (p->AuxHandle == nullptr) {
        delete p;
        return nullptr;
    }
    // The FMU's properties stand, whatever the auxiliary model declared of itself.
    applyProps(cfg, props);
    p->Slave = FMUSlave_New(fmu, nullptr, "SuspKnC", inf, SimCore.DeltaT);
    // The record is allocated only when the slave exists, so a null X stands for either failure.
    // The out-of-memory message is limited to the case where the slave was created and the
    // allocation failed.
    p->X = p->Slave != nullptr ? new (std::nothrow) tSuspKnC_FMUIF{} : nullptr;
    if (p->X == nullptr) {
        if (p->Slave != nullptr) LogErrF(EC_Init, "%s", OutOfMemory);
        fmuKnC_Delete(p);
        return nullptr;
    }
    tSuspKnC_FMUIF *x = p->X;
    // The variable offsets declared at registration count from the start of this record, so it has
    // to be a tSuspKnC_FMUIF and has to live as long as the slave uses it.
    FMUSlave_SetContext(p->Slave, x);
    x->Cfg = *cfg;
    // The order here must match the order of refs below, since the two arrays are paired by index.
    const tBdyRef bodies[6] = {{"WheelBdy", &x->WheelBdy},       {"TwinWheelBdy", &x->TwinWheelBdy},
                               {"WCBdy", &x->WCBdy},             {"WheelBdyOpp", &x->WheelBdyOpp},
                               {"TwinWheelBdyOpp", &x->TwinWheelBdyOpp}, {"WCBdyOpp", &x->WCBdyOpp}};
    const tBdy **refs[6] = {&x->Cfg.WheelBdy,    &x->Cfg.TwinWheelBdy,    &x->Cfg.WCBdy,
                            &x->Cfg.WheelBdyOpp, &x->Cfg.TwinWheelBdyOpp, &x->Cfg.WCBdyOpp};
    // The copied configuration still points to the caller's bodies. Each body present is copied
    // into the record and the pointer turned to that copy, so the parameters bound below address
    // memory of this instance and not the caller's. An absent body keeps its null pointer; its
    // parameters are still bound, to the zeroed body in the record.
    for (int b = 0; b < 6; ++b)
        if (*refs[b] != nullptr) {
            *bodies[b].bdy = **refs[b];
            *refs[b] = bodies[b].bdy;
        }
    FMUSlave_SetAddr(p->Slave, "Cfg.SuspNo", &x->Cfg.SuspNo);
    bodyParams(p->Slave, bodies);
    return p;
}

// The contact point of the side's tire, where the side has its tire reference.
void tirePoint(const tSuspKnC_IF *side, double P[3])
{
    // Without a tire reference the target keeps its previous value, which is zero if none was ever
    // written.
    if (side->FrcCpl.TireRef != nullptr) memcpy(P, side->FrcCpl.TireRef->P, 3 * sizeof(double));
}

// Both side records must be valid even for a one-sided FMU, as both are copied and read without a
// check. Returns 0, or -1 when the auxiliary model or the FMU fails.
int fmuKnC_Calc(void *instance, tSuspKnC_IF *main, tSuspKnC_IF *opp, double dt)
{
    auto *p = static_cast<tKnCFMU *>(instance);
    const auto aux = Model_OpAs<tCalcFn>(p->Aux.Calc);
    *static_cast<int *>(p->AuxHandle) = SuspKnC_AuxBeforeStep;
    // The result steers the rest of the step: negative fails it, SuspKnC_AuxStepSim runs the FMU
    // only in the simulation state, and SuspKnC_AuxStepAndAfter asks for a second call afterwards.
    // When the FMU is skipped, the records hold what the auxiliary model left in them.
    const int r = aux(p->AuxHandle, main, opp, dt);
    if (r < 0) return -1;
    if (r == SuspKnC_AuxStepSim && SimCore.State != SCState_Simulate) return 0;
    tSuspKnC_FMUIF *x = p->X;
    // Copied after the auxiliary call, so the FMU sees what that model wrote into the records.
    memcpy(&x->Main, main, SuspIF_FullSize);
    memcpy(&x->Opp, opp, SuspIF_FullSize);
    tirePoint(main, x->MainTire_P_0);
    tirePoint(opp, x->OppTire_P_0);
    // A failed step leaves the caller's records as they were.
    if (FMUSlave_Calc(p->Slave, dt, x) != 0) return -1;
    // The whole record goes back, inputs and pointers included, not just the outputs.
    memcpy(main, &x->Main, SuspIF_FullSize);
    memcpy(opp, &x->Opp, SuspIF_FullSize);
    // The second call finds the FMU's results already in the caller's records and may work on
    // them. If it fails, the step is reported as failed although the records have changed. The
    // phase stays at "after" until the next step sets it back.
    if (r != SuspKnC_AuxStepAndAfter) return 0;
    *static_cast<int *>(p->AuxHandle) = SuspKnC_AuxAfterStep;
    return aux(p->AuxHandle, main, opp, dt) < 0 ? -1 : 0;
}

// ---- the variables of one side ----

const char *const Comp[SuspKin_n] = {"tx", "ty", "tz", "rx", "ry", "rz", "Spring", "Damp", "Buf", "Stabi"};

// The side's variables, named with side ("Main" or "Opp") on the side's record at base, its
// tire contact point at tireP.
void sideVars(const char *side, size_t base, size_t tireP)
{
    // Both buffers are reused for every variable: field takes the part behind the side, name the
    // full text, as in "Main.Frc2WC.x".
    char name[96];
    // The direction is a bit mask. With both bits set, as for qComp, the same name and offset are
    // declared once as input and once as output, so the FMU reads and writes one field.
    auto var = [&](int dir, const char *field, const char *unit, size_t offset, int type = DDict_Double) {
        snprintf(name, sizeof name, "%s.%s", side, field);
        if (dir & FMU_IFVar_In) FMU_AddInput(Class, name, unit, type, nullptr, (int)offset);
        if (dir & FMU_IFVar_Out) FMU_AddOutput(Class, name, unit, type, nullptr, (int)offset);
    };
    char field[64];
    auto vec = [&](int dir, const char *f, const char *unit, size_t offset) {
        for (int i = 0; i < 3; ++i) {
            snprintf(field, sizeof field, "%s.%c", f, "xyz"[i]);
            var(dir, field, unit, offset + i * sizeof(double));
        }
    };
    // Row by row, in the memory order of a 3 by 3 array: element "zy" has r = 2 and k = 1 and lies
    // 3 * 2 + 1 = 7 doubles behind the start.
    auto mat = [&](int dir, const char *f, size_t offset) {
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) {
                snprintf(field, sizeof field, "%s.%c%c", f, "xyz"[r], "xyz"[k]);
                var(dir, field, "", offset + (3 * r + k) * sizeof(double));
            }
    };
    const int In = FMU_IFVar_In, Out = FMU_IFVar_Out;
    using S = tSuspKnC_IF;
    // Turns an offset within a side's record into one within the exchange record.
    auto at = [base](size_t offset) { return base + offset; };
    vec(In, "Frc2WC", "N", at(offsetof(S, Frc2WC)));
    vec(In, "Trq2WC", "Nm", at(offsetof(S, Trq2WC)));
    var(In, "FrcSpring", "N", at(offsetof(S, FrcSpring)));
    var(In, "FrcDamp", "N", at(offsetof(S, FrcDamp)));
    var(In, "FrcStabi", "N", at(offsetof(S, FrcStabi)));
    var(In, "FrcBuf", "N", at(offsetof(S, FrcBuf)));
    var(In | Out, "qComp", "m", at(offsetof(S, qComp)));
    var(In | Out, "qpComp", "m/s", at(offsetof(S, qpComp)));
    var(In, "qppComp", "m/s^2", at(offsetof(S, qppComp)));
    var(In, "qSteer", "m", at(offsetof(S, qSteer)));
    var(In, "qpSteer", "m/s", at(offsetof(S, qpSteer)));
    var(In, "qppSteer", "m/s^2", at(offsetof(S, qppSteer)));
    var(In, "FrcCpl.qCalc", "", at(offsetof(S, FrcCpl.qCalc)), DDict_Int);
    vec(In, "FrcCpl.AF.t_0", "m", at(offsetof(S, FrcCpl.AF.t_0)));
    vec(In, "FrcCpl.AF.v_0", "m/s", at(offsetof(S, FrcCpl.AF.v_0)));
    vec(In, "FrcCpl.AF.a_0", "m/s^2", at(offsetof(S, FrcCpl.AF.a_0)));
    mat(In, "FrcCpl.AF.Tr2Fr0", at(offsetof(S, FrcCpl.AF.Tr2Fr0)));
    vec(In, "FrcCpl.AF.r_zyx", "rad", at(offsetof(S, FrcCpl.AF.r_zyx)));
    vec(In, "FrcCpl.AF.rv_zyx", "rad/s", at(offsetof(S, FrcCpl.AF.rv_zyx)));
    vec(In, "FrcCpl.AF.ra_zyx", "rad/s^2", at(offsetof(S, FrcCpl.AF.ra_zyx)));
    vec(In, "FrcCpl.AF.omega_0", "rad/s", at(offsetof(S, FrcCpl.AF.omega_0)));
    vec(In, "FrcCpl.AF.alpha_0", "rad/s^2", at(offsetof(S, FrcCpl.AF.alpha_0)));
    // The offset is passed as it is, without at(), because the contact point lies in the exchange
    // record outside the side's own record.
    vec(In, "FrcCpl.AF.Tire_P_0", "m", tireP);
    // The kinematic families component by component.
    const struct {
        const char *name;
        size_t offset;
        bool derivative; // by a coordinate: "" and "rad/m"
    } fam[] = {{"Kin", offsetof(S, Kin), false},          {"Com", offsetof(S, Com), false},
               {"dqComp", offsetof(S, dqComp), true},     {"dqSteer", offsetof(S, dqSteer), true},
               {"dqCompOpp", offsetof(S, dqCompOpp), true}};
    // Comp[k] names element k of each family array, so the order of Comp must follow the SuspKin
    // indices. Rotations get angle units: rx is "rad" in Kin and "rad/m" in dqComp, while tx is
    // "m" and, as metre per metre, without a unit.
    for (int k = 0; k < SuspKin_n; ++k) {
        const bool angle = k >= SuspKin_rx && k <= SuspKin_rz;
        for (const auto &f : fam) {
            snprintf(field, sizeof field, "%s.%s", f.name, Comp[k]);
            const char *unit = f.derivative ? (angle ? "rad/m" : "") : (angle ? "rad" : "m");
            var(Out, field, unit, at(f.offset + k * sizeof(double)));
        }
    }
    var(Out, "FrcParasiticStiff", "N", at(offsetof(S, FrcParasiticStiff)));
    vec(Out, "FrcCpl.AF.Frc_1", "N", at(offsetof(S, FrcCpl.AF.Frc_1)));
    vec(Out, "FrcCpl.AF.Trq_1", "Nm", at(offsetof(S, FrcCpl.AF.Trq_1)));
    vec(Out, "FrcCpl.AF.Frc_Susp", "N", at(offsetof(S, FrcCpl.AF.Frc_Susp)));
    vec(Out, "FrcCpl.AF.Trq_Susp", "Nm", at(offsetof(S, FrcCpl.AF.Trq_Susp)));
    vec(Out, "FrcCpl.WC.t_0", "m", at(offsetof(S, FrcCpl.WC.t_0)));
    vec(Out, "FrcCpl.WC.v_0", "m/s", at(offsetof(S, FrcCpl.WC.v_0)));
    vec(Out, "FrcCpl.WC.a_0", "m/s^2", at(offsetof(S, FrcCpl.WC.a_0)));
    mat(Out, "FrcCpl.WC.Tr2Fr0", at(offsetof(S, FrcCpl.WC.Tr2Fr0)));
    vec(Out, "FrcCpl.WC.omega_0", "rad/s", at(offsetof(S, FrcCpl.WC.omega_0)));
    vec(Out, "FrcCpl.WC.alpha_0", "rad/s^2", at(offsetof(S, FrcCpl.WC.alpha_0)));
    // These are rates, hence the units per second, with the same split into rotations and lengths
    // as above.
    for (int k = 0; k < SuspKin_n; ++k) {
        snprintf(field, sizeof field, "FrcCpl.Kin_Comp.%s", Comp[k]);
        const bool angle = k >= SuspKin_rx && k <= SuspKin_rz;
        var(Out, field, angle ? "rad/s" : "m/s", at(offsetof(S, FrcCpl.Kin_Comp) + k * sizeof(double)));
    }
    vec(Out, "FrcCpl.Spring.xtof", "m", at(offsetof(S, FrcCpl.Spring.xtof)));
    vec(Out, "FrcCpl.Spring.TransAx", "", at(offsetof(S, FrcCpl.Spring.TransAx)));
    vec(Out, "FrcCpl.Damper.xtof", "m", at(offsetof(S, FrcCpl.Damper.xtof)));
    vec(Out, "FrcCpl.Damper.TransAx", "", at(offsetof(S, FrcCpl.Damper.TransAx)));
}

} // namespace

int SuspKnC_Register_FMU(void)
{
    // A repeated call is harmless: once the proxy is registered, nothing is declared a second
    // time.
    if (FMU_ProxyRegistered(Class)) return 0;
    tModelClassDesc d{};
    d.New = Model_Op(fmuKnC_New);
    d.Calc = Model_Op(fmuKnC_Calc);
    d.Delete = Model_Op(fmuKnC_Delete);
    FMU_RegisterProxy(Class, &d);
    // The lambda captures nothing and uses only constants and offsets, so it does not depend on
    // when it is run. The offsets are taken from tSuspKnC_FMUIF, the type New sets as the slave's
    // context.
    FMU_DeferFields(Class, [](int) {
        using X = tSuspKnC_FMUIF;
        FMU_AddParam(Class, "Cfg.SuspNo", "", DDict_Int, nullptr, 0);
        const tBdyRef bodies[6] = {{"WheelBdy", nullptr},     {"TwinWheelBdy", nullptr},    {"WCBdy", nullptr},
                                   {"WheelBdyOpp", nullptr},  {"TwinWheelBdyOpp", nullptr}, {"WCBdyOpp", nullptr}};
        // Null slave and null bodies select the declaring mode; New later binds the same names to
        // the fields of its instance.
        bodyParams(nullptr, bodies);
        const int fc = (int)offsetof(X, Cfg.ForceCoupling);
        FMU_AddInput(Class, "Cfg.ForceCoupling", "", DDict_Int, nullptr, fc);
        sideVars("Main", offsetof(X, Main), offsetof(X, MainTire_P_0));
        FMU_AddInput(Class, "Cfg.ForceCoupling", "", DDict_Int, nullptr, fc);
        sideVars("Opp", offsetof(X, Opp), offsetof(X, OppTire_P_0));

        FMU_AddConfigStr(Class, "SuspKnC.DoubleSided",
                         "Declares whether both left and right suspension are calculated",
                         "by this FMU. If not true, calculation of only one side is assumed.",
                         "Mandatory parameter, boolean.", nullptr);
        FMU_AddConfigStr(Class, "SuspKnC.Use_qSteer",
                         "Declares whether calculations of this FMU are in generalized"
                         "steering coordinates. Mandatory parameter, boolean.",
                         nullptr);
        FMU_AddConfigStr(Class, "SuspKnC.Use_qCompOpp",
                         "Declares whether calculations of this FMU are in generalized",
                         "opposite compression coordinates. Mandatory parameter, boolean.", nullptr);
        FMU_AddConfigStr(Class, "SuspKnC.ForceCoupling", "Declares if Suspension is attached via ForceCoupling or",
                         "not. Mandatory parameter, boolean.", nullptr);
        FMU_AddConfigStr(Class, "SuspKnC.FrcElemsIncluded",
                         "Declares if resulting forces and torques at AttachmentFrame include forces from "
                         "spring and damper or not.Optional parameter, boolean. Default is false.",
                         nullptr);
        FMU_AddConfigStr(Class, "SuspKnC.JointType",
                         "Joint type. Mandatory parameter, possible values: FREEZXY, FREEYZX", nullptr);
        FMU_AddConfigStr(Class, "SuspKnC.FrcFrame",
                         "Indicates in which frame the wheel carrier forces and torque",
                         "are expressed. Mandatory parameter, possible values: Fr2, FrW, Fr1", nullptr);
        FMU_AddConfigStr(Class, "FMU.AuxiliaryModel",
                         "Mandatory auxiliary model. Model name has to start with an underscore. ",
                         "See MySuspKnC_AuxFMU in the subdirectory ExtraModels of the user's",
                         "src folder for a template and detailed instructions", nullptr);
    });
    return 0;
}
