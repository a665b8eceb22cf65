// Services the force-element classes and their orchestration share: reading and evaluating
// force characteristics (1-D and 2-D over a control input), the buffer's contact position as a
// buffer length, and finding a wheel's records from its suspension id. Readers run at
// test-run start; the evaluations run in the cycle and allocate nothing.
#include "vehicle/susp/Susp_FrcEl.h"

#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/VhclNumbers.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_Internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

tSusp_AxleKinCalcFunc Susp_AxleKin_Calc = nullptr;
tSusp_AxleKinCalcFunc Susp_TrailerAxleKin_Calc = nullptr;

namespace {

// The finite number that text holds alone, as the parameter reader takes one: true and *out,
// else false.
bool parseNumber(const char *text, double *out)
{
    double v = 0;
    if (iTextNumber(text, &v) != 1 || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

} // namespace

int susp_GetNumber(tInfo *inf, const char *key, double *out)
{
    const char *v = nullptr;
    if (InfoGetStr(&v, inf, key) != 0 || v == nullptr) return 0;
    const char *p = v;
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    if (*p == '\0' || *p == '\n') return 0;
    if (parseNumber(v, out)) return 1;
    LogErrF(EC_Init, "Syntax error '%s': '%s' is not a number, file '%s'", key, v,
            iGetFilename(inf));
    return -1;
}

int susp_GetFreeLength(tInfo *inf, const char *key, double *l0)
{
    double v = 0.0;
    const int r = susp_GetNumber(inf, key, &v);
    if (r == 0)
        LogErrF(EC_Init, "Syntax error '%s': no length given, file '%s'", key, iGetFilename(inf));
    if (r <= 0) return -1;
    if (v < 0) return iValueError(inf, key, "Spring free length %g m must not be negative", v);
    *l0 = v;
    return 0;
}

int SuspMod_FrcEl_GetMap(tInfo *inf, tSusp_FrcElMap *m, const char *key)
{
    const std::string K(key);
    auto fail = [m] {
        LMDelete(m->Map);
        m->Map = nullptr;
        return -1;
    };
    m->Amplify = 1.0;
    if (susp_GetNumber(inf, (K + ".Amplify").c_str(), &m->Amplify) < 0) return fail();
    if (m->Amplify < 0.0) {
        LogErrF(EC_Init, "Negative amplification is set for '%s': %g, key '%s.Amplify', file '%s'", key,
                m->Amplify, key, iGetFilename(inf));
        return fail();
    }
    // A value of one number is a constant stiffness; a key written as a table, a value of
    // several numbers or a missing key is read as the table, whose reader reports what is
    // not one.
    const char *v = nullptr;
    double c = 0.0;
    if (InfoGetStr(&v, inf, key) == 0 && v != nullptr && parseNumber(v, &c)) {
        m->Value = c;
        if (m->Value < 0.0) {
            LogErrF(EC_Init, "Negative stiffness is set for '%s': %g, file '%s'", key, m->Value,
                    iGetFilename(inf));
            return fail();
        }
        return 0;
    }
    m->Value = -1.0;
    m->Kind = 1;
    int rows = 0;
    float *t = iGetTableFlt2(inf, key, 2, &rows);
    // No table: the reader has reported and counted it; the caller's error sum fails.
    if (t == nullptr) return 0;
    LMDelete(m->Map);
    m->Map = rows > 0 ? LMInit(t, t + rows, rows, LM_FORM_BREAKPOINTS) : nullptr;
    free(t);
    // One point is no characteristic: a force that does not change with the deflection or
    // speed, even at zero.
    if (rows == 1) {
        iFileError(inf, "Characteristic '%s' needs at least two points", key);
        return fail();
    }
    if (m->Map == nullptr) {
        iFileError(inf, "Can't initalize characteristic '%s'", key);
        return fail();
    }
    const double s = LMEvalDerive(m->Map, 0.0);
    if (s < 0.0) {
        iFileError(inf, "Characteristic '%s' with negative stiffness dF/-dl(0.0)=%g N/m)", key, s);
        return fail();
    }
    return 0;
}

int SuspMod_FrcEl_GetMap2D(tInfo *inf, tSusp_FrcElMap *m, const char *key)
{
    const std::string K(key);
    auto fail = [m] {
        LM2DDelete(m->Map2D);
        m->Map2D = nullptr;
        return -1;
    };
    m->Amplify = iGetDblOpt(inf, (K + ".Amplify").c_str(), 1.0);
    if (m->Amplify < 0.0) {
        LogErrF(EC_Init, "Negative amplification is set for '%s': %g, key '%s.Amplify', file '%s'", key,
                m->Amplify, key, iGetFilename(inf));
        return fail();
    }
    int nCtrl = 0, nRows = 0;
    float *u = iGetTableFlt2(inf, (K + ".CtrlIn").c_str(), 1, &nCtrl);
    float *d = u != nullptr && nCtrl > 0
                   ? iGetTableFlt2(inf, (K + ".Data").c_str(), nCtrl + 1, &nRows)
                   : nullptr;
    if (u == nullptr || d == nullptr || nCtrl < 1 || nRows < 1) {
        free(u);
        free(d);
        iFileError(inf, "Data for '%s' invalid.", key);
        return fail();
    }
    tMData *md = MData3DNew(nRows, nCtrl, 0, 1);
    if (md != nullptr) {
        // Column-major: column c of the data starts at c * nRows.
        for (int j = 0; j < nRows; j++) MDataX1SetVal(md, j, d[j]);
        for (int k = 0; k < nCtrl; k++) MDataX2SetVal(md, k, u[k]);
        for (int k = 0; k < nCtrl; k++)
            for (int j = 0; j < nRows; j++) MData3DSetVal(md, j, k, 0, 0, d[(k + 1) * nRows + j]);
    }
    free(u);
    free(d);
    LM2DDelete(m->Map2D);
    m->Map2D = md != nullptr ? LM2DInitMD(md, LM_FORM_BREAKPOINTS, LM_FORM_BREAKPOINTS) : nullptr;
    MDataDelete(md);
    if (m->Map2D == nullptr) {
        iFileError(inf, "Can't initalize characteristic '%s'", key);
        return fail();
    }
    return 0;
}

double SuspMod_FrcEl_Frc(const tSusp_FrcElMap *m, double x)
{
    // A characteristic read only as a 2-D map has no 1-D curve to evaluate: no force.
    if (m->Kind == 0) return m->Amplify * m->Value * x;
    return m->Map != nullptr ? m->Amplify * LMEval(m->Map, x) : 0.0;
}

void SuspMod_FrcEl_CalcFrc(double *out, const tSusp_FrcElMap *m, double x)
{
    *out = SuspMod_FrcEl_Frc(m, x);
}

void SuspMod_FrcEl2D_CalcFrc(double *out, const tSusp_FrcElMap *m, double x1, double x2)
{
    *out = m->Kind == 2 && m->Map2D != nullptr ? m->Amplify * LM2DEval(m->Map2D, x1, x2) : 0.0;
}

void SuspMod_FrcEl_FreeMap(tSusp_FrcElMap *m)
{
    LMDelete(m->Map);
    LM2DDelete(m->Map2D);
    *m = tSusp_FrcElMap{};
}

tLinMap *init_FrcEl_StartCond(tSusp_FrcElMap *dst, const tSusp_FrcElMap *src)
{
    dst->Kind = src->Kind;
    dst->Value = src->Value;
    dst->l0 = src->l0;
    dst->Amplify = src->Amplify;
    if (src->Map != nullptr) dst->Map = src->Map;
    return src->Map;
}

// ---- wheels by suspension id ----

void Susp_FrcElId(int suspNo, int *vclass, int *vhclNo, int *pos)
{
    if (suspNo < 0) {
        *vclass = -1;
        *vhclNo = 0;
        *pos = -1;
    } else if (suspNo < 1000) {
        *vclass = 0;
        *vhclNo = 0;
        *pos = suspNo < Susp_nWheelMax ? suspNo : -1;
    } else {
        *vclass = 4;
        *vhclNo = suspNo / 1000 - 1;
        *pos = suspNo % 1000 < 6 ? suspNo % 1000 : -1;
    }
}

namespace {

// Each trailer's six wheel records, as its set-up hands them over (NULL: none).
tSuspMod *TrailerWheels[Susp_nTrailerMax];

// The car's or a trailer's record of the id; NULL (logged) for an invalid one.
tSuspMod *carRecord(int suspNo)
{
    int vclass, vhclNo, pos;
    Susp_FrcElId(suspNo, &vclass, &vhclNo, &pos);
    if (vclass == 4 && pos >= 0 && vhclNo >= 0 && vhclNo < Susp_nTrailerMax &&
        TrailerWheels[vhclNo] != nullptr)
        return &TrailerWheels[vhclNo][pos];
    if (vclass != 0 || pos < 0) {
        LogErrF(EC_Init, "Invalid SuspModId %d.", suspNo);
        return nullptr;
    }
    return &car.SuspMod[pos];
}

} // namespace

void Susp_SetTrailerWheels(int trailerNo, tSuspMod *wheels)
{
    if (trailerNo >= 0 && trailerNo < Susp_nTrailerMax) TrailerWheels[trailerNo] = wheels;
}

void AssignSuspMod(tSuspMod **out, int suspNo)
{
    if (tSuspMod *m = carRecord(suspNo)) *out = m;
}

void AssignSuspMod_SC(tSusp_StartCondSubst **out, int suspNo)
{
    tSuspMod *m = carRecord(suspNo);
    if (m == nullptr) return;
    if (m->FrcEl.Wheel == nullptr) {
        LogErrF(EC_Init, "Invalid SuspModId %d.", suspNo);
        return;
    }
    *out = &m->FrcEl.Wheel->SC;
}

int SuspModID2SuspNo(int *out, int suspNo)
{
    int vclass, vhclNo;
    Susp_FrcElId(suspNo, &vclass, &vhclNo, out);
    return *out;
}

unsigned AssignIdxParamfid(unsigned *out, int suspNo)
{
    int pos = 0;
    SuspModID2SuspNo(&pos, suspNo);
    *out = static_cast<unsigned>(pos < 0 ? 0 : pos) / 2;
    return *out;
}

// ---- buffer contact position ----

int SuspMod_KnC_Setq014tz(tSuspMod *mod, double *tz, int parallel, const char *key)
{
    tSuspMod *opp = nullptr;
    if (parallel) AssignSuspMod(&opp, mod->iTire ^ 1);
    auto setQ = [&](double q) {
        mod->q0 = q;
        if (opp != nullptr) opp->q0 = q;
    };
    auto fail = [&] {
        LogErrF(EC_Init, "%s %s:\u00a0Can't detect for tz=%g the compression %s", "Suspension KnC",
                SuspMod_Str(mod->iTire), *tz, key);
        return -1;
    };
    // The axle's owner computes it: the car's suspension, or the trailer's for its wheels.
    int vclass, vhclNo, pos;
    Susp_FrcElId(mod->iTire, &vclass, &vhclNo, &pos);
    const tSusp_AxleKinCalcFunc axleKin = vclass == 4 ? Susp_TrailerAxleKin_Calc : Susp_AxleKin_Calc;
    if (axleKin == nullptr) return fail();
    setQ(0.0);
    for (int it = 0; it < 20; it++) {
        double z = 0, g = 0, lBuf = 0;
        if (axleKin(mod, &z, &g, &lBuf) < 0) return -1;
        const double d = *tz - z;
        if (std::fabs(d) < 1e-4) {
            *tz = lBuf;
            setQ(0.0);
            return axleKin(mod, &z, &g, &lBuf) < 0 ? -1 : 0;
        }
        if (g == 0.0) break;
        setQ(mod->q0 + d / g);
    }
    return fail();
}

int SuspMod_FrcEl_GetBufPos(tInfo *inf, tSusp_FrcElMap *m, const char *key, tSuspMod *mod,
                            const char *text)
{
    const int err0 = susp_FrcElErrSum();
    const std::string k = std::string(key) + ".tz0";
    if (text == nullptr) text = iGetStr(inf, k.c_str());
    if (text == nullptr) {
        m->l0 = 0.0;
        return -1;
    }
    // The height, a number as the parameter reader takes one ("0.1x" is none), and an optional
    // word after it; the value's comment is none of them, words behind them are warned of.
    double tz0 = 0.0;
    const std::vector<std::string> words = Vhcl_Words(iTextUncommented(text).c_str());
    Vhcl_ExtraWordsWarn(inf, k.c_str(), words, 2);
    const std::string number = words.size() > 0 ? words[0] : "";
    const std::string word = words.size() > 1 ? words[1] : "";
    // Without a height the stop would engage wherever 0 lies.
    if (!parseNumber(number.c_str(), &tz0)) {
        LogErrF(EC_Init, "Syntax error '%s': '%s' is not a wheel-carrier height, file '%s'",
                k.c_str(), text, iGetFilename(inf));
        m->l0 = 0.0;
        return -1;
    }
    const int parallel = word.size() >= 2 && word[0] == 'p' && word[1] == 'a';
    const double target = tz0;
    const int r = SuspMod_KnC_Setq014tz(mod, &tz0, parallel, k.c_str());
    if (r >= 0) {
        m->l0 = tz0;
        return r;
    }
    if (susp_FrcElErrSum() == err0)
        LogErrF(EC_Init, "%s %s:\u00a0Can't detect for tz=%g the compression %s", "Suspension KnC",
                SuspMod_Str(mod->iTire), target, k.c_str());
    m->l0 = 0.0;
    return r;
}
