// Compliance kinds of class 56 that take the carrier's elastic displacement straight from a
// characteristic: "Displace1DFr1/Fr2" (also "DisplaceLinearFr1/Fr2" and the older
// "DisplaceLinFr1/Fr2") piecewise linear over one wrench component, and "Displace2DFr1/Fr2"
// bilinear over the compression or the steering coordinate and a component, or one component on
// both sides of the axle. Each output passes the compliance lag. New at test-run start; Calc per
// cycle allocates nothing.
#include "vehicle/susp/Susp_KnC_Com.h"

#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/VhclNumbers.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_Internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Output sign of each coordinate under the mirror about the x-z plane.
constexpr double OutSign[SuspKin_n] = {1, -1, 1, -1, 1, -1, 1, 1, 1, 1};
// Components whose argument axis changes sign under the mirror: Frc.y, Trq.x, Trq.z.
constexpr int Flip[SuspComW_n] = {0, 1, 0, 1, 0, 1, 0};

// Breakpoints of key times key.Fac2SI.
std::vector<double> readArg(tInfo *inf, const std::string &key)
{
    // A table that can't be read gives an empty vector, so callers judge by its size; the table
    // itself is freed here.
    int n = 0;
    double *v = iGetTable2(inf, key.c_str(), 1, &n);
    const double fac = iGetDblOpt(inf, (key + ".Fac2SI").c_str(), 1.0);
    std::vector<double> x;
    for (int i = 0; i < n && v != nullptr; i++) x.push_back(v[i] * fac);
    free(v);
    return x;
}

// Columns of "Data.Name": the column of each coordinate (-1 none), the column count; and the
// factors of "Data.Fac2SI" (one row) per coordinate.
struct tNames {
    // m is the number of columns in a data row; col and fac are indexed by coordinate and hold
    // nothing until readNames has run.
    int m = 0;
    int col[SuspKin_n];
    double fac[SuspKin_n];
};
bool readNames(tInfo *inf, const std::string &pre, const char *msg, tNames *c)
{
    for (int i = 0; i < SuspKin_n; i++) c->fac[i] = 1.0;
    bool any = false;
    c->m = SuspKnC_ColumnNames(inf, (pre + "Data.Name").c_str(), c->col, &any);
    if (!any) {
        iValueError(inf, (pre + "Data.Name").c_str(), "%s: No coordinate selected", msg);
        return false;
    }
    int rows = 0;
    // Just a table of exactly one row is used; otherwise the factors keep the 1 set above. The
    // values stand in column order and are moved to coordinate order here.
    double *f = iGetTableOpt2(inf, (pre + "Data.Fac2SI").c_str(), nullptr, -c->m, &rows);
    if (f != nullptr && rows == 1)
        for (int i = 0; i < SuspKin_n; i++)
            if (c->col[i] >= 0) c->fac[i] = f[c->col[i]];
    free(f);
    return true;
}

// The lag of every output and its sum into the side's compliance.
void lagOut(double *state, const int *outIdx, int nOut, const double *target, double dt,
            tSuspKnC_IF *own)
{
    const double f = Susp_KnC_Com_LagFac(dt);
    for (int k = 0; k < nOut; k++) {
        // State and target are indexed by output slot, Com by coordinate. With outIdx = {1, 5},
        // slot 1 adds to Com[5]. Adding keeps what Com already holds.
        state[k] += (target[k] - state[k]) * f;
        own->Com[outIdx[k]] += state[k];
    }
}

// A side that doesn't exist reads as zero load, so the Calc functions need no test of opp.
double wrench(tSuspKnC_IF *f, int w)
{
    const double *p = f != nullptr ? SuspMod_Com_GetWrench(f, w) : nullptr;
    return p != nullptr ? *p : 0.0;
}

// ---- Displace1D ----

void *displace1DNew(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *selKey, const char *prefix,
                    int frcFrame)
{
    if (inf == nullptr || cfg == nullptr || prefix == nullptr) return nullptr;
    cfg->FrcFrame = frcFrame;
    // Taken before the first reader call, so the comparisons further down also catch errors logged
    // inside the readers.
    const int err0 = suspKnCCom_ErrCount();
    const char *text = selKey != nullptr ? iGetStrOpt(inf, selKey, "") : "";
    if (text == nullptr) text = "";
    // Leading blanks are dropped so that the search for the second word, in the message below,
    // starts at the kind.
    text += strspn(text, " \t");
    char name[128] = "";
    int version = 0;
    // "<kind> [<version>]": the version a whole number as the readers take one.
    const int id = Vhcl_IdentKind(text, "", name, sizeof name, &version);
    if (id == 0) {
        iValueError(inf, selKey != nullptr ? selKey : "", "Missing Parameter");
        return nullptr;
    }
    if (id < 0) {
        // Steps over the kind and the blanks behind it: for "Displace1DFr1 x" it skips 13
        // characters and one blank, and the message shows 'x'.
        const char *w = text + strcspn(text, " \t");
        w += strspn(w, " \t");
        iValueError(inf, selKey, "Value '%.*s' is no whole number",
                    static_cast<int>(strcspn(w, " \t\r\n")), w);
        return nullptr;
    }
    const bool fr1 = frcFrame == SuspFrcFrame_Fr1;
    const bool older = strcmp(name, "DisplaceLinFr1") == 0 || strcmp(name, "DisplaceLinFr2") == 0;
    if (older)
        iValueError(inf, selKey,
                    "Usage of compliance model \"%s\" is deprecated, use \"%s\" instead.", name,
                    fr1 ? "Displace1DFr1" : "Displace1DFr2");
    // Comparing only the start of the name covers both frames. It separates two sets of mirror
    // rules: the current names mirror axis and outputs separately, the others use the sign table
    // as Susp_KnC_PrepNew left it.
    const bool current = !older && (strncmp(name, "DisplaceLinear", 14) == 0 ||
                                    strncmp(name, "Displace1D", 10) == 0);
    tSuspKnC_Prep prep;
    if (current && (version > 1 || version < 0)) {
        iValueError(inf, selKey, "%s: Unsupported version (got %d, expected 0..%d)",
                    "Suspension KnC 'Displace1D'", version, 1);
        return nullptr;
    }
    if (Susp_KnC_PrepNew(inf, &prep, cfg->SuspNo, prefix) != 0) return nullptr;
    // Must follow Susp_KnC_PrepNew, whose tables are overwritten here. The sign now depends on the
    // output coordinate alone, the same for each component w, because the component's own change
    // of sign is handled by reversing the argument axis.
    if (current) {
        for (int w = 0; w < SuspComW_n; w++) prep.FlipArg[w] = Flip[w];
        for (int k = 0; k < SuspKin_n; k++)
            for (int w = 0; w < SuspComW_n; w++) prep.MirrorSign[k][w] = OutSign[k];
    }
    char msg[160];
    snprintf(msg, sizeof msg, "%s %s",
             current ? "Suspension KnC 'Displace1D'" : "Suspension KnC 'DisplaceLin'",
             SuspMod_Str(cfg->SuspNo));
    if (prep.RotOrder == 0) {
        iValueError(inf, (std::string(prefix) + "RotOrder").c_str(),
                    "%s: Model supports only RotOrder 'zyx' or 'zxy'", msg);
        return nullptr;
    }
    const std::string P = prep.Prefix;
    // One word, the value's comment none of it.
    const std::vector<std::string> args = Vhcl_ValueWords(inf, (P + "Arg").c_str(), 1);
    char word[64] = "";
    if (!args.empty()) snprintf(word, sizeof word, "%s", args[0].c_str());
    int opp = 0;
    int w = SuspMod_GetWrenchIndex(word, &opp);
    if (w < 0) {
        iValueError(inf, (P + "Arg").c_str(), "%s: Unsupported force argument '%s'", msg, word);
        return nullptr;
    }
    // 7 would lie behind the seven-entry tables indexed with w below, so it is mapped to the
    // damper force first.
    if (w == 7) w = SuspComW_FrcDamp;
    std::vector<double> x = readArg(inf, P + "Arg0");
    tNames names;
    readNames(inf, P, msg, &names);
    // Ends the creation before anything is allocated if the breakpoints or names logged an error;
    // readNames' result is not looked at for that reason.
    if (suspKnCCom_ErrCount() != err0) return nullptr;
    auto *m = new (std::nothrow) tSuspKnC_ComDisplaceLin{};
    if (m == nullptr) return nullptr;
    m->Wrench = w;
    m->Opp = opp;
    // The slots follow the coordinate index, not the column order of the data; names.col leads
    // back to the column.
    for (int k = 0; k < SuspKin_n; k++)
        if (names.col[k] >= 0) m->OutIdx[m->nOut++] = k;
    const int n = static_cast<int>(x.size());
    int rows = 0;
    const std::string dk = P + "Data";
    double *d = iGetTable2(inf, dk.c_str(), -names.m, &rows);
    // Common exit while both the table and the model are held. It also serves the case d ==
    // nullptr, as free accepts NULL.
    auto drop = [&] {
        free(d);
        delete m;
        return nullptr;
    };
    if (d == nullptr) {
        iValueError(inf, dk.c_str(), "%s: Can't get mapping data, %d columns", msg, names.m);
        return drop();
    }
    // The data need one row per breakpoint; the loops below index d by breakpoint without further
    // checks.
    if (rows != n) {
        iValueError(inf, dk.c_str(),
                    "%s: Wrong mapping dimension, found %d rows in %d columns, expected %d rows",
                    msg, rows, names.m, n);
        return drop();
    }
    tMData *t = MData3DNew(n, 1, 0, m->nOut);
    if (t == nullptr) {
        iValueError(inf, dk.c_str(), "%s: Can't create mapping input variable", msg);
        return drop();
    }
    // A mirrored axis is negated and read backwards, which keeps the breakpoints ascending: {-100,
    // 0, 300} becomes {-300, 0, 100}. The value rows must be reversed with it, as done when the
    // map data are set.
    const bool flip = current && prep.Mirror && prep.FlipArg[w];
    for (int j = 0; j < n; j++) MDataX1SetVal(t, j, flip ? -x[n - 1 - j] : x[j]);
    // Current names change sign whenever the parameters are mirrored. The others do so when
    // exactly one of the two holds, mirrored parameters or an argument from the opposite side;
    // both together cancel.
    const bool sign = current ? prep.Mirror != 0 : (prep.Mirror != 0) != (opp != 0);
    std::vector<double> val(static_cast<size_t>(n) * SuspKin_n, 0.0);
    for (int j = 0; j < n; j++)
        for (int o = 0; o < m->nOut; o++) {
            const int k = m->OutIdx[o];
            // Values are stored by coordinate in full rows of SuspKin_n, zeros for those not
            // selected, so that the three angles lie side by side for the conversion below.
            val[j * SuspKin_n + k] = d[j * names.m + names.col[k]] * names.fac[k] *
                                     (sign ? prep.MirrorSign[k][w] : 1.0);
        }
    // The factors are already applied, as the conversion needs radians. An angle that was not
    // selected enters as 0, and its converted value is not passed on to the map.
    if (prep.RotOrder == 1)
        for (int j = 0; j < n; j++) {
            Susp_KnC_Com_RotZYX2ZXY(&val[j * SuspKin_n + SuspKin_rx]);
        }
    // Breakpoint j of a reversed axis is -x[n - 1 - j], so its values come from row n - 1 - j.
    for (int j = 0; j < n; j++)
        for (int o = 0; o < m->nOut; o++)
            MData3DSetVal(t, j, 0, 0, o, val[(flip ? n - 1 - j : j) * SuspKin_n + m->OutIdx[o]]);
    m->Map = LMInitMD(t, 0);
    MDataDelete(t);
    free(d);
    if (m->Map == nullptr) {
        iValueError(inf, dk.c_str(), "%s: Can't create coefficient mapping", msg);
        delete m;
        return nullptr;
    }
    // Catches errors logged since the last comparison. The map belongs to the model, so it goes
    // first, then the model.
    if (suspKnCCom_ErrCount() != err0) {
        LMDelete(m->Map);
        delete m;
        return nullptr;
    }
    return m;
}

int displace1DCalc(void *model, tSuspKnC_IF *own, tSuspKnC_IF *opp, double dt)
{
    auto *m = static_cast<tSuspKnC_ComDisplaceLin *>(model);
    if (dt <= 0) {
        // A step of zero or less resets the lag and leaves Com untouched.
        for (double &s : m->State) s = 0.0;
        return 0;
    }
    double target[SuspKin_n];
    // The map fills the first nOut entries of target, one per slot. With a missing opposite side
    // it is evaluated at zero load, which still gives the characteristic's value there.
    LMVEval(m->Map, wrench(m->Opp ? opp : own, m->Wrench), target);
    lagOut(m->State, m->OutIdx, m->nOut, target, dt, own);
    return 0;
}

void displace1DDelete(void *model)
{
    auto *m = static_cast<tSuspKnC_ComDisplaceLin *>(model);
    if (m == nullptr) return;
    LMDelete(m->Map);
    delete m;
}

// ---- Displace2D ----

void *displace2DNew(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *, const char *prefix, int frcFrame)
{
    if (inf == nullptr || cfg == nullptr || prefix == nullptr) return nullptr;
    cfg->FrcFrame = frcFrame;
    const int err0 = suspKnCCom_ErrCount();
    char msg[160];
    snprintf(msg, sizeof msg, "%s %s", "Suspension KnC 'Displace2D'", SuspMod_Str(cfg->SuspNo));
    tSuspKnC_Prep prep;
    if (Susp_KnC_PrepNew(inf, &prep, cfg->SuspNo, prefix) != 0) return nullptr;
    if (prep.RotOrder == 0) {
        iValueError(inf, (std::string(prefix) + "RotOrder").c_str(),
                    "%s: Model supports only RotOrder 'zyx' or 'zxy'", msg);
        return nullptr;
    }
    // Decides further down which axes are reversed for mirrored parameters; the output signs come
    // from OutSign directly.
    for (int w = 0; w < SuspComW_n; w++) prep.FlipArg[w] = Flip[w];
    const std::string P = prep.Prefix;
    const std::string argKey = P + "Arg";
    // Two words, the value's comment none of them.
    const std::vector<std::string> args = Vhcl_ValueWords(inf, argKey.c_str(), 2);
    char w1[64] = "", w2[64] = "";
    if (args.size() > 0) snprintf(w1, sizeof w1, "%s", args[0].c_str());
    if (args.size() > 1) snprintf(w2, sizeof w2, "%s", args[1].c_str());
    // Built on the stack and copied to the heap at the very end, so the returns before the map
    // exists have no model to release.
    tSuspKnC_ComDisplace2D r{};
    if (strcmp(w1, "steer") == 0) {
        r.ArgMode = 1;
        r.ArgSteer = 1;
    } else if (strcmp(w1, "comp") == 0) {
        r.ArgMode = 0;
        r.ArgComp = 1;
    } else {
        int o = 0;
        const int c = SuspMod_GetWrenchIndex(w1, &o);
        // Here the first word must be an own-side force or torque component other than Frc.z; the
        // damper force is excluded too.
        if (c >= 0 && c < 6 && c != SuspComW_FrcZ && o == 0) {
            r.ArgMode = 2;
            r.Wrench = c;
        } else {
            // No return yet, so the second word is still checked and reported in the same run.
            iValueError(inf, argKey.c_str(), "%s: Unsupported first argument '%s'", msg, w1);
        }
    }
    int o2 = 0;
    int c2 = SuspMod_GetWrenchIndex(w2, &o2);
    // Same mapping as in displace1DNew: 7 would be behind the end of the seven-entry tables.
    if (c2 == 7) c2 = SuspComW_FrcDamp;
    // With one component on both sides, the two words must name the same component, since Calc
    // reads both axes through the single index Wrench.
    if (c2 < 0 || (r.ArgMode == 2 && c2 != r.Wrench)) {
        iValueError(inf, argKey.c_str(), "%s: Unsupported force argument '%s'", msg, w2);
        return nullptr;
    }
    // In mode 2 Wrench is already set and Opp stays 0; Calc takes the two sides by itself.
    if (r.ArgMode != 2) {
        r.Wrench = c2;
        r.Opp = o2;
    }
    const std::vector<double> x1 = readArg(inf, P + "Arg0"), x2 = readArg(inf, P + "Arg1");
    const int N = static_cast<int>(x1.size()), M = static_cast<int>(x2.size());
    if (N < 2) {
        iValueError(inf, (P + "Arg0").c_str(), "%s: first argument must have as minimum 2 values",
                    msg);
        return nullptr;
    }
    if (M < 2) {
        iValueError(inf, (P + "Arg1").c_str(), "%s: second argument must have as minimum 2 values",
                    msg);
        return nullptr;
    }
    tNames names;
    if (!readNames(inf, P, msg, &names)) return nullptr;
    for (int k = 0; k < SuspKin_n; k++)
        if (names.col[k] >= 0) r.OutIdx[r.nOut++] = k;
    const std::string dk = P + "Data";
    int rows = 0;
    double *d = iGetTable2(inf, dk.c_str(), -names.m, &rows);
    if (d == nullptr) {
        iValueError(inf, dk.c_str(), "%s: Can't get mapping data, %d columns", msg, names.m);
        return nullptr;
    }
    // The grid is stored with the second argument running fastest: point (i, j) is row i * M + j.
    // For N = 3 and M = 4 that makes 12 rows, and point (1, 2) is row 6.
    if (rows != N * M) {
        iValueError(
            inf, dk.c_str(),
            "%s: Wrong mapping dimension, found %d points in %d columns, expected %d x %d = "
            "%d",
            msg, rows, names.m, N, M, N * M);
        free(d);
        return nullptr;
    }
    // Value of every output slot at every grid point: column k >= 2 feeds slot k - 2, the slots
    // hold the selected coordinates in index order.
    std::vector<double> v(static_cast<size_t>(N) * M * SuspKin_n, 0.0);
    // Same point order as the table, but with a fixed stride of SuspKin_n slots per point.
    auto V = [&](int i, int j, int s) -> double & { return v[(i * M + j) * SuspKin_n + s]; };
    for (int i = 0; i < N; i++)
        for (int j = 0; j < M; j++)
            for (int k = 0; k < SuspKin_n; k++) {
                const int c = names.col[k];
                // The first test also drops coordinates that are not selected, whose column is -1;
                // the second keeps the slot inside the outputs in use.
                if (c < 2 || c - 2 >= r.nOut) continue;
                V(i, j, c - 2) = d[(i * M + j) * names.m + c] * names.fac[k];
            }
    free(d);
    if (prep.RotOrder == 1)
        for (int i = 0; i < N; i++)
            for (int j = 0; j < M; j++) {
                // The angles are collected from whatever slots hold them. One without a slot
                // counts as 0, and its converted value is dropped.
                double rr[3] = {0, 0, 0};
                int slot[3] = {-1, -1, -1};
                for (int s = 0; s < r.nOut; s++)
                    if (r.OutIdx[s] >= SuspKin_rx && r.OutIdx[s] <= SuspKin_rz) {
                        slot[r.OutIdx[s] - SuspKin_rx] = s;
                        rr[r.OutIdx[s] - SuspKin_rx] = V(i, j, s);
                    }
                Susp_KnC_Com_RotZYX2ZXY(rr);
                for (int a = 0; a < 3; a++)
                    if (slot[a] >= 0) V(i, j, slot[a]) = rr[a];
            }
    // The steering coordinate changes sign under the mirror and the compression does not; in mode
    // 2 the first axis follows its component, like the second.
    const bool rev1 = prep.Mirror && (r.ArgSteer || (r.ArgMode == 2 && prep.FlipArg[r.Wrench]));
    const bool rev2 = prep.Mirror && prep.FlipArg[r.Wrench];
    // Tests for equal steps within 0.1 % of the first one: 0, 10, 20.005 passes, 0, 10, 20.02 does
    // not. Two breakpoints always pass.
    auto equi = [](const std::vector<double> &x) {
        for (size_t j = 2; j < x.size(); j++)
            if (std::fabs(x[j] - x[j - 1] - (x[1] - x[0])) > std::fabs(0.001 * (x[1] - x[0])))
                return 0;
        return 1;
    };
    tMData *t = MData3DNew(N, M, 0, r.nOut);
    if (t == nullptr) {
        LogErrF(EC_Init, "%s: Can't create mapping", msg);
        return nullptr;
    }
    // Negated and read backwards like the axis in displace1DNew, so ascending breakpoints stay
    // ascending.
    for (int i = 0; i < N; i++) MDataX1SetVal(t, i, rev1 ? -x1[N - 1 - i] : x1[i]);
    for (int j = 0; j < M; j++) MDataX2SetVal(t, j, rev2 ? -x2[M - 1 - j] : x2[j]);
    for (int i = 0; i < N; i++)
        for (int j = 0; j < M; j++)
            for (int s = 0; s < r.nOut; s++) {
                // Applying the sign after the angle conversion gives the same result as before it:
                // changing the sign of rx and rz on input changes just the sign of rx and rz on
                // output.
                const double sg = prep.Mirror ? OutSign[r.OutIdx[s]] : 1.0;
                MData3DSetVal(t, i, j, 0, s, sg * V(rev1 ? N - 1 - i : i, rev2 ? M - 1 - j : j, s));
            }
    // The mirrored axes are equidistant exactly when the given ones are.
    r.Map = LM2DInitMD(t, equi(x1), equi(x2));
    MDataDelete(t);
    if (r.Map == nullptr) {
        LogErrF(EC_Init, "%s: Can't create mapping (2nd)", msg);
        return nullptr;
    }
    // This also ends creations where an error was logged without a return, so the finished map has
    // to be released here.
    if (suspKnCCom_ErrCount() != err0) {
        LM2DDelete(r.Map);
        return nullptr;
    }
    // The copy takes over the map pointer, and displace2DDelete releases it later. If the
    // allocation fails, the map is still owned here.
    auto *m = new (std::nothrow) tSuspKnC_ComDisplace2D(r);
    if (m == nullptr) LM2DDelete(r.Map);
    return m;
}

int displace2DCalc(void *model, tSuspKnC_IF *own, tSuspKnC_IF *opp, double dt)
{
    auto *m = static_cast<tSuspKnC_ComDisplace2D *>(model);
    if (dt <= 0) {
        for (double &s : m->State) s = 0.0;
        return 0;
    }
    const double F = wrench(m->Opp ? opp : own, m->Wrench);
    double a1, a2;
    // The order of a1 and a2 must match the axes laid out in displace2DNew: Arg0 first, Arg1
    // second.
    switch (m->ArgMode) {
    case 0:
        a1 = own->qComp, a2 = F;
        break;
    case 1:
        a1 = own->qSteer, a2 = F;
        break;
    default:
        // Own side on the first axis, opposite side on the second. A missing opposite side reads
        // as 0.
        a1 = wrench(own, m->Wrench), a2 = wrench(opp, m->Wrench);
        break;
    }
    double target[SuspKin_n];
    LMV2DEval(m->Map, a1, a2, target);
    lagOut(m->State, m->OutIdx, m->nOut, target, dt, own);
    return 0;
}

void displace2DDelete(void *model)
{
    auto *m = static_cast<tSuspKnC_ComDisplace2D *>(model);
    if (m == nullptr) return;
    LM2DDelete(m->Map);
    delete m;
}

// The New signature has no place for the frame, so it is a template argument and each frame gets a
// function of its own to register.
template <int Frame>
void *d1New(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *selKey, const char *prefix)
{
    return displace1DNew(inf, cfg, selKey, prefix, Frame);
}
template <int Frame>
void *d2New(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *selKey, const char *prefix)
{
    return displace2DNew(inf, cfg, selKey, prefix, Frame);
}

int reg(const char *kind, tSuspKnC_KinNewFunc fnew, tSuspKnC_KinCalcFunc calc,
        tSuspKnC_KinDeleteFunc del)
{
    tModelClassDesc d{};
    d.VersionId = 1;
    d.CompatVersionId = 1;
    d.New = Model_Op(fnew);
    d.Calc = Model_Op(calc);
    d.Delete = Model_Op(del);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_SuspKnC_Com, kind, &d);
}

// All three names are tried even if one fails. The result is 0 or -1, not the value that reg
// returned.
int reg1D(const char *const names[3], tSuspKnC_KinNewFunc fnew)
{
    int rv = 0;
    for (int i = 0; i < 3; i++)
        if (reg(names[i], fnew, displace1DCalc, displace1DDelete) < 0) rv = -1;
    return rv;
}

} // namespace

int KnC_Register_Com_DisplaceLin_Fr1(void)
{
    // The three names share one New function; displace1DNew reads the name again from the
    // selection key to choose the mirror rules, so a name added here must be recognised there too.
    static const char *const N[3] = {"DisplaceLinFr1", "DisplaceLinearFr1", "Displace1DFr1"};
    return reg1D(N, d1New<SuspFrcFrame_Fr1>);
}
int KnC_Register_Com_DisplaceLin_Fr2(void)
{
    static const char *const N[3] = {"DisplaceLinFr2", "DisplaceLinearFr2", "Displace1DFr2"};
    return reg1D(N, d1New<SuspFrcFrame_Fr2>);
}
int KnC_Register_Com_Displace2D_Fr1(void)
{
    return reg("Displace2DFr1", d2New<SuspFrcFrame_Fr1>, displace2DCalc, displace2DDelete);
}
int KnC_Register_Com_Displace2D_Fr2(void)
{
    return reg("Displace2DFr2", d2New<SuspFrcFrame_Fr2>, displace2DCalc, displace2DDelete);
}
