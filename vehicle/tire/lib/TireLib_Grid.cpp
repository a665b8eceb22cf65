// Grid tire files of the tire library: the reader of the grid blocks (a measurement collection is
// handed to the measured-set reader) and the evaluation of a grid set with its range checks and
// out-of-range reports. Reading: test-run start thread; JTCalcFSTire may run on several threads
// at once (it writes only the caller's codes and timers) and allocates nothing.
#include "vehicle/tire/lib/TireLib.h"
#include "vehicle/tire/lib/TireLib_Meas.h"
#include "vehicle/tire/lib/TireLib_U8.h"
#include "vehicle/tire/lib/TireLib_Vec.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// ---- grid tire file ----

namespace {

// Numbers of a line from column col (1-based), blank-separated, into out (at most n): their count,
// -1 for a word that is no number.
int lineNumbers(const char *line, int col, double *out, int n)
{
    const int len = (int)strlen(line);
    int pos = col - 1, k = 0;
    char w[1024];
    while (k < n && pos < len) {
        const int p = GetNextWord(w, line + pos, len - pos);
        if (p == 0) break;
        if (!tireNumberWord(w, &out[k])) return -1;
        k++;
        pos += p;
    }
    return k;
}

// The number of columns from..to of the reader's line, its first word a number as a whole ("1x"
// is none); a blank field is 0. false when it is none (message sent, naming the field what).
bool fieldNumber(const tTireFileReader &r, int from, int to, const char *what, double *v)
{
    char field[32], word[32];
    tireField(field, r.line, from, to);
    GetNextWord(word, field, (int)strlen(field));
    *v = 0;
    if (word[0] == '\0' || tireNumberWord(word, v)) return true;
    tireSendMsg(TireMsg_Fatal, "%s:%d: %s = '%s' is no number", r.name, r.lineNo, what, word);
    return false;
}

// One grid block from its first line (iaddparam) in r, for the channel chan. true: read, r holds
// the line after it (length 0 at the end of the file); false: failed (message sent).
bool readBlock(tTireFileReader &r, tTireMeas *m, const char *chan)
{
    auto fail = [&r](const char *what) {
        tireSendMsg(TireMsg_Fatal, "%s:%d: %s", r.name, r.lineNo, what);
        return false;
    };
    auto next = [&r](const char *what) { return tireReadLine(&r) > 0 || (tireSendMsg(TireMsg_Fatal, "%s:%d: the grid block ends before its %s", r.name, r.lineNo, what), false); };
    double third = 0;
    if (!fieldNumber(r, 13, 22, "iaddparam", &third)) return false;
    m->thirdKind = tireToInt(third);
    if (!next("line rho") || !next("line ndim")) return false;
    double dims = 0;
    if (!fieldNumber(r, 9, 18, "ndim", &dims)) return false;
    const int ndim = tireToInt(dims);
    if (ndim < 2 || ndim > 3) {
        char t[128];
        snprintf(t, sizeof t, "ndim = %d: a grid of %s has 2 inputs (wheel load, slip) or 3", ndim, chan);
        return fail(t);
    }
    const bool fx = ti_strncasecmp(chan, "FX", 2) == 0, mx = ti_strncasecmp(chan, "MX", 2) == 0;
    const bool lat = ti_strncasecmp(chan, "FY", 2) == 0 || ti_strncasecmp(chan, "MZ", 2) == 0 || mx;
    if (!fx && !lat) {
        char t[128];
        snprintf(t, sizeof t, "channel %s of the grid block is none of FX, FY, MZ, MX", chan);
        return fail(t);
    }
    int chars[3], nChars = 0;
    if (fx) {
        chars[nChars++] = TireChar_Fx;
    } else {
        chars[nChars++] = TireChar_Fy;
        chars[nChars++] = TireChar_Mz;
        if (mx) chars[nChars++] = TireChar_Mx;
    }
    for (int i = 0; i < nChars; i++) m->nInputs[chars[i]] = ndim;
    if (!next("line n_val")) return false;
    double nv[4];
    if (lineNumbers(r.line, 9, nv, 4) != ndim) {
        char t[128];
        snprintf(t, sizeof t, "n_val must give %d grid sizes", ndim);
        return fail(t);
    }
    int gs[3];
    long total = 1;
    for (int k = 0; k < ndim; k++) {
        if (!(nv[k] >= 3 && nv[k] <= 1e6) || nv[k] != std::floor(nv[k]))
            return fail("n_val: every input needs a whole number of at least 3 grid points");
        gs[k] = (int)nv[k];
        total *= gs[k];
    }
    // The values follow in the file, each at least a digit and a separator: a grid larger than
    // the rest of the file can hold is refused before its splines are made, so that a short
    // file cannot make the reader allocate and clear hundreds of megabytes for nothing.
    struct stat st {};
    const long at = ftell(r.file);
    if (fstat(fileno(r.file), &st) == 0 && at >= 0 &&
        total * nChars > ((long)st.st_size - at) / 2) {
        char t[160];
        snprintf(t, sizeof t, "n_val: %ld grid points need more values than the file holds",
                 total * nChars);
        return fail(t);
    }
    const int named = fx ? TireChar_Fx : ti_strncasecmp(chan, "MZ", 2) == 0 ? TireChar_Mz : mx ? TireChar_Mx : TireChar_Fy;
    for (int i = 0; i < nChars; i++) {
        EndFSpline(m->grid[chars[i]]);
        m->grid[chars[i]] = InitFSpline(ndim, gs);
        if (m->grid[chars[i]] == nullptr) return fail("n_val: the grid is too large");
    }
    m->nPoints[named] = (int32_t)total;
    double lo[3], hi[3];
    if (!next("line x_val_min")) return false;
    if (lineNumbers(r.line, 29, lo, 3) != ndim) return fail("x_val_min must give one number per input");
    if (!next("line x_val_max")) return false;
    if (lineNumbers(r.line, 29, hi, 3) != ndim) return fail("x_val_max must give one number per input");
    for (int k = 0; k < ndim; k++)
        if (!(hi[k] > lo[k])) return fail("x_val_max must lie above x_val_min for every input");
    for (int i = 0; i < nChars; i++) {
        tFSpline *s = m->grid[chars[i]];
        for (int k = 0; k < ndim; k++) {
            m->lower[chars[i]][k] = lo[k];
            m->upper[chars[i]][k] = hi[k];
            for (int j = 0; j < gs[k]; j++) s->axis[k][j] = lo[k] + j * (hi[k] - lo[k]) / (gs[k] - 1);
        }
    }
    for (int i = 0; i < nChars; i++) {
        tFSpline *s = m->grid[chars[i]];
        if (!next("values")) return false; // the label "f_values"
        int k = 0;
        while (k < s->nnodes) {
            // the end of the file or the next section ("**") before the last grid point
            const bool ended = tireReadLine(&r) == 0;
            const size_t lead = ended ? 0 : strspn(r.line, " ");
            if (ended || (r.line[lead] == '*' && r.line[lead + 1] == '*')) {
                char t[160];
                snprintf(t, sizeof t, "the values of %s end after %d of %d grid points",
                         tireCharName(chars[i]), k, s->nnodes);
                return fail(t);
            }
            int pos = 0;
            char word[1024];
            while (k < s->nnodes && r.len - pos > 5) {
                const int p = GetNextWord(word, r.line + pos, r.len - pos);
                if (p == 0) break;
                double x;
                if (!tireNumberWord(word, &x) || std::fabs(x) > 3e38) {
                    char t[1200];
                    snprintf(t, sizeof t, "value '%s' of %s is no number", word, tireCharName(chars[i]));
                    return fail(t);
                }
                s->coef[k++][0] = (float)x;
                pos += p;
            }
        }
    }
    tireReadLine(&r);
    return true;
}

void freeMeasOnly(tTireMeas *m)
{
    for (auto *g : m->grid) EndFSpline(g);
    FreeModel(m->model);
    free(m);
}

} // namespace

tTireMeas *JTReadGridFSTire(const char *fileName)
{
    auto *m = static_cast<tTireMeas *>(calloc(1, sizeof(tTireMeas)));
    if (m == nullptr) return nullptr;
    m->sourceKind = TireMeas_Grid;
    m->model = InitModel(fileName);
    tTireFileReader r{};
    r.name = fileName;
    r.atStart = 1;
    r.file = m->model != nullptr ? TIRE_U8_fopen(fileName, "r") : nullptr;
    if (r.file == nullptr) {
        tireSendMsg(TireMsg_Fatal, "Could not open file %s: %s", fileName, strerror(errno));
        freeMeasOnly(m);
        return nullptr;
    }
    tCom *params = InitCom(), *cross = InitCom();
    tChan *chan = InitChan();
    int section = 0;
    bool ok = params != nullptr && cross != nullptr && chan != nullptr, measured = false;
    bool have = ok && tireReadLine(&r) > 0;
    while (ok && have) {
        const char *p = r.line;
        while (*p == ' ') p++;
        if (p[0] == '*' && p[1] == '*') {
            section = GetKeyword(p + 2);
            if (section == 15) break;
            have = tireReadLine(&r) > 0;
            continue;
        }
        switch (section) {
        case 8: // modeldefinition: the last channel line names the block
            chan->count = 0;
            StoreChan(r.line, r.len, chan);
            if (ti_strcasecmp(chan->names[0], "MODELREF") == 0) checkmodelref(r.line);
            have = tireReadLine(&r) > 0;
            break;
        case 9:
            StoreCom(r.line, r.len, params);
            have = tireReadLine(&r) > 0;
            break;
        case 10:
            StoreCom(r.line, r.len, cross);
            have = tireReadLine(&r) > 0;
            break;
        case 11:
            if (chan->names[0][0] == '\0') {
                tireSendMsg(TireMsg_Fatal, "Read input file: No channel defined in MODELDEFINITION");
                ok = false;
                break;
            }
            ok = readBlock(r, m, chan->names[0]);
            have = r.len > 0;
            break;
        case 5:
        case 6:
        case 7:
            measured = true;
            have = false;
            break;
        default:
            have = tireReadLine(&r) > 0;
            break;
        }
    }
    fclose(r.file);
    if (ok && !measured) {
        CalcModel(params, m->model);
        CalcModel2D(cross, m->model);
    }
    FreeCom(params);
    FreeCom(cross);
    FreeChan(chan);
    if (!ok || measured) {
        freeMeasOnly(m);
        if (!ok) return nullptr;
        // No grid tire file: a measurement collection (or measurement file) of its own.
        tTireMeas *meas = GetMeas(fileName, " ", 1);
        if (meas != nullptr) meas->sourceKind = TireMeas_Measured;
        return meas;
    }
    return m;
}

// ---- evaluation of a grid set ----

void JTCheckInputTire(int c, const tTireMeas *m, int32_t codes[4], double slip, double third,
                      double fz, double point[3])
{
    codes[c] = 0;
    const double *lo = m->lower[c], *hi = m->upper[c];
    const double in[3] = {fz, slip, third};
    for (int k = 0; k < 3; k++) {
        if (k == 2 && m->nInputs[c] < 3) {
            point[2] = 0.0;
            break;
        }
        point[k] = in[k];
        if (in[k] < lo[k]) {
            point[k] = lo[k];
            codes[c] = -(k + 1);
        } else if (in[k] > hi[k]) {
            point[k] = hi[k];
            codes[c] = k + 1;
        }
    }
}

void JTSendOoRErrorMessage(int c, const tTireMeas *m, int tireNo, int32_t codes[4],
                           double timers[4], const double point[3], const char *name)
{
    if (codes[c] == 0 || !(timers[c] > 10.0)) return;
    timers[c] = 0.0;
    const int code = std::abs(codes[c]);
    if (code == 3 && m->nInputs[c] < 3) return;
    const bool lon = strcmp(name, "longitudinal force") == 0, add = m->thirdKind > 0;
    const char *what = code == 1 ? "wheel load"
                       : code == 2 ? (lon ? "longitudinal slip" : "side slip angle")
                                   : (add ? "additional parameter" : "inclination angle");
    tireSendMsg(TireMsg_Message, "Out of range of tyre %d in characteristics of %s:", tireNo, name);
    tireSendMsg(TireMsg_Line, "-> %s value of %s exceeded.", codes[c] < 0 ? "minimal" : "maximal",
                what);
    tireSendMsg(TireMsg_Line, "%s", "Input:");
    const double R2D = 57.29577951;
    if (lon && !add) {
        tireSendMsg(TireMsg_Line, "  wheel load        = %9.2f N", point[0]);
        tireSendMsg(TireMsg_Line, "  longitudinal slip = %9.2f %%", point[1] * 100);
        tireSendMsg(TireMsg_Line, "  inclination angle = %9.2f deg", point[2] * R2D);
    } else if (lon) {
        tireSendMsg(TireMsg_Line, "   wheel load           = %9.2f N", point[0]);
        tireSendMsg(TireMsg_Line, "   longitudinal slip    = %9.2f %%", point[1] * 100);
        tireSendMsg(TireMsg_Line, "   additional parameter = %9.2f -", point[2]);
    } else if (!add) {
        tireSendMsg(TireMsg_Line, "   wheel load        = %9.2f N", point[0]);
        tireSendMsg(TireMsg_Line, "   side slip angle   = %9.2f deg", point[1] * R2D);
        tireSendMsg(TireMsg_Line, "   inclination angle = %9.2f deg", point[2] * R2D);
    } else {
        tireSendMsg(TireMsg_Line, "   wheel load           = %9.2f N", point[0]);
        tireSendMsg(TireMsg_Line, "   side slip angle      = %9.2f deg", point[1] * R2D);
        tireSendMsg(TireMsg_Line, "   additional parameter = %9.2f -", point[2]);
    }
}

namespace {
// Whether two splines lie over the same grid (the splines of one lateral block do).
bool sameGrid(const tFSpline *a, const tFSpline *b)
{
    if (a == b) return true;
    if (b == nullptr || a->ndim != b->ndim || a->ndim > 3) return false;
    for (int k = 0; k < a->ndim; k++) {
        const int n = a->gridsize[k];
        if (n != b->gridsize[k] || a->axis[k][0] != b->axis[k][0] ||
            a->axis[k][n - 1] != b->axis[k][n - 1])
            return false;
    }
    return true;
}
} // namespace

int JTCalcFSTire(const tTireMeas *m, int tireNo, int msgOn, double dt, int32_t codes[4],
                 double timers[4], double slip, double alpha, double third, double fz, double *fx,
                 double *fy, double *mz, double *mx)
{
    double p[3];
    JTCheckInputTire(TireChar_Fx, m, codes, slip, third, fz, p);
    *fx = m->grid[TireChar_Fx] != nullptr ? GetFSpline(p, m->grid[TireChar_Fx]) : 0.0;
    if (msgOn) {
        if (TireErrorHandler != nullptr)
            JTSendOoRErrorMessage(0, m, tireNo, codes, timers, p, "longitudinal force");
        timers[0] += dt;
    }
    JTCheckInputTire(TireChar_Fy, m, codes, alpha, third, fz, p);
    // The lateral block's splines share their grid: one cell search for all of them.
    const tFSpline *gy = m->grid[TireChar_Fy];
    tFSplinePoint sp;
    if (gy != nullptr) GetFSplinePoint(p, gy, &sp);
    auto lateral = [&](const tFSpline *g) {
        if (g == nullptr) return 0.0;
        return sameGrid(g, gy) ? GetFSplineAt(&sp, g) : GetFSpline(p, g);
    };
    *fy = lateral(gy);
    *mz = lateral(m->grid[TireChar_Mz]);
    *mx = lateral(m->grid[TireChar_Mx]);
    if (msgOn) {
        if (TireErrorHandler != nullptr)
            JTSendOoRErrorMessage(1, m, tireNo, codes, timers, p,
                                  "lateral force and aligning torque");
        timers[1] += dt;
    }
    return 0;
}
