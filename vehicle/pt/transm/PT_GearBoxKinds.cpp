// Gear-box kinds of class 8: "Dummy" (fixed outputs), "NoGearbox" (direct drive), "Manual"
// and "Automatic" (rigid stepped boxes with timed ratio change; the automatic one with park
// lock), "Auto_Conv" (with torque converter, lock-up and impeller clutch) and "Auto_AMT" (with
// a friction clutch). Main thread at creation; every sub-step Calc without allocation.
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/pt/transm/PT_GearElems.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

// These values index KindNames, QuantGroup and QuantSub, so the order here and in the three tables
// must stay the same. The four stepped kinds share one record type and one set of functions that
// branch on this value; only the Calc function is chosen per kind at registration.
enum { KManual, KAutomatic, KAutoConv, KAutoAMT };
const char *const KindNames[] = {"Manual", "Automatic", "Auto_Conv", "Auto_AMT"};
const char *const QuantGroup[] = {"GearBox-Manual", "GearBox-Automatic", "GearBox-Auto_Conv",
                                  "GearBox-Auto_AMT"};
const char *const QuantSub[] = {"Man.", "Auto.", "Auto_Conv.", "Auto_AMT."};

// One record per instance, value-initialised in stdNew, so the groups a kind doesn't use stay
// zero. It owns Loss, Shift and ParkLock, which stdDelete releases; ParkLock stays null for
// KManual. In LockUp and Impeller, x is the opening degree: 0 is closed, 1 is open. The anchors
// are the shaft angles from which the spring twist is measured.
struct tGearBoxStd {
    double I_in, I_out;
    tGearLoss *Loss;
    tGearShift *Shift;
    tParkLock *ParkLock;
    int Kind; // KManual ..
    char Num[8];
    // Set by stdDeclQuants and read by stdDelete, which must then rebind the dictionary entries
    // before the memory goes.
    int Declared; // its quantities are in the dictionary
    // Auto_Conv
    tPTConverter Conv;
    double ConvI_in, ConvI_out; // pump and turbine inertia
    struct {
        double DisconnectPos, x, c, d, anchorP, anchorT, Trq_Spring;
    } LockUp;
    struct {
        double DisconnectPos, x, c, d, anchorIn, anchorP, Trq_Spring;
    } Impeller;
    // Auto_AMT
    unsigned char Direct;
    // Clutch position limited to 0 (closed) .. 1 (open) by amtCalc.
    double Pos;
    double ClI_in, ClI_out;
    tFrictionStick Cl;
    double drotv_In2Out, Trq_In2Out;
};

struct {
    int GearNo = 0;
    double i = 3.0;
} DummyGB;
// Its address serves only as a non-null handle; noGBCalc and noGBPreSim ignore it.
int NoGearBox; // shared empty record

// ---- Dummy and NoGearbox ----

void *dummyNew(tInfo *, tPTGearBoxCfgIF *cfg, const char *, const char *)
{
    cfg->nFGears = 1;
    cfg->nBGears = 1;
    cfg->iFGear[1] = 3.0;
    cfg->iBGear[1] = -4.0;
    return &DummyGB;
}
// Writes only gear number and ratio; the other fields of gb keep what the caller left in them.
int dummyCalc(void *, tPTGearBoxIF *gb, double)
{
    gb->GearNo = DummyGB.GearNo;
    gb->i = DummyGB.i;
    return 0;
}
void nothingDelete(void *, const char *) {}
void nothingDeclQuants(void *) {}

void *noGBNew(tInfo *, tPTGearBoxCfgIF *cfg, const char *, const char *)
{
    cfg->GBKind = GBKind_NoGearbox;
    cfg->nFGears = 1;
    cfg->nBGears = 0;
    cfg->iFGear[1] = 1.0;
    return &NoGearBox;
}
// Torque and inertia pass from input to output while speed passes from output to input, so the
// input side has no motion of its own. Only the input angle is integrated, from the speed just
// taken over.
int noGBCalc(void *, tPTGearBoxIF *gb, double dt)
{
    gb->i = gb->i_TrqIn2Out = 1;
    gb->GearNo = 1;
    gb->Trq_SuppInert = 0;
    gb->Trq_out = gb->Trq_in;
    gb->Inert_out = gb->Inert_in;
    gb->rotv_in = gb->rotv_out;
    gb->rot_in += gb->rotv_out * dt;
    return 0;
}
int noGBPreSim(void *, tPTGearBoxPreSimIF *s, tPTGearBoxIF *gb)
{
    gb->i = 1;
    gb->GearNo = 1;
    gb->rotv_out = gb->rotv_in = s->rotv_out;
    return 0;
}

// ---- the stepped kinds ----

void stdDeclQuants(void *h);

// The quantities of a deleted instance are bound to a zeroed record of the same layout.
tGearBoxStd Placeholder;
// Needed beside Placeholder because Shift is a pointer: stdDeclQuants dereferences it, so it must
// point to a record that outlives the deleted instance.
tGearShift PlaceholderShift;

// Also serves as clean-up for a half-built instance from stdNew. Kind, Num and Direct are copied
// because stdDeclQuants builds the names and picks the entries from them; with other values the
// old entries would stay bound to freed memory. The rebinding therefore comes before anything is
// released.
void stdDelete(void *h, const char *)
{
    auto *g = static_cast<tGearBoxStd *>(h);
    if (g == nullptr) return;
    Placeholder = tGearBoxStd{};
    PlaceholderShift = tGearShift{};
    Placeholder.Kind = g->Kind;
    Placeholder.Direct = g->Direct;
    Placeholder.Shift = &PlaceholderShift;
    std::memcpy(Placeholder.Num, g->Num, sizeof Placeholder.Num);
    if (g->Declared) stdDeclQuants(&Placeholder);
    GearShift_Delete(g->Shift);
    ParkLock_Delete(g->ParkLock);
    GearLoss_Delete(g->Loss);
    Converter_Delete(&g->Conv);
    delete g;
}

double limited(double v, double lo, double hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Clutch 0 must be a converter when the gear box is "Automatic": 0, or -1 (logged).
int checkAutomaticClutch(tInfo *inf, const char *name)
{
    if (!iEntryExists(inf, "PowerTrain.Clutch.0.Kind")) return 0;
    tParamIdent id{};
    tInfo *h = SimCore_Identify_VhclParams(&id, inf, ModelClass_PTClutch, "PowerTrain.Clutch.0",
                                           nullptr);
    if (h == nullptr) return -1;
    // Both results are taken before InfoDelete, so id.kind isn't read once h has been released. h
    // is deleted here only if it was identified as external.
    const bool manual = id.kind != nullptr && std::strcmp(id.kind, "Manual") == 0;
    const bool noKind = id.kind == nullptr;
    if (id.isExternal) InfoDelete(h);
    if (noKind) return -1;
    if (manual) {
        LogErrF(EC_Init, "%s: With Automatic-GearBox, the Clutch 'Converter' must be taken", name);
        return -1;
    }
    return 0;
}

// Reads all parameters even after an error and decides at the end by comparing pt_ErrCount with
// its value on entry, so one run can report several mistakes. Returns null on failure. cfg may
// already be partly filled by then.
void *stdNew(int kind, tInfo *inf, tPTGearBoxCfgIF *cfg, const char *num)
{
    const int err0 = pt_ErrCount();
    const std::string pre = std::string("PowerTrain.Gearbox.") + num + ".";
    const std::string name = std::string("PowerTrain.Gearbox ") + KindNames[kind];
    if (kind == KAutomatic && checkAutomaticClutch(inf, name.c_str()) < 0) return nullptr;
    auto *g = new (std::nothrow) tGearBoxStd{};
    if (g == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", name.c_str());
        return nullptr;
    }
    g->Kind = kind;
    // Num holds seven characters plus the terminator; a longer num is cut, and the quantity names
    // are built from the cut form.
    snprintf(g->Num, sizeof g->Num, "%s", num);
    GearBox_GetInertias(inf, &g->I_in, &g->I_out, pre.c_str());
    g->Shift = GearShift_New(inf, pre.c_str(), name.c_str());
    if (g->Shift != nullptr) {
        cfg->nFGears = g->Shift->nFGears;
        cfg->nBGears = g->Shift->nBGears;
        // Fills the whole table, so slots above the gear count are 0 and not left over from an
        // earlier use of cfg.
        for (int i = 0; i <= PT_nGearMax; i++) {
            cfg->iFGear[i] = i <= cfg->nFGears ? g->Shift->iFGear[i] : 0.0;
            cfg->iBGear[i] = i <= cfg->nBGears ? g->Shift->iBGear[i] : 0.0;
        }
    }
    cfg->GBKind = kind == KManual ? GBKind_Manual : GBKind_AutoWithManual;
    // These two kinds carry their own converter or clutch, so they set the clutch kind themselves;
    // the other two leave cfg->ClKind as it is.
    if (kind == KAutoConv) cfg->ClKind = ClKind_Converter;
    if (kind == KAutoAMT) cfg->ClKind = ClKind_Friction;
    if (kind != KManual) g->ParkLock = ParkLock_New(inf, pre.c_str(), name.c_str());
    g->Loss = GearLoss_New(inf, cfg->nFGears, cfg->nBGears, pre.c_str(), name.c_str());
    PowerTrain_GetMassParam(inf, (pre + "Bdy").c_str(), &cfg->Bdy, cfg->Ori, 0);

    auto dbl = [&](const std::string &key, double def) { return iGetDblOpt(inf, key.c_str(), def); };
    if (kind == KAutoConv) {
        const std::string cp = pre + "Conv.";
        const std::string cname = "PowerTrain.Gearbox Auto_Conv";
        g->ConvI_in = dbl(cp + "I_in", 1e-4);
        // The pump inertia is the divisor in convCalc when the impeller clutch is open or
        // slipping, so it must be above zero. The same holds for the turbine inertia when the box
        // is in neutral.
        if (g->ConvI_in <= 0) {
            iValueError(inf, (cp + "I_in").c_str(), "%s isn't allowed to be zero or negative",
                        "GearBox converter input inertia");
            g->ConvI_in = 1e-4;
        }
        g->ConvI_out = dbl(cp + "I_out", 1e-4);
        if (g->ConvI_out <= 0) {
            iValueError(inf, (cp + "I_out").c_str(), "%s isn't allowed to be zero or negative",
                        "GearBox converter output inertia");
            g->ConvI_out = 1e-4;
        }
        Converter_Read(&g->Conv, inf, cp.c_str(), cname.c_str(), 1);
        g->LockUp.c = dbl(cp + "LockUp.c", 1000);
        g->LockUp.d = dbl(cp + "LockUp.d", 50);
        g->LockUp.DisconnectPos = dbl(cp + "LockUp.DisconnectPos", 0.9);
        g->Impeller.c = dbl(cp + "Impeller.c", 1000);
        g->Impeller.d = dbl(cp + "Impeller.d", 50);
        g->Impeller.DisconnectPos = dbl(cp + "Impeller.DisconnectPos", 0.9);
    } else if (kind == KAutoAMT) {
        // One forward gear and no reverse gear means direct drive: no clutch parameters are read,
        // and amtCalc takes the branch that never touches Cl.
        g->Direct = cfg->nFGears == 1 && cfg->nBGears == 0;
        if (!g->Direct) {
            const std::string cp = pre + "Clutch.";
            g->ClI_in = dbl(cp + "I_in", 1e-4);
            if (g->ClI_in <= 0) {
                iValueError(inf, (cp + "I_in").c_str(), "%s isn't allowed to be zero or negative",
                            "Clutch input inertia");
                g->ClI_in = 1e-4;
            }
            g->ClI_out = dbl(cp + "I_out", 1e-4);
            if (g->ClI_out <= 0) {
                iValueError(inf, (cp + "I_out").c_str(), "%s isn't allowed to be zero or negative",
                            "Clutch output inertia");
                g->ClI_out = 1e-4;
            }
            const double tmax = pt_ClutchTrqMax(inf, cp.c_str());
            // The default slope follows the maximum torque and is then limited to 1 .. 1000: a
            // tmax of 400 gives 40, while a tmax of 5 gives 0.5, which is raised to 1.
            const double slope = limited(dbl(cp + "slope", 0.1 * tmax), 1, 1000);
            g->Cl.c = limited(dbl(cp + "c", 1500), 0.001, 1e100);
            Init_PseudoTanH(&g->Cl.Friction, slope, tmax);
        }
    }
    // Declared is still 0 at this point, so stdDelete only frees and leaves the dictionary alone.
    if (g->Shift == nullptr || g->Loss == nullptr || (kind != KManual && g->ParkLock == nullptr) ||
        pt_ErrCount() != err0) {
        stdDelete(g, num);
        return nullptr;
    }
    return g;
}

void stdDeclQuants(void *h)
{
    auto *g = static_cast<tGearBoxStd *>(h);
    if (g == nullptr) return;
    g->Declared = 1;
    const std::string pre = std::string("PT.Gearbox.") + g->Num + "." + QuantSub[g->Kind];
    // Stands before the selection test, so the call is made for each non-manual kind even when its
    // quantity group isn't selected. Declared is set earlier still, for the same reason.
    if (g->Kind != KManual) GearShift_AddSyncTime(g->Shift, pre.c_str());
    if (!SimCore_AddQuantsSelected(QuantGroup[g->Kind])) return;
    GearShift_DeclQuants(g->Shift, pre.c_str());
    if (g->Kind == KAutoConv) {
        tDDefault *df = DDefaultCreate("%sConv.", pre.c_str());
        DDefDouble4(df, "k_E", "Nms^2", &g->Conv.k_E, DDictPlace_None);
        DDefDouble4(df, "mue", "", &g->Conv.mue_act, DDictPlace_None);
        DDefDouble4(df, "w_ratio", "", &g->Conv.w_ratio, DDictPlace_None);
        DDefDouble4(df, "Trq_in", "Nm", &g->Conv.Trq_P, DDictPlace_None);
        DDefDouble4(df, "Trq_out", "Nm", &g->Conv.Trq_T, DDictPlace_None);
        DDefDouble4(df, "Trq_Spring", "Nm", &g->LockUp.Trq_Spring, DDictPlace_None);
        DDefDouble4(df, "Impeller.Trq_Spring", "Nm", &g->Impeller.Trq_Spring, DDictPlace_None);
        DDefaultDelete(df);
    } else if (g->Kind == KAutoAMT && !g->Direct) {
        tDDefault *df = DDefaultCreate("%sClutch.", pre.c_str());
        DDefDouble(df, "PT.C.Man.Trq_In2Out", "Nm", &g->Trq_In2Out, DDictPlace_None);
        DDefDouble(df, "PT.C.Man.Pos", "", &g->Pos, DDictPlace_None);
        DDefDouble(df, "PT.C.Man.Trq_fric", "Nm", &g->Cl.Friction.y, DDictPlace_None);
        DDefDouble(df, "PT.C.Man.Trq_max_fric", "Nm", &g->Cl.Friction.limit, DDictPlace_None);
        DDefDouble(df, "PT.C.Man.drotv_In2Out", "rad/s", &g->drotv_In2Out, DDictPlace_None);
        DDefDouble(df, "PT.C.Man.drot_Stick", "rad", &g->Cl.drot_Stick, DDictPlace_None);
        DDefaultDelete(df);
    }
}

int stdModelCheck(void *h, tInfo *)
{
    auto *g = static_cast<tGearBoxStd *>(h);
    FILE *f = pt_DesignFile();
    if (f == nullptr || g == nullptr) return -1;
    fprintf(f, "### Gearbox.Kind = %s\n", KindNames[g->Kind]);
    fprintf(f, "Gearbox.I_in =            %10.7f\n", g->I_in);
    fprintf(f, "Gearbox.I_out =           %10.7f\n", g->I_out);
    if (g->Kind == KAutoConv) {
        fprintf(f, "Gearbox.Conv.I_in =       %10.7f\n", g->ConvI_in);
        fprintf(f, "Gearbox.Conv.I_out =      %10.7f\n", g->ConvI_out);
    } else if (g->Kind == KAutoAMT) {
        fprintf(f, "Gearbox.Clutch.I_in =     %10.7f\n", g->ClI_in);
        fprintf(f, "Gearbox.Clutch.I_out =    %10.7f\n", g->ClI_out);
    }
    fprintf(f, "Ratio forward  gears [%d]: ", g->Shift->nFGears);
    for (int i = 1; i <= g->Shift->nFGears; i++) fprintf(f, "  %10.7f", g->Shift->iFGear[i]);
    fprintf(f, "\nRatio backward gears [%d]: ", g->Shift->nBGears);
    for (int i = 1; i <= g->Shift->nBGears; i++) fprintf(f, "  %10.7f", g->Shift->iBGear[i]);
    fprintf(f, "\n\n");
    return 0;
}

// Starts the box in a state consistent with the given output speed. With ratio 3 and 50 rad/s at
// the output, the shaft in front of the gears starts at 150 rad/s.
int stdPreSim(void *h, tPTGearBoxPreSimIF *s, tPTGearBoxIF *gb)
{
    auto *g = static_cast<tGearBoxStd *>(h);
    GearShift_StartCond(g->Shift, g->Kind == KManual ? 0 : 1, s->GearNo);
    gb->rotv_out = s->rotv_out;
    gb->GearNo = g->Shift->GearNo;
    gb->i = g->Shift->i;
    gb->rotv_in = gb->rotv_out * gb->i;
    if (g->Kind == KAutoConv || g->Kind == KAutoAMT) {
        gb->ClutchOut.rotv_out = gb->rotv_out * gb->i;
        // With the clutch pressed, pump or clutch input may start at its own speed, such as 100
        // rad/s against 150 rad/s behind it. Otherwise both sides start equal, without slip.
        const double in =
            s->Clutch >= 0.1 && powerTrain.CfgIF.PTKind != 9 ? s->rotv_in : gb->rotv_out * gb->i;
        gb->ClutchOut.rotv_in = gb->rotv_in = in;
    }
    return 0;
}

// Rigid stepped box on the side whose torque, speed and inertia are given; writes Trq_out.
void rigidBox(tGearBoxStd *g, tPTGearBoxIF *gb, double Trq_in, double J, double *rotv_in,
              double *rot_in, double dt)
{
    // Must run first: gb->i and gb->GearNo are read below and have to belong to this sub-step.
    GearShift_Calc(g->Shift, gb, dt);
    const double i = gb->i;
    // In gear the input has no freedom of its own: its speed follows the output, and its inertia
    // appears there times the ratio squared. J = 0.2, i = 3 and I_out = 0.01 give 1.81. In neutral
    // the input spins up alone, so J must not be zero, and only I_out is left at the output.
    if (i != 0) {
        *rotv_in = gb->rotv_out * i;
        gb->Inert_out = J * i * i + g->I_out;
    } else {
        *rotv_in += dt * Trq_in / J;
        gb->Inert_out = g->I_out;
        // In neutral the whole input torque goes into accelerating the input. It is added, so
        // callers must have set Trq_SuppInert for this sub-step before the call.
        gb->Trq_SuppInert += Trq_in;
    }
    *rot_in += dt * *rotv_in;
    double aux = 0;
    GearLoss_Calc(g->Loss, gb->GearNo, i, Trq_in, *rotv_in, &gb->Trq_out, &aux);
    // The effective torque ratio includes the gear loss: 100 Nm in and 290 Nm out give 2.9 at a
    // ratio of 3. Without input torque the quotient is undefined and the plain ratio is used. Park
    // lock torque is added afterwards and so stays out of it.
    gb->i_TrqIn2Out = Trq_in != 0 ? gb->Trq_out / Trq_in : i;
    if (g->ParkLock != nullptr) gb->Trq_out += ParkLock_Calc(g->ParkLock, gb, dt);
}

int stdCalc(void *h, tPTGearBoxIF *gb, double dt)
{
    auto *g = static_cast<tGearBoxStd *>(h);
    gb->Trq_SuppInert = 0;
    rigidBox(g, gb, gb->Trq_in, gb->Inert_in + g->I_in, &gb->rotv_in, &gb->rot_in, dt);
    return 0;
}

// Works from the input towards the output: impeller clutch, converter, lock-up clutch, pump
// motion, then the gears. The torques use the pump and turbine speeds from the end of the previous
// sub-step; rigidBox finally moves the turbine through the references wt and phiT.
int convCalc(void *h, tPTGearBoxIF *gb, double dt)
{
    auto *g = static_cast<tGearBoxStd *>(h);
    tPTGBClutchState &co = gb->ClutchOut;
    double &wp = co.rotv_in;
    double &phiP = co.rot_in;
    double &wt = co.rotv_out;
    double &phiT = co.rot_out;

    // Impeller clutch between the input shaft and the pump.
    const double p = gb->Clutch_dis_In.Pos;
    double Tdrive, Jp;
    auto &im = g->Impeller;
    // Closed: input shaft and pump count as one body, so the input torque acts directly on the
    // summed inertia. The anchors are left alone; both angles now advance equally, which preserves
    // the twist.
    if (p == PT_NotSet || p <= 0 || p / im.DisconnectPos <= 1e-6) {
        im.x = 0;
        im.Trq_Spring = 0;
        Tdrive = gb->Trq_in;
        Jp = gb->Inert_in + g->ConvI_in;
    } else if (p >= im.DisconnectPos) {
        im.x = 1;
        // While open, the anchors follow both angles, so a closing clutch starts with zero twist
        // and without a torque jump from the angle that built up meanwhile.
        im.anchorIn = gb->rot_in;
        im.anchorP = phiP;
        im.Trq_Spring = 0;
        Tdrive = 0;
        Jp = g->ConvI_in;
    } else {
        // Partly open: spring and damper torque fade linearly. A position of 0.45 with
        // DisconnectPos 0.9 gives x = 0.5, half the torque.
        im.x = p / im.DisconnectPos;
        im.Trq_Spring = (1 - im.x) * (im.c * ((gb->rot_in - im.anchorIn) - (phiP - im.anchorP)) +
                                      im.d * (gb->rotv_in - wp));
        Tdrive = im.Trq_Spring;
        Jp = g->ConvI_in;
    }
    co.Trq_in = Tdrive;

    // Sets Trq_P, the load on the pump, and Trq_T, the torque on the turbine, both used below.
    Converter_Calc(&g->Conv, wp, wt);

    // Lock-up clutch between pump and turbine.
    auto &lu = g->LockUp;
    const double q = gb->ClutchIn.Pos;
    if (q >= lu.DisconnectPos) {
        lu.x = 1;
        lu.anchorP = phiP;
        lu.anchorT = phiT;
        lu.Trq_Spring = 0;
    } else {
        // Closed means a stiff spring and damper, not a rigid lock. With c = 1000 and d = 50, a
        // twist of 0.05 rad and a slip of 2 rad/s give 50 + 100 = 150 Nm; at x = 0.5 it is 75 Nm.
        lu.x = q <= 0 ? 0 : q / lu.DisconnectPos;
        lu.Trq_Spring = (1 - lu.x) * (lu.c * ((phiP - lu.anchorP) - (phiT - lu.anchorT)) +
                                      lu.d * (wp - wt));
    }

    // The lock-up torque is taken from the pump here and added to the turbine on the next line, so
    // it bypasses the converter with the same amount on both sides.
    const double ap = (Tdrive - g->Conv.Trq_P - lu.Trq_Spring) / Jp;
    co.Trq_out = lu.Trq_Spring + g->Conv.Trq_T;
    // Speed is updated before angle, so the angle already uses the new speed; the other
    // integrations in this file keep the same order.
    wp += ap * dt;
    phiP += wp * dt;
    gb->Trq_SuppInert = Jp * ap;
    if (im.x > 1e-6) {
        // With the impeller clutch open the input shaft turns on its own; without an inertia
        // of its own upstream it takes the pump's, so that it stays integrable.
        const double Jin = gb->Inert_in > 0 ? gb->Inert_in : g->ConvI_in;
        const double ain = (gb->Trq_in - im.Trq_Spring) / Jin;
        gb->rotv_in += ain * dt;
        gb->Trq_SuppInert = Jin * ain + Jp * ap;
    } else {
        gb->rotv_in = wp;
    }
    gb->rot_in += gb->rotv_in * dt;
    // Blends the converter's torque ratio with 1 by lock-up opening: mue_act = 1.8 at x = 0.5
    // gives 1.4, and a closed lock-up gives 1.
    co.i_TrqIn2Out = lu.x * g->Conv.mue_act + (1 - lu.x);

    // The gear box input shaft turns with the turbine, so both inertias are passed on as one.
    const double Jt = g->ConvI_out + g->I_in;
    rigidBox(g, gb, co.Trq_out, Jt, &wt, &phiT, dt);
    return 0;
}

// Computes the clutch torque, integrates the input side with it and hands the same torque to
// rigidBox for the output side.
int amtCalc(void *h, tPTGearBoxIF *gb, double dt)
{
    auto *g = static_cast<tGearBoxStd *>(h);
    tPTGBClutchState &co = gb->ClutchOut;
    co.Trq_in = gb->Trq_in;
    double ratio, Jt;
    gb->Trq_SuppInert = 0;
    if (g->Direct) {
        g->Trq_In2Out = co.Trq_out = gb->Trq_in;
        // co.rotv_out is written by rigidBox at the end, so the input takes the speed left by the
        // previous sub-step. The input isn't integrated separately here, which is why Jt includes
        // Inert_in.
        co.rotv_in = gb->rotv_in = co.rotv_out;
        co.rot_in = gb->rot_in = co.rot_out;
        g->Pos = 0;
        ratio = 1;
        Jt = g->I_in + gb->Inert_in;
    } else {
        const double q = gb->ClutchIn.Pos;
        g->drotv_In2Out = co.rotv_in - co.rotv_out;
        // Must be read before Stick changes; it is what detects the moment of closing.
        const bool wasStuck = g->Cl.Stick != 0;
        if (q < 0) {
            g->Pos = 0;
            g->Cl.Stick = 1;
        } else if (q <= 1) {
            // The threshold between sticking and slipping is 0.01: a position of 0.005 sticks,
            // 0.02 slips. Negative positions count as closed, those above 1 as fully open.
            g->Pos = q;
            if (!g->Cl.Stick && q <= 0.01) g->Cl.Stick = 1;
            if (g->Cl.Stick && q > 0.01) g->Cl.Stick = 0;
        } else {
            g->Pos = 1;
            g->Cl.Stick = 0;
        }
        // Anchors are taken only on the change to sticking, so the twist starts at zero there and
        // then builds up. Renewing them in each sub-step would keep the twist at zero. Stick
        // starts as 0, so a clutch closed from the beginning gets its anchors in the first call.
        if (g->Cl.Stick && !wasStuck) {
            g->Cl.anchorIn = co.rot_in;
            g->Cl.anchorOut = co.rot_out;
        }
        const double T =
            FrictionClutch_Trq(&g->Cl, co.rot_in, co.rot_out, g->drotv_In2Out, g->Pos);
        g->Trq_In2Out = co.Trq_out = T;
        const double Jin = gb->Inert_in + g->ClI_in;
        const double a = (gb->Trq_in - T) / Jin;
        co.rotv_in += a * dt;
        co.rot_in += co.rotv_in * dt;
        gb->rotv_in = co.rotv_in;
        gb->rot_in = co.rot_in;
        // Equals Trq_in minus the clutch torque, the part of the input torque that goes into
        // accelerating the input side.
        gb->Trq_SuppInert = Jin * a;
        // Falls linearly with the position: 0.3 gives 0.7, fully open gives 0.
        ratio = 1 - g->Pos;
        Jt = g->I_in + g->ClI_out;
    }
    co.i_TrqIn2Out = ratio;
    rigidBox(g, gb, co.Trq_out, Jt, &co.rotv_out, &co.rot_out, dt);
    return 0;
}

// The registered New function has no parameter for the kind, so each kind gets its own instance of
// this template, which passes K on to stdNew.
template <int K>
void *newKind(tInfo *inf, tPTGearBoxCfgIF *cfg, const char *, const char *num)
{
    return stdNew(K, inf, cfg, num);
}

// Creation and calculation differ per kind; the other functions are shared and look at Kind in the
// record.
int registerStd(const char *name, tGearBoxNew *fnew, tGearBoxCalc *calc)
{
    tModelClassDesc d{};
    d.New = Model_Op(fnew);
    d.Calc = Model_Op(calc);
    d.Delete = Model_Op(stdDelete);
    d.DeclQuants = stdDeclQuants;
    d.ModelCheck = Model_Op(stdModelCheck);
    d.PreSimSetup = Model_Op(stdPreSim);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTGearBox, name, &d);
}

} // namespace

int GearBox_Register_Dummy(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(dummyNew);
    d.Calc = Model_Op(dummyCalc);
    d.Delete = Model_Op(nothingDelete);
    d.DeclQuants = nothingDeclQuants;
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTGearBox, "Dummy", &d);
}

int GearBox_Register_NoGearBox(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(noGBNew);
    d.Calc = Model_Op(noGBCalc);
    d.Delete = Model_Op(nothingDelete);
    d.PreSimSetup = Model_Op(noGBPreSim);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTGearBox, "NoGearbox", &d);
}

int GearBox_Register_Manual(void)
{
    return registerStd("Manual", newKind<KManual>, stdCalc);
}
int GearBox_Register_Automatic(void)
{
    return registerStd("Automatic", newKind<KAutomatic>, stdCalc);
}
int GearBox_Register_Auto_Conv(void)
{
    return registerStd("Auto_Conv", newKind<KAutoConv>, convCalc);
}
int GearBox_Register_Auto_AMT(void)
{
    return registerStd("Auto_AMT", newKind<KAutoAMT>, amtCalc);
}
