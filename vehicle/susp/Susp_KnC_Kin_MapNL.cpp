// Suspension kinematics kind "MapNL": the carrier position and orientation and the element
// lengths of one wheel as a sum of one to three ten-channel cubic-spline maps over the own
// compression, the steering coordinate and the opposite compression, read from the tables of a
// kinematics file, resampled to an equidistant grid. The mapping-file reader builds models of
// this kind too (KnC_Kin_MapNL_Init). New at test-run start; Calc per cycle allocates nothing.
#include "vehicle/susp/Susp_KnC_MapNL.h"

#include "core/num/MData.h"
#include "core/num/Sp.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/VhclNumbers.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_KnC_Com.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// ---- grids shared with the mapping-file reader ----

tSuspKinGrid::tSuspKinGrid(int nx1, int nx2) : n1(nx1), n2(nx2), x1(nx1), x2(nx2)
{
    // The constructor sizes both axes and zeroes every node, so a channel that nobody fills reads
    // as 0. The cast comes first so that the whole product is formed in size_t and not in int.
    v.assign(static_cast<size_t>(nx1) * nx2 * SuspKin_n, 0.0f);
}

// Turns a table given for one side into that of the other, in place. The sign change applies to
// every node; only when the argument of the given axis changes sign under the mirror (reverse)
// does that axis get negated as well. A compression axis keeps its direction, a steering axis does
// not.
void suspKinGrid_Mirror(tSuspKinGrid *g, int axis, int reverse)
{
    // Same signs as in Kin_Mirror_Self2Opposite, in the order of the SuspKin_ channels; a change
    // to that order has to be carried into both tables.
    static const float Sign[SuspKin_n] = {1, -1, 1, -1, 1, -1, 1, 1, 1, 1};
    // The copy is needed because the loops overwrite g while still reading nodes from the opposite
    // end of the axis.
    tSuspKinGrid m = *g;
    std::vector<double> &xs = axis == 1 ? g->x1 : g->x2;
    const std::vector<double> &xo = axis == 1 ? m.x1 : m.x2;
    const int n = static_cast<int>(xs.size());
    // Negating alone would leave the breakpoints falling, so their order is turned round too: -10,
    // 0, 20 becomes -20, 0, 10.
    if (reverse)
        for (int j = 0; j < n; j++) xs[j] = -xo[n - 1 - j];
    for (int i = 0; i < g->n1; i++)
        for (int j = 0; j < g->n2; j++) {
            // The values must follow their breakpoints: with 5 points on a reversed axis node 0
            // takes the values of node 4, node 1 those of node 3. The other axis keeps its index.
            const int si = reverse && axis == 1 ? g->n1 - 1 - i : i;
            const int sj = reverse && axis == 2 ? g->n2 - 1 - j : j;
            for (int k = 0; k < SuspKin_n; k++) g->at(i, j, k) = Sign[k] * m.at(si, sj, k);
        }
}

namespace {

// The table as a mapping table of the numerics library (axis 1, axis 2, ten channels).
tMData *toMData(const tSuspKinGrid &g)
{
    // The caller owns the returned table and has to delete it. The third axis is not used: its
    // size is 0 and its index stays 0 in every access.
    tMData *t = MData3DNew(g.n1, g.n2, 0, SuspKin_n);
    if (t == nullptr) return nullptr;
    for (int i = 0; i < g.n1; i++) MDataX1SetVal(t, i, g.x1[i]);
    for (int j = 0; j < g.n2; j++) MDataX2SetVal(t, j, g.x2[j]);
    for (int i = 0; i < g.n1; i++)
        for (int j = 0; j < g.n2; j++)
            for (int k = 0; k < SuspKin_n; k++) MData3DSetVal(t, i, j, 0, k, g.at(i, j, k));
    return t;
}

} // namespace

// Works in two stages: a spline through the breakpoints as given, then a second one through n
// equidistant samples of the first. The caller owns the result. failStage tells which stage failed
// (1 or 2) and is 0 on success. The grid needs at least one point and n at least 2, since the step
// divides by n - 1.
tSpline_f *suspKinGrid_Spline1D(const tSuspKinGrid &g, int n, int *failStage)
{
    *failStage = 1;
    tMData *t = toMData(g);
    tSpline_f *s1 = t != nullptr ? SpInitMD_f(t, SP_FORM_BREAKPOINTS) : nullptr;
    // The table is released on both paths here; the spline is evaluated below without it.
    MDataDelete(t);
    if (s1 == nullptr) return nullptr;
    *failStage = 2;
    const double a = g.x1.front(), b = g.x1.back();
    tMData *e = MData3DNew(n, 1, 0, SuspKin_n);
    tSpline_f *s2 = nullptr;
    if (e != nullptr) {
        double val[SuspKin_n];
        for (int i = 0; i < n; i++) {
            // The samples span the full range including both ends. From -0.1 to 0.1 with n = 17
            // the step is 0.2 / 16 = 0.0125, so sample 8 lies at 0.
            const double x = a + i * (b - a) / (n - 1);
            MDataX1SetVal(e, i, x);
            SpVEval_f(s1, x, val);
            for (int k = 0; k < SuspKin_n; k++) MData3DSetVal(e, i, 0, 0, k, val[k]);
        }
        s2 = SpInitMD_f(e, SP_FORM_AEQUI);
    }
    // Sample table and first spline were only intermediate and go whether or not the second spline
    // was made.
    MDataDelete(e);
    SpDelete_f(s1);
    if (s2 != nullptr) *failStage = 0;
    return s2;
}

// The two-argument counterpart of suspKinGrid_Spline1D, with the same two stages, failStage values
// and ownership. Both n1 and n2 must be at least 2.
tSpline2D_f *suspKinGrid_Spline2D(const tSuspKinGrid &g, int n1, int n2, int *failStage)
{
    *failStage = 1;
    tMData *t = toMData(g);
    tSpline2D_f *s1 =
        t != nullptr ? Sp2DInitMD_f(t, SP_FORM_BREAKPOINTS, SP_FORM_BREAKPOINTS) : nullptr;
    MDataDelete(t);
    if (s1 == nullptr) return nullptr;
    *failStage = 2;
    const double a1 = g.x1.front(), b1 = g.x1.back(), a2 = g.x2.front(), b2 = g.x2.back();
    tMData *e = MData3DNew(n1, n2, 0, SuspKin_n);
    tSpline2D_f *s2 = nullptr;
    if (e != nullptr) {
        double val[SuspKin_n];
        // The sample positions of both axes are stored before any value, because the loops below
        // read them back from the table.
        for (int i = 0; i < n1; i++) MDataX1SetVal(e, i, a1 + i * (b1 - a1) / (n1 - 1));
        for (int j = 0; j < n2; j++) MDataX2SetVal(e, j, a2 + j * (b2 - a2) / (n2 - 1));
        for (int i = 0; i < n1; i++)
            for (int j = 0; j < n2; j++) {
                SpV2DEval_f(s1, MDataX1GetVal(e, i), MDataX2GetVal(e, j), val);
                for (int k = 0; k < SuspKin_n; k++) MData3DSetVal(e, i, j, 0, k, val[k]);
            }
        s2 = Sp2DInitMD_f(e, SP_FORM_AEQUI, SP_FORM_AEQUI);
    }
    MDataDelete(e);
    Sp2DDelete_f(s1);
    if (s2 != nullptr) *failStage = 0;
    return s2;
}

// ---- the kind ----

tSuspKnC_KinMapNL *KnC_Kin_MapNL_Init(int mode)
{
    // The braces clear the model, so unused map slots hold NULL, which refValues tests for, and
    // RefDone is 0. Mode 0 stands for "not decided yet": mapNLNew starts with it, and mapNLCalc
    // answers it with -1.
    auto *m = new (std::nothrow) tSuspKnC_KinMapNL{};
    if (m != nullptr) m->Mode = mode;
    return m;
}

namespace {

constexpr const char *KindName = "MapNL";
constexpr int MinArgPoints = 4;
// Least number of equidistant nodes per axis after resampling: 9 breakpoints are resampled to 17
// nodes, 25 keep their 25.
constexpr int AquiMinPoints = 17;

// What one map read needs: the handle, the side's preparation, the message prefix.
struct tReadCtx {
    tInfo *inf;
    // prep and msg point to locals of mapNLNew, so a context must not outlive that call.
    const tSuspKnC_Prep *prep;
    const char *msg;
};

// Builds the full name of a key from the prefix that the preparation chose and the tail; the map
// readers get all their names through it.
std::string key(const tReadCtx &c, const std::string &tail)
{
    return std::string(c.prep->Prefix) + tail;
}

// Sum of the input reader's errors and the logged ones. The map readers note it on entry and
// compare later, so that several messages can be collected before they give up, and errors from
// before the call do not count.
int errCount()
{
    return GetInfoErrorCount() + Log_nError;
}

// Breakpoints of key times key.Fac2SI; false (after the message) with fewer than 4.
bool readArg(const tReadCtx &c, const std::string &argKey, const char *suffix,
             std::vector<double> *x)
{
    int n = 0;
    double *v = iGetTable2(c.inf, key(c, argKey).c_str(), 1, &n);
    // The factor is applied while copying, so everything later, the slopes by the argument
    // included, works with the scaled breakpoints.
    const double fac = iGetDblOpt(c.inf, key(c, argKey + ".Fac2SI").c_str(), 1.0);
    x->clear();
    for (int i = 0; i < n && v != nullptr; i++) x->push_back(v[i] * fac);
    free(v);
    // This also catches a table that could not be read: x is then empty and the same message
    // appears.
    if (static_cast<int>(x->size()) < MinArgPoints) {
        iValueError(c.inf, key(c, argKey).c_str(), "%s: Too few points for Arg%s", c.msg, suffix);
        return false;
    }
    return true;
}

// The columns of D: per channel its column (-1 none), factor, offset and slopes.
struct tCols {
    int m = 0;                  // words of D.Name
    // The index counts from 0 within a row of D, and the same index selects the entry in the rows
    // of factors, offsets and slopes, which therefore have m words each.
    int col[SuspKin_n];         // column of each channel
    double fac[SuspKin_n];      // factor
    double off[SuspKin_n];      // offset (times the factor)
    double slope[2][SuspKin_n]; // slopes by the first and second argument (times the factor)
};

// One row of m values of key into the selected channels: 1 read, 0 absent, -1 several rows.
int readRow(const tReadCtx &c, const std::string &k, const tCols &cols, double *dst,
            const double *times)
{
    int rows = 0;
    double *v = iGetTableOpt2(c.inf, key(c, k).c_str(), nullptr, -cols.m, &rows);
    // An absent row is no error: dst keeps the defaults that readCols put there.
    if (v == nullptr) return 0;
    int rc = 1;
    if (rows != 1) {
        iValueError(c.inf, key(c, k).c_str(), "%s: Wrong number of values", c.msg);
        rc = -1;
    } else {
        // Only channels with a column are written. times scales the entry by the channel's factor,
        // which lets offsets and slopes be given in the units of the table.
        for (int i = 0; i < SuspKin_n; i++)
            if (cols.col[i] >= 0) dst[i] = v[cols.col[i]] * (times != nullptr ? times[i] : 1.0);
    }
    free(v);
    return rc;
}

// Names, factors, offsets and slopes of D; false when no channel is selected.
bool readCols(const tReadCtx &c, const std::string &D, const char *d1, const char *d2, tCols *cols)
{
    // The defaults have to stand before the rows are read, since each of these rows is optional:
    // factor 1, offset 0, slopes 0.
    for (int i = 0; i < SuspKin_n; i++) {
        cols->fac[i] = 1.0;
        cols->off[i] = cols->slope[0][i] = cols->slope[1][i] = 0.0;
    }
    bool any = false;
    // The number of names fixes the width m that all further rows and the data table itself are
    // read with.
    cols->m = SuspKnC_ColumnNames(c.inf, key(c, D + ".Name").c_str(), cols->col, &any);
    if (!any) {
        iValueError(c.inf, key(c, D + ".Name").c_str(), "%s: No coordinate selected", c.msg);
        return false;
    }
    // The factors must come first, as the offset and slope rows are multiplied by them. With a
    // factor of 0.001 an offset of 5 is stored as 0.005, and a table value of 20 later gives 0.020
    // + 0.005 = 0.025.
    readRow(c, D + ".Fac2SI", *cols, cols->fac, nullptr);
    readRow(c, D + ".Offset", *cols, cols->off, cols->fac);
    readRow(c, D + ".dArg" + d1, *cols, cols->slope[0], cols->fac);
    if (d2 != nullptr) readRow(c, D + ".dArg" + d2, *cols, cols->slope[1], cols->fac);
    return true;
}

// Completion of the channels that were not given, and the monotony of the given ones along axis
// 1 at the middle of axis 2 (tables of more than one point on axis 1). given: selected channels.
void completeChannels(const tReadCtx &c, tSuspKinGrid *g, const bool given[SuspKin_n],
                      bool tzFromAxis1)
{
    for (int i = 0; i < g->n1; i++)
        for (int j = 0; j < g->n2; j++) {
            // tz has to be settled before the lengths, which are derived from it. With tz = 0.02
            // and no length columns, spring, damper and buffer get -0.02 and the stabilizer 0.02.
            if (!given[SuspKin_tz])
                g->at(i, j, SuspKin_tz) = tzFromAxis1 ? static_cast<float>(g->x1[i]) : 0.0f;
            const float tz = g->at(i, j, SuspKin_tz);
            // The loop relies on spring, damper and buffer being adjacent channels.
            for (int k = SuspKin_lSpring; k <= SuspKin_lBuf; k++)
                if (!given[k]) g->at(i, j, k) = -tz;
            if (!given[SuspKin_lStabi]) g->at(i, j, SuspKin_lStabi) = tz;
        }
    if (g->n1 < 2) return;
    // Only one line of the table is tested: for 5 points on axis 2 it is index 2, for a single
    // point index 0.
    const int jm = g->n2 / 2;
    struct {
        int k;
        int rise;
        const char *name;
    } const checks[] = {{SuspKin_tz, 1, "compression tz"},
                        {SuspKin_lSpring, 0, "spring length"},
                        {SuspKin_lDamp, 0, "damper length"},
                        {SuspKin_lBuf, 0, "buffer length"},
                        {SuspKin_lStabi, 1, "stabilizer deflection"}};
    for (const auto &ch : checks)
        for (int i = 1; i < g->n1; i++) {
            const double a = g->at(i - 1, jm, ch.k), b = g->at(i, jm, ch.k);
            // The test is strict, so two equal neighbours are refused as well. Each offending pair
            // gets its own message, and the caller notices them by the error count.
            if (ch.rise ? b > a : b < a) continue;
            LogErrF(EC_Init, "%s: %s is not %s monotonously [%g (%d,%d) .. %g (%d,%d)],", c.msg,
                    ch.name, ch.rise ? "increasing" : "decreasing", a, i - 1, jm, b, i, jm);
        }
}

// Converts the three angles node by node, since they only make sense as a triple. It runs after
// factors and offsets have been applied and before mirroring, and needs rx, ry and rz to be
// adjacent channels.
void rotOrderConvert(tSuspKinGrid *g)
{
    for (int i = 0; i < g->n1; i++)
        for (int j = 0; j < g->n2; j++) {
            double r[3] = {g->at(i, j, SuspKin_rx), g->at(i, j, SuspKin_ry),
                           g->at(i, j, SuspKin_rz)};
            Susp_KnC_Com_RotZYX2ZXY(r);
            for (int k = 0; k < 3; k++) g->at(i, j, SuspKin_rx + k) = static_cast<float>(r[k]);
        }
}

// The mapping table D of m columns, n1 x n2 rows: a new array (the caller frees it), or NULL
// after the message.
double *readData(const tReadCtx &c, const std::string &D, int m, int n1, int n2)
{
    int rows = 0;
    double *v = iGetTable2(c.inf, key(c, D).c_str(), -m, &rows);
    if (v == nullptr) {
        iValueError(c.inf, key(c, D).c_str(), "%s: Can't get mapping data, %d columns", c.msg, m);
        return nullptr;
    }
    // The table must have exactly one row per node. For 7 by 5 breakpoints that is 35 rows; any
    // other count is refused, because the node index could not be mapped to a row.
    if (rows != n1 * n2) {
        iValueError(c.inf, key(c, D).c_str(),
                    "%s: Wrong mapping dimension, found %d points in %d columns, expected %d x %d "
                    "= %d",
                    c.msg, rows, m, n1, n2, n1 * n2);
        free(v);
        return nullptr;
    }
    return v;
}

// A 1-D map of slot s (suffix d of its keys, argKey its breakpoints, steer: its argument is the
// steering coordinate); NULL when not made (messages logged).
tSpline_f *readMap1D(const tReadCtx &c, int slot, const char *d, const std::string &argKey,
                     bool steer)
{
    // Taken before the first read, so that only errors of this map decide its fate.
    const int err0 = errCount();
    std::vector<double> x;
    // Points into argKey behind its three leading letters: "Arg2" gives "2". It serves the message
    // only.
    const char *argSuffix = argKey.c_str() + 3; // "Arg" + suffix
    if (!readArg(c, argKey, argSuffix, &x)) return nullptr;
    const std::string D = slot == 0 ? std::string("Data") : std::string("Data") + d;
    tCols cols;
    readCols(c, D, d, nullptr, &cols);
    // The result of readCols is not looked at; a refusal in there shows as a raised count. The
    // test has to stand before readData, which needs a valid column count.
    if (errCount() != err0) return nullptr;
    const int n = static_cast<int>(x.size());
    double *v = readData(c, D, cols.m, 1, n);
    if (v == nullptr) return nullptr;
    // Internally the argument lies on axis 1 (n x 1).
    tSuspKinGrid g(n, 1);
    g.x1 = x;
    g.x2[0] = 0.0;
    bool given[SuspKin_n] = {};
    for (int i = 0; i < n; i++)
        for (int k = 0; k < SuspKin_n; k++) {
            if (cols.col[k] < 0) continue;
            given[k] = true;
            const double f = cols.fac[k];
            // The correction terms are added to the table value at each breakpoint, so they become
            // part of the spline and cost nothing per cycle. The slope is multiplied by the scaled
            // argument x[i].
            g.at(i, 0, k) = static_cast<float>(v[i * cols.m + cols.col[k]] * f + cols.off[k] +
                                               cols.slope[0][k] * x[i]);
        }
    free(v);
    // An angle without a column takes part in the conversion as 0.
    if (c.prep->RotOrder == 1) rotOrderConvert(&g);
    // Only the base map is completed. The maps of slots 1 and 2 are added on top of it, so their
    // missing channels stay 0 and contribute nothing.
    if (slot == 0) {
        // A 1-D table has the single point 0 on the axis the completion reads: tz without a
        // column is 0 there, and the monotony along it is not tested.
        completeChannels(c, &g, given, false);
        if (errCount() != err0) return nullptr;
    }
    if (c.prep->Mirror) suspKinGrid_Mirror(&g, 1, steer);
    // stage only serves the message: the first spline runs through the table's own points, the
    // second through the equidistant ones.
    int stage = 0;
    tSpline_f *s = suspKinGrid_Spline1D(g, std::max(n, AquiMinPoints), &stage);
    if (s == nullptr)
        LogErrF(EC_Init, "%s: Can't create 1D kinematics mapping (%s)", c.msg,
                stage == 1 ? "1st" : "2nd");
    return s;
}

// A 2-D map of slot s (0: Arg0, Arg1, Data; 1: Arg2, Arg3, Data1); steer2: its second argument
// is the steering coordinate.
tSpline2D_f *readMap2D(const tReadCtx &c, int slot, bool steer2)
{
    const int err0 = errCount();
    const char *d1 = slot == 0 ? "0" : "2", *d2 = slot == 0 ? "1" : "3";
    std::vector<double> x1, x2;
    // Both axes are read before either result is tested, so one run reports the errors of both.
    const bool ok1 = readArg(c, std::string("Arg") + d1, d1, &x1);
    const bool ok2 = readArg(c, std::string("Arg") + d2, d2, &x2);
    if (!ok1 || !ok2) return nullptr;
    const std::string D = slot == 0 ? "Data" : "Data1";
    tCols cols;
    readCols(c, D, d1, d2, &cols);
    if (errCount() != err0) return nullptr;
    const int N = static_cast<int>(x1.size()), M = static_cast<int>(x2.size());
    double *v = readData(c, D, cols.m, N, M);
    if (v == nullptr) return nullptr;
    tSuspKinGrid g(N, M);
    g.x1 = x1;
    g.x2 = x2;
    bool given[SuspKin_n] = {};
    for (int i = 0; i < N; i++)
        for (int j = 0; j < M; j++)
            for (int k = 0; k < SuspKin_n; k++) {
                if (cols.col[k] < 0) continue;
                given[k] = true;
                // The second argument runs fastest through the rows. With M = 5 and 3 columns,
                // node i = 2, j = 1 is row 11, and its column 2 is element 11 * 3 + 2 = 35.
                g.at(i, j, k) = static_cast<float>(v[(i * M + j) * cols.m + cols.col[k]] *
                                                       cols.fac[k] +
                                                   cols.off[k] + cols.slope[0][k] * x1[i] +
                                                   cols.slope[1][k] * x2[j]);
            }
    free(v);
    if (c.prep->RotOrder == 1) rotOrderConvert(&g);
    // Here axis 1 is the compression, so a missing tz is set to it. This also happens for the
    // second map of modes 7 and 8; there a tz filled in this way depends on axis 1 alone and
    // cancels when the reference at the same compression is subtracted.
    completeChannels(c, &g, given, true);
    if (errCount() != err0) return nullptr;
    // Axis 1 is never reversed, as the compression keeps its sign; axis 2 is reversed only if it
    // is the steering coordinate.
    if (c.prep->Mirror) suspKinGrid_Mirror(&g, 2, steer2);
    // Both expressions amount to the same rule, at least 17 nodes: 16 points become 17, and 17 or
    // more keep their number.
    const int n1 = std::max(N, AquiMinPoints), n2 = M <= 16 ? AquiMinPoints : M;
    int stage = 0;
    tSpline2D_f *s = suspKinGrid_Spline2D(g, n1, n2, &stage);
    if (s == nullptr)
        LogErrF(EC_Init, "%s: Can't create 2D kinematics mapping (%s)", c.msg,
                stage == 1 ? "1st" : "2nd");
    return s;
}

// The maps' reference values f(0) of the 1-D maps over the difference or the steering
// coordinate (slots 1 and 2), which the sum subtracts.
void refValues(tSuspKnC_KinMapNL *m)
{
    // Slot 0 is left out because it is the base and enters the sum whole. A slot without a map
    // gets zeros. d only receives the slopes, which are not needed here.
    for (int s = 1; s < 3; s++) {
        double d[SuspKin_n];
        for (double &r : m->Ref[s]) r = 0.0;
        if (m->Sp1D[s] != nullptr) Car_SpVEvalKin(m->Sp1D[s], 0.0, m->Ref[s], d);
    }
    m->RefDone = 1;
}

} // namespace

// Gives code outside this unit access to refValues. It belongs after slots 1 and 2 have been
// filled: it sets RefDone, and mapNLCalc does not compute the references again after that.
void KnC_Kin_MapNL_Prepare(tSuspKnC_KinMapNL *m)
{
    refValues(m);
}

namespace {

// Runs in a fixed order: check the file's identification, the rotation order and the valid side,
// turn the words of Arg into a mode, tell the container which coordinates are needed, read the
// maps that the mode calls for, and compute the reference values last. Refusals up to the choice
// of the mode return NULL with nothing left allocated.
void *mapNLNew(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *, const char *prefix)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    // The file's identification: "Vantorix-SuspKnC-<kind> <version>", versions 1 and 2.
    const char *ident = iGetStrOpt(inf, "FileIdent", nullptr);
    char kind[64];
    int version = 0;
    if (ident == nullptr) {
        iValueError(inf, "FileIdent", "%s: Missing FileIdent", "SuspKnC-*");
        return nullptr;
    }
    if (Vhcl_IdentKind(ident, "Vantorix-SuspKnC-", kind, sizeof kind, &version) != 2) {
        iValueError(inf, "FileIdent", "%s: Unsupported file format (got '%s', expected '%s')",
                    "SuspKnC-*", ident, "Vantorix-SuspKnC-*");
        return nullptr;
    }
    if (version < 1 || version > 2) {
        iValueError(inf, "FileIdent", "%s: Unsupported version (got %d, expected %d..%d)",
                    "SuspKnC-*", version, 1, 2);
        return nullptr;
    }
    char msg[160];
    snprintf(msg, sizeof msg, "%s %s", "Suspension KnC 'MapNL'", SuspMod_Str(cfg->SuspNo));
    tSuspKnC_Prep prep;
    Susp_KnC_PrepNew(inf, &prep, cfg->SuspNo, prefix);
    if (prep.RotOrder == 0) {
        iValueError(inf, (std::string(prefix != nullptr ? prefix : "") + "RotOrder").c_str(),
                    "%s: Model supports only RotOrder 'zyx' or 'zxy'", msg);
        return nullptr;
    }
    if (prep.ValidSide != 3) {
        iValueError(inf, (std::string(prefix != nullptr ? prefix : "") + "ValidSide").c_str(),
                    "%s: Model supports only ValidSide 'left+right'", msg);
        return nullptr;
    }
    auto *m = KnC_Kin_MapNL_Init(0);
    if (m == nullptr) return nullptr;
    const tReadCtx c{inf, &prep, msg};
    const std::string argKey = key(c, "Arg");
    // Up to three words, the value's comment none of them (a missing key is the reader's error).
    const std::vector<std::string> args = iGetStr(inf, argKey.c_str()) != nullptr
                                              ? Vhcl_ValueWords(inf, argKey.c_str(), 3)
                                              : std::vector<std::string>{};
    // Words that were not given stay empty, so a comparison with them fails and needs no check of
    // the count. A word longer than 63 characters is cut.
    char w[3][64] = {"", "", ""};
    const int nw = static_cast<int>(args.size());
    for (int i = 0; i < nw; i++) snprintf(w[i], sizeof w[i], "%s", args[i].c_str());
    auto is = [&](int i, const char *s) { return strcmp(w[i], s) == 0; };
    // what: the refusal ("Unsupported second argument"); i: the word it names, -1 none.
    auto fail = [&](const char *what, int i) {
        if (i < 0)
            iValueError(inf, argKey.c_str(), "%s: %s", msg, what);
        else
            iValueError(inf, argKey.c_str(), "%s: %s '%s'", msg, what, w[i]);
        // No map has been read at any point where this is called, so deleting the bare model is
        // enough. m is gone afterwards, hence each use returns at once.
        delete m;
        return nullptr;
    };
    bool useSteer = false, useOpp = false;
    if (nw <= 0) return fail("Unsupported arguments", -1);
    if (version == 1 && nw >= 2) {
        // Older files: two words mean one 2-D map over the first word and the second; three
        // words the 2-D map over both compressions and the steering map.
        if (nw == 3) {
            // In this case the words themselves are not compared; their number decides. KeySuffix2
            // makes the steering map come from Data2 instead of Data1.
            m->Mode = 5;
            m->KeySuffix2 = 1;
            useSteer = useOpp = true;
        } else if (is(1, "comp")) {
            m->Mode = 4;
            useOpp = true;
        } else if (is(1, "steer")) {
            m->Mode = 4;
            useSteer = true;
        } else {
            // Any other second word is dropped. Mode stays 0 and n below is 1 for this version, so
            // "comp" followed by such a word ends as mode 1, the plain map over the own
            // compression.
            strcpy(w[1], "");
        }
    }
    // Modes 1 to 3 start from a 1-D map over the own compression and add none, one or two 1-D
    // maps. Modes 4 to 8 start from a 2-D map: 4 stands alone, 5 and 6 add a 1-D map, 7 and 8 a
    // second 2-D map.
    if (m->Mode == 0) {
        const int n = version == 1 ? 1 : nw;
        if (is(0, "comp")) {
            if (n == 1) {
                m->Mode = 1;
            } else if (is(1, "comp") && n == 2) {
                m->Mode = 2;
                useOpp = true;
            } else if (is(1, "steer") && n == 2) {
                m->Mode = 2;
                useSteer = true;
            } else if (is(1, "comp") && is(2, "steer")) {
                m->Mode = 3;
                useSteer = useOpp = true;
            } else if (is(1, "steer") && is(2, "comp")) {
                m->Mode = 3;
                // The order of the words decides which keys belong to which argument: with "comp
                // steer comp" Data1 runs over the steering coordinate and Data2 over the
                // compression difference; without this flag it is the other way round.
                m->Map1IsSteer = 1;
                useSteer = useOpp = true;
            } else if (!is(1, "comp") && !is(1, "steer")) {
                return fail("Unsupported second argument", 1);
            } else {
                return fail("Unsupported third argument", 2);
            }
        } else if (is(0, "compcomp") || is(0, "compsteer")) {
            const bool cc = is(0, "compcomp");
            if (n == 1) {
                m->Mode = 4;
                (cc ? useOpp : useSteer) = true;
            } else if (n == 2 && cc && is(1, "steer")) {
                m->Mode = 5;
                useSteer = useOpp = true;
            } else if (n == 2 && !cc && is(1, "comp")) {
                m->Mode = 6;
                m->Map1IsSteer = 1;
                useSteer = useOpp = true;
            } else if (n == 2 && cc && is(1, "compsteer")) {
                m->Mode = 7;
                useSteer = useOpp = true;
            } else if (n == 2 && !cc && is(1, "compcomp")) {
                m->Mode = 8;
                useSteer = useOpp = true;
            } else if (n == 2) {
                return fail("Unsupported second argument", 1);
            } else {
                return fail("Unsupported arguments", -1);
            }
        } else {
            return fail("Unsupported first argument", 0);
        }
    }
    // Set only once the arguments are accepted, so a refusal leaves cfg untouched. The flags are
    // never cleared here.
    if (useSteer) cfg->Use_qSteer = 1;
    if (useOpp) cfg->Use_qCompOpp = 1;
    // mapNLCalc needs this in modes 2 and 4, where the mode number alone does not tell whether the
    // second argument is the steering or the opposite compression.
    m->SteerUsed = useSteer ? 1 : 0;

    // Which maps the mode reads, and whether each runs over the steering coordinate.
    const int mode = m->Mode;
    if (mode <= 3) m->Sp1D[0] = readMap1D(c, 0, "0", "Arg0", false);
    if (mode == 2 || mode == 3 || mode == 5 || mode == 6) {
        // In modes 5 and 6 the 2-D map already takes Arg0 and Arg1, so the added map has its
        // breakpoints in Arg2. In modes 2 and 3 argument and data share the suffix: Arg1 with
        // Data1.
        const char *d = m->KeySuffix2 ? "2" : "1";
        const std::string ak = mode == 5 || mode == 6 ? "Arg2" : std::string("Arg") + d;
        const bool steer = (mode == 2 && m->SteerUsed) || mode == 5 || (mode == 3 && m->Map1IsSteer);
        m->Sp1D[1] = readMap1D(c, 1, d, ak, steer);
    }
    // In mode 3 the two added maps split the steering coordinate and the compression difference
    // between them, so the steer flag here is the opposite of the one for slot 1.
    if (mode == 3) m->Sp1D[2] = readMap1D(c, 2, "2", "Arg2", !m->Map1IsSteer);
    if (mode >= 4) {
        const bool steer2 = (mode == 4 && m->SteerUsed) || mode == 6 || mode == 8;
        m->Sp2D[0] = readMap2D(c, 0, steer2);
    }
    // The second map has the other second argument than the first: steering in mode 7, opposite
    // compression in mode 8.
    if (mode == 7 || mode == 8) m->Sp2D[1] = readMap2D(c, 1, mode == 7);
    // Has to follow the reading of the maps; earlier, the slots would be empty and the references
    // would be fixed at 0.
    KnC_Kin_MapNL_Prepare(m);
    return m;
}

// Writes the base map straight into the interface, then adds each further map minus its reference,
// so that such a map contributes nothing at its neutral point. Slope arrays that a mode does not
// serve are not touched: mode 1 writes dqComp only.
int mapNLCalc(void *instance, tSuspKnC_IF *own, tSuspKnC_IF *opp, double)
{
    auto *m = static_cast<tSuspKnC_KinMapNL *>(instance);
    // Covers models from KnC_Kin_MapNL_Init on which KnC_Kin_MapNL_Prepare was not called; the
    // references are then computed in the first cycle.
    if (!m->RefDone) refValues(m);
    const double qc = own->qComp, qs = own->qSteer, qo = opp != nullptr ? opp->qComp : 0.0;
    double *K = own->Kin, *dc = own->dqComp, *ds = own->dqSteer, *dopp = own->dqCompOpp;
    double v[SuspKin_n], d1[SuspKin_n], d2[SuspKin_n];
    auto add = [K](const double *a, const double *ref) {
        for (int k = 0; k < SuspKin_n; k++) K[k] += a[k] - (ref != nullptr ? ref[k] : 0.0);
    };
    switch (m->Mode) {
    case 1:
        Car_SpVEvalKin(m->Sp1D[0], qc, K, dc);
        break;
    case 2:
        Car_SpVEvalKin(m->Sp1D[0], qc, K, dc);
        // A map over the opposite side takes the difference qo - qc. With both wheels equally
        // compressed it is read at 0, and subtracting the reference f(0) leaves no contribution.
        Car_SpVEvalKin(m->Sp1D[1], m->SteerUsed ? qs : qo - qc, v, m->SteerUsed ? ds : dopp);
        add(v, m->Ref[1]);
        break;
    case 3:
        Car_SpVEvalKin(m->Sp1D[0], qc, K, dc);
        Car_SpVEvalKin(m->Sp1D[1], m->Map1IsSteer ? qs : qo - qc, v, m->Map1IsSteer ? ds : dopp);
        add(v, m->Ref[1]);
        Car_SpVEvalKin(m->Sp1D[2], m->Map1IsSteer ? qo - qc : qs, v, m->Map1IsSteer ? dopp : ds);
        add(v, m->Ref[2]);
        break;
    case 4:
        Car_SpV2DEvalKin(m->Sp2D[0], qc, m->SteerUsed ? qs : qo, K, dc, m->SteerUsed ? ds : dopp);
        break;
    case 5:
        Car_SpV2DEvalKin(m->Sp2D[0], qc, qo, K, dc, dopp);
        Car_SpVEvalKin(m->Sp1D[1], qs, v, ds);
        add(v, m->Ref[1]);
        break;
    case 6:
        Car_SpV2DEvalKin(m->Sp2D[0], qc, qs, K, dc, ds);
        Car_SpVEvalKin(m->Sp1D[1], qo - qc, v, dopp);
        add(v, m->Ref[1]);
        break;
    case 7: {
        Car_SpV2DEvalKin(m->Sp2D[0], qc, qo, K, dc, dopp);
        double r[SuspKin_n];
        Car_SpV2DEvalKin(m->Sp2D[1], qc, qs, v, d1, ds);
        // The reference depends on the current compression and so cannot be computed in advance:
        // the second map adds f(qc, qs) - f(qc, 0), which is 0 with the steering at its zero
        // position.
        Car_SpV2DEvalKin(m->Sp2D[1], qc, 0.0, r, d1, d2);
        add(v, r);
        break;
    }
    case 8: {
        Car_SpV2DEvalKin(m->Sp2D[0], qc, qs, K, d1, ds);
        double r[SuspKin_n];
        Car_SpV2DEvalKin(m->Sp2D[1], qc, qo, v, dc, dopp);
        // Here the neutral point is equal compression on both sides: the map adds f(qc, qo) -
        // f(qc, qc), which vanishes when qo equals qc.
        Car_SpV2DEvalKin(m->Sp2D[1], qc, qc, r, d1, d2);
        add(v, r);
        break;
    }
    default:
        // Reached when the mode is not 1 to 8, for instance on a model still at mode 0; the
        // interface is left unwritten.
        return -1;
    }
    return 0;
}

// The model owns its splines, so they go before it does. The loops visit all slots, including
// those that the mode left at NULL.
void mapNLDelete(void *instance)
{
    auto *m = static_cast<tSuspKnC_KinMapNL *>(instance);
    if (m == nullptr) return;
    for (tSpline_f *&s : m->Sp1D) SpDelete_f(s);
    for (tSpline2D_f *&s : m->Sp2D) Sp2DDelete_f(s);
    delete m;
}

} // namespace

const tModelClassDesc *KnC_Kin_MapNL_Desc(void)
{
    // Built once on the first call and kept for the life of the program, so the pointer stays
    // valid and each call returns the same descriptor.
    static tModelClassDesc d = [] {
        tModelClassDesc r{};
        r.VersionId = 4;
        r.CompatVersionId = 4;
        r.New = Model_Op(mapNLNew);
        r.Calc = Model_Op(mapNLCalc);
        r.Delete = Model_Op(mapNLDelete);
        r.ParamsChanged = ParamsChanged_IgnoreCheck;
        return r;
    }();
    return &d;
}

int KnC_Register_Kin_MapNL(void)
{
    return susp_RegisterQOR(ModelClass_SuspKnC_Kin, KindName, KnC_Kin_MapNL_Desc());
}
