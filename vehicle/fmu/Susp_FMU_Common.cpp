// What the FMU proxies of the suspension classes share: their declarations' helpers, the
// instance with its bound context record and its deletion. Registration and New run in the
// start-up and test-run start threads; nothing here runs per cycle but the header's Calc.
#include "vehicle/fmu/Susp_FMU_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "cosim/fmi/FMU2Slave.h"
#include "infofile/Info.h"
#include "vehicle/fmu/Vhcl_FMU.h"
#include "vehicle/susp/Susp_FrcEl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Even slots are left wheels and odd ones right, so slot / 2 numbers the axle pair: slot 6 is
// "FL2", pair 3. The order fixes which array element a name stands for. A slot out of range gives
// "", which is still valid for a %s.
const char *suspFMU_Slot(int slot)
{
    static const char *const Name[SuspFMU_nSlot] = {"FL",  "FR",  "RL",  "RR",  "RL2", "RR2",
                                                    "FL2", "FR2", "RL3", "RR3", "RL4", "RR4"};
    return slot >= 0 && slot < SuspFMU_nSlot ? Name[slot] : "";
}

// With a slot of 0 or more, name is used as a format and must hold exactly one %s: "lSpring_%s"
// with slot 1 becomes "lSpring_FR". With a negative slot it is taken literally. A formed name is
// cut at 127 characters.
void suspFMU_Var(int c, int dir, const char *name, const char *unit, size_t offset, int slot)
{
    char buf[128];
    if (slot >= 0) {
        snprintf(buf, sizeof buf, name, suspFMU_Slot(slot));
        name = buf;
    }
    // The bits are tested one by one, so a dir with both set declares an input and an output on
    // the same offset.
    if (dir & FMU_IFVar_In) FMU_AddInput(c, name, unit, DDict_Double, nullptr, (int)offset);
    if (dir & FMU_IFVar_Out) FMU_AddOutput(c, name, unit, DDict_Double, nullptr, (int)offset);
}

// Passes no slot, so the default of -1 keeps each name and offset as the row gives them.
void suspFMU_Fields(int c, const tSuspFMUVar *rows, int n)
{
    for (int k = 0; k < n; ++k) suspFMU_Var(c, rows[k].dir, rows[k].name, rows[k].unit, rows[k].offset);
}

// Expects each row's offset to be that of a double array with an element for each of the 12 slots.
// Slot 3 (RR) lies 3 * 8 = 24 bytes behind the row's offset.
void suspFMU_SlotVars(int c, const tSuspFMUVar *rows, int n)
{
    for (int slot = 0; slot < SuspFMU_nSlot; ++slot)
        for (int k = 0; k < n; ++k)
            suspFMU_Var(c, rows[k].dir, rows[k].name, rows[k].unit, rows[k].offset + slot * sizeof(double), slot);
}

void suspFMU_VhclFr1(int c, size_t offset)
{
    static const char *const XYZ[3] = {"x", "y", "z"};
    const struct {
        const char *name, *unit;
        size_t at;
    } vecs[] = {{"t_0", "m", offsetof(tSusp_VhclFr1, t_0)},
                {"v_0", "m/s", offsetof(tSusp_VhclFr1, v_0)},
                {"a_0", "m/s^2", offsetof(tSusp_VhclFr1, a_0)},
                {"r_zyx", "rad", offsetof(tSusp_VhclFr1, r_zyx)},
                {"rv_zyx", "rad/s", offsetof(tSusp_VhclFr1, rv_zyx)},
                {"ra_zyx", "rad/s^2", offsetof(tSusp_VhclFr1, ra_zyx)}};
    char name[64];
    auto vec = [&](int v) {
        // For v = 1 and i = 2 this declares "Vhcl_Fr1.v_0.z", two doubles behind the start of v_0.
        for (int i = 0; i < 3; ++i) {
            snprintf(name, sizeof name, "Vhcl_Fr1.%s.%s", vecs[v].name, XYZ[i]);
            suspFMU_Var(c, FMU_IFVar_In, name, vecs[v].unit, offset + vecs[v].at + i * sizeof(double));
        }
    };
    // The translations, the matrix row by row, then the angles.
    for (int v = 0; v < 3; ++v) vec(v);
    // The matrix is stored row by row as nine doubles: r = 1, k = 2 gives "Vhcl_Fr1.Tr2Fr0.yz" at
    // element 3 * 1 + 2 = 5.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            snprintf(name, sizeof name, "Vhcl_Fr1.Tr2Fr0.%s%s", XYZ[r], XYZ[k]);
            suspFMU_Var(c, FMU_IFVar_In, name, "",
                        offset + offsetof(tSusp_VhclFr1, Tr2Fr0) + (3 * r + k) * sizeof(double));
        }
    for (int v = 3; v < 6; ++v) vec(v);
}

void suspFMU_Params(int c, std::initializer_list<const char *> names)
{
    for (const char *n : names) FMU_AddParam(c, n, "", DDict_Int, nullptr, 0);
}

void suspFMU_Config(int c, int kind, const std::string &key, const std::vector<std::string> &help)
{
    // The registry takes a list ended by NULL; no key here has more than twelve lines.
    const char *l[13] = {};
    // Help lines beyond the twelfth are dropped. Unused entries stay NULL, so a shorter help ends
    // the list at its first NULL.
    for (size_t i = 0; i < help.size() && i < 12; ++i) l[i] = help[i].c_str();
    // Any kind other than 1 is documented as a text.
    auto add = kind == 1 ? FMU_AddConfigStr : FMU_AddConfigTxt;
    add(c, key.c_str(), l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], l[8], l[9], l[10], l[11],
        nullptr);
}

namespace {

// Calls f(parameter, key) for each pair of the FMU's "FMU.ParameterMappings", read as the
// instance layer reads them (a line that is no pair, or words behind one, are its to report).
template <class F>
void forEachMapping(tFMU *fmu, F f)
{
    tInfo *pi = FMU_GetPluginfo(fmu);
    // Without a plug-in info file, or when the key is not a text, f is not called at all.
    if (pi == nullptr || InfoKeyKind(pi, "FMU.ParameterMappings") != 2) return;
    for (const auto &[param, key] : parmappings_read(pi, false))
        if (!key.empty()) f(param.c_str(), key.c_str());
}

} // namespace

// The comparison is exact and case-sensitive. Without mappings the answer is false.
bool suspFMU_KeyMapped(tFMU *fmu, const char *key)
{
    bool mapped = false;
    forEachMapping(fmu, [&](const char *, const char *k) { mapped = mapped || std::strcmp(k, key) == 0; });
    return mapped;
}

// names and values run in parallel, so values needs at least as many entries as names. The bound
// parameters must be declared as Int, which suspFMU_Params does.
tFMUSlave *suspFMU_NewBound(tFMU *fmu, const char *prefix, tInfo *inf,
                            std::initializer_list<const char *> names,
                            std::initializer_list<int> values, const char *oom)
{
    tFMUSlave *s = FMUSlave_New(fmu, nullptr, prefix, inf, SimCore.DeltaT);
    if (s == nullptr) return nullptr;
    // One array holds all values and is never resized, so the addresses bound below stay valid
    // until suspFMU_Delete frees it.
    int *ctx = new (std::nothrow) int[values.size()];
    if (ctx == nullptr) {
        LogErrF(EC_Init, "%s", oom);
        FMUSlave_Delete(s);
        return nullptr;
    }
    FMUSlave_SetContext(s, ctx);
    const int *v = values.begin();
    int i = 0;
    // With the names "CfgIF.VehicleClassId" and "CfgIF.nWheels", ctx[0] takes the class and ctx[1]
    // the wheel count, each written before its address is bound.
    for (const char *n : names) {
        ctx[i] = v[i];
        FMUSlave_SetAddr(s, n, &ctx[i]);
        ++i;
    }
    return s;
}

// Takes NULL without effect. The context must be the int array of suspFMU_NewBound, as delete[]
// has to match its new[]; a null context is harmless.
void suspFMU_Delete(void *instance)
{
    auto *s = static_cast<tFMUSlave *>(instance);
    if (s == nullptr) return;
    delete[] static_cast<int *>(FMUSlave_GetContext(s));
    // Cleared before the instance goes, so that FMUSlave_Delete finds no pointer to the freed
    // array.
    FMUSlave_SetContext(s, nullptr);
    FMUSlave_Delete(s);
}

// The results of the single registrations are not looked at; the return value is 0 in every case.
// A new suspension proxy needs its call added here.
int Susp_Register_FMUs(void)
{
    SuspKnC_Register_FMU();
    SuspExtFrcs_Register_FMU();
    SuspEF_Spring_Register_FMU();
    SuspEF_Damper_Register_FMU();
    SuspEF_Buffer_Register_FMU();
    SuspEF_Stabi_Register_FMU();
    Susp_FrcSystem_Register_FMU();
    Susp_SpringSystem_Register_FMU();
    Susp_Spring_Register_FMU();
    Susp_ParasiticEffects_Register_FMU();
    Susp_TopMount_Register_FMU();
    Susp_DamperSystem_Register_FMU();
    Susp_Damper_Register_FMU();
    Susp_BufferSystem_Register_FMU();
    Susp_Buffer_Register_FMU();
    Susp_StabiSystem_Register_FMU();
    Susp_Stabi_Register_FMU();
    SuspControl_Register_FMU();
    return 0;
}
