// Suspension: the services the kinematics and compliance kinds share in their New (preparation
// of side, prefix and mirror signs; coordinate and wrench names; option readers) and the
// Ackermann correction of the linear kinematics. New runs on the test-run start thread; the
// Ackermann Calc runs per cycle and allocates nothing.
#include "vehicle/susp/Susp.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/VhclNumbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Codes are 1 left, 2 right, 3 both. The match is exact and case-sensitive. Null or any other text
// gives 0, which Susp_KnC_PrepNew treats as no restriction for ValidSide but as the right side for
// InputSide.
int sideOf(const char *v)
{
    if (v == nullptr) return 0;
    if (strcmp(v, "left") == 0) return 1;
    if (strcmp(v, "right") == 0) return 2;
    if (strcmp(v, "left+right") == 0) return 3;
    return 0;
}

// Callers take c_str() of the returned temporary within a single call, because that pointer dies
// at the end of the full expression.
std::string key2(const char *a, const char *b)
{
    return std::string(a != nullptr ? a : "") + b;
}

} // namespace

int iGetSuspModSideOpt(tInfo *inf, const char *key, const char *def)
{
    return sideOf(iGetStrOpt(inf, key, def));
}

int iGetSuspModRotOrderOpt(tInfo *inf, const char *key, const char *def)
{
    const char *v = iGetStrOpt(inf, key, def);
    if (v == nullptr) return 0;
    if (strcmp(v, "zyx") == 0) return 1;
    if (strcmp(v, "zxy") == 0) return 2;
    return 0;
}

// Returns 1 when ValidSide excludes the side of this axle, otherwise 0. The 1 is not an error:
// prep is filled completely in both cases, and a kind may ignore the result.
int Susp_KnC_PrepNew(tInfo *inf, tSuspKnC_Prep *prep, int suspNo, const char *prefix)
{
    *prep = tSuspKnC_Prep{};
    if (prefix == nullptr) prefix = "";
    prep->RotOrder = iGetSuspModRotOrderOpt(inf, key2(prefix, "RotOrder").c_str(), "zxy");
    prep->Side = suspNo % 2 != 0 ? 2 : 1;

    // Mirroring about the x-z plane flips ty, rx, rz and Frc.y, Trq.x, Trq.z.
    static const double r[SuspKin_n] = {1, -1, 1, -1, 1, -1, 1, 1, 1, 1};
    // Each sign is the product of the flips of displacement and load, so two flips cancel: ty
    // under Frc.y keeps +1, while ty under Frc.x gets -1. The seventh column is the damper force,
    // a scalar that does not flip.
    static const double c[SuspKnC_nWrench] = {1, -1, 1, -1, 1, -1, 1};
    for (int k = 0; k < SuspKin_n; k++)
        for (int w = 0; w < SuspKnC_nWrench; w++) prep->MirrorSign[k][w] = r[k] * c[w];

    prep->ValidSide = iGetSuspModSideOpt(inf, key2(prefix, "ValidSide").c_str(), "left+right");
    prep->InputSide = iGetSuspModSideOpt(inf, key2(prefix, "InputSide").c_str(), "left");
    const bool right = prep->Side == 2;
    const char *sidePart;
    // With one-sided input only the opposite side is mirrored: for "left", suspension 1 reads the
    // "L." keys with Mirror set and suspension 0 reads the same keys without it. With "left+right"
    // each side has its own keys, so nothing is mirrored.
    switch (prep->InputSide) {
    case 1:
        sidePart = "L.";
        prep->Mirror = right;
        break;
    case 3:
        sidePart = right ? "R." : "L.";
        prep->Mirror = 0;
        break;
    default: // "right", and any text not understood: the right side's parameters
        sidePart = "R.";
        prep->Mirror = !right;
        break;
    }
    snprintf(prep->Prefix, sizeof prep->Prefix, "%s%s", prefix, sidePart);
    return (prep->Side == 1 && prep->ValidSide == 2) || (prep->Side == 2 && prep->ValidSide == 1);
}

int SuspMod_GetKinIndex(const char *name)
{
    if (name == nullptr) return -1;
    for (int i = 0; i < SuspKin_n; i++)
        if (strcmp(name, SuspMod_GetKinName(i)) == 0) return i;
    if (strcmp(name, "lShock") == 0) return SuspKin_lDamp;
    if (strcmp(name, "lBump") == 0) return SuspKin_lBuf;
    if (strcmp(name, "aStabi") == 0) return SuspKin_lStabi;
    return -1;
}

// Inverts the word list: col[k] is the zero-based word position of quantity k, or -1 if it is not
// named. The words "lShock lBump" give col[SuspKin_lDamp] = 0, col[SuspKin_lBuf] = 1 and a result
// of 2.
int SuspKnC_ColumnNames(tInfo *inf, const char *key, int col[SuspKin_n], bool *any)
{
    for (int i = 0; i < SuspKin_n; i++) col[i] = -1;
    *any = false;
    const std::vector<std::string> names = Vhcl_ValueWords(inf, key);
    for (size_t c = 0; c < names.size(); c++) {
        const int i = SuspMod_GetKinIndex(names[c].c_str());
        // An unknown word still occupies its position and is counted in the result, so the column
        // numbers stay aligned with the words. If a name is repeated, its last position wins.
        if (i < 0) continue;
        col[i] = static_cast<int>(c);
        *any = true;
    }
    return static_cast<int>(names.size());
}

// opp must not be null, as it is written on every path. FrcOpp.y gives index 1 just as Frc.y does,
// but with opp set to 1.
int SuspMod_GetWrenchIndex(const char *name, int *opp)
{
    static const char *const Own[6] = {"Frc.x", "Frc.y", "Frc.z", "Trq.x", "Trq.y", "Trq.z"};
    static const char *const Opp[6] = {"FrcOpp.x", "FrcOpp.y", "FrcOpp.z",
                                       "TrqOpp.x", "TrqOpp.y", "TrqOpp.z"};
    *opp = 0;
    if (name == nullptr) return -1;
    for (int i = 0; i < 6; i++) {
        if (strcmp(name, Own[i]) == 0) return i;
        if (strcmp(name, Opp[i]) == 0) {
            *opp = 1;
            return i;
        }
    }
    // The damper force is reported as 7; callers use column 6 for it.
    if (strcmp(name, "FrcDamp") == 0) return 7;
    if (strcmp(name, "FrcDampOpp") == 0) {
        *opp = 1;
        return 7;
    }
    return -1;
}

// The pointer leads into IF and lives no longer than it. An index outside 0 to 6 gives nullptr, so
// the 7 that SuspMod_GetWrenchIndex reports must be turned into 6 beforehand.
double *SuspMod_Com_GetWrench(tSuspKnC_IF *IF, int index)
{
    if (index >= 0 && index < 3) return &IF->Frc2WC[index];
    if (index >= 3 && index < 6) return &IF->Trq2WC[index - 3];
    if (index == 6) return &IF->FrcDamp;
    return nullptr;
}

// ---- Ackermann correction ----

tSuspKnC_AckermannSteering *Susp_KnC_AckermannSteering_New(tInfo *inf, int suspNo,
                                                           const char *prefix)
{
    const char *on = iGetStrOpt(inf, key2(prefix, "Ackermann").c_str(), "off");
    if (on == nullptr || strcmp(on, "on") != 0) return nullptr;
    if ((suspNo != 0 && suspNo != 1 && suspNo != 6 && suspNo != 7) || Susp_No2Class(suspNo) == 4) {
        LogErrF(EC_Init, "Ackermann steering is only available for front axles of the ego "
                         "vehicle.");
        return nullptr;
    }
    auto *a = new (std::nothrow) tSuspKnC_AckermannSteering{};
    if (a == nullptr) {
        LogErrF(EC_Init, "Memory allocation failed for Ackermann steering.");
        return nullptr;
    }
    // This value comes back unchanged as the default of an absent key, which is why the exact
    // comparisons below are enough to detect one.
    constexpr double Unset = -99999.0;
    a->wheelbase = iGetDblOpt(inf, key2(prefix, "Ackermann.wheelbase").c_str(), Unset);
    a->trackwidth = iGetDblOpt(inf, key2(prefix, "Ackermann.trackwidth").c_str(), Unset);
    a->percentage = iGetDblOpt(inf, key2(prefix, "Ackermann.percentage").c_str(), 1.0);
    // One missing length is enough to require both wheel positions. With fl at (4.0, 0.75) and rr
    // at (1.0, -0.75) the wheelbase becomes 3.0 and the track width 1.5; a length given explicitly
    // is kept.
    if (a->wheelbase == Unset || a->trackwidth == Unset) {
        double fl[3], rr[3];
        int rows = 0;
        for (auto [key, v] : {std::pair{"Wheel.fl.pos", fl}, std::pair{"Wheel.rr.pos", rr}}) {
            if (iGetTable(inf, key, v, 3, 3, &rows) < 0 || rows != 1) {
                iFileError(inf,
                           "%s not found in InfoFile. Required if wheelbase and/or trackwidth are "
                           "not explictly provided for Ackermann steering.",
                           key);
                delete a;
                return nullptr;
            }
        }
        if (a->wheelbase == Unset) a->wheelbase = fl[0] - rr[0];
        if (a->trackwidth == Unset) a->trackwidth = fl[1] - rr[1];
    }
    // Susp_KnC_AckermannSteering_Delete rebuilds the dictionary prefix from this number, so it
    // must yield the same text as here.
    a->SuspNo = suspNo;
    char pfx[32];
    snprintf(pfx, sizeof pfx, "Car.%s.Ackermann", SuspMod_SuspPre(suspNo));
    Susp_KnC_AckermannSteering_DeclQuants(a, pfx);
    a->On = 1;
    return a;
}

void Susp_KnC_AckermannSteering_Calc(tSuspKnC_AckermannSteering *a, double delta, double gain,
                                     double *deltaL, double *deltaR, double *dDeltaL,
                                     double *dDeltaR)
{
    // The four outputs stay untouched here, so a caller without an active correction must supply
    // their values itself.
    if (a == nullptr || !a->On) return;
    const double L = a->wheelbase, W = a->trackwidth, p = a->percentage;
    // For L = 3, W = 1.5 and t = 0.2, f is 0.15: the left wheel gets atan(0.6 / 2.85) = 0.2075 and
    // the right one atan(0.6 / 3.15) = 0.1882, around delta = 0.1974. The percentage p blends
    // linearly between delta (0) and these angles (1).
    const double t = std::tan(delta), f = W * t / 2;
    // Full Ackermann: cot(dR) - cot(dL) = W / L; the left wheel is the inner one for delta > 0.
    const double dL0 = std::atan2(L * t, L - f), dR0 = std::atan2(L * t, L + f);
    *deltaL = delta + p * (dL0 - delta);
    *deltaR = delta + p * (dR0 - delta);
    // The derivative of atan2(L t, L -/+ f) by delta is num over the sum of the squared arguments,
    // since the terms with W cancel in the numerator. The factor gain carries it on by the chain
    // rule; with p = 0 both results equal gain.
    const double num = L * L * (1 + t * t);
    *dDeltaL = gain * (1 + p * (num / (L * L * t * t + (L - f) * (L - f)) - 1));
    *dDeltaR = gain * (1 + p * (num / (L * L * t * t + (L + f) * (L + f)) - 1));
    a->drz_l = *deltaL - delta;
    a->drz_r = *deltaR - delta;
}

namespace {

void ackermannDeclare(const char *pfx, double *percentage, double *drzL, double *drzR)
{
    tDDefault *df = DDefaultCreate("%s.", pfx);
    DDefDouble4(df, "percentage", "-", percentage, DDictPlace_VC);
    DDefDouble4(df, "drz_l", "-", drzL, DDictPlace_None);
    DDefDouble4(df, "drz_r", "-", drzR, DDictPlace_None);
    DDefaultDelete(df);
}

// The names point here once their record is gone, so the dictionary never reads freed memory.
double AckermannParked[3];

} // namespace

void Susp_KnC_AckermannSteering_DeclQuants(tSuspKnC_AckermannSteering *a, const char *pfx)
{
    if (a == nullptr || pfx == nullptr) return;
    ackermannDeclare(pfx, &a->percentage, &a->drz_l, &a->drz_r);
}

void Susp_KnC_AckermannSteering_Delete(tSuspKnC_AckermannSteering *a)
{
    if (a == nullptr) return;
    char pfx[32];
    snprintf(pfx, sizeof pfx, "Car.%s.Ackermann", SuspMod_SuspPre(a->SuspNo));
    AckermannParked[0] = AckermannParked[1] = AckermannParked[2] = 0.0;
    // Declaring the same names again moves them to the static values, which has to happen before
    // the record is freed.
    ackermannDeclare(pfx, &AckermannParked[0], &AckermannParked[1], &AckermannParked[2]);
    delete a;
}
