// Gear shift, gear losses and park lock of the stepped gear boxes, and the hydrodynamic
// converter element of the converter kinds. Created in a kind's New (main thread), stepped
// every power-train sub-step with at most one map evaluation and no allocation.
#include "vehicle/pt/transm/PT_GearElems.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// ---- gear shift ----

double GearShift_Ratio(const tGearShift *s, int gear)
{
    // Reverse gears are passed as negative numbers, so gear -2 reads iBGear[2]. Slot 0 of the
    // tables is never filled and stays 0 from the value initialisation, which gives neutral a
    // ratio of 0. A gear beyond the table also gets 0 instead of reading past the filled entries.
    if (gear < 0) return -gear <= s->nBGears ? s->iBGear[-gear] : 0.0;
    return gear <= s->nFGears ? s->iFGear[gear] : 0.0;
}

tGearShift *GearShift_New(tInfo *inf, const char *prefix, const char *name)
{
    auto *s = new (std::nothrow) tGearShift{};
    if (s == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", name);
        return nullptr;
    }
    char key[160];
    double buf[PT_nGearMax];
    int rows = 0;
    snprintf(key, sizeof key, "%siForwardGears", prefix);
    if (iGetTable(inf, key, buf, PT_nGearMax, 1, &rows) == 0 && rows > 0) {
        s->nFGears = rows;
        // The table counts from 0 but gears count from 1, so the first value becomes gear 1 and
        // slot 0 is kept for neutral.
        for (int i = 0; i < rows; i++) s->iFGear[i + 1] = buf[i];
    }
    snprintf(key, sizeof key, "%siBackwardGears", prefix);
    rows = 0;
    if (iGetTableOpt(inf, key, buf, PT_nGearMax, 1, &rows) == 0 && rows > 0) {
        s->nBGears = rows;
        for (int i = 0; i < rows; i++) s->iBGear[i + 1] = buf[i];
    }
    // A ratio of 0 would make an engaged gear a silent neutral (no torque passes, the engine
    // runs free), a non-finite one would carry NaN into every speed, and a negative forward
    // ratio drives the car backwards in a forward gear (reverse gears are iBackwardGears): all
    // refused, with the gear, the key and the file.
    for (int side = 0; side < 2; side++) {
        const int n = side == 0 ? s->nFGears : s->nBGears;
        const double *r = side == 0 ? s->iFGear : s->iBGear;
        for (int g = 1; g <= n; g++)
            if (r[g] == 0 || !std::isfinite(r[g]) || (side == 0 && r[g] < 0)) {
                // The buffer holds the backward key by now whichever side failed, so the key is
                // built again for the message.
                snprintf(key, sizeof key, "%s%s", prefix,
                         side == 0 ? "iForwardGears" : "iBackwardGears");
                iValueError(inf, key, "%s: Ratio %g of %s gear %d isn't allowed", name, r[g],
                            side == 0 ? "forward" : "backward", g);
                delete s;
                return nullptr;
            }
    }
    snprintf(key, sizeof key, "%snFit", prefix);
    const int t = iGetInt(inf, key);
    // The file value is in milliseconds: 200 gives a ShiftDuration of 0.2 s and a SyncTime of 200.
    // Zero or a negative value falls back to 50 ms. Both fields must describe the same time,
    // because GearShift_Calc derives ShiftDuration from SyncTime again while no shift runs.
    s->ShiftDuration = t > 0 ? t / 1000.0 : 0.05;
    s->SyncTime = t > 0 ? t : 50;
    // The mode follows from the gear counts alone. Any box with a backward gear gets mode 0, and
    // so does one without any gears.
    if (s->nFGears == 1 && s->nBGears == 0)
        s->Mode = 2;
    else if (s->nFGears >= 2 && s->nBGears == 0)
        s->Mode = 1;
    else
        s->Mode = 0;
    return s;
}

int GearShift_StartCond(tGearShift *s, int automatic, int gear)
{
    // Without backward gears the sign of the request is dropped, so -2 starts in gear 2. The
    // general mode instead clamps to the range -nBGears to nFGears.
    if (s->Mode == 1)
        s->GearNo = std::min(s->nFGears, std::abs(gear));
    else if (s->Mode == 2)
        s->GearNo = 1;
    else
        s->GearNo = gear < -s->nBGears ? -s->nBGears : std::min(s->nFGears, gear);
    // The raw argument is tested here, since the clamping above has already turned -9 into some
    // real gear. An automatic box then starts in neutral.
    if (s->Mode != 2 && automatic && gear == -9) s->GearNo = 0;
    // Setting both ratios to the same value starts the element with no shift pending;
    // GearShift_Calc then finds nothing to move until the target changes.
    s->iGear = s->i = GearShift_Ratio(s, s->GearNo);
    return std::abs(s->GearNo);
}

int GearShift_Calc(tGearShift *s, tPTGearBoxIF *gb, double dt)
{
    const double iExt = PowerTrain.GearBox.Ext[0].i_Ext;
    // With a single gear the target is ignored and no shift can start, so the result is published
    // at once.
    if (s->Mode == 2) {
        s->GearNo = 1;
        s->iGear = s->i = s->iFGear[1];
        gb->GearNo = 1;
        gb->i = s->i + iExt;
        return 0;
    }
    int T;
    if (gb->GearNoTrg == PT_NotSetI) {
        // No demand (an automatic box whose control has none): the engaged gear stays, rather
        // than the unset marker being taken for the lowest reverse gear.
        T = s->GearNo;
    } else if (s->Mode == 1)
        T = std::min(s->nFGears, std::abs(gb->GearNoTrg));
    else
        T = gb->GearNoTrg < -s->nBGears ? -s->nBGears
            : gb->GearNoTrg > s->nFGears ? s->nFGears
                                         : gb->GearNoTrg;
    // A new target may arrive while a shift is still running. The ramp then restarts from the
    // ratio reached so far and takes the full ShiftDuration again. Example: from 4.0 to 2.5 in
    // 0.05 s gives didt = -30 1/s, which is -0.03 per step of 1 ms.
    if (T != s->GearNo) {
        // The sign is kept for the whole shift because it selects the direction of the end test
        // below; the value 0 means that no shift is running.
        s->SwitchNGears = T - s->GearNo;
        s->GearNo = T;
        s->iGear = GearShift_Ratio(s, T);
        // A shift time of 0 (written at run time) ends the shift at once.
        s->didt = s->ShiftDuration > 0 ? (s->iGear - s->i) / s->ShiftDuration : 0.0;
        if (s->ShiftDuration <= 0) s->i = s->iGear;
    } else if (s->SwitchNGears == 0) {
        // The duration is refreshed only while idle, so a SyncTime changed during a shift takes
        // effect with the next one and doesn't disturb the running ramp.
        s->ShiftDuration = s->SyncTime / 1000;
        gb->GearNo = s->GearNo;
        gb->i = s->i + iExt;
        return 0;
    }
    // Neutral has ratio 0 and is reached at once, without a ramp.
    bool done = s->iGear == 0;
    if (!done) {
        s->i += s->didt * dt;
        // An upshift is expected to lower the ratio and a downshift to raise it, so the shift is
        // over once i has passed iGear on that side. The test for a rate of 0 is needed when both
        // gears have the same ratio or the duration is 0: i would never pass the target and the
        // shift would not end.
        done = (s->SwitchNGears > 0 && s->i < s->iGear) || (s->SwitchNGears <= 0 && s->i > s->iGear) ||
               s->didt == 0;
    }
    if (!done) {
        // During the ramp the box sees the moving ratio, but gb->GearNo keeps the previous gear
        // until the shift is done.
        gb->i = s->i + iExt;
        return 0;
    }
    s->SwitchNGears = 0;
    // The last step usually overshoots the target a little, so the ratio is set to the exact value
    // of the gear.
    s->i = s->iGear;
    gb->GearNo = s->GearNo;
    gb->i = s->iGear + iExt;
    return 0;
}

void GearShift_DeclQuants(tGearShift *s, const char *prefix)
{
    tDDefault *df = DDefaultCreate("%s", prefix);
    DDefDouble4(df, "i", "", &s->i, DDictPlace_None);
    DDefDouble4(df, "iGear", "", &s->iGear, DDictPlace_None);
    DDefDouble4(df, "didt", "", &s->didt, DDictPlace_None);
    DDefInt(df, "SwitchNGears", "", &s->SwitchNGears, DDictPlace_None);
    DDefaultDelete(df);
}

void GearShift_AddSyncTime(tGearShift *s, const char *prefix)
{
    tDDefault *df = DDefaultCreate("%s", prefix);
    // The quantity is in milliseconds, unlike ShiftDuration, and GearShift_Calc picks it up in its
    // idle branch.
    DDefDouble(df, "SyncTime", "ms", &s->SyncTime, DDictPlace_PTC);
    DDefaultDelete(df);
}

void GearShift_Delete(tGearShift *s)
{
    delete s;
}

// ---- gear losses ----

namespace {

// The text under key as a 2-D map over input torque and speed; NULL when missing (nothing
// logged) or unusable (*bad set).
tLinMap2D *readLossMap(tInfo *inf, const char *key, const char *title, bool *bad)
{
    *bad = false;
    const char **txt = iGetTxtOpt(inf, key);
    // Takes over the text list, so each return below releases it.
    const tPTText ownTxt(txt);
    if (txt == nullptr || txt[0] == nullptr) return nullptr;
    tMData *t = GetAquiMap2D_f(txt, title, "input torque", "input speed", nullptr, 1.0, PT_Rpm2Rad,
                               1.0, 0.001);
    if (t == nullptr) {
        *bad = true;
        return nullptr;
    }
    // The map is built from the table data, which can be deleted right afterwards.
    tLinMap2D *m = LM2DInitMD(t, 1, 1);
    MDataDelete_f(t);
    *bad = m == nullptr;
    return m;
}

bool valuesIn01(const tLinMap2D *m)
{
    // The negated comparison also refuses NaN. Zero has to be excluded because GearLoss_MapCalc
    // divides by the efficiency when the torque is negative.
    for (int k = 0; k < m->nPoint; k++)
        if (!(m->Values[k] > 0 && m->Values[k] <= 1)) return false;
    return true;
}

// A one-column table of efficiencies into eta[1..42]: the given values, the last repeated;
// all 1 when missing. -1 for a value outside (0, 1], which lands in *bad.
int readEtas(tInfo *inf, const char *key, double *eta, bool mandatory, double *bad)
{
    // Filling with 1 first makes a missing table mean no loss, and covers slot 0, which is used
    // for neutral.
    for (int i = 0; i <= PT_nGearMax; i++) eta[i] = 1;
    double buf[PT_nGearMax];
    int rows = 0;
    const int rc = mandatory ? iGetTable(inf, key, buf, PT_nGearMax, 1, &rows)
                             : iGetTableOpt(inf, key, buf, PT_nGearMax, 1, &rows);
    if (rc != 0 || rows <= 0) return 0;
    for (int i = 0; i < rows; i++)
        if (!(buf[i] > 0 && buf[i] <= 1)) {
            *bad = buf[i];
            return -1;
        }
    // With the values 0.95, 0.96 and 0.97, gears 1 to 3 take their own value and gear 4 upwards
    // takes 0.97, so no gear number is left without an efficiency.
    for (int g = 1; g <= PT_nGearMax; g++) eta[g] = buf[g <= rows ? g - 1 : rows - 1];
    return 0;
}

} // namespace

tGearLoss *GearLoss_New(tInfo *inf, int nFGears, int nBGears, const char *prefix, const char *name)
{
    auto *l = new (std::nothrow) tGearLoss{};
    if (l == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", name);
        return nullptr;
    }
    char key[192];
    snprintf(key, sizeof key, "%sLossKind", prefix);
    const char *kind = iGetStr(inf, key);
    if (kind == nullptr) {
        GearLoss_Delete(l);
        return nullptr;
    }
    // Neutral and gears without a value of their own count as lossless.
    for (int i = 0; i <= PT_nGearMax; i++) l->EtaForwardGears[i] = l->EtaBackwardGears[i] = 1;
    if (std::strcmp(kind, "none") == 0) {
        l->LossKind = GearLoss_None;
    } else if (std::strcmp(kind, "Constant") == 0) {
        l->LossKind = GearLoss_Constant;
        // The key and the value join the message: the table alone does not say which entry.
        double bad = 0;
        snprintf(key, sizeof key, "%sEtaForwardGears", prefix);
        if (readEtas(inf, key, l->EtaForwardGears, true, &bad) < 0) {
            iFileError(inf, "%s: Forward gear efficiency has to be between 0...1 ('%s': %g)", name,
                       key, bad);
            GearLoss_Delete(l);
            return nullptr;
        }
        snprintf(key, sizeof key, "%sEtaBackwardGears", prefix);
        if (readEtas(inf, key, l->EtaBackwardGears, false, &bad) < 0) {
            iFileError(inf, "%s: Backward gear efficiency has to be between 0...1 ('%s': %g)", name,
                       key, bad);
            GearLoss_Delete(l);
            return nullptr;
        }
    } else if (std::strcmp(kind, "Linear2D") == 0 || std::strcmp(kind, "EtaLinear2D") == 0) {
        // Just two kinds reach this branch, so the first letter tells them apart.
        const bool eta = kind[0] == 'E';
        l->LossKind = eta ? GearLoss_EtaLinear2D : GearLoss_Linear2D;
        // A large start value lets the fmin below settle on the smallest lower speed limit of the
        // torque-loss maps. That becomes the default for Vel2ZeroSpeed when the key isn't given.
        l->Vel2ZeroSpeed = 1e10;
        const struct {
            int n;
            tLinMap2D **maps;
            const char *dir;
            const char *Dir;
        } sides[2] = {{nFGears, eta ? l->EtaMapForward : l->TrqLossMapForward, "forward", "Forward"},
                      {nBGears, eta ? l->EtaMapBackward : l->TrqLossMapBackward, "backward",
                       "Backward"}};
        for (const auto &side : sides) {
            for (int g = 1; g <= side.n && g <= PT_nGearMax; g++) {
                snprintf(key, sizeof key, "%sGear.%i.%s%sGears", prefix, g,
                         eta ? "Eta" : "TrqLoss", side.Dir);
                bool bad = false;
                tLinMap2D *m = readLossMap(inf, key, eta ? "Gear efficiency" : "Gear torque loss",
                                           &bad);
                if (bad) {
                    iFileError(inf, "%s: can't initialize 2D %s map '%s'", name,
                               eta ? "efficiency" : "torque loss", key);
                    GearLoss_Delete(l);
                    return nullptr;
                }
                if (m == nullptr) {
                    if (eta)
                        iValueError(inf, key, "%s: Missing %s gear efficiency for gear %i", name,
                                side.dir, g);
                    else
                        iValueError(inf, key, "%s: Missing %s gear torque loss map for gear %i", name,
                                side.dir, g);
                    // The loop goes on so that further missing maps are reported in the same run.
                    // The entry stays null, which GearLoss_MapCalc treats as lossless.
                    continue;
                }
                // The map is stored before its values are checked, so that GearLoss_Delete
                // releases it on the error path too.
                side.maps[g] = m;
                if (eta && !valuesIn01(m)) {
                    iValueError(inf, key, "%s: %s gear %i efficiency has to be between 0...1", name,
                            side.Dir, g);
                    GearLoss_Delete(l);
                    return nullptr;
                }
                if (!eta) l->Vel2ZeroSpeed = std::fmin(l->Vel2ZeroSpeed, m->x2Min);
            }
        }
        if (!eta) {
            snprintf(key, sizeof key, "%sVel2ZeroSpeed", prefix);
            l->Vel2ZeroSpeed = iGetDblOpt(inf, key, l->Vel2ZeroSpeed);
        }
    } else {
        // None of the branches above has run, so key still names the LossKind entry.
        iFileError(inf, "%s: %s = %s is not a valid gear efficiency kind.", name, key, kind);
        GearLoss_Delete(l);
        return nullptr;
    }
    return l;
}

int GearLoss_MapCalc(const tGearLoss *l, int g, double i, double Trq_in, double rotv,
                     double *Trq_out, double *aux)
{
    if (l->LossKind == GearLoss_EtaLinear2D) {
        const tLinMap2D *m = g > 0 ? l->EtaMapForward[g] : g < 0 ? l->EtaMapBackward[-g] : nullptr;
        double eta = m != nullptr ? LM2DEval(m, Trq_in, rotv) : 1.0;
        // Negative input torque means power flows from the output back to the input, so the input
        // receives less than the output supplies. With eta 0.8, i = 4 and -100 Nm at the input,
        // the output is -100 * 4 / 0.8 = -500 Nm. The figure handed out in aux is then the
        // inverse, 1.25.
        if (Trq_in < 0) eta = 1 / eta;
        *Trq_out = Trq_in * i * eta;
        *aux = eta;
        return 0;
    }
    const tLinMap2D *m = g > 0 ? l->TrqLossMapForward[g] : g < 0 ? l->TrqLossMapBackward[-g] : nullptr;
    // The loss is taken off at the input side, before the ratio. With 100 Nm, a loss of 3 Nm and i
    // = 4 the output is 388 Nm; with -100 Nm it is -412 Nm. The factor depends on the speed
    // relative to Vel2ZeroSpeed.
    const double L = m != nullptr ? LM2DEval(m, Trq_in, rotv) * Fac4VelZero(rotv, l->Vel2ZeroSpeed) : 0.0;
    *Trq_out = (Trq_in - L) * i;
    *aux = L;
    return 0;
}

void GearLoss_Delete(tGearLoss *l)
{
    if (l == nullptr) return;
    // Slots without a map are null from the value initialisation, so this also works on an element
    // whose creation stopped halfway.
    for (int g = 0; g <= PT_nGearMax; g++) {
        LM2DDelete(l->EtaMapForward[g]);
        LM2DDelete(l->EtaMapBackward[g]);
        LM2DDelete(l->TrqLossMapForward[g]);
        LM2DDelete(l->TrqLossMapBackward[g]);
    }
    delete l;
}

// ---- park lock ----

tParkLock *ParkLock_New(tInfo *inf, const char *prefix, const char *name)
{
    auto *l = new (std::nothrow) tParkLock{};
    if (l == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", name);
        return nullptr;
    }
    char key[160];
    snprintf(key, sizeof key, "%sParkLock.c", prefix);
    l->c = iGetDblOpt(inf, key, 3000);
    snprintf(key, sizeof key, "%sParkLock.d", prefix);
    l->d = iGetDblOpt(inf, key, 100);
    return l;
}

double ParkLock_Engaged(tParkLock *l, const tPTGearBoxIF *gb)
{
    // The angle is captured in the first step that sees a new request. ParkLock_Calc resets State
    // on release, so engaging again takes a fresh angle instead of pulling back to the old one.
    if (gb->set_parkBrake != l->State) {
        l->State = gb->set_parkBrake;
        l->rot0 = gb->rot_out;
    }
    // The torque opposes both the twist and the speed. With c = 3000, d = 100, a twist of 0.1 rad
    // and 0.5 rad/s the result is -300 - 50 = -350 Nm.
    return l->c * (l->rot0 - gb->rot_out) - l->d * gb->rotv_out;
}

void ParkLock_Delete(tParkLock *l)
{
    delete l;
}

// ---- converter ----

namespace {

// A characteristic of 3 to 40 rows over the speed ratio 0 .. 1, scaled by amp; NULL (logged).
tLinMap *readCharacteristic(tInfo *inf, const char *key, const char *name, const char *label,
                            double amp, bool kE)
{
    char pfx[160];
    if (name != nullptr)
        snprintf(pfx, sizeof pfx, "%s: ", name);
    else
        pfx[0] = '\0';
    double buf[80];
    int rows = 0;
    // The table is read as optional, but a missing one is refused here by the row count. The
    // buffer holds 40 rows of two columns.
    if (iGetTableOpt(inf, key, buf, 80, 2, &rows) != 0 || rows < 3 || rows > 40) {
        iFileError(inf, "%sNo or too few values for '%s'", pfx, key);
        return nullptr;
    }
    // The columns lie one after the other in the buffer, so the y values start after rows entries.
    const double *x = buf, *y = buf + rows;
    if (x[0] < 0 || x[rows - 1] > 1) {
        iFileError(inf, "%sx values outside [0 .. 1] for '%s'", pfx, key);
        return nullptr;
    }
    // The capacity curve has to cover the whole range from 0 to 1, because Converter_Calc
    // evaluates it at standstill (ratio 0) and at equal speeds (ratio 1).
    if (kE) {
        if (x[0] > 0) {
            iFileError(inf, "%sFound no values for x=%g for '%s'", pfx, 0.0, key);
            return nullptr;
        }
        if (x[rows - 1] < 1) {
            iFileError(inf, "%sFound no values for x=%g for '%s'", pfx, 1.0, key);
            return nullptr;
        }
        // At equal speeds Converter_Calc changes from its drive to its overrun formula. A capacity
        // of 0 there makes both give 0, so the torque has no jump.
        if (y[rows - 1] > 0) {
            iFileError(inf, "%sy(%g)=%g must be zero for '%s'", pfx, 1.0, y[rows - 1], key);
            return nullptr;
        }
        // The slope of the last segment includes the scaling, so an Adjust of 0 is refused here as
        // well. Example: 0.001 at 0.9 and 0 at 1 with amp 1 gives -0.01. The negated test also
        // catches NaN.
        const double slope = (y[rows - 1] - y[rows - 2]) / (x[rows - 1] - x[rows - 2]) * amp;
        if (!(slope < 0)) {
            iFileError(inf, "%sNegative derivation expected for '%s', got dy/dx(%6.4f)=%g", pfx,
                       key, x[rows - 1], slope);
            return nullptr;
        }
    }
    float fx[40], fy[40];
    for (int i = 0; i < rows; i++) {
        fx[i] = static_cast<float>(x[i]);
        // The scaling is applied once here, so the evaluation needs no further factor.
        fy[i] = static_cast<float>(y[i] * amp);
    }
    tLinMap *m = LMInit(fx, fy, rows, LM_FORM_BREAKPOINTS);
    if (m == nullptr) iValueError(inf, key, "%sCan't init mapping 'Converter.%s'", pfx, label);
    return m;
}

} // namespace

int Converter_Read(tPTConverter *c, tInfo *inf, const char *prefix, const char *name, int withName)
{
    char key[160];
    snprintf(key, sizeof key, "%sAdjust", prefix);
    const double adjust = iGetDbl(inf, key);
    const char *msgName = withName ? name : nullptr;
    snprintf(key, sizeof key, "%sk_E", prefix);
    c->kE = readCharacteristic(inf, key, msgName, "k_E", adjust, true);
    snprintf(key, sizeof key, "%smue", prefix);
    // Adjust acts on the capacity only; the torque ratio is taken unscaled. It is read even if k_E
    // failed, so both problems are logged together. After a failure c may hold one of the two
    // maps, which Converter_Delete releases.
    c->mue = readCharacteristic(inf, key, msgName, "mue", 1.0, false);
    return c->kE != nullptr && c->mue != nullptr ? 0 : -1;
}

void Converter_Delete(tPTConverter *c)
{
    LMDelete(c->kE);
    LMDelete(c->mue);
    // Clearing the pointers keeps c from holding addresses of deleted maps.
    c->kE = c->mue = nullptr;
}

void Converter_Calc(tPTConverter *c, double wp, double wt)
{
    // The ratio is the slower speed over the faster one, so it stays within 0 to 1: pump 200 and
    // turbine 100 give 0.5, and so does the reverse. With a standing shaft or opposite directions
    // it stays 0, which also avoids a division by zero.
    double nu = 0;
    if (wp > 0 && wt > 0)
        nu = wp >= wt ? wt / wp : wp / wt;
    else if (wp < 0 && wt < 0)
        nu = -wp >= -wt ? wt / wp : wp / wt;
    c->w_ratio = nu;
    c->k_E = LMEval(c->kE, nu);
    c->mue_act = LMEval(c->mue, nu);
    // While the pump leads, it takes up k_E * wp^2 and the turbine delivers that times the torque
    // ratio. In overrun the roles swap: the turbine speed sets the torque, both signs turn, and
    // the torque ratio moves to the pump side.
    if (wp >= wt) {
        c->Trq_P = c->k_E * wp * wp;
        c->Trq_T = c->mue_act * c->k_E * wp * wp;
    } else {
        c->Trq_P = -c->mue_act * c->k_E * wt * wt;
        c->Trq_T = -c->k_E * wt * wt;
    }
}

double FrictionClutch_Trq(tFrictionStick *s, double rot_in, double rot_out, double slip, double pos)
{
    tPseudoTanH *fr = &s->Friction;
    // Updates the friction value y for this slip; limit and y are both read from the same record
    // below.
    Calc_PseudoTanH(fr, slip);
    const double Tmax = fr->limit, c = s->c;
    if (s->Stick) {
        double d = (rot_in - s->anchorIn) - (rot_out - s->anchorOut);
        // With c = 1000, a limit of 200 Nm and a twist of 0.5 rad the spring would carry 500 Nm,
        // so the twist is cut to 0.2 rad. The input anchor moves by the difference, so the next
        // step starts from the cut twist and the excess isn't stored up.
        if (std::fabs(d * c) > Tmax) {
            d = (d > 0 ? Tmax : -Tmax) / c;
            s->anchorIn = rot_in - (rot_out - s->anchorOut) - d;
        }
        // The filter has no time step in it, so its speed depends on how often the function is
        // called. The same holds for the decay below.
        s->drot_Stick += 0.1 * (d - s->drot_Stick);
    } else {
        s->drot_Stick -= 0.05 * s->drot_Stick;
    }
    if (SimCore.State < SCState_StartWait || SimCore.State > SCState_Simulate) s->drot_Stick = 0;
    const double T = c * s->drot_Stick + fr->y;
    // Spring and friction torque together are held to the friction limit before the position
    // scales them; at pos = 1 the clutch passes nothing.
    return (T < -Tmax ? -Tmax : T > Tmax ? Tmax : T) * (1 - pos);
}
