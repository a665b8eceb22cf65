// Steering ratio and travel maps: the transmission between the steering-wheel side and the
// steering output (rack travel, pitman-arm angle) as one constant ratio or as three
// characteristics built from a table over the steering angle: travel of angle, local ratio of
// angle and angle of travel. Set-up only (test-run start thread); the kinds evaluate the maps in
// the cycle.
#include "vehicle/steer/Steering_Internal.h"

#include "core/num/LM.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const int nAequi = 2000;           // resampling points of a mapping table
const int nHalf = 2000;            // integration steps on each side of the centre
const double AngReach = 17.453292; // the ratio tables reach at least +-1000 deg [rad]

struct FreeDeleter {
    void operator()(double *p) const { free(p); }
};
using Table = std::unique_ptr<double, FreeDeleter>;

// Resamples (x -> y) onto equidistant points with its slope, then the inverse (y -> x); the
// input angle axis is signed by posSign, so both directions carry the steering's sign and stay
// each other's inverse also for tables that are not symmetric. -1 (logged) when one is missing.
int aequiMaps(std::vector<float> &x, std::vector<float> &y, double posSign, tLinMap **outOfIn,
              tLinMap **ratioOfIn, tLinMap **inOfOut)
{
    const int n = (int)x.size();
    int count = nAequi;
    LM_CreateAequiMaps(x.data(), y.data(), n, posSign, &count, 0, -1, outOfIn, nullptr, ratioOfIn);
    std::vector<float> ySigned(y);
    for (float &v : ySigned) v = (float)(v * posSign);
    count = nAequi;
    LM_CreateAequiMaps(ySigned.data(), x.data(), n, 1.0, &count, 0, -1, inOfOut, nullptr, nullptr);
    const int code =
        (*outOfIn == nullptr) + 2 * (*ratioOfIn == nullptr) + 4 * (*inOfOut == nullptr);
    if (code != 0) {
        LogErrF(EC_Init, "Can't create steer ratio characteristic (%d)", code);
        return -1;
    }
    return 0;
}

} // namespace

int CreateLMRackTrvl(double angMin, double angMax, int sign, const tLinMap *recipRatio,
                     tLinMap **trvlOfAng, tLinMap **ratioOfAng, tLinMap **angOfTrvl)
{
    const int n = 2 * nHalf + 1;
    std::vector<float> ang(n), trvl(n);
    ang[nHalf] = 0.0f;
    trvl[nHalf] = 0.0f;
    // Rectangle rule with the value at the outer end of each step, outwards from the centre.
    double h = angMax / nHalf;
    for (int i = 1; i <= nHalf; i++) {
        ang[nHalf + i] = (float)(i * h);
        trvl[nHalf + i] = trvl[nHalf + i - 1] + (float)(LMEval(recipRatio, i * h) * h * sign);
    }
    h = angMin / nHalf;
    for (int i = 1; i <= nHalf; i++) {
        ang[nHalf - i] = (float)(i * h);
        trvl[nHalf - i] = trvl[nHalf - i + 1] + (float)(LMEval(recipRatio, i * h) * h * sign);
    }
    *trvlOfAng = LMInit(ang.data(), trvl.data(), n, LM_FORM_BREAKPOINTS);
    if (*trvlOfAng == nullptr) return -1;

    if (trvl[1] > trvl[0]) {
        *angOfTrvl = LMInit(trvl.data(), ang.data(), n, LM_FORM_BREAKPOINTS);
    } else {
        std::vector<float> t(trvl.rbegin(), trvl.rend()), a(ang.rbegin(), ang.rend());
        *angOfTrvl = LMInit(t.data(), a.data(), n, LM_FORM_BREAKPOINTS);
    }
    if (*angOfTrvl == nullptr) return -2;

    std::vector<float> slope(n);
    for (int i = 0; i < n; i++) slope[i] = (float)LMEvalDerive(*trvlOfAng, ang[i]);
    *ratioOfAng = LMInit(ang.data(), slope.data(), n, LM_FORM_BREAKPOINTS);
    return *ratioOfAng == nullptr ? -3 : 0;
}

int GetLMRackTrvlFromInf(tInfo *inf, const char *key, const char *name, tLinMap **trvlOfAng,
                         tLinMap **ratioOfAng, tLinMap **angOfTrvl, int *ratioKind, double posSign)
{
    int rows = 0;
    Table t(iGetTableOpt2(inf, key, nullptr, 2, &rows));
    if (t == nullptr) return -1;
    const char *kind = iGetStrOpt(inf, "Steering.Ratio.Kind", "Variable");
    if (std::strcmp(kind, "Mapping") == 0) {
        *ratioKind = SteerRatio_Mapping;
    } else {
        if (std::strcmp(kind, "Variable") != 0)
            iValueError(inf, "Steering.Ratio.Kind", "%s: the kind '%s' not supported", name, kind);
        *ratioKind = SteerRatio_Variable;
    }
    std::vector<double> ang(t.get(), t.get() + rows), val(t.get() + rows, t.get() + 2 * rows);
    for (int i = 0; i < rows; i++) {
        ang[i] *= num::Deg2RadShort;
        if (i > 0 && ang[i] < ang[i - 1]) {
            iValueError(inf, key, "%s: Steering angle not increasing, angle=%8.3fdeg", name,
                    t.get()[i]);
            return -1;
        }
    }
    if (*ratioKind == SteerRatio_Mapping) {
        std::vector<float> x(ang.begin(), ang.end()), y(val.begin(), val.end());
        return aequiMaps(x, y, posSign, trvlOfAng, ratioOfAng, angOfTrvl);
    }

    for (int i = 0; i < rows; i++) {
        if (val[i] == 0.0) {
            iValueError(inf, key, "%s: Wrong steering ratio, angle=%8.3fdeg", name, t.get()[i]);
            return -1;
        }
        val[i] = 1.0 / val[i];
    }
    // The travel keeps growing with the end ratios beyond the table, up to +-1000 deg at least.
    if (rows > 0 && ang.front() >= -AngReach) {
        ang.insert(ang.begin(), -17.453293);
        val.insert(val.begin(), val.front());
    }
    if (rows > 0 && ang.back() <= AngReach) {
        ang.push_back(17.453293);
        val.push_back(val.back());
    }
    bool centre = false;
    for (double a : ang) centre = centre || a == 0.0;
    if (!centre) {
        iValueError(inf, key, "%s: Missing steer angle=0.0", name);
        return -1;
    }
    std::vector<float> fv(val.begin(), val.end());
    tLinMap *recip = LMInit2(ang.data(), fv.data(), (int)ang.size(), LM_FORM_BREAKPOINTS);
    const int rc = recip == nullptr ? -1
                                    : CreateLMRackTrvl(ang.front(), ang.back(), (int)posSign, recip,
                                                       trvlOfAng, ratioOfAng, angOfTrvl);
    LMDelete(recip);
    if (rc < 0) {
        iValueError(inf, key, "Can't create steer ratio characteristic");
        return -1;
    }
    return 0;
}

int getSteerRatio(tInfo *inf, double *ratio, int *ratioKind, tLinMap **trvlOfAng,
                  tLinMap **ratioOfAng, tLinMap **angOfTrvl, double posSign, const char *name)
{
    const char *key = "Steering.Rack2StWhl";
    *trvlOfAng = *ratioOfAng = *angOfTrvl = nullptr;
    *ratioKind = SteerRatio_Const;
    int n = 0;
    Table v(iGetTableOpt2(inf, key, nullptr, 1, &n));
    if (v == nullptr) {
        iValueError(inf, key, "%s: Missing steering ratio", name);
        return -1;
    }
    if (n == 1) {
        const double r = v.get()[0];
        if (r != 0.0) {
            *ratio = posSign / r;
            return 0;
        }
        iFileError(inf,
                   "%s: Steering ratio rack/wheel '%s' not defined or zero. No steering possible!",
                   name, key);
        *ratio = 0.01 * posSign;
        return -2;
    }
    if (n <= 0 || n % 2 != 0) {
        iValueError(inf, key, "%s: Missing steering ratio", name);
        return -4;
    }
    if (GetLMRackTrvlFromInf(inf, key, name, trvlOfAng, ratioOfAng, angOfTrvl, ratioKind, posSign) <
        0) {
        iValueError(inf, key, "%s: Can't create steer ratio characteristic", name);
        return -3;
    }
    *ratio = LMEval(*ratioOfAng, 0.0);
    return 0;
}

int GetLMPitArmTrvlFromInf(tInfo *inf, const char *key, const char *name, tLinMap **trvlOfAng,
                           tLinMap **ratioOfAng, tLinMap **angOfTrvl, int *ratioKind,
                           double posSign)
{
    int rows = 0;
    Table t(iGetTableOpt2(inf, key, nullptr, 2, &rows));
    if (t == nullptr) return -1;
    const std::string kindKey = std::string(key) + ".Kind";
    const char *kind = iGetStrOpt(inf, kindKey.c_str(), "Variable");
    if (std::strcmp(kind, "Variable") == 0) {
        *ratioKind = SteerRatio_Variable;
    } else if (std::strcmp(kind, "Mapping") == 0) {
        *ratioKind = SteerRatio_Mapping;
    } else {
        iValueError(inf, kindKey.c_str(), "%s: the kind '%s' not supported", name, kind);
        if (*ratioKind != SteerRatio_Variable && *ratioKind != SteerRatio_Mapping) return 0;
    }
    std::vector<float> x(rows), y(rows);
    for (int i = 0; i < rows; i++) {
        const double in = t.get()[i] * num::Deg2RadShort, out = t.get()[rows + i];
        x[i] = (float)in;
        if (*ratioKind == SteerRatio_Mapping) {
            y[i] = (float)(out * num::Deg2RadShort);
        } else if (out != 0.0) {
            y[i] = (float)(in / out);
        } else { // no arm angle for a zero ratio: refused rather than divided by
            iValueError(inf, key, "%s: Wrong steering ratio, angle=%8.3fdeg", name, t.get()[i]);
            return -1;
        }
    }
    return aequiMaps(x, y, posSign, trvlOfAng, ratioOfAng, angOfTrvl);
}
