// Compliance kinds "CoeffLinFr1" and "CoeffLinFr2" of class 56 (also "Coeff1DFr1/Fr2"):
// compliance coefficients of own-side wrench components that vary piecewise-linearly with the
// compression, in frame Fr1 or Fr2. New at test-run start; Calc per cycle allocates nothing.
#include "vehicle/susp/Susp_KnC_Com.h"

#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_Internal.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

void coeffLinDelete(void *model)
{
    auto *m = static_cast<tSuspKnC_ComCoeffLin *>(model);
    if (m == nullptr) return;
    for (int t = 0; t < m->nTerm; t++) LMDelete(m->Term[t].Map);
    delete m;
}

// The coefficients of component w at every breakpoint: table row l, column of each selected
// coordinate, times its factor and, for parameters of the other side, its mirror sign; angle
// entries converted from the order zyx when the parameters give them so. NULL after logging.
tLinMap *coeffMap(const tSuspKnC_ComCoeffLin *m, const double *arg, int n, const double *tab,
                  const tSuspKnC_ComColumns &c, const tSuspKnC_Prep &prep, int w, tInfo *inf,
                  const char *msgPre, const char *key)
{
    tMData *md = MData3DNew(n, 0, 0, m->nOut);
    if (md == nullptr) {
        LogErrF(EC_Init, "%s: Can't create mapping input variable, key '%s'", msgPre, key);
        return nullptr;
    }
    for (int l = 0; l < n; l++) {
        double v[SuspKin_n] = {};
        for (int i = 0; i < SuspKin_n; i++) {
            if (c.Col[i] < 0) continue;
            v[i] = tab[l * c.nCol + c.Col[i]] * (suspKnCCom_IsTrq(w) ? c.TrqFac[i] : c.FrcFac[i]);
            if (prep.Mirror == 1) v[i] *= prep.MirrorSign[i][w];
        }
        if (prep.RotOrder == 1) Susp_KnC_Com_RotZYX2ZXY(&v[SuspKin_rx]);
        MDataX1SetVal(md, l, arg[l]);
        for (int k = 0; k < m->nOut; k++) MData3DSetVal(md, l, 0, 0, k, v[m->OutIdx[k]]);
    }
    tLinMap *map = LMInitMD(md, LM_FORM_BREAKPOINTS);
    MDataDelete(md);
    if (map == nullptr) iValueError(inf, key, "%s: Can't create coefficient mapping", msgPre);
    return map;
}

// frcFrame: the frame the kind wants Frc2WC and Trq2WC in (SuspFrcFrame_Fr1 or _Fr2).
void *coeffLinNew(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *prefix, int frcFrame)
{
    if (inf == nullptr || cfg == nullptr || prefix == nullptr) return nullptr;
    const int nErr0 = suspKnCCom_ErrCount();
    cfg->FrcFrame = frcFrame;
    tSuspKnC_Prep prep;
    if (Susp_KnC_PrepNew(inf, &prep, cfg->SuspNo, prefix) != 0) return nullptr;

    char msgPre[128];
    snprintf(msgPre, sizeof msgPre, "%s %s", "Suspension KnC 'Coeff1D'", SuspMod_Str(cfg->SuspNo));
    if (prep.RotOrder == 0) {
        iValueError(inf, (std::string(prefix) + "RotOrder").c_str(),
                    "%s: Model supports only RotOrder 'zyx' or 'zxy'", msgPre);
        return nullptr;
    }

    // Compression breakpoints.
    const std::string P = prep.Prefix;
    int n = 0;
    double *arg = iGetTable2(inf, (P + "Arg0").c_str(), 1, &n);
    const double fac = iGetDblOpt(inf, (P + "Arg0.Fac2SI").c_str(), 1.0);
    if (arg == nullptr || suspKnCCom_ErrCount() != nErr0) {
        free(arg);
        return nullptr;
    }
    for (int l = 0; l < n; l++) arg[l] *= fac;

    tSuspKnC_ComColumns c;
    if (suspKnCCom_ReadColumns(inf, prep.Prefix, msgPre, &c) != 0 ||
        suspKnCCom_ErrCount() != nErr0) {
        free(arg);
        return nullptr;
    }
    suspKnCCom_ReadFactors(inf, prep.Prefix, msgPre, &c);

    auto *m = new (std::nothrow) tSuspKnC_ComCoeffLin{};
    if (m == nullptr) {
        free(arg);
        return nullptr;
    }
    for (int i = 0; i < SuspKin_n; i++)
        if (c.Col[i] >= 0) m->OutIdx[m->nOut++] = i;

    bool failed = false;
    for (int w = 0; w < SuspComW_n; w++) {
        char key[256];
        snprintf(key, sizeof key, "%s%s.Data", prep.Prefix, suspKnCCom_WrenchName(w, 0));
        int rows = 0;
        double *tab = iGetTableOpt3(inf, key, nullptr, -c.nCol, &rows);
        if (tab == nullptr) {
            if (iEntryExists(inf, key)) {
                iValueError(inf, key, "%s: Can't get mapping data, %d columns", msgPre, c.nCol);
                failed = true;
            }
            continue;
        }
        if (rows != n) {
            iValueError(inf, key,
                        "%s: Wrong mapping dimension, found %d points in %d columns, expected %d",
                        msgPre, rows, c.nCol, n);
            failed = true;
        } else {
            tSuspKnC_ComCoeffLinTerm &t = m->Term[m->nTerm++];
            t.Wrench = w;
            t.Map = coeffMap(m, arg, n, tab, c, prep, w, inf, msgPre, key);
            if (t.Map == nullptr) failed = true;
        }
        free(tab);
    }
    free(arg);
    if (m->nTerm == 0) {
        LogErrF(EC_Init, "%s: No compliance force selected, keys '%s*'", msgPre, prefix);
        failed = true;
    }
    // A term without its map must never reach Calc, even when the log class lets the error
    // pass uncounted.
    if (failed || suspKnCCom_ErrCount() != nErr0) {
        coeffLinDelete(m);
        return nullptr;
    }
    return m;
}

void *coeffLinFr1New(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *, const char *prefix)
{
    return coeffLinNew(inf, cfg, prefix, SuspFrcFrame_Fr1);
}
void *coeffLinFr2New(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *, const char *prefix)
{
    return coeffLinNew(inf, cfg, prefix, SuspFrcFrame_Fr2);
}

// (own carrier wrench, own compression) => lagged compliance added to own->Com.
int coeffLinCalc(void *model, tSuspKnC_IF *own, tSuspKnC_IF *, double dt)
{
    auto *m = static_cast<tSuspKnC_ComCoeffLin *>(model);
    if (dt <= 0) {
        for (int t = 0; t < m->nTerm; t++)
            for (double &s : m->Term[t].State) s = 0.0;
        return 0;
    }
    const double f = Susp_KnC_Com_LagFac(dt);
    for (int t = 0; t < m->nTerm; t++) {
        tSuspKnC_ComCoeffLinTerm &term = m->Term[t];
        double v[SuspKin_n];
        LMVEval(term.Map, own->qComp, v);
        const double F = *SuspMod_Com_GetWrench(own, term.Wrench);
        for (int k = 0; k < m->nOut; k++) {
            term.State[k] += (F * v[k] - term.State[k]) * f;
            own->Com[m->OutIdx[k]] += term.State[k];
        }
    }
    return 0;
}

int registerCoeffLin(const char *kind,
                     void *(*fnew)(tInfo *, tSuspKnC_CfgIF *, const char *, const char *))
{
    tModelClassDesc d{};
    d.VersionId = 1;
    d.CompatVersionId = 1;
    d.New = Model_Op(fnew);
    d.Calc = Model_Op(coeffLinCalc);
    d.Delete = Model_Op(coeffLinDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_SuspKnC_Com, kind, &d);
}

} // namespace

// One table under two names: the older name stays for existing data sets.
int KnC_Register_Com_CoeffLin_Fr1(void)
{
    const int a = registerCoeffLin("CoeffLinFr1", coeffLinFr1New);
    const int b = registerCoeffLin("Coeff1DFr1", coeffLinFr1New);
    return a < 0 ? a : b;
}
int KnC_Register_Com_CoeffLin_Fr2(void)
{
    const int a = registerCoeffLin("CoeffLinFr2", coeffLinFr2New);
    const int b = registerCoeffLin("Coeff1DFr2", coeffLinFr2New);
    return a < 0 ? a : b;
}
