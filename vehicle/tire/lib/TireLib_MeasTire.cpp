// Measured sets of the tire library: a measurement collection (or a single measurement file)
// read into force records, corrected, augmented and fitted by thin-plate splines, and the
// evaluation of such a set with the derivation of a missing longitudinal or lateral force.
// Reading: test-run start thread, one file at a time (module-wide line lists); JTCalcTpSTire
// only reads the set and may run on several threads at once.
#include "vehicle/tire/lib/TireLib.h"
#include "vehicle/tire/lib/TireLib_Meas.h"
#include "vehicle/tire/lib/TireLib_U8.h"
#include "vehicle/tire/lib/TireLib_Vec.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// Points of one fit at most: its matrix takes 100 MB and its factorisation some seconds.
constexpr int MaxFitPoints = 5000;

// Sections of the last collection read.
tCom *st_Header = nullptr, *st_Constants = nullptr, *st_Model = nullptr, *st_Model2D = nullptr;

// Resets the pointers as well as freeing the lists, so it may run repeatedly: GetMeas calls it
// before a new read and on failure, EndMeas whenever a set is ended.
void freeLists()
{
    for (tCom **l : {&st_Header, &st_Constants, &st_Model, &st_Model2D}) {
        FreeCom(*l);
        *l = nullptr;
    }
}

// Row is the characteristic counted from 0, column the input in the order load, slip, inclination
// that messapprox stores in which[].
const char *const InputName[4][3] = {{"wheel load", "longitudinal slip", "inclination"},
                                     {"wheel load", "slip angle", "inclination"},
                                     {"wheel load", "slip angle", "inclination"},
                                     {"wheel load", "slip angle", "inclination"}};

// Whether the measured points (the first nMeas of the inputs) span their inputs: at least need
// points, and no input a fixed affine function of the others (collinear or coplanar points).
// Else a message naming the record's source; false.
bool spansInputs(int c, const ForceMeasData *r, const double *const *in, const int *which, int d,
                 int need)
{
    // Only measured points count here. Points added later by AddTireData are no evidence that the
    // measurement itself varied an input.
    const int n = r->nMeasured;
    // The longest list, "wheel load, longitudinal slip and inclination", takes 45 characters, so
    // the unchecked strcat calls stay within the buffer.
    char names[96] = "";
    for (int k = 0; k < d; k++) {
        strcat(names, k == 0 ? "" : k == d - 1 ? " and " : ", ");
        strcat(names, InputName[c][which[k]]);
    }
    // With a positive need this return also keeps n = 0 away from min_element below, whose result
    // is dereferenced.
    if (n < need) {
        tireSendMsg(TireMsg_Fatal,
                    "%s:%d: the %s has %d measured points; its fit over %s needs at least %d",
                    r->srcFile, r->srcLine, tireCharName(c), n, names, need);
        return false;
    }
    // Covariance of the inputs scaled to their ranges; a vanishing pivot of its Cholesky
    // factorisation is an input the points do not vary independently.
    double lo[3], hi[3], mean[3] = {0, 0, 0}, G[3][3] = {};
    for (int k = 0; k < d; k++) {
        lo[k] = *std::min_element(in[k], in[k] + n);
        hi[k] = *std::max_element(in[k], in[k] + n);
    }
    // Scaling to 0..1 lets one pivot threshold serve newtons and radians alike. A constant input
    // becomes 0 everywhere, so its variance and its pivot are 0 and it is rejected below.
    auto u = [&](int k, int i) { return hi[k] > lo[k] ? (in[k][i] - lo[k]) / (hi[k] - lo[k]) : 0.0; };
    for (int k = 0; k < d; k++) {
        for (int i = 0; i < n; i++) mean[k] += u(k, i);
        mean[k] /= n;
    }
    // Deviations from the mean are used so that a constant offset between two inputs still counts
    // as dependence.
    for (int i = 0; i < n; i++)
        for (int a = 0; a < d; a++)
            for (int b = 0; b < d; b++) G[a][b] += (u(a, i) - mean[a]) * (u(b, i) - mean[b]);
    bool ok = true;
    // Factorises in place in the lower triangle. After the subtraction the pivot is the part of
    // input k's variation that the inputs before it do not explain.
    for (int k = 0; k < d && ok; k++) {
        for (int j = 0; j < k; j++) G[k][k] -= G[k][j] * G[k][j];
        // G holds sums, not averages, hence the factor n. Example: two proportional inputs scaled
        // to 0, 0.5, 1 give 0.5 in every entry of G; the first root is 0.7071, G[1][0] becomes
        // 0.7071, and the second pivot is 0.5 - 0.5 = 0, below 3e-10. The negated comparison
        // rejects NaN too.
        if (!(G[k][k] > 1e-10 * n)) {
            ok = false;
            break;
        }
        const double root = std::sqrt(G[k][k]);
        G[k][k] = root;
        // Completes column k below the pivot; the later pivots subtract the squares of these
        // entries.
        for (int m = k + 1; m < d; m++) {
            for (int j = 0; j < k; j++) G[m][k] -= G[m][j] * G[k][j];
            G[m][k] /= root;
        }
    }
    if (!ok)
        tireSendMsg(TireMsg_Fatal,
                    "%s:%d: the %d measured points of the %s lie on one %s of %s: a fit needs "
                    "points that vary each input independently",
                    r->srcFile, r->srcLine, n, tireCharName(c), d == 2 ? "line" : "plane", names);
    return ok;
}

} // namespace

// Evaluates the spline at its own fit points and returns the largest absolute deviation, or -1
// without points. messapprox uses the result to decide whether an interpolation really passes
// through the data. The table and the summary are sent only with a message function installed; the
// result is the same without one.
double check_spline(const double *points, const double *values, const tTpSpline *s)
{
    const bool talk = TireErrorHandler != nullptr;
    if (talk) tireSendMsg(TireMsg_Line, "%s", "Checking of the fitting ...");
    const int n = s->npoints, d = s->ndim;
    // The negative result lies below the tolerance in messapprox, so an empty spline does not
    // start a second fit there.
    if (n <= 0) {
        if (talk)
            tireSendMsg(TireMsg_Line, "Maximal difference between measured and calculated points = %e",
                        -1.0);
        return -1;
    }
    // Room for nine inputs; messapprox builds splines of three at most.
    double worst = 0.0, x[9];
    bool head = false;
    for (int i = 0; i < n; i++) {
        // Points are stored input by input: with n = 100, point 7 has its first input at index 7
        // and its second at index 107.
        for (int k = 0; k < d; k++) x[k] = points[(size_t)k * n + i];
        const double v = GetTpSpline(x, s), diff = std::fabs(v - values[i]);
        worst = std::max(worst, diff);
        // Only deviations above 1 are listed, while worst takes in smaller ones as well. The
        // heading is sent once, ahead of the first listed point.
        if (diff > 1 && talk) {
            if (!head) {
                tireSendMsg(TireMsg_Text, "%s", "Difference > 1 N\n");
                tireSendMsg(TireMsg_Text, "%s", "  i |");
                for (int k = 0; k < d; k++) tireSendMsg(TireMsg_Text, "     X_%1d    ", k);
                tireSendMsg(TireMsg_Text, "%s", "  meas. point ");
                tireSendMsg(TireMsg_Text, "%s", "  calc. point ");
                tireSendMsg(TireMsg_Text, "%s", "\n");
                tireSendMsg(TireMsg_Text, "%s", "----+");
                for (int k = 0; k < d + 2; k++) tireSendMsg(TireMsg_Text, "%s", "-------------");
                tireSendMsg(TireMsg_Text, "%s", "\n");
                head = true;
            }
            tireSendMsg(TireMsg_Text, "%3d  ", i);
            for (int k = 0; k < d; k++) tireSendMsg(TireMsg_Text, "  %10g", x[k]);
            tireSendMsg(TireMsg_Text, "  %10g", values[i]);
            tireSendMsg(TireMsg_Text, "  %10g", v);
            tireSendMsg(TireMsg_Text, "  %10g ", diff);
            tireSendMsg(TireMsg_Text, "%s", "\n");
        }
    }
    if (talk)
        tireSendMsg(TireMsg_Line, "Maximal difference between measured and calculated points = %e",
                    worst);
    return worst;
}

// Fits characteristic c, counted from 1 (longitudinal force, lateral force, aligning torque,
// camber torque), and returns a spline the caller must release with EndTpSpline. Null means either
// no points or a failure; GetMeas tells the two apart by the point count.
tTpSpline *messapprox(int c, const tModelPar *model, const ForceMeasData *r)
{
    if (c < 1 || c > 4 || r == nullptr) return nullptr;
    // Both forces use the same fields of the record, so the caller must pass the longitudinal
    // record for c = 1 and the lateral one otherwise.
    const int n = c <= 2 ? r->nForce : c == 3 ? r->nZtorque : r->nXtorque;
    if (n <= 0) return nullptr;
    static const char *const Heading[4] = {"# Longitudinal force:", "# Lateral force:",
                                           "# Aligning torque:", "# Camber torque:"};
    tireSendMsg(TireMsg_Line, "%s", Heading[c - 1]);
    const double *values = c <= 2 ? r->force : c == 3 ? r->Ztorque : r->Xtorque;
    const double *arrays[3] = {r->load, r->slip, r->inclangl};
    const int counts[3] = {r->nLoad, r->nSlip, r->nInclangl};
    const double factors[3] = {model->loadFac[c], model->slipFac[c], model->inclFac[c]};
    const double *in[3];
    int which[3], d = 0;
    double scale[3];
    // An input takes part only if it has a value for every fitted point. Example: n = 120 with 120
    // loads, 120 slips and no inclinations gives d = 2, which = {0, 1} and the load and slip
    // factors as scale. d is raised last, so the three arrays stay in step.
    for (int k = 0; k < 3; k++)
        if (counts[k] == n) in[d] = arrays[k], which[d] = k, scale[d++] = factors[k];
    // Inputs are collected in ascending order, so an inclination can only be the last one. Its
    // presence raises the spline order, and with it the number of measured points asked of
    // spansInputs.
    const bool third = d > 0 && which[d - 1] == 2;
    const int order = third ? 3 : 2;
    // Must come before spansInputs, which expects at least one input. As points exist here,
    // GetMeas treats this null as a failure.
    if (d == 0) return nullptr;
    if (!spansInputs(c - 1, r, in, which, d, tpNumPoly(d, order))) return nullptr;
    // Unlike the check before, this limit counts the added points too, because they enlarge the
    // matrix just the same.
    if (n > MaxFitPoints) {
        tireSendMsg(TireMsg_Fatal, "%s:%d: the %s has %d points; a fit takes at most %d",
                    r->srcFile, r->srcLine, tireCharName(c - 1), n, MaxFitPoints);
        return nullptr;
    }
    tTpSpline *s = InitTpSpline(d, n, order);
    std::vector<double> x((size_t)d * n), w((size_t)n, 1.0);
    if (s == nullptr) return nullptr;
    // Joins the separate arrays into the input-by-input layout that check_spline also reads.
    for (int k = 0; k < d; k++) std::copy(in[k], in[k] + n, x.begin() + (size_t)k * n);
    // Each attempt refits the same spline object from the same data with equal weights; only rho
    // changes, so a later attempt replaces the result of an earlier one.
    auto fit = [&](double rho) { return GenTpSpline(x.data(), values, rho, w.data(), scale, s); };
    int rc;
    bool done = false;
    // A smoothing value from the tire file is tried once, without fallback: if that fit fails, the
    // tire fails.
    if (rho_input != 0.0) {
        tireSendMsg(TireMsg_Line, ".... Approximation of the measurement with rho=%f ...", rho_input);
        rc = fit(rho_input);
        done = rc == 0;
        if (done) check_spline(x.data(), values, s);
    } else {
        tireSendMsg(TireMsg_Line, "%s", "Interpolation of the measurement ...");
        rc = fit(0.0);
        // A solved interpolation may still miss its points when the matrix is badly conditioned.
        // Above 0.00001 it is replaced by a smoothed fit with rho 0.01, whose deviation is
        // reported but no longer judged.
        if (rc == 0 && check_spline(x.data(), values, s) > 0.00001) {
            tireSendMsg(TireMsg_Line, "%s", ".... Interpolation failed, therefore");
            tireSendMsg(TireMsg_Line, "%s", "      approximation of the measurement (rho=1.e-2) ...");
            rc = fit(0.01);
            if (rc == 0) check_spline(x.data(), values, s);
        }
        // rc belongs to the latest attempt: the interpolation, or the fit with 0.01 if that was
        // needed. An error from either leads on to 1e-6 and then 1e-4.
        done = rc == 0;
        if (!done) {
            tireSendMsg(TireMsg_Line, "%s", ".... Interpolation failed, therefore");
            tireSendMsg(TireMsg_Line, "%s", "      approximation of the measurement (rho=1.e-6) ...");
            rc = fit(0.000001);
            done = rc == 0;
            if (!done) {
                tireSendMsg(TireMsg_Line, "%s", ".... Approximation with rho=1.e-6 failed, therefore");
                tireSendMsg(TireMsg_Line, "%s",
                            "      next approximation of the measurement (rho=1.e-4) ...");
                rc = fit(0.0001);
                done = rc == 0;
            }
            if (done) check_spline(x.data(), values, s);
        }
    }
    // rc still holds the code of the last attempt, from which the reason in the message is chosen.
    if (!done) {
        // The test-run start fails with this tire; the program goes on.
        tireSendMsg(TireMsg_Fatal, "%s:%d: %s: Approximation with rho=1.e-4 failed (%s)\n",
                    r->srcFile, r->srcLine, tireCharName(c - 1),
                    rc == TpSpline_Singular ? "the points do not determine a spline"
                    : rc == TpSpline_Flat   ? "an input has one value at every point"
                                            : "no memory");
        // The caller gets null and could not release the spline, so it goes here.
        EndTpSpline(s);
        return nullptr;
    }
    tireSendMsg(TireMsg_Line, "%s", "Fitting process finished.\n");
    return s;
}

// Releases the splines of a set but neither the record m nor its model, which the owner frees
// afterwards. The section lists are module-wide and go with any call, even one with null.
void EndMeas(tTireMeas *m)
{
    if (m != nullptr)
        for (tTpSpline *&s : m->tps) {
            // The loop variable is a reference, so the pointer inside the set is cleared and not a
            // copy of it.
            EndTpSpline(s);
            s = nullptr;
        }
    freeLists();
}

// Reads the sections into lists, applies them to the model, turns each data row into force records
// through messin, then corrects, augments and fits them. The flag ok carries a failure past the
// remaining steps to the common clean-up. On success the caller owns the set and its model, and
// the section lists stay allocated; on failure the result is null.
tTireMeas *GetMeas(const char *fileName, const char *channelName, int convert)
{
    tTireFileReader r{};
    r.name = fileName;
    r.atStart = 1;
    r.file = TIRE_U8_fopen(fileName, "r");
    // Nothing is allocated yet, so returning here leaves the lists of an earlier read untouched.
    if (r.file == nullptr) {
        tireSendMsg(TireMsg_Fatal, "Could not open file %s: %s\n", fileName, strerror(errno));
        return nullptr;
    }
    radovod_print_titel();
    freeLists();
    st_Header = InitCom(), st_Constants = InitCom(), st_Model = InitCom(), st_Model2D = InitCom();
    tChan *chan = InitChan();
    tData *data = InitData();
    tModelPar *model = InitModel(fileName);
    ForceMeasData *xf = nullptr, *yf = nullptr;
    tTireMeas *m = nullptr;
    bool ok = st_Header && st_Constants && st_Model && st_Model2D && chan && data && model;
    // An optional channel name presets the first channel. Only its first word is used, cut to 10
    // characters.
    if (ok && channelName != nullptr) {
        char w[1024];
        GetNextWord(w, channelName, (int)strlen(channelName));
        w[10] = '\0';
        strcpy(chan->names[0], w);
    }
    // Lines before the first keyword belong to section 0 and are skipped by the switch. dataLine
    // keeps the place that later messages about the records point to.
    int section = 0, dataLine = 0;
    bool selfRow = false;
    while (ok && tireReadLine(&r) > 0) {
        const char *p = r.line;
        while (*p == ' ') p++;
        if (p[0] == '*' && p[1] == '*') {
            section = GetKeyword(p + 2);
            if (section == 15) break;
            // columns is -1 only until a data row is stored or this branch has run. A repeated
            // keyword thus adds no second row, and a collection that already has data rows gets
            // none for itself.
            if (section == 6 && data->columns == -1) {
                // A measurement file of its own: its name is the single data row.
                data->columns = 1;
                StoreData(fileName, (int)strlen(fileName), data);
                selfRow = true;
                dataLine = r.lineNo;
            } else if (section == 7 && dataLine == 0) {
                dataLine = r.lineNo;
            }
            continue;
        }
        switch (section) {
        case 1: StoreCom(r.line, r.len, st_Header); break;
        case 3: StoreCom(r.line, r.len, st_Constants); break;
        case 9: StoreCom(r.line, r.len, st_Model); break;
        case 10: StoreCom(r.line, r.len, st_Model2D); break;
        case 5: StoreChan(r.line, r.len, chan); break;
        case 7:
            if (selfRow) {
                tireSendMsg(TireMsg_Fatal,
                            "%s:%d: a file with measured data of its own (**MEASURDATA) names "
                            "no measurement files (**DATA)",
                            fileName, r.lineNo);
                ok = false;
                break;
            }
            // One column count holds for all rows. Example: after a row stored under 3 channels, a
            // fourth channel line followed by another row stops the read with 4 against 3.
            if (data->rows > 0 && data->columns != chan->count) {
                tireSendMsg(TireMsg_Fatal,
                            "%s:%d: %d channels name the columns of this data row, %d those of "
                            "the rows before",
                            fileName, r.lineNo, chan->count, data->columns);
                ok = false;
                break;
            }
            data->columns = chan->count;
            StoreData(r.line, r.len, data);
            break;
        default: break;
        }
    }
    fclose(r.file);
    if (ok) {
        // The order matters: a key given in both sections keeps its value from the model section,
        // and the cross-section is built last because it uses the final tyre diameter and rolling
        // radius.
        CalcModel(st_Constants, model);
        CalcModel(st_Model, model);
        CalcModel2D(st_Model2D, model);
        // Zeroed memory makes all spline pointers null, so EndMeas can take the set even if no fit
        // was reached.
        m = static_cast<tTireMeas *>(calloc(1, sizeof(tTireMeas)));
        xf = InitTireData();
        yf = InitTireData();
        ok = m != nullptr && xf != nullptr && yf != nullptr;
    }
    if (ok) {
        // The set now owns the model. Clearing the local pointer keeps the clean-up below from
        // freeing it a second time.
        m->model = model;
        model = nullptr;
        for (ForceMeasData *f : {xf, yf}) {
            snprintf(f->srcFile, sizeof f->srcFile, "%s", fileName);
            f->srcLine = dataLine;
        }
    }
    messinForget();
    for (int row = 0; ok && row < data->rows; row++)
        ok = messin(m->model, chan, convert, row, data, xf, yf, fileName) == 0;
    messinForget();
    if (ok) {
        tireSendMsg(TireMsg_Line,
                    "Longitudinal force (measured points): %d\nLateral force (measured points):      %d\n",
                    xf->nForce, yf->nForce);
        // One force is enough, since JTCalcTpSTire derives the other from it. Torque points alone
        // are not.
        if (xf->nForce == 0 && yf->nForce == 0) {
            tireSendMsg(TireMsg_Fatal, "%s:%d: no measured points of a longitudinal or lateral force",
                        fileName, dataLine > 0 ? dataLine : r.lineNo);
            ok = false;
        }
    }
    if (ok) {
        const int L = xf->inclKind, T = yf->inclKind;
        // An additional parameter on one side only would take the inclination in its place.
        if ((L == 1) != (T == 1) && xf->nForce > 0 && yf->nForce > 0) {
            tireSendMsg(TireMsg_Fatal,
                        "\n\n Wrong dimensions of the characteristics:\n          Longitudinal force: "
                        "%d\n          Lateral force     : %d\n",
                        L, T);
            ok = false;
        } else {
            // The lateral record decides if it has points, otherwise the longitudinal one. Kinds
            // other than 0 and 1 are stored as -1.
            const int K = yf->nForce > 0 ? T : L;
            m->thirdKind = K == 1 ? 1 : K == 0 ? 0 : -1;
        }
    }
    if (ok) {
        // The correction precedes the augmentation, so added points are made from corrected
        // values, and both precede the fits.
        if (m->model->ctsOn) CurvTrsfCorr(m->model, yf);
        AddTireData(xf);
        AddTireData(yf);
        for (int c = 0; ok && c < 4; c++) {
            // Both torques are taken from the lateral record; the longitudinal one supplies its
            // force alone.
            const ForceMeasData *f = c == 0 ? xf : yf;
            m->nPoints[c] = c <= 1 ? f->nForce : c == 2 ? f->nZtorque : f->nXtorque;
            m->tps[c] = messapprox(c + 1, m->model, f);
            if (m->tps[c] == nullptr) {
                // A missing spline is accepted only where there was nothing to fit; otherwise ok
                // ends the loop and the whole set is dropped.
                ok = m->nPoints[c] == 0;
                continue;
            }
            const tTpSpline *s = m->tps[c];
            m->nInputs[c] = s->ndim;
            for (int k = 0; k < s->ndim; k++) {
                m->lower[c][k] = s->x_min[k];
                m->upper[c][k] = s->x_max[k];
            }
        }
    }
    FreeChan(chan);
    FreeData(data);
    FreeTireData(xf);
    FreeTireData(yf);
    FreeModel(model);
    // EndMeas leaves the model and the record itself, so they follow here, the model before the
    // record that points to it.
    if (!ok && m != nullptr) {
        EndMeas(m);
        FreeModel(m->model);
        free(m);
        m = nullptr;
    }
    // Covers failures before the set existed; after EndMeas the pointers are already null.
    if (!ok) freeLists();
    return m;
}

// ---- evaluation of a measured set ----

int JTCalcTpSTire(const tTireMeas *m, int tireNo, int msgOn, double dt, int32_t codes[4],
                  double timers[4], double slip, double alpha, double third, double fz,
                  double *fx, double *fy, double *mz, double *mx)
{
    const tModelPar *mp = m->model;
    const bool hasFx = m->nPoints[TireChar_Fx] > 0 && m->tps[TireChar_Fx] != nullptr;
    const bool hasFy = m->nPoints[TireChar_Fy] > 0 && m->tps[TireChar_Fy] != nullptr;
    // p carries the query point from JTCheckInputTire to GetTpSpline and is reused for every
    // characteristic. Its starting values serve the message call when neither force has a spline.
    double p[3] = {fz, slip, 0.0};
    if (hasFx) {
        JTCheckInputTire(TireChar_Fx, m, codes, slip, third, fz, p);
        *fx = GetTpSpline(p, m->tps[TireChar_Fx]);
    } else if (hasFy) {
        // Without a longitudinal set the slip is turned into an equivalent slip angle: slip 0.1 is
        // looked up at 0.2 rad, slip 1 at the limit of 1.5708. The lateral force found there at
        // zero inclination is scaled by the ratio of the friction coefficients, with its sign
        // reversed.
        const double s = std::clamp(2 * slip, -std::numbers::pi / 2, std::numbers::pi / 2);
        JTCheckInputTire(TireChar_Fy, m, codes, s, 0.0, fz, p);
        *fx = -(mp->JTFXAVMY / mp->JTFYVMY) * GetTpSpline(p, m->tps[TireChar_Fy]);
    } else {
        *fx = 0.0;
    }
    // Has to run before the lateral part, which overwrites p. The timer advances even if no
    // message function is installed.
    if (msgOn) {
        if (TireErrorHandler != nullptr)
            JTSendOoRErrorMessage(0, m, tireNo, codes, timers, p, "longitudinal force");
        timers[0] += dt;
    }
    if (hasFy) {
        JTCheckInputTire(TireChar_Fy, m, codes, alpha, third, fz, p);
        *fy = GetTpSpline(p, m->tps[TireChar_Fy]);
    } else if (hasFx) {
        // The reverse derivation looks up half the slip angle on the negative slip side, limited
        // to -1. Example: alpha = 0.2 reads slip -0.1; with equal coefficients and 3000 N found
        // there, v is -3000, so fy is -3000 for positive alpha and +3000 for negative alpha.
        const double q = std::fabs(alpha) / 2, s = q > 1 ? -1.0 : -q;
        JTCheckInputTire(TireChar_Fx, m, codes, s, 0.0, fz, p);
        const double v = -(mp->JTFYVMY / mp->JTFXAVMY) * std::fabs(GetTpSpline(p, m->tps[TireChar_Fx]));
        *fy = alpha < 0 ? -v : v;
    } else {
        *fy = 0.0;
    }
    *mz = *mx = 0.0;
    // Torques have no substitute: without a spline they keep the zero set above.
    if (m->nPoints[TireChar_Mz] > 0 && m->tps[TireChar_Mz] != nullptr) {
        JTCheckInputTire(TireChar_Mz, m, codes, alpha, third, fz, p);
        *mz = GetTpSpline(p, m->tps[TireChar_Mz]);
    }
    if (m->nPoints[TireChar_Mx] > 0 && m->tps[TireChar_Mx] != nullptr) {
        JTCheckInputTire(TireChar_Mx, m, codes, alpha, third, fz, p);
        *mx = GetTpSpline(p, m->tps[TireChar_Mx]);
    }
    // One message covers the lateral force and both torques; p then holds the point of whichever
    // was evaluated last.
    if (msgOn) {
        if (TireErrorHandler != nullptr)
            JTSendOoRErrorMessage(1, m, tireNo, codes, timers, p,
                                  "lateral force and aligning/camber torque");
        timers[1] += dt;
    }
    return 0;
}
