// Gear-box kinds of class 8 beyond the stepped ones: "CVT" (continuously variable, the ratio
// follows its target at a limited rate of increase), "DCT" (dual clutch: odd gears and reverse
// on shaft 1, even gears on shaft 2, each behind its own friction clutch, the other shaft's
// gear pre-selected) and "DVA" (the ratio written from outside). Main thread at creation;
// every sub-step Calc without allocation.
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/pt/transm/PT_GearElems.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

std::string prefixOf(const char *num)
{
    return std::string("PowerTrain.Gearbox.") + num + ".";
}

int bodyOf(tInfo *inf, const std::string &pre, tPTGearBoxCfgIF *cfg)
{
    return PowerTrain_GetMassParam(inf, (pre + "Bdy").c_str(), &cfg->Bdy, cfg->Ori, 0);
}

// Reads a one-column table of at most 42 values into v[1..n]; n (0 when missing).
int readColumn(tInfo *inf, const std::string &key, double *v, bool required)
{
    // The count is bounded by this buffer. Values move up by one place, so v needs PT_nGearMax + 1
    // entries, and v[0] is left untouched.
    double buf[PT_nGearMax];
    int rows = 0;
    const int rc = required ? iGetTable(inf, key.c_str(), buf, PT_nGearMax, 1, &rows)
                            : iGetTableOpt(inf, key.c_str(), buf, PT_nGearMax, 1, &rows);
    if (rc < 0) return 0;
    for (int k = 0; k < rows; k++) v[k + 1] = buf[k];
    return rows;
}

// ---- CVT ----

struct tGearBoxCVT {
    // didt is the ratio rate of the latest forward step and is what the dictionary shows; didt_max
    // is its upper bound, derived at creation.
    double Ratio_max, Ratio_min, I_in, I_out, tBuildUp, didt, didt_max;
    int nPoints;
    double Points[PT_nGearMax + 1];
    tGearLoss *Loss;
    tParkLock *ParkLock;
    // Own copy of the number text, because the quantity name has to be built again when the gear
    // box is deleted. It holds at most seven characters.
    char Num[8];
};
tGearBoxCVT CVTPlaceholder;

void cvtDeclQuantsOn(tGearBoxCVT *c, const char *num)
{
    tDDefault *df = DDefaultCreate("PT.Gearbox.%s.CVT.", num);
    DDefDouble(df, "didt", "1/s", &c->didt, DDictPlace_None);
    DDefaultDelete(df);
}

void cvtDelete(void *h, const char *)
{
    auto *c = static_cast<tGearBoxCVT *>(h);
    if (c == nullptr) return;
    // The quantity is bound to the static placeholder before the record is freed, so the
    // dictionary keeps a valid address. The name is rebuilt from c->Num, which is why this comes
    // first.
    CVTPlaceholder = tGearBoxCVT{};
    cvtDeclQuantsOn(&CVTPlaceholder, c->Num);
    GearLoss_Delete(c->Loss);
    ParkLock_Delete(c->ParkLock);
    delete c;
}

void *cvtNew(tInfo *inf, tPTGearBoxCfgIF *cfg, const char *, const char *num)
{
    const int err0 = pt_ErrCount();
    const std::string name = "PowerTrain.Gearbox CVT", pre = prefixOf(num);
    auto *c = new (std::nothrow) tGearBoxCVT{};
    if (c == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", name.c_str());
        return nullptr;
    }
    std::snprintf(c->Num, sizeof c->Num, "%s", num);
    GearBox_GetInertias(inf, &c->I_in, &c->I_out, pre.c_str());
    c->Ratio_max = pt_GetNumReq(inf, (pre + "Ratio_max").c_str());
    c->Ratio_min = pt_GetNumReq(inf, (pre + "Ratio_min").c_str());
    c->tBuildUp = pt_GetNumReq(inf, (pre + "CVT.tBuildUp").c_str());
    c->ParkLock = ParkLock_New(inf, pre.c_str(), name.c_str());
    // Can run before the loss model exists; the pointer is then still null from the value
    // initialisation. The dictionary is left alone, as cvtNew declares nothing in it.
    auto fail = [&]() {
        GearLoss_Delete(c->Loss);
        ParkLock_Delete(c->ParkLock);
        delete c;
        return nullptr;
    };
    const std::pair<const char *, double> checked[] = {
        {"Ratio_max", c->Ratio_max}, {"Ratio_min", c->Ratio_min}, {"CVT.tBuildUp", c->tBuildUp},
        {"I_in", c->I_in}, {"I_out", c->I_out}};
    // Stops at the first value that is not positive. tBuildUp is a divisor below, and positive
    // ratios let the sign of i alone tell forward from reverse.
    for (const auto &[k, v] : checked)
        if (v <= 0) {
            iValueError(inf, (pre + k).c_str(), "Check your CVT parameters to be greater than zero!");
            return fail();
        }
    // The target is limited to Ratio_min ... Ratio_max and the ratio rate by their difference:
    // a range upside down has no ratio to offer.
    if (c->Ratio_min > c->Ratio_max) {
        iValueError(inf, (pre + "Ratio_min").c_str(), "%s: Ratio_min %g exceeds Ratio_max %g",
                    name.c_str(), c->Ratio_min, c->Ratio_max);
        return fail();
    }
    // tBuildUp is the time for the whole ratio range: from 0.4 to 2.4 in 0.5 s gives 4 per second,
    // or 0.004 in a step of 1 ms. Equal ratios are allowed and give a rate of 0.
    c->didt_max = (c->Ratio_max - c->Ratio_min) / c->tBuildUp;
    // For this kind the table holds no gears but the ratios at which losses are known. cvtCalc
    // searches them upward from index 1, so they must be in ascending order.
    c->nPoints = readColumn(inf, pre + "iForwardGears", c->Points, true);
    c->Loss = GearLoss_New(inf, c->nPoints, 0, pre.c_str(), name.c_str());
    if (c->Loss == nullptr || c->ParkLock == nullptr || pt_ErrCount() != err0) return fail();
    cfg->GBKind = GBKind_AutoNoManual;
    cfg->nFGears = 1;
    cfg->nBGears = 1;
    // To the rest of the power train this looks like one forward and one reverse gear. The forward
    // entries 0 and 1 carry the two ends of the ratio range, and reverse has the fixed ratio
    // -Ratio_max.
    cfg->iFGear[0] = c->Ratio_max;
    cfg->iFGear[1] = c->Ratio_min;
    cfg->iBGear[1] = -c->Ratio_max;
    if (bodyOf(inf, pre, cfg) < 0) return fail();
    return c;
}

// k selects the support point, while ratio, torque and speed are taken from gb. gb->i and
// gb->rotv_in must therefore already hold the values of the current step.
double cvtLoss(const tGearBoxCVT *c, int k, const tPTGearBoxIF *gb)
{
    double T = 0, aux = 0;
    GearLoss_Calc(c->Loss, k, gb->i, gb->Trq_in, gb->rotv_in, &T, &aux);
    return T;
}

int cvtCalc(void *h, tPTGearBoxIF *gb, double dt)
{
    auto *c = static_cast<tGearBoxCVT *>(h);
    // The sign of the target chooses the direction: above zero the variable ratio, below zero the
    // fixed reverse ratio, exactly zero neutral. The limited target is written back to gb.
    double t = gb->i_trg, i;
    if (t > 0) {
        t = std::clamp(t, c->Ratio_min, c->Ratio_max);
        gb->i_trg = t;
        if (gb->i > 0) {
            gb->GearNo = 1;
            // Only an increase is limited. With a ratio of 1.0, a bound of 4 per second and 1 ms,
            // a target of 2.0 gives 1.004; a target of 0.5 is reached within this one step.
            const double rate = std::min((t - gb->i) / dt, c->didt_max);
            c->didt = rate;
            i = gb->i + rate * dt;
        } else {
            // Coming from neutral or reverse there is no forward ratio to start from, so the box
            // begins at the largest one.
            i = c->Ratio_max;
        }
    } else if (t < 0) {
        // The bounds swap places with the sign, which keeps the lower one first as std::clamp
        // demands. The target is limited only for show; the ratio used is always -Ratio_max.
        gb->i_trg = std::clamp(t, -c->Ratio_max, -c->Ratio_min);
        gb->GearNo = -1;
        i = -c->Ratio_max;
    } else {
        gb->i_trg = 0;
        gb->GearNo = 0;
        i = 0;
    }
    gb->i = i;
    gb->rotv_in = gb->rotv_out * i;
    gb->rot_in += gb->rotv_in * dt;
    gb->Inert_out = c->I_in * i * i + c->I_out;
    // Finds the first point above the ratio. Below the first point or beyond the last, the losses
    // of that end point are used. Between two points both torques are computed and interpolated: a
    // forward ratio of 1.25 between points 1.0 and 1.5 takes the mean of the two.
    const int n = c->nPoints;
    int k = 1;
    while (k <= n && !(std::fabs(i) < c->Points[k])) k++;
    if (n == 0 || k > n) {
        gb->Trq_out = cvtLoss(c, n, gb);
    } else if (k == 1) {
        gb->Trq_out = cvtLoss(c, 1, gb);
    } else {
        const double Ta = cvtLoss(c, k - 1, gb), Tb = cvtLoss(c, k, gb);
        gb->Trq_out = Ta + (i - c->Points[k - 1]) / (c->Points[k] - c->Points[k - 1]) * (Tb - Ta);
    }
    // Formed before the park lock adds its torque, so that the reported ratio describes the gear
    // box alone. Without input torque the ratio i stands in for the quotient.
    gb->i_TrqIn2Out = gb->Trq_in != 0 ? gb->Trq_out / gb->Trq_in : i;
    gb->Trq_out += ParkLock_Calc(c->ParkLock, gb, dt);
    return 0;
}

int cvtPreSim(void *h, tPTGearBoxPreSimIF *s, tPTGearBoxIF *gb)
{
    auto *c = static_cast<tGearBoxCVT *>(h);
    gb->GearNo = 1;
    gb->rotv_out = s->rotv_out;
    double i = gb->i_trg > 0 ? std::clamp(gb->i_trg, c->Ratio_min, c->Ratio_max) : c->Ratio_max;
    // A start so fast that the engine would turn beyond 90 % of its maximum: the ratio lowered
    // in steps of 0.1 toward the minimum until it fits.
    const tPTEngineCfgIF *e = PowerTrain.Engine.CfgIF;
    // Without an engine, or with a maximum speed of 0, the starting ratio is not adapted.
    const double wMax = e != nullptr ? e->rotv_max : 0;
    if (wMax > 0 && std::fabs(s->rotv_out * i) >= 0.9 * wMax) {
        // Ends at Ratio_min at the latest, since each pass lowers i by up to 0.1. Example: 300
        // rad/s at the output and a maximum of 650 allow less than 585 at the input, so a ratio of
        // 2.4 falls to 1.9, which gives 570.
        while (i > c->Ratio_min && std::fabs(s->rotv_out * i) >= 0.9 * wMax)
            i = std::max(i - 0.1, c->Ratio_min);
        // The message comes only above the full maximum. A speed between 90 and 100 % that remains
        // at Ratio_min is accepted silently.
        if (std::fabs(s->rotv_out * i) > wMax)
            LogErrF(EC_Sim, "Error, starting velocity too high!");
    }
    // The target is set along with the ratio, so the first cvtCalc does not start moving away from
    // it.
    gb->i = gb->i_trg = i;
    gb->rotv_in = i * gb->rotv_out;
    return 0;
}

int cvtModelCheck(void *h, tInfo *)
{
    auto *c = static_cast<tGearBoxCVT *>(h);
    FILE *f = pt_DesignFile();
    // Returns -1 when there is no design file or no gear box; nothing is written then.
    if (f == nullptr || c == nullptr) return -1;
    fprintf(f, "### Gearbox.Kind = %s\n", "CVT");
    fprintf(f, "Gearbox.I_in =            %10.7f\n", c->I_in);
    fprintf(f, "Gearbox.I_out =           %10.7f\n", c->I_out);
    fprintf(f, "CVT maximum ratio: %f", c->Ratio_max);
    fprintf(f, "CVT minimum ratio: %f ", c->Ratio_min);
    fprintf(f, "CVT backwards ratio: %f ", -c->Ratio_max);
    fprintf(f, "\n\n");
    return 0;
}

void cvtDeclQuants(void *h)
{
    auto *c = static_cast<tGearBoxCVT *>(h);
    if (c != nullptr) cvtDeclQuantsOn(c, c->Num);
}

// ---- DCT ----

struct tDCTClutch {
    // Keeps its stick flag and anchor angles between steps, one set for each clutch.
    tFrictionStick S;
    // Pos is 1 with the clutch open and 0 with it closed, and is remembered for steps in which no
    // new demand comes.
    double Pos, I_out;
    double slip, Trq;
    double rotv_in, rotv_out, Trq_in, Trq_out; // reported
};

struct tGearBoxDCT {
    int nF;
    double iF[PT_nGearMax + 1];
    int nB;
    double iB[PT_nGearMax + 1];
    int GearNoTrg, GearNoTrg_dis;
    // The arrays of length 3 are indexed by the shaft number 1 or 2; entry 0 is not a shaft.
    double i[3];
    // Share of the speed difference that a pre-selected shaft makes up in one call.
    double SyncFac;
    double ShaftI[3], I_out;
    double rotv[3], rot[3], Trq[3];
    int DragMode;
    tLinMap *DragMap;
    double TrqLossCoeff;
    // Despite its name a drag torque in Nm for each shaft, subtracted from the clutch torque while
    // the shaft turns freely.
    double Eta[3];
    tGearLoss *Loss;
    tDCTClutch Cl[3];
    double ClI_in;
    tParkLock *ParkLock;
    char Num[8];
    // Tells dctFree whether the dictionary holds addresses of this record.
    int Declared;
};
tGearBoxDCT DCTPlaceholder;

void dctDeclQuantsOn(tGearBoxDCT *d, const char *num)
{
    tDDefault *df = DDefaultCreate("PT.Gearbox.%s.DCT.", num);
    for (int k = 1; k <= 2; k++) {
        char n[40];
        // Captures k by reference, so one format string serves both shafts: "Shaft.%d.i" becomes
        // Shaft.1.i and then Shaft.2.i.
        auto def = [&](const char *fmt, const char *unit, double *v) {
            std::snprintf(n, sizeof n, fmt, k);
            DDefDouble(df, n, unit, v, DDictPlace_None);
        };
        def("Clutch.%d.rotv_in", "rad/s", &d->Cl[k].rotv_in);
        def("Clutch.%d.rotv_out", "rad/s", &d->Cl[k].rotv_out);
        def("Clutch.%d.Trq_in", "Nm", &d->Cl[k].Trq_in);
        def("Clutch.%d.Trq_out", "Nm", &d->Cl[k].Trq_out);
        def("Shaft.%d.rotv_in", "rad/s", &d->rotv[k]);
        def("Shaft.%d.Trq_in", "Nm", &d->Trq[k]);
        def("Shaft.%d.i", "", &d->i[k]);
        if (SimCore_AddQuantsSelected("GearBox-DCT")) def("Shaft.%d.Eta", "Nm", &d->Eta[k]);
    }
    DDefaultDelete(df);
}

// Used both for a normal delete and for a creation that failed. In the second case Declared is 0,
// so the dictionary is not touched and only the parts are freed.
void dctFree(tGearBoxDCT *d)
{
    if (d->Declared) {
        DCTPlaceholder = tGearBoxDCT{};
        dctDeclQuantsOn(&DCTPlaceholder, d->Num);
    }
    GearLoss_Delete(d->Loss);
    ParkLock_Delete(d->ParkLock);
    LMDelete(d->DragMap);
    delete d;
}

void dctDelete(void *h, const char *)
{
    if (h != nullptr) dctFree(static_cast<tGearBoxDCT *>(h));
}

double positive(tInfo *inf, const std::string &key, const char *what, double def)
{
    double v = iGetDbl(inf, key.c_str());
    if (v <= 0) {
        iValueError(inf, key.c_str(), "%s isn't allowed to be zero or negative", what);
        v = def;
    }
    return v;
}

void *dctNew(tInfo *inf, tPTGearBoxCfgIF *cfg, const char *, const char *num)
{
    const int readErr0 = GetInfoErrorCount();
    const std::string name = "PowerTrain.Gearbox DCT", pre = prefixOf(num);
    auto *d = new (std::nothrow) tGearBoxDCT{};
    if (d == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", name.c_str());
        return nullptr;
    }
    std::snprintf(d->Num, sizeof d->Num, "%s", num);
    auto fail = [&]() {
        dctFree(d);
        return nullptr;
    };
    d->ShaftI[1] = positive(inf, pre + "Shaft1.I_in", "Gearbox input inertia", 1e-4);
    d->ShaftI[2] = positive(inf, pre + "Shaft2.I_in", "Gearbox input inertia", 1e-4);
    d->I_out = positive(inf, pre + "I_out", "Gearbox output inertia", 0.05);
    d->nF = readColumn(inf, pre + "iForwardGears", d->iF, true);
    // Has room for many values although one reverse gear is the limit, so that a longer table is
    // counted and reported instead of being cut to one.
    double back[PT_nGearMax];
    int nb = 0;
    iGetTableOpt(inf, (pre + "iBackwardGears").c_str(), back, PT_nGearMax, 1, &nb);
    if (nb > 1) {
        iValueError(inf, (pre + "iBackwardGears").c_str(),
                    "%s: Wrong number of backward gears, got %d but only one possible", name.c_str(), nb);
        return fail();
    }
    d->nB = nb;
    if (nb == 1) d->iB[1] = back[0];
    cfg->nFGears = d->nF;
    cfg->nBGears = d->nB;
    // Fills the whole configuration arrays, not just the gears present, so no ratio of a former
    // gear box remains behind the last gear. Entry 0 is 0 as well.
    for (int k = 0; k <= PT_nGearMax; k++) {
        cfg->iFGear[k] = k <= d->nF ? d->iF[k] : 0;
        cfg->iBGear[k] = k <= d->nB ? d->iB[k] : 0;
    }
    d->Loss = GearLoss_New(inf, d->nF, d->nB, pre.c_str(), name.c_str());
    const std::string mk = pre + "TrqLossMode";
    const char *mode = iGetStr(inf, mk.c_str());
    const std::string m = mode != nullptr ? mode : "Linear";
    if (m == "Linear") {
        d->DragMode = 0;
        d->TrqLossCoeff = iGetDbl(inf, (pre + "TrqLossCoeff").c_str());
    } else if (m == "Curve") {
        d->DragMode = 1;
        const std::string key = pre + "TrqLossMap";
        int rows = 0;
        double *t = iGetTable2(inf, key.c_str(), -2, &rows);
        // The table lies row by row: row 1 has its speed in t[2] and its torque in t[3]. Speeds
        // are converted to rad/s, the unit in which dctCalc looks them up. A missing or empty
        // table leaves DragMap null, which is reported below.
        if (t != nullptr && rows > 0) {
            std::vector<float> x(rows), y(rows);
            for (int r = 0; r < rows; r++) {
                x[r] = static_cast<float>(t[2 * r] * PT_Rpm2Rad);
                y[r] = static_cast<float>(t[2 * r + 1]);
            }
            d->DragMap = LMInit(x.data(), y.data(), rows, 0);
        }
        std::free(t);
        if (d->DragMap == nullptr) {
            iFileError(inf, "%s: Can't initialize torque loss look-up table '%s'", name.c_str(),
                       key.c_str());
            return fail();
        }
    } else {
        iFileError(inf, "%s: Unknown value '%s' for '%s'", name.c_str(), m.c_str(), mk.c_str());
        return fail();
    }
    d->ParkLock = ParkLock_New(inf, pre.c_str(), name.c_str());
    // nFit is given in thousandths: 50 means that a synchronising shaft closes 5 % of its speed
    // gap per step. The fallback 0.05 is the same value.
    d->SyncFac = iGetDbl(inf, (pre + "nFit").c_str()) * 0.001;
    if (d->SyncFac <= 0) {
        iValueError(inf, (pre + "nFit").c_str(), "%s isn't allowed to be zero or negative", "nFit");
        d->SyncFac = 0.05;
    }
    d->ClI_in = positive(inf, pre + "Clutch.I_in", "Clutch input inertia", 1e-4);
    d->Cl[1].I_out = positive(inf, pre + "Clutch1.I_out", "Clutch output inertia", 1e-4);
    d->Cl[2].I_out = positive(inf, pre + "Clutch2.I_out", "Clutch output inertia", 1e-4);
    const double tmax = std::clamp(iGetDbl(inf, (pre + "Clutch.Trq_max").c_str()), 1.0, 1e6);
    const double slope = std::clamp(iGetDbl(inf, (pre + "Clutch.slope").c_str()), 1.0, 1000.0);
    const double c = std::clamp(iGetDbl(inf, (pre + "Clutch.c").c_str()), 0.001, 1e100);
    // Both clutches share friction limit, slope and spring stiffness; only their output inertias
    // differ.
    for (int k = 1; k <= 2; k++) {
        Init_PseudoTanH(&d->Cl[k].S.Friction, slope, tmax);
        d->Cl[k].S.c = c;
    }
    // Wrong inertias and nFit are reported and replaced; only reader errors fail the kind.
    if (d->Loss == nullptr || d->ParkLock == nullptr || GetInfoErrorCount() != readErr0)
        return fail();
    cfg->GBKind = GBKind_AutoWithManual;
    cfg->ClKind = ClKind_DualFriction;
    if (bodyOf(inf, pre, cfg) < 0) return fail();
    // Both clutches start open and stay so until a first demand arrives, as dctCalc keeps a
    // position for which none is set.
    d->Cl[1].Pos = d->Cl[2].Pos = 1;
    return d;
}

int shaftOf(int g)
{
    // Neutral, reverse and first gear are caught by the first test, so the remainder is only taken
    // of numbers from 2 up. Gear 4 gives shaft 2, gear 5 gives shaft 1, and 0 and -1 give shaft 1.
    return g <= 1 || g % 2 != 0 ? 1 : 2;
}

// Any number outside 1 ... nF gives ratio 0, so neutral and a missing pre-selection need no test
// of their own.
double fwd(const tGearBoxDCT *d, int g)
{
    return g >= 1 && g <= d->nF ? d->iF[g] : 0;
}

int dctCalc(void *h, tPTGearBoxIF *gb, double dt)
{
    auto *d = static_cast<tGearBoxDCT *>(h);
    // The clutch part works with the gears of the previous step. New gears are chosen after it and
    // take effect for the shafts and outputs in the second half.
    const int G = gb->GearNo, D = gb->GearNo_dis;
    tDCTClutch *cl = d->Cl;
    tPTGBClutchState &co = gb->ClutchOut, &cd = gb->Clutch_dis_Out;
    for (int k = 1; k <= 2; k++) {
        cl[k].rotv_in = gb->rotv_in;
        cl[k].rotv_out = d->rotv[k];
        cl[k].Trq_in = gb->Trq_in;
        cl[k].Trq_out = d->Trq[k];
    }
    co.Trq_in = cd.Trq_in = gb->Trq_in;
    // The demands follow the gear and not a fixed clutch: ClutchIn acts on the shaft of the
    // current gear, Clutch_dis_In on the other. After a change from 2 to 3 the same channel
    // therefore moves clutch 1 instead of clutch 2.
    const int sG = shaftOf(G), sO = 3 - sG;
    // An unset demand keeps the clutch where it was.
    if (gb->ClutchIn.Pos != PT_NotSet) cl[sG].Pos = std::clamp(gb->ClutchIn.Pos, 0.0, 1.0);
    if (gb->Clutch_dis_In.Pos != PT_NotSet)
        cl[sO].Pos = std::clamp(gb->Clutch_dis_In.Pos, 0.0, 1.0);
    for (int k = 1; k <= 2; k++) cl[k].slip = co.rotv_in - d->rotv[k];
    const double p1 = cl[1].Pos, p2 = cl[2].Pos;
    // At most one clutch gets a stick spring. It is granted when exactly one is closed: positions
    // 0 and 1 choose clutch 1, while two closed clutches choose none. It is given up only when
    // both are open beyond 0.01, and a new one can be anchored in the next step at the earliest.
    if (!cl[1].S.Stick && !cl[2].S.Stick) {
        const int k = p1 <= 0.01 && p2 > 0.01 ? 1 : p1 > 0.01 && p2 <= 0.01 ? 2 : 0;
        if (k != 0) {
            cl[k].S.Stick = 1;
            cl[k].S.anchorIn = co.rot_in;
            cl[k].S.anchorOut = d->rot[k];
        }
    } else if (p1 > 0.01 && p2 > 0.01) {
        cl[1].S.Stick = cl[2].S.Stick = 0;
    }
    double T[3];
    for (int k = 1; k <= 2; k++)
        T[k] = FrictionClutch_Trq(&cl[k].S, co.rot_in, d->rot[k], cl[k].slip, cl[k].Pos);
    const double Jin = gb->Inert_in + d->ClI_in;
    // Both clutches load the same input, so both torques are subtracted even while only one gear
    // drives.
    const double a = (gb->Trq_in - T[1] - T[2]) / Jin;
    co.rotv_in += a * dt;
    co.rot_in += co.rotv_in * dt;
    // The input state exists in gb and in both clutch interfaces. All copies are renewed together
    // because the next step reads the speed from more than one of them.
    cd.rotv_in = gb->rotv_in = co.rotv_in;
    cd.rot_in = gb->rot_in = co.rot_in;
    gb->Trq_SuppInert = Jin * a;
    for (int k = 1; k <= 2; k++) d->Trq[k] = cl[k].Trq = cl[k].Trq_out = T[k];
    co.Trq_out = T[sG];
    co.i_TrqIn2Out = 1 - cl[sG].Pos;
    cd.Trq_out = T[sO];
    cd.i_TrqIn2Out = 1 - cl[sO].Pos;

    // Gear selection.
    const int Tg = std::clamp(gb->GearNoTrg, -d->nB, d->nF);
    const int TD = std::clamp(gb->GearNoTrg_dis, -d->nB, d->nF);
    d->GearNoTrg = Tg;
    d->GearNoTrg_dis = TD;
    // The pre-selection follows its demand only in a step without a gear change. On a change to
    // the pre-selected gear the two trade places: gear 2 with 3 pre-selected and a demand of 3
    // gives gear 3 with 2 pre-selected.
    if (Tg == G) {
        if (D != TD) gb->GearNo_dis = TD;
    } else if (Tg == 0) {
        gb->GearNo = 0;
    } else if (Tg >= 2) {
        if (D == Tg) gb->GearNo_dis = G;
        gb->GearNo = Tg;
    } else {
        gb->GearNo = Tg;
    }
    const int g = gb->GearNo, dis = gb->GearNo_dis;
    int gear[3] = {0, 0, 0};
    // A pre-selection equal to the engaged gear counts as none. This occurs after a change from 2
    // to 1 with 1 pre-selected, where GearNo_dis keeps the 1.
    const int pre = dis == g ? 0 : dis;
    if (g == 0) {
        d->i[1] = d->i[2] = 0;
        gb->i = 0;
    } else if (g == -1) {
        d->i[1] = d->nB > 0 ? d->iB[1] : 0;
        d->i[2] = 0;
        gear[1] = -1;
        gb->i = d->i[1];
    } else {
        const int s = shaftOf(g), o = 3 - s;
        d->i[s] = fwd(d, g);
        gear[s] = g;
        // A pre-selected gear on the other shaft: only a forward gear of that shaft's parity.
        const int p = pre > 0 && shaftOf(pre) == o ? pre : 0;
        d->i[o] = fwd(d, p);
        gear[o] = p;
        gb->i = d->i[s];
    }
    for (int k = 1; k <= 2; k++)
        d->Eta[k] =
            d->DragMode == 1 ? LMEval(d->DragMap, d->rotv[k]) : d->rotv[k] * d->TrqLossCoeff;
    const double J1 = cl[1].I_out + d->ShaftI[1], J2 = cl[2].I_out + d->ShaftI[2];
    const double J[3] = {0, J1, J2};
    // A shaft without a gear is moved by its clutch torque and slowed by its drag, against its own
    // inertia and that of the clutch output.
    auto freeShaft = [&](int k) { d->rotv[k] += dt * (T[k] - d->Eta[k]) / J[k]; };
    auto syncShaft = [&](int k) {
        // Closes a fixed share of the gap per call: with 0.05 a difference of 100 rad/s shrinks to
        // 95 and then to 90.25. The step size does not enter.
        d->rotv[k] += (gb->rotv_out * d->i[k] - d->rotv[k]) * d->SyncFac;
    };
    // In gear the shaft is tied rigidly to the output, so its speed is set and not integrated. Its
    // inertia is counted in Inert_out in return.
    auto inGear = [&](int k) { d->rotv[k] = gb->rotv_out * d->i[k]; };
    if (g == 0) {
        gb->Inert_out = d->I_out;
        freeShaft(1);
        if (dis == 0)
            freeShaft(2);
        else
            syncShaft(2);
    } else {
        // Each shaft inertia acts on the output with the square of its ratio: 0.02 at a ratio of 3
        // counts as 0.18. A pre-selected shaft counts as well, a shaft with ratio 0 not at all.
        gb->Inert_out = J1 * d->i[1] * d->i[1] + J2 * d->i[2] * d->i[2] + d->I_out;
        const int s = shaftOf(g), o = 3 - s;
        inGear(s);
        if (dis == 0)
            freeShaft(o);
        else
            syncShaft(o);
    }
    for (int k = 1; k <= 2; k++) d->rot[k] += dt * d->rotv[k];
    // Uses the gear just chosen, so after a change the two output interfaces show the exchanged
    // shafts. The clutches are not disturbed by this, since they read d->rot and d->rotv by shaft
    // number.
    const int sN = shaftOf(g), oN = 3 - sN;
    co.rot_out = d->rot[sN];
    co.rotv_out = d->rotv[sN];
    cd.rot_out = d->rot[oN];
    cd.rotv_out = d->rotv[oN];
    double T1 = 0, T2 = 0, aux = 0;
    GearLoss_Calc(d->Loss, gear[1], d->i[1], T[1], d->rotv[1], &T1, &aux);
    GearLoss_Calc(d->Loss, gear[2], d->i[2], T[2], d->rotv[2], &T2, &aux);
    gb->Trq_out = T1 + T2;
    // With almost no torque at the clutches or the input the quotient says nothing, so the gear
    // ratio is reported. The park lock torque is added only afterwards and stays out of the ratio.
    gb->i_TrqIn2Out = std::fabs(co.Trq_out + cd.Trq_out) < 1e-9 || std::fabs(gb->Trq_in) < 1e-9
                          ? gb->i
                          : gb->Trq_out / gb->Trq_in;
    gb->Trq_out += ParkLock_Calc(d->ParkLock, gb, dt);
    return 0;
}

int dctPreSim(void *h, tPTGearBoxPreSimIF *s, tPTGearBoxIF *gb)
{
    auto *d = static_cast<tGearBoxDCT *>(h);
    const int G = std::clamp(s->GearNo, -d->nB, d->nF);
    gb->GearNo = G;
    gb->rotv_out = s->rotv_out;
    gb->i = G > 0 ? d->iF[G] : G < 0 ? d->iB[1] : 0;
    gb->ClutchOut.rotv_out = gb->rotv_out * gb->i;
    gb->Clutch_dis_Out.rotv_out = 0;
    const double pos = d->Cl[shaftOf(G)].Pos;
    // With the clutch at least 0.1 open the input may start at its own speed; otherwise it is
    // coupled and must match the output speed times the ratio. After dctNew the position is 1, so
    // the first case applies.
    const double in = pos >= 0.1 ? s->rotv_in : gb->rotv_out * gb->i;
    gb->rotv_in = gb->ClutchOut.rotv_in = in;
    gb->Clutch_dis_Out.rotv_in = s->rotv_in;
    d->rotv[1] = d->rotv[2] = 0;
    return 0;
}

int dctModelCheck(void *h, tInfo *)
{
    auto *d = static_cast<tGearBoxDCT *>(h);
    FILE *f = pt_DesignFile();
    if (f == nullptr || d == nullptr) return -1;
    fprintf(f, "### Gearbox.Kind = %s\n", "DCT");
    fprintf(f, "Gearbox.I_in_1 =          %10.7f\n", d->ShaftI[1]);
    fprintf(f, "Gearbox.I_in_2 =          %10.7f\n", d->ShaftI[2]);
    fprintf(f, "Gearbox.I_out =           %10.7f\n", d->I_out);
    fprintf(f, "Gearbox.Clutch.I_in =     %10.7f\n", d->ClI_in);
    fprintf(f, "Gearbox.Clutch.I_out_1 =  %10.7f\n", d->Cl[1].I_out);
    fprintf(f, "Gearbox.Clutch.I_out_2 =  %10.7f\n", d->Cl[2].I_out);
    fprintf(f, "Ratio forward  gears [%d]: ", d->nF);
    for (int i = 1; i <= d->nF; i++) fprintf(f, "  %10.7f", d->iF[i]);
    fprintf(f, "\nRatio backward gears [%d]: ", d->nB);
    for (int i = 1; i <= d->nB; i++) fprintf(f, "  %10.7f", d->iB[i]);
    fprintf(f, "\n\n");
    return 0;
}

void dctDeclQuants(void *h)
{
    auto *d = static_cast<tGearBoxDCT *>(h);
    if (d == nullptr) return;
    // Must be set whenever the names are bound to this record; without it dctFree would leave the
    // dictionary pointing at freed memory.
    d->Declared = 1;
    dctDeclQuantsOn(d, d->Num);
}

// ---- DVA ----

struct tGearBoxDVA {
    // i is written through the dictionary and is 0 until then, which dvaCalc treats as neutral.
    double i, I_in, I_out;
    char Num[8];
};
tGearBoxDVA DVAPlaceholder;

void dvaDeclQuantsOn(tGearBoxDVA *g, const char *num)
{
    char n[64];
    std::snprintf(n, sizeof n, "PT.Gearbox.%s.DVA.i", num);
    DDefDouble4(nullptr, n, "", &g->i, DDictPlace_VC);
}

void dvaDelete(void *h, const char *)
{
    auto *g = static_cast<tGearBoxDVA *>(h);
    if (g == nullptr) return;
    DVAPlaceholder = tGearBoxDVA{};
    dvaDeclQuantsOn(&DVAPlaceholder, g->Num);
    delete g;
}

void *dvaNew(tInfo *inf, tPTGearBoxCfgIF *cfg, const char *, const char *num)
{
    auto *g = new (std::nothrow) tGearBoxDVA{};
    if (g == nullptr) return nullptr;
    std::snprintf(g->Num, sizeof g->Num, "%s", num);
    // Keys under "PowerTrain.Gearbox.<n>." as for every gear box; data sets that name them
    // without the dot before the number ("PowerTrain.Gearbox<n>.") are read as well.
    const std::string dotted = prefixOf(num), plain = std::string("PowerTrain.Gearbox") + num + ".";
    // Decides for each key separately. The plain form is used only when it exists and the dotted
    // one does not; if neither exists the dotted form is returned, and the default applies.
    auto pre = [&](const char *k) {
        return iEntryExists(inf, (dotted + k).c_str()) || !iEntryExists(inf, (plain + k).c_str())
                   ? dotted
                   : plain;
    };
    GearBox_GetInertias(inf, &g->I_in, &g->I_out, pre("I_in").c_str());
    // The inertias are read as a pair under one prefix. If the two keys are written in different
    // forms, a second call fetches I_out and its input inertia is thrown away.
    if (pre("I_out") != pre("I_in")) {
        double a = 0;
        GearBox_GetInertias(inf, &a, &g->I_out, pre("I_out").c_str());
    }
    cfg->GBKind = GBKind_Manual;
    cfg->nFGears = iGetIntOpt(inf, (pre("nForwardGears") + "nForwardGears").c_str(), 5);
    cfg->nBGears = iGetIntOpt(inf, (pre("nBackwardGears") + "nBackwardGears").c_str(), 1);
    cfg->iFGear[1] = iGetDblOpt(inf, (pre("iForwardGear1") + "iForwardGear1").c_str(), 3.4);
    cfg->iBGear[1] = iGetDblOpt(inf, (pre("iBackwardGear1") + "iBackwardGear1").c_str(), -4);
    if (bodyOf(inf, pre("Bdy.mass"), cfg) < 0) {
        // The quantity name is declared even though creation fails, bound to the static
        // placeholder, so it never refers to the record deleted next.
        dvaDeclQuantsOn(&DVAPlaceholder, num);
        delete g;
        return nullptr;
    }
    return g;
}

int dvaCalc(void *h, tPTGearBoxIF *gb, double dt)
{
    auto *g = static_cast<tGearBoxDVA *>(h);
    // One copy for the whole step, so torque, inertia and speed are formed with the same ratio.
    const double i = g->i;
    gb->i = i;
    gb->Trq_out = i * gb->Trq_in;
    // The input side counts with the square of the ratio: at 3.4 its inertia acts 11.56 times on
    // the output.
    gb->Inert_out = i * i * (gb->Inert_in + g->I_in) + g->I_out;
    // With a ratio the input is tied to the output speed. With ratio 0 there is no connection, and
    // the input torque accelerates the input inertia alone.
    if (i != 0)
        gb->rotv_in = gb->rotv_out * i;
    else
        gb->rotv_in += dt * gb->Trq_in / (gb->Inert_in + g->I_in);
    gb->i_TrqIn2Out = i;
    gb->rot_in += dt * gb->rotv_in;
    return 0;
}

int dvaPreSim(void *h, tPTGearBoxPreSimIF *s, tPTGearBoxIF *gb)
{
    auto *g = static_cast<tGearBoxDVA *>(h);
    gb->i = g->i;
    gb->GearNo = 1;
    gb->rotv_out = s->rotv_out;
    // Input and output speeds already match the ratio at the start; with a ratio of 0 the input
    // starts at rest.
    gb->rotv_in = g->i * gb->rotv_out;
    return 0;
}

int dvaModelCheck(void *h, tInfo *)
{
    auto *g = static_cast<tGearBoxDVA *>(h);
    FILE *f = pt_DesignFile();
    if (f == nullptr || g == nullptr) return -1;
    fprintf(f, "### Gearbox.Kind = %s\n", "DVA");
    fprintf(f, "Gearbox.I_in =            %10.7f\n", g->I_in);
    fprintf(f, "Gearbox.I_out =           %10.7f\n", g->I_out);
    fprintf(f, "\n");
    return 0;
}

void dvaDeclQuants(void *h)
{
    auto *g = static_cast<tGearBoxDVA *>(h);
    if (g != nullptr) dvaDeclQuantsOn(g, g->Num);
}

// Each callback casts the handle to the record type of its own kind, so all functions passed in
// one call must belong to the same kind.
int reg(const char *name, tGearBoxNew *fnew, tGearBoxCalc *calc, tGearBoxDelete *del,
        void (*decl)(void *), tKindModelCheck *mc, tGearBoxPreSim *pre)
{
    tModelClassDesc d{};
    d.New = Model_Op(fnew);
    d.Calc = Model_Op(calc);
    d.Delete = Model_Op(del);
    d.DeclQuants = decl;
    d.ModelCheck = Model_Op(mc);
    d.PreSimSetup = Model_Op(pre);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTGearBox, name, &d);
}

} // namespace

int GearBox_Register_CVT(void)
{
    return reg("CVT", cvtNew, cvtCalc, cvtDelete, cvtDeclQuants, cvtModelCheck, cvtPreSim);
}
int GearBox_Register_DCT(void)
{
    return reg("DCT", dctNew, dctCalc, dctDelete, dctDeclQuants, dctModelCheck, dctPreSim);
}
int GearBox_Register_DVA(void)
{
    return reg("DVA", dvaNew, dvaCalc, dvaDelete, dvaDeclQuants, dvaModelCheck, dvaPreSim);
}
