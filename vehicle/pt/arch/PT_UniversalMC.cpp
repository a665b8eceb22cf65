// The universal model class (class 20): a user's own component of the modular power train with
// 128 inputs, 128 outputs, up to 128 parameter values and ten one- and ten two-dimensional maps.
// No kind is built in: a user project registers its kinds with Model_Register. Main thread at
// creation; Calc runs in the sub-steps and only calls the kind.
#include "vehicle/pt/arch/PT_Modular.h"

#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Keeps one slot per component index, with the operations of the chosen kind, its handle and its
// configuration record, and passes the power train's calls on to that kind. UniversalMC_New
// identifies the kind, copies its operations, reads the configuration and creates the instance;
// UniversalMC_Calc then forwards to it, and UniversalMC_Delete ends it and empties the slot. From
// New to Delete the exchange record in PowerTrain.UniversalMC points into the slot, so the slots
// must stay at a fixed address.
struct tUMCSlot {
    tModelClassDesc Desc;
    void *Handle;
    tPTUniversalMCCfgIF CfgIF;
};
tUMCSlot Slot[PT_nCompMax];

bool validIdx(int idx)
{
    return idx >= 0 && idx < PT_nCompMax;
}

} // namespace

tPTUniversalMCCfgIF *UniversalMC_CfgIF(int idx)
{
    return validIdx(idx) ? &Slot[idx].CfgIF : nullptr;
}

// Nothing to do for the class as a whole: quantities are declared per instance in UniversalMC_New,
// through the kind's own DeclQuants.
void UniversalMC_InitDefault(void) {}
void UniversalMC_DeclQuants(int) {}

int UniversalMC_GetCfgIF(tInfo *inf, tPTUniversalMCCfgIF *cfg, const char *msg, const char *pre)
{
    char base[64], key[96];
    snprintf(base, sizeof base, "%s.Param.Value.", pre);
    for (int i = 0; i < PT_UMC_nIO; i++) {
        snprintf(key, sizeof key, "%s%d", base, i);
        // Numbering has to run from 0 without a gap: with Value.0, Value.1 and Value.3 present,
        // only the first two are read. The map loops below stop in the same way.
        if (!iEntryExists(inf, key)) break;
        cfg->Output[i] = iGetDbl(inf, key);
    }
    snprintf(base, sizeof base, "%s.Param.Map1D.", pre);
    for (int i = 0; i < PT_UMC_nMap; i++) {
        snprintf(key, sizeof key, "%s%d", base, i);
        if (!iEntryExists(inf, key)) break;
        int rows = 0;
        double *t = iGetTableOpt2(inf, key, nullptr, 2, &rows);
        if (t == nullptr || rows <= 0) {
            std::free(t);
            continue; // an unreadable table leaves the map empty
        }
        std::vector<double> x(rows);
        std::vector<float> y(rows);
        for (int r = 0; r < rows; r++) x[r] = t[r], y[r] = static_cast<float>(t[rows + r]); // column-major
        std::free(t);
        // Map i of the file goes to entry PT_UMC_nMap + i; the entries below that are left alone.
        // One may already be there, because the FMU proxy's New runs this reader again on the same
        // record, hence the delete first.
        tLinMap *&m = cfg->Map1D[PT_UMC_nMap + i];
        LMDelete(m);
        m = LMInit2(x.data(), y.data(), rows, LM_FORM_BREAKPOINTS);
        if (m == nullptr) {
            iValueError(inf, key, "%s: Can't initialize 1D look up table %d", msg, i);
            return -1;
        }
    }
    snprintf(base, sizeof base, "%s.Param.Map2D.", pre);
    for (int i = 0; i < PT_UMC_nMap; i++) {
        snprintf(key, sizeof key, "%s%d", base, i);
        if (!iEntryExists(inf, key)) break;
        const char **txt = iGetTxtOpt(inf, key);
        const tPTText own(txt);
        if (txt == nullptr || txt[0] == nullptr) return -1;
        tMData *d = GetAquiMap2D_f(txt, key, "Column 1", "Column 2", nullptr, 1, 1, 1, 0.001);
        tLinMap2D *&m = cfg->Map2D[PT_UMC_nMap + i];
        LM2DDelete(m);
        m = d != nullptr ? LM2DInitMD(d, LM_FORM_AEQUI, LM_FORM_AEQUI) : nullptr;
        // The intermediate data goes before the check, so the error return has nothing left to
        // free.
        MDataDelete_f(d);
        if (m == nullptr) {
            iValueError(inf, key, "%s: Can't initialize 2D look up table %d", msg, i);
            return -1;
        }
    }
    return 0;
}

int UniversalMC_New(tInfo *inf, int idx)
{
    if (!validIdx(idx)) return -1;
    tUMCSlot &s = Slot[idx];
    PowerTrain.UniversalMC[idx].CfgIF = &s.CfgIF;
    char pre[48], num[8];
    snprintf(pre, sizeof pre, "PowerTrain.UniversalMC.%d", idx);
    snprintf(num, sizeof num, "%d", idx);
    tPTIdent id;
    if (pt_Identify(inf, pt_FileId(1152), ModelClass_UniversalMC, pre, nullptr, &id) != 0) {
        pt_IdentDone(&id);
        return -1;
    }
    s.Desc = tModelClassDesc{};
    pt_CopyOps(&s.Desc, id.Desc);
    if (auto fnew = Model_OpAs<tUniversalMCNew>(s.Desc.New)) {
        UniversalMC_GetCfgIF(id.Inf, &s.CfgIF, id.Kind, pre);
        s.Handle = fnew(id.Inf, &s.CfgIF, id.KindKey, num);
        if (s.Handle == nullptr) {
            // Clearing the operations keeps Calc and Delete from calling the kind with a null
            // handle later.
            s.Desc = tModelClassDesc{};
            pt_IdentDone(&id);
            return -1;
        }
        InfoParam_GetModelDescr(id.FileId, id.Desc, s.Handle);
    }
    if (s.Desc.DeclQuants != nullptr) s.Desc.DeclQuants(s.Handle);
    pt_IdentDone(&id);
    return 0;
}

int UniversalMC_Calc(double dt, int idx)
{
    tUMCSlot &s = Slot[idx];
    auto calc = Model_OpAs<tUniversalMCCalc>(s.Desc.Calc);
    return calc != nullptr ? calc(s.Handle, &PowerTrain.UniversalMC[idx], dt) : 0;
}

int UniversalMC_Delete(int idx)
{
    if (!validIdx(idx)) return 0;
    tUMCSlot &s = Slot[idx];
    auto del = Model_OpAs<tKindDelete>(s.Desc.Delete);
    if (del != nullptr && s.Desc.New != nullptr) del(s.Handle);
    // Freed only after the kind's Delete, since its instance was given this record and may hold on
    // to the maps until then.
    for (tLinMap *&m : s.CfgIF.Map1D) LMDelete(m), m = nullptr;
    for (tLinMap2D *&m : s.CfgIF.Map2D) LM2DDelete(m), m = nullptr;
    s = tUMCSlot{};
    PowerTrain.UniversalMC[idx].CfgIF = nullptr;
    return 0;
}
