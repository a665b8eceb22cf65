// Tire kind "DEVora": its binary map file, its creation from the tire file (with the search of
// the load-independent slip angle that centres the lateral maps) and its force law per cycle.
// New, Delete and the file reading: test-run start thread. Tire_RT_Calc: the tire's cycle, on its
// job thread when tire jobs are on; it touches only its instance and allocates nothing.
#include "vehicle/tire/Tire_DEVora.h"

#include "core/num/LM.h"
#include "core/num/Vec3.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/VhclNumbers.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"
#include "vehicle/tire/Tire_StandStill.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <string>
#include <vector>

namespace {

const char *const KindName = "DEVora";
const int KindVersion = 3;
const double MinRelaxLength = 0.008;      // [m]

uint32_t swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}
uint32_t word(const unsigned char *b, int off)
{
    uint32_t v;
    memcpy(&v, b + off, 4);
    return v;
}

// Direction and size of the combined slip for slip angle a and longitudinal slip kappa.
struct tCombined {
    double h;     // size, 1e-8 .. 1
    double theta; // direction [rad]: 0 pure longitudinal, pi/2 pure lateral
};
tCombined combined(double a, double kappa)
{
    const double sa = std::sin(std::fabs(a)), ca = std::cos(std::fabs(a));
    double h = std::hypot(sa, kappa * ca), s;
    if (h < 1e-8) {
        h = 1e-8;
        s = sa / 1e-8;
    } else if (h > 1.0) {
        h = 1.0;
        s = sa;
    } else {
        s = sa / h;
    }
    s = std::clamp(s, -1.0, 1.0);
    double theta = std::asin(s);
    if (kappa < 0) theta = std::numbers::pi - theta;
    return {h, theta};
}

// How the combined slip of combined(a, kappa) moves with |a|: the slope of asin(h) (the map's
// slip) and of sin(theta) (the lateral share), with the share the slope takes. Where h is held
// at 1 its own slope is 0. Below the smallest slip the share rises from 0 to its value within
// 1e-8 of slip while the map's slip stays there: the force moves with the slip angle through
// both at once, which for a map through 0 is the pure slip's slope (share 1, moving 0).
struct tCombinedSlopes {
    double dAsinH, dSinTheta, sinTheta;
};
tCombinedSlopes combinedSlopes(double a, double kappa, double sinTheta)
{
    const double sa = std::sin(std::fabs(a)), ca = std::cos(std::fabs(a));
    const double h = std::hypot(sa, kappa * ca);
    if (h < 1e-8) return {1.0, 0.0, 1.0};
    if (h > 1.0) return {0.0, ca, sinTheta};
    const double dh = sa * ca * (1.0 - kappa * kappa) / h;
    const double r = 1.0 - h * h;
    return {r > 1e-12 ? dh / std::sqrt(r) : 0.0, (ca * h - sa * dh) / (h * h), sinTheta};
}

// The lateral and aligning maps centred where the lateral force does not depend on the load:
// slip breakpoints shifted by -AngleOffset, the offsets added. Both maps are replaced.
int centreLateralMaps(tTireRT *rt)
{
    tLinMap2D *lat = rt->Map[TireRT_Lat], *al = rt->Map[TireRT_Align];
    const double fz1 = 0.3 * rt->Head.FLoadMax, fz2 = 0.8 * rt->Head.FLoadMax;
    if (std::fabs(LM2DEval(lat, 0.5 * (fz1 + fz2), 0.0)) > 5.0) {
        double s = -0.052359876;
        for (int i = 0; i < 1002; i++) {
            const double f1 = LM2DEval(lat, fz1, s), f2 = LM2DEval(lat, fz2, s);
            const double d = std::fabs(f1 - f2);
            s += d * 1e-4 < 0.5 ? d * 1e-4 * num::Deg2RadShort : 0.008726646;
            if (d <= 1.0) {
                rt->AngleOffset = s;
                rt->FrcOffset = -f1;
                rt->TrqOffset = LM2DEval(al, fz1, s);
                break;
            }
        }
    }
    tLinMap2D *rebuilt[2] = {nullptr, nullptr};
    for (int m = 0; m < 2; m++) {
        const tLinMap2D *old = m == 0 ? lat : al;
        const int n1 = LM2DX1GetDim(old), n2 = LM2DX2GetDim(old);
        std::vector<double> x1(n1), x2(n2);
        std::vector<float> z(static_cast<size_t>(n1) * n2);
        for (int i = 0; i < n1; i++) x1[i] = static_cast<float>(LM2DX1GetVal(old, i));
        for (int j = 0; j < n2; j++) x2[j] = LM2DX2GetVal(old, j) - rt->AngleOffset;
        for (int j = 0; j < n2; j++)
            for (int i = 0; i < n1; i++) {
                const double v = LM2DEval(old, LM2DX1GetVal(old, i), LM2DX2GetVal(old, j));
                z[i + static_cast<size_t>(n1) * j] =
                    static_cast<float>(m == 0 ? v + rt->FrcOffset : v - rt->TrqOffset);
            }
        // Breakpoint form: the shifted slip axis need not be equidistant.
        rebuilt[m] = LM2DInit2(x1.data(), n1, x2.data(), n2, z.data(), LM_FORM_BREAKPOINTS,
                               LM_FORM_BREAKPOINTS);
    }
    if (rebuilt[0] == nullptr || rebuilt[1] == nullptr) {
        LM2DDelete(rebuilt[0]);
        LM2DDelete(rebuilt[1]);
        return -1;
    }
    LM2DDelete(lat);
    LM2DDelete(al);
    rt->Map[TireRT_Lat] = rebuilt[0];
    rt->Map[TireRT_Align] = rebuilt[1];
    return 0;
}

void *rtNew(tInfo *inf, const char *dir, int tireNo, int side, int twin)
{
    return Tire_RT_New(inf, dir, tireNo, side, twin);
}
int rtCalc(void *rt, tTireIF *tif, double dt)
{
    return Tire_RT_Calc(static_cast<tTireRT *>(rt), tif, dt);
}
void rtDelete(void *rt)
{
    Tire_RT_Delete(static_cast<tTireRT *>(rt));
}
int rtParamsChanged(void *rt)
{
    return Tire_RT_ParamsChanged(static_cast<tTireRT *>(rt));
}

} // namespace

int Tire_RT_BinReadParam(tTireRT *rt, const char *path)
{
    if (rt == nullptr || path == nullptr) return -1;
    char *located = InfoLocateFile(path, 1);
    free(rt->BinFName);
    rt->BinFName = strdup(located != nullptr ? located : path);
    free(located);
    rt->BinModTime = PathModTime(rt->BinFName);

    FILE *fp = QOR_U8_fopen(rt->BinFName, "rb");
    if (fp == nullptr) {
        LogErrF(EC_Init, "Can't open DEVora BinFile ('%s')", rt->BinFName);
        return -1;
    }
    unsigned char bh[TireRT_BinHeadSize];
    if (fread(bh, 1, sizeof bh, fp) != sizeof bh) {
        LogErrF(EC_Init, "Can't read DEVora bh ('%s')", rt->BinFName);
        fclose(fp);
        return -1;
    }
    const uint32_t magic = word(bh, TireRT_BinOffMagic);
    const bool swapped = magic == TireRT_BinMagicSwapped;
    if (memcmp(bh + TireRT_BinOffIdent, "QOR-TIRE", 8) != 0 ||
        memcmp(bh + TireRT_BinOffRT, "/RT", 4) != 0 || (magic != TireRT_BinMagic && !swapped)) {
        LogErrF(EC_Init, "Not a DEVora file ('%s')", path);
        fclose(fp);
        return -1;
    }
    uint32_t version = word(bh, TireRT_BinOffVersion), kind = word(bh, TireRT_BinOffKind);
    if (swapped) {
        version = swap32(version);
        kind = swap32(kind);
    }
    if (version != TireRT_BinVersion) {
        LogErrF(EC_Init, "Wrong DEVora version: %d instead of %d ('%s')", static_cast<int>(version),
                TireRT_BinVersion, path);
        fclose(fp);
        return -1;
    }
    if (kind == TireRT_BinKindSpline) {
        // The force law evaluates linear maps; a spline map in their place would be misread.
        LogErrF(EC_Init, "DEVora map file with float splines (storage kind 2) not supported ('%s')",
                path);
        fclose(fp);
        return -1;
    }
    if (kind != TireRT_BinKindLinear) {
        fclose(fp);
        return -1;
    }
    rt->StorageKind = TireRT_BinKindLinear;
    bool missing[TireRT_nMap] = {};
    for (int m = 0; m < TireRT_nMap; m++) {
        if (bh[TireRT_BinOffFlags + m] != 1) continue;
        rt->Map[m] = LM2DRead(fp);
        missing[m] = rt->Map[m] == nullptr;
    }
    fclose(fp);
    static const char *const What[TireRT_nMap] = {"longitudinal slip", "lateral",
                                                  "longitudinal accelerating",
                                                  "longitudinal braking", "aligning torque"};
    int rv = 0;
    for (int m = 0; m < TireRT_nMap; m++)
        if (missing[m]) {
            LogErrF(EC_Init, "Missing %s parameters (file '%s')", What[m], path);
            rv = -1;
        }
    return rv;
}

tTireRT *Tire_RT_New(tInfo *inf, const char *dir, int tireNo, int side, int twin)
{
    if (inf == nullptr) return nullptr;
    char text[64];
    snprintf(text, sizeof text, "Tire %d '%s'", tireNo, KindName);
    const char *fname = InfoGetFilename(inf);
    if (fname == nullptr || fname[0] == '\0') fname = "(unknown)";
    const int infErr0 = GetInfoErrorCount(), logErr0 = Log_nError;

    const char *ident = iGetStrOpt(inf, "FileIdent", "");
    char kind[64] = "";
    int version = 0;
    if (Vhcl_IdentKind(ident, "Vantorix-Tire-", kind, sizeof kind, &version) < 1) {
        LogErrF(EC_Init, "%s: Wrong syntax in tire kind information (FileIdent=%s, file '%s')",
                text, ident, fname);
        return nullptr;
    }
    if (strcmp(kind, KindName) != 0) {
        LogErrF(EC_Init, "Tire %d: Wrong Kind (got '%s', expected '%s %d', file '%s')", tireNo,
                kind, KindName, KindVersion, fname);
        return nullptr;
    }
    if (version != KindVersion) {
        LogErrF(EC_Init, "%s: Wrong version (got %d, expected %d, file '%s')", text, version,
                KindVersion, fname);
        return nullptr;
    }

    auto *rt = new (std::nothrow) tTireRT{};
    if (rt == nullptr) return nullptr;
    Tire_Head_Init(&rt->Head);
    if (Tire_New_Head(&rt->Head, inf, tireNo, side, twin) != 0) {
        Tire_RT_Delete(rt);
        return nullptr;
    }

    rt->muRoad = iGetDbl(inf, "muRoad");
    const std::string measured = iGetStrOpt(inf, "Side", "");
    rt->Mirror = (measured == "left" && side <= 0) || (measured == "right" && side >= 0);
    rt->InclinAngle2Alpha = iGetDblOpt(inf, "InclinAngle2Alpha", 0.0);
    rt->OffsetFy = iGetDblOpt(inf, "InclinAngle2OffsetFy", 0.0) * num::Rad2DegShort;
    rt->OffsetMz = iGetDblOpt(inf, "InclinAngle2OffsetMz", 0.0) * num::Rad2DegShort;
    if (rt->Mirror) {
        rt->OffsetFy = -rt->OffsetFy;
        rt->OffsetMz = -rt->OffsetMz;
    }
    rt->InclinAngle2Trq_x = iGetDblOpt(inf, "InclinAngle2Trq_x", 0.0);
    rt->TurnSlipMzMax = iGetDblOpt(inf, "TurnSlip.MzMax", 0.0);
    const double cMz = iGetDblOpt(inf, "TurnSlip.cMz", 0.0);
    rt->TurnSlipOn = rt->TurnSlipMzMax != 0.0 && cMz != 0.0;
    rt->TurnSlipAlpha2Mz = iGetDblOpt(inf, "TurnSlip.Alpha2Mz", 0.0);
    rt->TurnSlipvMax = iGetDblOpt(inf, "TurnSlip.vMax", 0.25);
    Init_PseudoTanH(&rt->TurnSlipSat, cMz, rt->TurnSlipMzMax);
    rt->LongLength = std::max(iGetDblOpt(inf, "LongFrc.Length", 0.05), MinRelaxLength);
    rt->SideLength = std::max(iGetDblOpt(inf, "SideFrc.Length", 0.1), MinRelaxLength);
    rt->AlignLength = std::max(iGetDblOpt(inf, "AlignTrq.Length", 0.05), MinRelaxLength);
    rt->LongStiffness = iGetDblOpt(inf, "LongFrc.Stiffness", 1.0);
    rt->SideStiffness = iGetDblOpt(inf, "SideFrc.Stiffness", 1.0);
    rt->AlignStiffness = iGetDblOpt(inf, "AlignTrq.Stiffness", 1.0);
    if (rt->Head.RollResistKind == TireRollResist_TrqLoadVel) {
        rt->RRPress = iGetDblOpt(inf, "RollResist.TrqLoadVel.Press", 220.0);
        rt->RRa = iGetDblOpt(inf, "RollResist.TrqLoadVel.a", 0.1);
        rt->RRb = iGetDblOpt(inf, "RollResist.TrqLoadVel.b", 2e-4);
        rt->RRc = iGetDblOpt(inf, "RollResist.TrqLoadVel.c", 4e-7);
        rt->RRalpha = iGetDblOpt(inf, "RollResist.TrqLoadVel.alpha", -0.5);
        rt->RRbeta = iGetDblOpt(inf, "RollResist.TrqLoadVel.beta", 1.04);
    }
    // A friction of 0 would scale every slip by 1/0 (and the forces to 0): a tire without grip
    // is no measured tire.
    if (rt->muRoad <= 0.0)
        LogErrF(EC_Init, "%s: 'muRoad' must be positive, file '%s'", text, fname);

    const char *bin = iGetStr(inf, "BinFName");
    if (bin == nullptr ||
        Tire_RT_BinReadParam(rt, PathJoin(2, dir != nullptr ? dir : "", bin)) != 0) {
        Tire_RT_Delete(rt);
        return nullptr;
    }
    rt->Head.StandStill = TireTool_New(inf);
    if (rt->Head.StandStill == nullptr) { // reported by the standstill model
        Tire_RT_Delete(rt);
        return nullptr;
    }
    // The force law reads these four maps every cycle.
    static const int Needed[] = {TireRT_Lat, TireRT_LongAcc, TireRT_LongBrake, TireRT_Align};
    static const char *const Names[TireRT_nMap] = {"longitudinal slip", "lateral",
                                                   "longitudinal accelerating",
                                                   "longitudinal braking", "aligning torque"};
    bool complete = true;
    for (int m : Needed)
        if (rt->Map[m] == nullptr) {
            LogErrF(EC_Init, "%s: the map file has no %s map, file '%s'", text, Names[m], fname);
            complete = false;
        }
    if (!complete || centreLateralMaps(rt) != 0 || GetInfoErrorCount() != infErr0 ||
        Log_nError != logErr0) {
        LogErrF(EC_Init, "%s: Initialization failed, file '%s'", text, fname);
        Tire_RT_Delete(rt);
        return nullptr;
    }
    return rt;
}

void Tire_RT_Delete(tTireRT *rt)
{
    if (rt == nullptr) return;
    free(rt->BinFName);
    TireTool_Delete(rt->Head.StandStill);
    rt->Head.StandStill = nullptr;
    for (tLinMap2D *&m : rt->Map) {
        LM2DDelete(m);
        m = nullptr;
    }
    // The tire front end drops the contact-point model and the road handle before it calls
    // Delete; a New that fails after the head was read drops them here.
    CPMod_Delete(rt->Head.CPMod);
    rt->Head.CPMod = nullptr;
    Tire_Head_Init(&rt->Head);
    delete rt;
}

int Tire_RT_ParamsChanged(tTireRT *rt)
{
    if (rt == nullptr || rt->BinFName == nullptr) return 1;
    return PathModTime(rt->BinFName) != rt->BinModTime ? 1 : 0;
}

int Tire_RT_Calc(tTireRT *rt, tTireIF *tif, double dt)
{
    const tTireHead &hd = rt->Head;
    if (tif->TireCalcMode == TireCalcPrepModel || tif->TireCalcMode == TireCalcPrepOrientation)
        return 0;
    const double gamma = tif->InclinAngle, fz = tif->Frc_W[2], vx = tif->P_v0_W[0];
    tif->rBelt_eff = hd.KinRollRadius;
    tif->vBelt = tif->Rim_rotv * hd.KinRollRadius;
    const double m = tif->muRoad / rt->muRoad;
    const double q = m != 0.0 ? 1.0 / m : 1e8;
    TireTool_Kin_Calc(rt->Head.StandStill, tif, dt);
    const double kappa = tif->Slp;
    const double mir = rt->Mirror ? -1.0 : 1.0;

    // longitudinal
    double a = rt->InclinAngle2Alpha * gamma + tif->Alpha;
    tCombined c = combined(a, kappa);
    const double k = q * c.h;
    const bool braking = (vx < -0.01 && kappa >= 0) || (vx >= -0.01 && kappa < 0);
    const double fl = braking ? -LM2DEval(rt->Map[TireRT_LongBrake], fz, -k) * m
                              : LM2DEval(rt->Map[TireRT_LongAcc], fz, k) * m;
    const double fx = std::cos(c.theta) * rt->LongStiffness * fl;

    // lateral
    if (rt->AngleOffset != 0.0) {
        a -= rt->AngleOffset * mir;
        c = combined(a, kappa);
    }
    double kl = std::asin(c.h) * q * mir;
    const double fs = LM2DEval(rt->Map[TireRT_Lat], fz, a >= 0 ? kl : -kl) * m;
    const double sinTheta = std::sin(c.theta);
    const double fy =
        mir * (rt->OffsetFy * gamma - rt->SideStiffness * sinTheta * fs + rt->FrcOffset);
    // Its slope over the slip angle, where the owner reads it: the map's own (a chord across the
    // slip, the map being linear between its breakpoints) through the combined slip's size, and
    // the lateral share's move.
    const bool slopes = tif->FySlopes && tif->TireCalcMode == TireCalcSim;
    double dFy_dAlpha = 0.0;
    if (slopes) {
        constexpr double h = 1e-6;
        const double x = a >= 0 ? kl : -kl;
        const tLinMap2D *lat = rt->Map[TireRT_Lat];
        const double dMap = (LM2DEval(lat, fz, x + h) - LM2DEval(lat, fz, x - h)) / (2.0 * h);
        const tCombinedSlopes d = combinedSlopes(a, kappa, sinTheta);
        const double sgn = a >= 0 ? 1.0 : -1.0;
        dFy_dAlpha = -mir * rt->SideStiffness *
                     (sgn * d.dSinTheta * fs + d.sinTheta * m * dMap * q * mir * d.dAsinH);
    }

    // aligning torque
    if (rt->InclinAngle2Alpha != 0.0) {
        a -= 2.0 * rt->InclinAngle2Alpha * gamma;
        c = combined(a, kappa);
        kl = std::asin(c.h) * q * mir;
    }
    double mz = LM2DEval(rt->Map[TireRT_Align], fz, a >= 0 ? kl : -kl) * m * std::sin(c.theta) *
                    rt->AlignStiffness +
                rt->OffsetMz * gamma + rt->TrqOffset;

    // turn slip
    if (rt->TurnSlipOn) {
        double &phi = rt->TurnSlipPhi;
        if (tif->TireCalcMode == TireCalcModelCheck) {
            phi = std::fabs(vx) > 1.0 ? tif->Rim_turnv / std::fabs(vx) : tif->Rim_turnv;
        } else {
            const double w = std::fabs(vx) < rt->TurnSlipvMax
                                 ? 0.5 * (1.0 + std::cos(std::numbers::pi * vx / rt->TurnSlipvMax))
                                 : 0.0;
            const double r = (tif->Rim_turnv - std::fabs(vx) * phi) / rt->AlignLength;
            const double w1 = (r >= 0) == (phi >= 0) ? w : 0.0;
            const double t = rt->TurnSlipTrq / rt->TurnSlipMzMax;
            phi += (1.0 - w1 * t * t) * r * dt;
        }
        tif->TurnSlp = phi;
        const double phim = phi * mir;
        rt->TurnSlipTrq = -Calc_PseudoTanH(&rt->TurnSlipSat, phim) *
                          std::cos(std::atan(rt->TurnSlipAlpha2Mz * a));
        const double x0 = rt->TurnSlipSat.w;
        mz *= x0 > 0.0 ? std::max(0.0, (x0 - std::fabs(phim)) / x0) : 0.0;
    }

    // relaxation
    double shareFy = 1.0; // the share of the law's move the lateral force takes
    if (dt <= 0.0) {
        rt->RelaxFx = fx;
        rt->RelaxFy = fy;
        rt->RelaxMz = mz;
    } else {
        const double t = std::fabs(vx) <= 10.0 ? 0.1 : 1.0 / std::fabs(vx);
        shareFy = dt / (rt->SideLength * t + dt);
        rt->RelaxFx += dt / (rt->LongLength * t + dt) * (fx - rt->RelaxFx);
        rt->RelaxFy += shareFy * (fy - rt->RelaxFy);
        rt->RelaxMz += dt / (rt->AlignLength * t + dt) * (mz - rt->RelaxMz);
    }
    // How the lateral force moves with the contact point's lateral motion over the next step:
    // through the slip angle at the law's slope, within the relaxation's share. A slope that
    // would feed the motion is none.
    tif->dFy_dvy = tif->dFy_dy = 0.0;
    if (slopes) {
        double dAlpha_dvy, dAlpha_dy;
        TireTool_AlphaSlopes(rt->Head.StandStill, tif, &dAlpha_dvy, &dAlpha_dy);
        const double dvy = shareFy * dFy_dAlpha * dAlpha_dvy, dy = shareFy * dFy_dAlpha * dAlpha_dy;
        if (dvy <= 0.0 && dy <= 0.0) {
            tif->dFy_dvy = dvy;
            tif->dFy_dy = dy;
        }
    }
    tif->Frc_W[0] = rt->RelaxFx;
    tif->Frc_W[1] = rt->RelaxFy;
    tif->Trq_W[2] = rt->RelaxMz;
    if (rt->TurnSlipOn) tif->Trq_W[2] += rt->TurnSlipTrq;
    if (rt->Mirror) tif->Trq_W[2] = -tif->Trq_W[2];
    tif->Trq_W[0] = std::sin(gamma) * rt->InclinAngle2Trq_x * fz;

    // rolling resistance
    const double rad = tif->CP_Dist;
    double l = 0.0;
    switch (hd.RollResistKind) {
    case TireRollResist_TrqLoad:
        l = hd.RollResistFactor * fz * rad;
        break;
    case TireRollResist_TrqVelocity:
        l = std::fabs(tif->Rim_rotv) * hd.RollResistFactor * rad;
        break;
    case TireRollResist_TrqLoadVel: {
        const double v = num::Ms2Kmh * std::fabs(tif->vBelt);
        l = std::fabs((rt->RRa + rt->RRb * v + rt->RRc * v * v) *
                      std::pow(rt->RRPress, rt->RRalpha) *
                      std::pow(std::max(fz, 0.0), rt->RRbeta)) *
            rad;
        break;
    }
    default:
        break;
    }
    tif->Trq_W[1] = tif->vBelt < 0 ? l : -l;
    TireTool_Forces_Calc(rt->Head.StandStill, tif); // fades it out at zero belt speed
    return 0;
}

int Tire_Register_DEVora(void)
{
    tModelClassDesc d{};
    d.VersionId = KindVersion;
    d.New = Model_Op(rtNew);
    d.Calc = Model_Op(rtCalc);
    d.Delete = Model_Op(rtDelete);
    d.ParamsChanged = rtParamsChanged;
    return Model_RegisterQOROnce(ModelClass_Tire, KindName, &d);
}
