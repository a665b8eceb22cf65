// Compliance kinds "CoeffConstFr1" and "CoeffConstFr2" of class 56: a constant compliance
// matrix on the wheel-carrier wrench of the own and the opposite side, in frame Fr1 or Fr2.
// Also what the coefficient kinds share: the column table of their parameters, the output lag
// and the rotation-order conversion. New at test-run start; Calc per cycle allocates nothing.
#include "vehicle/susp/Susp_KnC_Com.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_Internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

// ---- shared by the coefficient kinds ----

int suspKnCCom_ErrCount(void)
{
    // Sum of two error counters. Creators note it at their start and compare it again later, so an
    // error logged by a called reader ends the creation even when that reader returned nothing.
    return GetInfoErrorCount() + Log_nError;
}

// The names double as parameter keys behind the prefix, so their order must follow the component
// index: force 0..2, torque 3..5, damper force 6. An index outside the range gives an empty
// string, not NULL.
const char *suspKnCCom_WrenchName(int w, int opp)
{
    static const char *const Own[SuspComW_n] = {"Frc.x", "Frc.y", "Frc.z",  "Trq.x",
                                                "Trq.y", "Trq.z", "FrcDamp"};
    static const char *const Opp[SuspComW_n] = {"FrcOpp.x", "FrcOpp.y", "FrcOpp.z",  "TrqOpp.x",
                                                "TrqOpp.y", "TrqOpp.z", "FrcDampOpp"};
    if (w < 0 || w >= SuspComW_n) return "";
    return opp ? Opp[w] : Own[w];
}

int suspKnCCom_ReadColumns(tInfo *inf, const char *pre, const char *msgPre, tSuspKnC_ComColumns *c)
{
    // Set before the first return, so the factors are usable even if no coordinate is selected,
    // and a factor row missing later counts as 1.
    for (int i = 0; i < SuspKin_n; i++) c->FrcFac[i] = c->TrqFac[i] = 1.0;
    const std::string key = std::string(pre) + "Data.Name";
    bool any = false;
    c->nCol = SuspKnC_ColumnNames(inf, key.c_str(), c->Col, &any);
    if (!any) {
        iValueError(inf, key.c_str(), "%s: No coordinate selected", msgPre);
        return -1;
    }
    return 0;
}

// Reads one factor row for force columns and one for torque columns. The values stand in column
// order and are stored by coordinate: with Col[i] = 2, coordinate i takes the third value of the
// row.
void suspKnCCom_ReadFactors(tInfo *inf, const char *pre, const char *msgPre, tSuspKnC_ComColumns *c)
{
    if (c->nCol <= 0) return;
    for (int trq = 0; trq < 2; trq++) {
        const std::string key = std::string(pre) + (trq ? "Trq.Fac2SI" : "Frc.Fac2SI");
        int rows = 0;
        double *v = iGetTableOpt2(inf, key.c_str(), nullptr, -c->nCol, &rows);
        // A missing row is no error; the factors of 1 from suspKnCCom_ReadColumns stay.
        if (v == nullptr) continue;
        if (rows != 1) {
            iValueError(inf, key.c_str(), "%s: Wrong number of values", msgPre);
        } else {
            for (int i = 0; i < SuspKin_n; i++)
                if (c->Col[i] >= 0) (trq ? c->TrqFac : c->FrcFac)[i] = v[c->Col[i]];
        }
        free(v);
    }
}

// Converts in place the angles r = (rx, ry, rz) of order zyx into those of order zxy giving the
// same rotation. The angles must be in radians. Example: (0.2, 0.1, 0) becomes about (0.199,
// 0.102, -0.020), so a zero angle may come out non-zero; with ry = 0 nothing changes.
void Susp_KnC_Com_RotZYX2ZXY(double r[3])
{
    const double sa = sin(r[0]), ca = cos(r[0]);
    const double sb = sin(r[1]), cb = cos(r[1]);
    const double sg = sin(r[2]), cg = cos(r[2]);
    // x and y are both the cosine of the new rx times the cosine and sine of the new rz; atan2
    // cancels the common factor.
    const double x = sa * sb * sg + ca * cg;
    const double y = ca * sg - sa * sb * cg;
    const double g = atan2(y, x);
    const double sg2 = sin(g), cg2 = cos(g);
    const double a = atan2(sa * cb, x * cg2 + y * sg2);
    const double sa2 = sin(a), ca2 = cos(a);
    // Weighting two expressions for ry with the sine and cosine of the new rx keeps both arguments
    // determined even where that cosine is 0.
    const double b = atan2(
        (cb * sg * cg2 - cb * cg * sg2) * sa2 + sb * ca2,
        ca * cb * ca2 + ((sa * sg + ca * sb * cg) * sg2 - (ca * sb * sg - sa * cg) * cg2) * sa2);
    r[0] = a;
    r[1] = b;
    r[2] = g;
}

// ---- the mapping-file reader's entry points ----

tSuspKnC_ComCoeffConst *KnC_Com_CoeffConstFri_Init(void)
{
    // Zeroed, so absent coefficients count as 0, the lag starts at rest and Gathered is unset.
    // NULL when memory runs out; coeffConstDelete releases the object.
    return new (std::nothrow) tSuspKnC_ComCoeffConst{};
}

// Multiplies coefficients by their mirror signs: own selects the first seven columns, opp the last
// seven. A negative row means all six rows, 0..5 just that row, and from 6 on no coefficient
// changes. Both blocks use the same signs.
void KnC_Com_CoeffConstFri_Mirror(tSuspKnC_ComCoeffConst *model, tSuspKnC_ComCoeffConst *, int own,
                                  int opp, const tSuspKnC_Prep *prep, int row)
{
    if (model == nullptr || prep == nullptr) return;
    model->Gathered = 0; // the cycle's list of non-zero coefficients is made anew
    int r0 = 0, r1 = 6;
    if (row >= 6) return;
    if (row >= 0) r0 = row, r1 = row + 1;
    for (int r = r0; r < r1; r++)
        for (int k = 0; k < SuspComW_n; k++) {
            if (own) model->Coeff[r][k] *= prep->MirrorSign[r][k];
            if (opp) model->Coeff[r][SuspComW_n + k] *= prep->MirrorSign[r][k];
        }
}

namespace {

// ---- "CoeffConstFr1", "CoeffConstFr2" ----

// frcFrame: the frame the kind wants Frc2WC and Trq2WC in (SuspFrcFrame_Fr1 or _Fr2).
void *coeffConstNew(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *prefix, int frcFrame)
{
    if (inf == nullptr || cfg == nullptr || prefix == nullptr) return nullptr;
    // Set ahead of the steps that can fail; it tells the caller the frame in which Calc expects
    // the wrench.
    cfg->FrcFrame = frcFrame;
    tSuspKnC_Prep prep;
    if (Susp_KnC_PrepNew(inf, &prep, cfg->SuspNo, prefix) != 0) return nullptr;

    char msgPre[128];
    snprintf(msgPre, sizeof msgPre, "%s %s", "Suspension KnC 'CoeffConst'",
             SuspMod_Str(cfg->SuspNo));
    // 0 stands for an unsupported order. 1 means zyx and is converted below; other values pass
    // through as zxy.
    if (prep.RotOrder == 0) {
        iValueError(inf, (std::string(prefix) + "RotOrder").c_str(),
                    "%s: Model supports only RotOrder 'zyx' or 'zxy'", msgPre);
        return nullptr;
    }

    tSuspKnC_ComColumns c;
    auto *m = KnC_Com_CoeffConstFri_Init();
    if (m == nullptr) return nullptr;
    suspKnCCom_ReadColumns(inf, prep.Prefix, msgPre, &c);
    suspKnCCom_ReadFactors(inf, prep.Prefix, msgPre, &c);

    // Up to 14 rows are read, one per component and side. A missing key leaves its column at zero.
    // Example: w = 4 with opp = 1 reads "TrqOpp.y" into column 7 + 4 = 11.
    for (int w = 0; w < SuspComW_n && c.nCol > 0; w++) {
        for (int opp = 0; opp < 2; opp++) {
            char key[256];
            snprintf(key, sizeof key, "%s%s", prep.Prefix, suspKnCCom_WrenchName(w, opp));
            int rows = 0;
            double *v = iGetTableOpt2(inf, key, nullptr, -c.nCol, &rows);
            if (v == nullptr) continue;
            if (rows != 1) {
                iValueError(inf, key, "%s: Wrong number of values", msgPre);
                free(v);
                continue;
            }
            const int col = w + (opp ? SuspComW_n : 0);
            // The factor follows the kind of the wrench component, not of the coordinate: a
            // rotation caused by a force takes FrcFac.
            for (int i = 0; i < SuspKin_n; i++)
                if (c.Col[i] >= 0)
                    m->Coeff[i][col] =
                        v[c.Col[i]] * (suspKnCCom_IsTrq(w) ? c.TrqFac[i] : c.FrcFac[i]);
            free(v);
            // Has to follow the factors, since the conversion takes sines and cosines. All three
            // angles are written back, so a coordinate not selected may get a coefficient here.
            if (prep.RotOrder == 1) {
                double r[3] = {m->Coeff[SuspKin_rx][col], m->Coeff[SuspKin_ry][col],
                               m->Coeff[SuspKin_rz][col]};
                Susp_KnC_Com_RotZYX2ZXY(r);
                for (int k = 0; k < 3; k++) m->Coeff[SuspKin_rx + k][col] = r[k];
            }
        }
    }
    // Parameters of the other side: both the own and the opposite columns change sign.
    KnC_Com_CoeffConstFri_Mirror(m, m, prep.Mirror, prep.Mirror, &prep, -1);
    // Errors logged above fail the creation through the container's error count.
    return m;
}

void *coeffConstFr1New(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *, const char *prefix)
{
    return coeffConstNew(inf, cfg, prefix, SuspFrcFrame_Fr1);
}
void *coeffConstFr2New(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *, const char *prefix)
{
    return coeffConstNew(inf, cfg, prefix, SuspFrcFrame_Fr2);
}

// The non-zero coefficients of the rows tx .. rz, in column order.
void coeffConstGather(tSuspKnC_ComCoeffConst *m)
{
    // Packs the rows one behind the other into NZ and NZCol, with nNZ holding the count per row.
    // Example: non-zero columns 1 and 9 in row 0, none in row 1 and column 2 in row 2 give NZCol =
    // 1, 9, 2 and nNZ = 2, 0, 1.
    int all = 0;
    for (int r = 0; r < 6; r++) {
        int n = 0;
        for (int k = 0; k < 2 * SuspComW_n; k++)
            if (m->Coeff[r][k] != 0.0) {
                m->NZCol[all + n] = static_cast<unsigned char>(k);
                // n moves on here, after both arrays have been written at the same place.
                m->NZ[all + n++] = m->Coeff[r][k];
            }
        m->nNZ[r] = n;
        all += n;
    }
    m->Gathered = 1;
}

// (own and opposite carrier wrench) => lagged compliance of tx .. rz added to own->Com.
int coeffConstCalc(void *model, tSuspKnC_IF *own, tSuspKnC_IF *opp, double dt)
{
    auto *m = static_cast<tSuspKnC_ComCoeffConst *>(model);
    // A step of zero or less is a reset: the lag states are cleared, the list is rebuilt and
    // nothing is added to Com.
    if (dt <= 0) {
        for (double &s : m->State) s = 0.0;
        coeffConstGather(m);
        return 0;
    }
    if (!m->Gathered) coeffConstGather(m);
    // The wrench components in SuspMod_Com_GetWrench's order, copied in place: this runs for
    // every wheel in every cycle.
    double w[2 * SuspComW_n] = {};
    auto wrench = [](const tSuspKnC_IF *f, double *o) {
        for (int k = 0; k < 3; k++) {
            o[k] = f->Frc2WC[k];
            o[3 + k] = f->Trq2WC[k];
        }
        o[6] = f->FrcDamp;
    };
    // The lambda above writes fixed places 0..6; another component count would shift the opposite
    // side's block and must stop the build.
    static_assert(SuspComW_n == 7, "force, torque, damper force");
    wrench(own, w);
    // Without an opposite side its seven entries stay 0, so those coefficients contribute nothing.
    if (opp != nullptr) wrench(opp, w + SuspComW_n);
    const double f = Susp_KnC_Com_LagFac(dt);
    // k runs on through all rows, as the list is packed; resetting it per row would pair rows with
    // the wrong coefficients.
    int k = 0;
    for (int r = 0; r < 6; r++) {
        double target = 0.0;
        for (const int end = k + m->nNZ[r]; k < end; k++) target += m->NZ[k] * w[m->NZCol[k]];
        // First-order lag: the state covers the fraction f of the remaining gap. With f = 0.25 and
        // a target of 10 it goes 0, 2.5, 4.375.
        m->State[r] += (target - m->State[r]) * f;
        own->Com[r] += m->State[r];
    }
    return 0;
}

void coeffConstDelete(void *model)
{
    delete static_cast<tSuspKnC_ComCoeffConst *>(model);
}

int registerCoeffConst(const char *kind,
                       void *(*fnew)(tInfo *, tSuspKnC_CfgIF *, const char *, const char *))
{
    // Zeroed first, so the fields not set below are defined as null or 0.
    tModelClassDesc d{};
    d.VersionId = 1;
    d.CompatVersionId = 1;
    d.New = Model_Op(fnew);
    d.Calc = Model_Op(coeffConstCalc);
    d.Delete = Model_Op(coeffConstDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_SuspKnC_Com, kind, &d);
}

} // namespace

int KnC_Register_Com_CoeffConst_Fr1(void)
{
    return registerCoeffConst("CoeffConstFr1", coeffConstFr1New);
}
int KnC_Register_Com_CoeffConst_Fr2(void)
{
    return registerCoeffConst("CoeffConstFr2", coeffConstFr2New);
}
