// Gear-box class wrapper (class 8, up to 12 gear boxes): chooses each gear box's kind, adds
// the external and retarder inputs around the kind's step, forms the output totals the
// driveline reads, books the gear box's power term, declares its quantities and deletes it.
// Main thread at creation, cycle thread per sub-step; nothing allocates per sub-step.
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/VhclPart.h"

#include <cstring>

namespace {

// Leaves the slot's links alone: GearBox_Delete frees those separately, so a failed creation does
// not drop links. A cleared slot has no Calc, which GearBox_Calc takes as nothing to step.
void clearOps(tPTKindSlot &k)
{
    k.Desc = tModelClassDesc{};
    k.Handle = nullptr;
}

} // namespace

// Resetting the interface also drops its CfgIF pointer, which GearBox_New sets, so this has to run
// before GearBox_New for the same n and not after it.
void GearBox_InitDefault(int n)
{
    PowerTrain.GearBox.IF[n] = tPTGearBoxIF{};
    // A ratio of 1 keeps the gear box neutral until its kind writes one; value initialisation
    // alone would leave 0.
    PowerTrain.GearBox.IF[n].i = 1.0;
    PowerTrain.GearBox.Ext[n] = tPTGearBoxExt{};
}

// Returns 0 with the slot ready to step, or -1 with its operations and handle cleared. The
// configuration stays in the slot, and the interface only points to it.
int GearBox_New(tInfo *inf, int n)
{
    tPTGearBoxSlot &s = powerTrain.GearBox[n];
    PowerTrain.GearBox.IF[n].CfgIF = &s.CfgIF;
    char pre[40], num[8];
    snprintf(pre, sizeof pre, "PowerTrain.Gearbox.%d", n);
    snprintf(num, sizeof num, "%d", n);
    tPTIdent id;
    if (pt_Identify(inf, pt_FileId(1111 + n), ModelClass_PTGearBox, pre, nullptr, &id) != 0) {
        clearOps(s.K);
        return -1;
    }
    VH.VhclPart_MarkEncrypted(VhclPart_PTGearBox, id.Inf);
    // A kind may have no New; its other operations then get the handle the slot already holds.
    // Where New exists, a null handle means failure.
    if (auto fnew = Model_OpAs<tGearBoxNew>(id.Desc->New)) {
        s.K.Handle = fnew(id.Inf, &s.CfgIF, id.KindKey, num);
        if (s.K.Handle == nullptr) {
            clearOps(s.K);
            pt_IdentDone(&id);
            return -1;
        }
        InfoParam_GetModelDescr(id.FileId, id.Desc, s.K.Handle);
    }
    // The operations are copied before the identification is released, since every later call goes
    // through the slot's own descriptor.
    pt_CopyOps(&s.K.Desc, id.Desc);
    if (s.K.Desc.DeclQuants != nullptr) s.K.Desc.DeclQuants(s.K.Handle);
    pt_IdentDone(&id);
    return 0;
}

// Expects the gear box's links to have been copied just before. The external terms are added onto
// Trq_in and Inert_in in place, so a second call without a fresh copy would count them twice.
// Returns the kind's result, or 0 if it has no Calc.
int GearBox_Calc(double dt, int n)
{
    tPTGearBoxSlot &s = powerTrain.GearBox[n];
    tPTGearBoxIF &g = PowerTrain.GearBox.IF[n];
    const tPTGearBoxExt &x = PowerTrain.GearBox.Ext[n];
    const tPTRetarderIF &r = PowerTrain.GearBox.Retarder;
    g.Inert_in += x.Inert_ExtIn;
    g.Trq_in += x.Trq_Ext2GB_In;
    // The retarder acts on gear box 0 alone, on both its input and its output side.
    if (n == 0) g.Trq_in += r.Trq_R2GB_In;
    int rv = 0;
    if (auto calc = Model_OpAs<tGearBoxCalc>(s.K.Desc.Calc)) rv = calc(s.K.Handle, &g, dt);
    // The totals go to the slot and leave the kind's own outputs in the interface untouched. The
    // driveline's links read the slot, so they see the external parts too.
    s.Inert_out = g.Inert_out + x.Inert_ExtOut;
    s.Trq_out = g.Trq_out + x.Trq_Ext2GB_Out + (n == 0 ? r.Trq_R2GB_Out : 0.0);
    if (n == 0) PowerTrain.IF.GearNo = g.GearNo;
    if (pt_PowerTerms()) {
        // Input power contains the external and retarder torque added above, while output power
        // uses the kind's own Trq_out without them. With 100 Nm at 200 rad/s in and 190 Nm at 100
        // rad/s out, the term is 20000 - 19000 = 1000 W.
        s.PwrI = g.Trq_in * g.rotv_in;
        s.PwrO = g.Trq_out * g.rotv_out;
        PowerDelta.PT.Gearbox[n] = s.PwrI - s.PwrO;
    }
    return rv;
}

int GearBox_Delete(int n)
{
    tPTGearBoxSlot &s = powerTrain.GearBox[n];
    Delete_Links(&s.K.Links);
    // The delete operation is fetched before the descriptor is cleared, and the handle is cleared
    // only after the kind has released it.
    auto del = Model_OpAs<tGearBoxDelete>(s.K.Desc.Delete);
    s.K.Desc.New = s.K.Desc.Calc = nullptr;
    char num[8];
    snprintf(num, sizeof num, "%d", n);
    if (del != nullptr && s.K.Handle != nullptr) del(s.K.Handle, num);
    clearOps(s.K);
    GearBox_InitDefault(n);
    return 0;
}

// Quantities are declared by address, straight on the interface, external and slot storage of gear
// box n. For n = 0 the first one is PT.Gearbox.0.GearNo.
void GearBox_DeclQuants(int n)
{
    tPTGearBoxIF &g = PowerTrain.GearBox.IF[n];
    tPTGearBoxExt &x = PowerTrain.GearBox.Ext[n];
    tPTGearBoxSlot &s = powerTrain.GearBox[n];
    tDDefault *df = DDefaultCreate("PT.Gearbox.%d.", n);
    DDefInt(df, "GearNo", "", &g.GearNo, DDictPlace_None);
    DDefInt(df, "GearNo_dis", "", &g.GearNo_dis, DDictPlace_None);
    DDefDouble4(df, "i", "", &g.i, DDictPlace_None);
    DDefDouble4(df, "Trq_in", "Nm", &g.Trq_in, DDictPlace_None);
    DDefDouble4(df, "Trq_out", "Nm", &g.Trq_out, DDictPlace_None);
    DDefDouble4(df, "rot_in", "rad", &g.rot_in, DDictPlace_None);
    DDefDouble4(df, "rot_out", "rad", &g.rot_out, DDictPlace_VC);
    DDefDouble4(df, "rotv_in", "rad/s", &g.rotv_in, DDictPlace_None);
    DDefDouble4(df, "rotv_out", "rad/s", &g.rotv_out, DDictPlace_VC);
    DDefDouble4(df, "Inert_out", "kgm^2", &g.Inert_out, DDictPlace_None);
    DDefDouble4(df, "i_TrqIn2Out", "", &g.i_TrqIn2Out, DDictPlace_None);
    // Both clutches declare the same five quantities and differ only in prefix, as in
    // Clutch.Trq_in and Clutch_dis.Trq_in.
    const struct {
        const char *pre;
        tPTGBClutchState *c;
    } cl[2] = {{"Clutch.", &g.ClutchOut}, {"Clutch_dis.", &g.Clutch_dis_Out}};
    for (const auto &c : cl) {
        char name[48];
        snprintf(name, sizeof name, "%sTrq_in", c.pre);
        DDefDouble4(df, name, "Nm", &c.c->Trq_in, DDictPlace_None);
        snprintf(name, sizeof name, "%sTrq_out", c.pre);
        DDefDouble4(df, name, "Nm", &c.c->Trq_out, DDictPlace_None);
        snprintf(name, sizeof name, "%srotv_in", c.pre);
        DDefDouble4(df, name, "rad/s", &c.c->rotv_in, DDictPlace_None);
        snprintf(name, sizeof name, "%srotv_out", c.pre);
        DDefDouble4(df, name, "rad/s", &c.c->rotv_out, DDictPlace_None);
        snprintf(name, sizeof name, "%si_TrqIn2Out", c.pre);
        DDefDouble4(df, name, "", &c.c->i_TrqIn2Out, DDictPlace_None);
    }
    DDefDouble4(df, "i_Ext", "", &x.i_Ext, DDictPlace_VC);
    DDefDouble4(df, "Inert_ExtIn", "kgm^2", &x.Inert_ExtIn, DDictPlace_VC);
    DDefDouble4(df, "Inert_ExtOut", "kgm^2", &x.Inert_ExtOut, DDictPlace_VC);
    DDefDouble4(df, "Trq_Ext2GB_In", "Nm", &x.Trq_Ext2GB_In, DDictPlace_VC);
    DDefDouble4(df, "Trq_Ext2GB_Out", "Nm", &x.Trq_Ext2GB_Out, DDictPlace_VC);
    DDefDouble4(df, "PwrI", "W", &s.PwrI, DDictPlace_None);
    DDefDouble4(df, "PwrO", "W", &s.PwrO, DDictPlace_None);
    DDefaultDelete(df);
}

// Stops with -1 at the first kind that returns a negative value, leaving the gear boxes after it
// without their setup. Kinds without a PreSimSetup are skipped.
int GearBox_PreSimSetup(const tPTPreSimIF *pre, int nGearBox, int nSel, int gearSel, int gearOther)
{
    for (int i = 0; i < nGearBox && i < PT_nCompMax; i++) {
        tPTGearBoxSlot &s = powerTrain.GearBox[i];
        tPTGearBoxPreSimIF p{};
        p.GearNo = i == nSel ? gearSel : gearOther;
        p.rotv_out = pre->DL_rotv_in;
        p.Clutch = 1.0;
        // Only the selected gear box turns with the engine. With nSel = 0, gearSel = 1 and
        // gearOther = 0, box 0 gets gear 1 and the engine speed, box 1 gets gear 0 and input speed
        // 0.
        p.rotv_in = i == nSel ? pre->Engine_rotv : 0.0;
        auto f = Model_OpAs<tGearBoxPreSim>(s.K.Desc.PreSimSetup);
        if (f != nullptr && f(s.K.Handle, &p, &PowerTrain.GearBox.IF[i]) < 0) return -1;
    }
    return 0;
}

int GearBox_PreSimSetup_ModularPT(const int *gearNo, int n)
{
    tPTGearBoxSlot &s = powerTrain.GearBox[n];
    tPTGearBoxPreSimIF p{};
    // Neutral is replaced by first gear, while a negative gear is kept: 0 becomes 1, -1 stays -1.
    // gearNo must point to a value.
    p.GearNo = *gearNo != 0 ? *gearNo : 1;
    p.rotv_out = PowerTrain.GearBox.IF[n].rotv_out;
    p.Clutch = 1.0;
    auto f = Model_OpAs<tGearBoxPreSim>(s.K.Desc.PreSimSetup);
    if (f == nullptr) return 0;
    return f(s.K.Handle, &p, &PowerTrain.GearBox.IF[n]) < 0 ? -1 : 0;
}

// The prefix is joined to the key as it is, so it must bring its own trailing dot. Zero or
// negative values are reported and replaced by the defaults.
void GearBox_GetInertias(tInfo *inf, double *I_in, double *I_out, const char *prefix)
{
    char key[160];
    snprintf(key, sizeof key, "%sI_in", prefix);
    *I_in = iGetDblOpt(inf, key, 1e-4);
    if (*I_in <= 0) {
        iValueError(inf, key, "%s isn't allowed to be zero or negative", "Gearbox input inertia");
        *I_in = 1e-4;
    }
    snprintf(key, sizeof key, "%sI_out", prefix);
    *I_out = iGetDblOpt(inf, key, 0.05);
    if (*I_out <= 0) {
        iValueError(inf, key, "%s isn't allowed to be zero or negative", "Gearbox output inertia");
        *I_out = 0.05;
    }
}

int GearBox_GetCfgOutIF(tInfo *inf, tPTGearBoxCfgIF *cfg, const char *name, const char *id)
{
    // Only errors raised during this call make it fail, not those counted earlier.
    const int err0 = pt_ErrCount();
    char pre[64], msg[128], key[128];
    snprintf(pre, sizeof pre, "PowerTrain.Gearbox.%s.", id);
    snprintf(msg, sizeof msg, "PowerTrain.Gearbox.%s %s", id, name != nullptr ? name : "");
    snprintf(key, sizeof key, "%sGBKind", pre);
    bool gears = true;
    // Without the key, the kind the caller put in cfg stands, so it must be set beforehand.
    if (const char *s = iGetStr(inf, key)) {
        static const char *const kinds[] = {"NoGearbox", "Manual", "AutoWithManual", "AutoNoManual"};
        // The position in the list is the stored number, so the order must match the GBKind
        // constants: AutoWithManual gives 2.
        int k = -1;
        for (int i = 0; i < 4; i++)
            if (std::strcmp(s, kinds[i]) == 0) k = i;
        if (k < 0) {
            iFileError(inf, "%s: %s = %s is not a valid Gearbox kind.", msg, key, s);
            return -1;
        }
        cfg->GBKind = k;
    }
    // Tested after the key was read, so it sees the final kind. Without a gear box, clutch kind
    // and ratios are skipped, but the body is still read.
    gears = cfg->GBKind != GBKind_NoGearbox;
    if (gears) {
        snprintf(key, sizeof key, "%sClKind", pre);
        if (const char *s = iGetStr(inf, key)) {
            static const char *const kinds[] = {"Closed", "Open", "Friction", "Converter",
                                                "DualFriction"};
            int k = -1;
            for (int i = 0; i < 5; i++)
                if (std::strcmp(s, kinds[i]) == 0) k = i;
            if (k < 0) {
                iFileError(inf, "%s: %s = %s is not a valid Clutch kind.", msg, key, s);
                return -1;
            }
            cfg->ClKind = k;
        }
        const struct {
            const char *suffix;
            int *n;
            double *ratios;
        } tabs[2] = {{"iForwardGears", &cfg->nFGears, cfg->iFGear},
                     {"iBackwardGears", &cfg->nBGears, cfg->iBGear}};
        for (const auto &t : tabs) {
            snprintf(key, sizeof key, "%s%s", pre, t.suffix);
            int rows = 0;
            double *v = iGetTableOpt2(inf, key, nullptr, 1, &rows);
            // A missing table keeps the count and ratios already in cfg.
            if (v == nullptr) continue;
            if (rows > PT_nGearMax)
                iFileError(inf, "%s: %d ratios in '%s', at most %d are taken", msg, rows, key,
                           PT_nGearMax);
            *t.n = rows > PT_nGearMax ? PT_nGearMax : rows;
            // Ratios are stored by gear number, so a table of 3.5 and 2.1 fills entries 1 and 2
            // and leaves entry 0 as it was.
            for (int i = 0; i < *t.n; i++) t.ratios[i + 1] = v[i];
            free(v);
        }
    }
    snprintf(key, sizeof key, "%sBdy", pre);
    PowerTrain_GetMassParam(inf, key, &cfg->Bdy, cfg->Ori, 1);
    return pt_ErrCount() != err0 ? -1 : 0;
}

int GearBox_TransferToPTCfgIFAddBdy(tPowerTrainCfgIF *pt, const tPTGearBoxCfgIF *cfg)
{
    pt->nFGears = cfg->nFGears;
    // The upper bound is inclusive because gears count from 1: six gears copy entries 0 to 6.
    for (int i = 0; i <= cfg->nFGears && i <= PT_nGearMax; i++) pt->iFGear[i] = cfg->iFGear[i];
    pt->nBGears = cfg->nBGears;
    for (int i = 0; i <= cfg->nBGears && i <= PT_nGearMax; i++) pt->iBGear[i] = cfg->iBGear[i];
    pt->GBKind = cfg->GBKind;
    return PowerTrain_AddBdy(pt, &cfg->Bdy, cfg->Mounting);
}
