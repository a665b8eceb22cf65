// Tire data files of the tire library: the line and field readers, the unit table, the model
// parameter record, the grid tire file reader and the evaluation of a grid set with its range
// checks and out-of-range reports. Reading: test-run start thread; JTCalcFSTire may run on
// several threads at once (it writes only the caller's codes and timers) and allocates nothing.
#include "vehicle/tire/lib/TireLib.h"
#include "vehicle/tire/lib/TireLib_Meas.h"
#include "vehicle/tire/lib/TireLib_U8.h"
#include "vehicle/tire/lib/TireLib_Vec.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

double rho_input = 0.0;

// ---- lines and fields ----

int GetLine(char *buffer, int size, FILE *file)
{
    for (;;) {
        if (fgets(buffer, size, file) == nullptr || feof(file)) return 0;
        int n = (int)strlen(buffer);
        while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == ' '))
            buffer[--n] = '\0';
        if (n == 0 || buffer[0] == '$' || buffer[0] == '!') continue;
        if (strchr(buffer, '\t') != nullptr) {
            tireSendMsg(TireMsg_Fatal,
                        "Tabs found in line: \n       %s\n   TYDEX file format do not allow "
                        "tabs,\n   please convert all tabs to blanks but keep the column "
                        "oriented format.\n",
                        buffer);
            RADOVOD_ErrInd = TireMsg_Fatal;
            return 0;
        }
        return n;
    }
}

int GetKeyword(const char *text)
{
    static const char *const Words[] = {"header",          "comments",          "constants",
                                        "measurchannels",  "channels",          "measurdata",
                                        "data",            "modeldefinition",   "modelparameters",
                                        "modelparameters2d", "modelcoefficients", "modelchannels",
                                        "modeloutputs",    "modelend",          "end"};
    for (int i = 0; i < 15; i++)
        if (ti_strcasecmp(text, Words[i]) == 0) return i + 1;
    return 0;
}

int GetWord(char *destination, const char *text, int width)
{
    int n = 0;
    while (n < width && text[n] != '\0') n++;
    int b = 0, e = n;
    while (b < e && text[b] == ' ') b++;
    while (e > b && text[e - 1] == ' ') e--;
    memcpy(destination, text + b, (size_t)(e - b));
    destination[e - b] = '\0';
    return n;
}

int GetNextWord(char *destination, const char *text, int length)
{
    int i = 0;
    while (i < length && text[i] == ' ') i++;
    int j = i;
    while (j < length && text[j] != ' ' && text[j] != '\0') j++;
    memcpy(destination, text + i, (size_t)(j - i));
    destination[j - i] = '\0';
    return j > i ? j : 0;
}

namespace {

// Columns from..to (1-based) of a line into dst, empty when the line does not reach them.
void field(char *dst, const char *line, int from, int to)
{
    if ((int)strlen(line) < from)
        dst[0] = '\0';
    else
        GetWord(dst, line + from - 1, to - from + 1);
}

double number(const char *text)
{
    return text[0] == '\0' ? 0.0 : strtod(text, nullptr);
}

} // namespace

double unit2si(const char *unit)
{
    static const struct {
        const char *u;
        double f;
    } Units[] = {{"", 1.0},          {"m", 1.0},           {"rad", 1.0},       {"m/s", 1.0},
                 {"rad/s", 1.0},     {"m/s2", 1.0},        {"rad/s2", 1.0},    {"1/m", 1.0},
                 {"N", 1.0},         {"Nm", 1.0},          {"N/m", 1.0},       {"kg", 1.0},
                 {"kgm2", 1.0},      {"K", 1.0},           {"Pa", 1.0},        {"-", 1.0},
                 {"min", 60.0},      {"kN", 1000.0},       {"kNm", 1000.0},    {"N/mm", 1000.0},
                 {"km", 1000.0},     {"kPa", 1000.0},      {"daNm", 10.0},     {"in*lbf", 0.112985},
                 {"ft*lbf", 1.355818}, {"lbf/in", 175.12598}, {"lbf/ft", 14.593832},
                 {"km/h", 0.2777777777777778}, {"mph", 0.44704}, {"ft/s", 0.3048},
                 {"in/s", 0.0254},   {"in", 0.0254},       {"inch", 0.0254},   {"mm", 0.001},
                 {"yd", 0.9144},     {"yard", 0.9144},     {"mile", 1609.34},  {"deg", 0.017453292},
                 {"deg/s", 0.017453292}, {"deg/s2", 0.017453292}, {"deg C", 1.0},
                 {"lb", 0.4535924},  {"bar", 100000.0},    {"hPa", 100.0},     {"MPa", 1000000.0},
                 {"lbf/in2", 6894.76}, {"psi", 6894.76},   {"%", 0.01},
                 {"1/s", 6.28318530718}, {"Hz", 6.28318530718}, {"1/min", 0.10471975511966666}};
    const char *u = unit != nullptr ? unit : "";
    for (const auto &e : Units)
        if (ti_strcasecmp(u, e.u) == 0) return e.f;
    tireSendMsg(TireMsg_Fatal, "unknown unit:  %s (function unit2si)\n", u);
    RADOVOD_ErrInd = TireMsg_Fatal;
    return 1.0;
}

double GetValue(const char *unit, const char *value, const char *factor)
{
    const double f = factor == nullptr || factor[0] == '\0' ? 1.0 : number(factor);
    double v = f * number(value != nullptr ? value : "") * unit2si(unit);
    if (unit != nullptr && ti_strcasecmp(unit, "deg C") == 0) v += 273.15;
    return v;
}

// ---- model parameters ----

tModelPar *InitModel(const char *fileName)
{
    auto *m = static_cast<tModelPar *>(calloc(1, sizeof(tModelPar)));
    if (m == nullptr) return nullptr;
    m->CURVTRSF = -0.526;
    m->ZETRTO = 10000;
    m->CTSCOSFY = 0.08604, m->CTSCALFY = -0.1337, m->CTSCARFY = 0.5388;
    m->CTSCOSMZ = 0.04702, m->CTSCALMZ = -0.02545, m->CTSCARMZ = 0.8787;
    m->OVALLDIA = 0.58, m->KROLRAD = 0.30704, m->NOMWIDTH = 0.2, m->ASPRATIO = 0.6;
    m->JTFYVMY = 0.9, m->JTFXAVMY = 0.9, m->JTFXDVMY = 0.9, m->JTMZVMY = -0.1;
    m->JTVS = 200000, m->JTVD = 1000, m->JTRLLO = 0.05, m->JTRLLA = 0.5;
    m->JTSSCLO = 0.01, m->JTSSCLA = 0.2, m->JTRORETL = 0, m->JTTIROMY = 1.0, m->JTLFYTZ = 0;
    for (int i = 1; i <= 4; i++) m->loadFac[i] = 0.25, m->slipFac[i] = 1.0, m->inclFac[i] = 0.75;
    m->NOMDIAME = 0.6464, m->RIMDIAM = 0.4064, m->RIMWIDTH = 0.18415;
    m->INFLPRES = 200000, m->INTYTEMP = 293.15, m->AMBITEMP = 293.15;
    m->JTFITFIL = strdup((std::string(fileName != nullptr ? fileName : "") + ".jt").c_str());
    m->IDENTITY = strdup("NOTAVAIL");
    m->PARTNUM = strdup("NOTAVAIL");
    if (m->JTFITFIL == nullptr || m->IDENTITY == nullptr || m->PARTNUM == nullptr) {
        FreeModel(m);
        return nullptr;
    }
    return m;
}

void FreeModel(tModelPar *m)
{
    if (m == nullptr) return;
    free(m->JTFITFIL);
    free(m->IDENTITY);
    free(m->PARTNUM);
    free(m->contourY);
    free(m->contourZ);
    free(m->contourAngle);
    free(m);
}

namespace {

double *modelField(tModelPar *m, const char *key)
{
    const struct {
        const char *k;
        double *p;
    } Keys[] = {{"CURVTRSF", &m->CURVTRSF}, {"ZETRTO", &m->ZETRTO},     {"CTSCOSFY", &m->CTSCOSFY},
                {"CTSCALFY", &m->CTSCALFY}, {"CTSCARFY", &m->CTSCARFY}, {"CTSCOSMZ", &m->CTSCOSMZ},
                {"CTSCALMZ", &m->CTSCALMZ}, {"CTSCARMZ", &m->CTSCARMZ}, {"OVALLDIA", &m->OVALLDIA},
                {"KROLRAD", &m->KROLRAD},   {"NOMWIDTH", &m->NOMWIDTH}, {"ASPRATIO", &m->ASPRATIO},
                {"JTFYVMY", &m->JTFYVMY},   {"JTFXAVMY", &m->JTFXAVMY}, {"JTFXDVMY", &m->JTFXDVMY},
                {"JTMZVMY", &m->JTMZVMY},   {"JTVS", &m->JTVS},         {"JTVD", &m->JTVD},
                {"JTRLLO", &m->JTRLLO},     {"JTRLLA", &m->JTRLLA},     {"JTSSCLO", &m->JTSSCLO},
                {"JTSSCLA", &m->JTSSCLA},   {"JTRORETL", &m->JTRORETL}, {"JTLFYTZ", &m->JTLFYTZ},
                {"JTLDCL", &m->loadFac[1]}, {"JTLDCS", &m->loadFac[2]}, {"JTLDCTZ", &m->loadFac[3]},
                {"JTLDCTX", &m->loadFac[4]}, {"JTSPCL", &m->slipFac[1]}, {"JTSPCS", &m->slipFac[2]},
                {"JTSPCTZ", &m->slipFac[3]}, {"JTSPCTX", &m->slipFac[4]}, {"JTIACL", &m->inclFac[1]},
                {"JTIACS", &m->inclFac[2]}, {"JTIACTZ", &m->inclFac[3]}, {"JTIACTX", &m->inclFac[4]},
                {"NOMDIAME", &m->NOMDIAME}, {"RIMDIAM", &m->RIMDIAM},   {"RIMWIDTH", &m->RIMWIDTH},
                {"INFLPRES", &m->INFLPRES}, {"INTYTEMP", &m->INTYTEMP}, {"AMBITEMP", &m->AMBITEMP}};
    for (const auto &e : Keys)
        if (ti_strcasecmp(key, e.k) == 0) return e.p;
    return nullptr;
}

void setText(char **dst, const char *line)
{
    if ((int)strlen(line) < 50) return;
    std::string t = line + 50;
    t.erase(0, t.find_first_not_of(' '));
    t.erase(t.find_last_not_of(' ') + 1);
    char *copy = strdup(t.c_str());
    if (copy == nullptr) return;
    free(*dst);
    *dst = copy;
}

} // namespace

void CalcModel(char *const *lines, int nLines, tModelPar *m)
{
    if (nLines <= 0 || m == nullptr) return;
    for (int i = 0; i < nLines; i++) {
        const char *line = lines[i];
        char key[16], unit[16], value[16], factor[16];
        field(key, line, 1, 8);
        field(unit, line, 41, 50);
        field(value, line, 51, 60);
        field(factor, line, 61, 70);
        if (ti_strcasecmp(key, "JTCTSCYN") == 0) {
            if (ti_strcasecmp(value, "YES") == 0) m->ctsOn = 1;
        } else if (ti_strcasecmp(key, "JTFITFIL") == 0) {
            setText(&m->JTFITFIL, line);
        } else if (ti_strcasecmp(key, "IDENTITY") == 0) {
            setText(&m->IDENTITY, line);
        } else if (ti_strcasecmp(key, "PARTNUM") == 0) {
            setText(&m->PARTNUM, line);
        } else if (ti_strcasecmp(key, "JTTIROMY") == 0) {
            m->JTTIROMY = std::max(GetValue(unit, value, factor), 0.00001);
        } else if (ti_strcasecmp(key, "JTSRHO") == 0) {
            rho_input = GetValue(unit, value, factor);
        } else if (double *p = modelField(m, key); p != nullptr) {
            *p = GetValue(unit, value, factor);
        }
    }
    if (m->NOMDIAME <= 0) m->NOMDIAME = 2 * m->ASPRATIO * m->NOMWIDTH + 0.4064;
    if (m->RIMDIAM <= 0) m->RIMDIAM = m->NOMDIAME - 2 * m->ASPRATIO * m->NOMWIDTH;
    if (m->KROLRAD <= 0) m->KROLRAD = m->NOMDIAME * 0.95 * 0.5;
}

void CalcModel2D(char *const *lines, int nLines, tModelPar *m)
{
    if (m == nullptr) return;
    for (int i = 0; i < nLines; i++) {
        char key[16], unitX[16], unitY[16], factorY[16];
        field(key, lines[i], 1, 8);
        if (ti_strcasecmp(key, "JTCRSCYZ") != 0) continue;
        field(unitX, lines[i], 41, 50);
        field(unitY, lines[i], 51, 60);
        field(factorY, lines[i], 61, 70);
        std::vector<double> y, z;
        int j = i + 1;
        for (; j < nLines && lines[j][0] == ' '; j++) {
            char w1[64], w2[64];
            const int len = (int)strlen(lines[j]);
            const int p = GetNextWord(w1, lines[j], len);
            GetNextWord(w2, lines[j] + p, len - p);
            y.push_back(GetValue(unitX, w1, ""));
            z.push_back(GetValue(unitY, w2, factorY));
        }
        const int n = j - i - 1;
        i = j - 1;
        if (n == 0) {
            tireSendMsg(TireMsg_Error, "Parameter '%s': no points found\n", key);
            continue;
        }
        free(m->contourY), free(m->contourZ), free(m->contourAngle);
        m->contourY = m->contourZ = m->contourAngle = nullptr;
        m->nContour = 0;
        m->ellipseW = m->ellipseH = 0;
        std::vector<double> cy, cz;
        bool ok = true;
        if (n == 1) {
            const double w = std::fabs(y[0]), h = std::fabs(z[0]), R = m->OVALLDIA / 2;
            ok = w > 0 && h > 0;
            if (ok) {
                m->ellipseW = w, m->ellipseH = h;
                for (int k = 0; k < 100; k++) {
                    const double yk = k * w / 99;
                    cy.push_back(yk);
                    cz.push_back(k == 99 ? -(R - h) : -(R - h + h * std::sqrt(1 - yk * yk / (w * w))));
                }
            }
        } else {
            for (int k = 0; k < n; k++) cy.push_back(std::fabs(y[k])), cz.push_back(-std::fabs(z[k]));
            if (cy[0] != 0) {
                tireSendMsg(TireMsg_Error, "Parameter '%s': first x value must be zero\n", key);
                ok = false;
            }
        }
        std::vector<double> ang(cy.size(), 0.0);
        for (size_t k = 1; ok && k < cy.size(); k++) {
            ang[k] = std::atan2(cz[k] - cz[k - 1], cy[k] - cy[k - 1]);
            if (n > 1 && !(ang[k] > ang[k - 1])) {
                tireSendMsg(TireMsg_Error,
                            "Parameter '%s': gradient must be extremely monotonic increasing\n", key);
                ok = false;
            }
        }
        if (ok && !cy.empty()) {
            const size_t bytes = cy.size() * sizeof(double);
            m->contourY = static_cast<double *>(malloc(bytes));
            m->contourZ = static_cast<double *>(malloc(bytes));
            m->contourAngle = static_cast<double *>(malloc(bytes));
            if (m->contourY && m->contourZ && m->contourAngle) {
                memcpy(m->contourY, cy.data(), bytes);
                memcpy(m->contourZ, cz.data(), bytes);
                memcpy(m->contourAngle, ang.data(), bytes);
                m->nContour = (int32_t)cy.size();
            }
        }
        m->radiusRatio = m->KROLRAD / (m->OVALLDIA * 0.5);
    }
}

// ---- grid tire file ----

namespace {

void checkModelRef(const char *line)
{
    const bool longer = strlen(line) > 50;
    char model[16] = "", version[16] = "";
    if (longer) field(model, line, 11, 20);
    if (strcmp(model, "QOR-TIRE") != 0)
        tireSendMsg(TireMsg_Fatal,
                    "Read input file:\n     Wrong tiremodel identified in MODELREF\n     (used "
                    "model = QOR-TIRE, read model = %s)",
                    model);
    if (longer) field(version, line, 51, 60);
    if (strcmp(version, "4.3") != 0)
        tireSendMsg(TireMsg_Error,
                    "Read input file:\n     Wrong version identified in MODELREF\n     (used "
                    "version = %s, read version = %s)",
                    "4.3", version);
}

struct tReader {
    FILE *f = nullptr;
    char line[1024];
    int len = 0;
    bool next() { return (len = GetLine(line, sizeof line, f)) > 0; }
};

// Numbers of a line from column col (1-based), blank-separated, into out (at most n).
int lineNumbers(const char *line, int col, double *out, int n)
{
    const int len = (int)strlen(line);
    int pos = col - 1, k = 0;
    char w[128];
    while (k < n && pos < len) {
        const int p = GetNextWord(w, line + pos, std::min(len - pos, 127));
        if (p == 0) break;
        out[k++] = strtod(w, nullptr);
        pos += p;
    }
    return k;
}

// The values of one value block into position 0 of the spline's nodes; false at the file's end.
bool readValues(tReader &r, tFSpline *s)
{
    int k = 0;
    const int nd = s->nderiv;
    while (k < s->nnodes) {
        if (!r.next()) return false;
        int pos = 0;
        char w[128];
        while (k < s->nnodes && r.len - pos > 5) {
            const int p = GetNextWord(w, r.line + pos, std::min(r.len - pos, 127));
            if (p == 0) break;
            s->coef[(size_t)k++ * nd] = (float)strtod(w, nullptr);
            pos += p;
        }
    }
    return true;
}

// One grid block from its first line (iaddparam) in r. 1: read, r holds the line after it (0 at
// the end of the file); -1: failed (message sent).
int readBlock(tReader &r, tTireMeas *m, const char *chan)
{
    char w[64];
    field(w, r.line, 13, 22);
    m->thirdKind = (int32_t)strtod(w, nullptr);
    if (!r.next()) return -1; // rho
    if (!r.next()) return -1; // ndim
    field(w, r.line, 9, 18);
    const int ndim = (int)strtod(w, nullptr);
    if (ndim < 1 || ndim > 3) {
        tireSendMsg(TireMsg_Fatal, "Read input file: grid of %d inputs (%s) not supported", ndim,
                    chan);
        return -1;
    }
    int chars[3], nChars = 0;
    if (ti_strncasecmp(chan, "FX", 2) == 0) {
        chars[nChars++] = TireChar_Fx;
    } else {
        chars[nChars++] = TireChar_Fy;
        chars[nChars++] = TireChar_Mz;
        if (ti_strncasecmp(chan, "MX", 2) == 0) chars[nChars++] = TireChar_Mx;
    }
    for (int i = 0; i < nChars; i++) m->nInputs[chars[i]] = ndim;
    if (!r.next()) return -1; // n_val
    double nv[3];
    if (lineNumbers(r.line, 9, nv, ndim) != ndim) return -1;
    int gs[3], total = 1;
    for (int k = 0; k < ndim; k++) gs[k] = (int)nv[k], total *= gs[k];
    const int named = ti_strncasecmp(chan, "FX", 2) == 0   ? TireChar_Fx
                      : ti_strncasecmp(chan, "MZ", 2) == 0 ? TireChar_Mz
                      : ti_strncasecmp(chan, "MX", 2) == 0 ? TireChar_Mx
                                                           : TireChar_Fy;
    m->nPoints[named] = total;
    for (int i = 0; i < nChars; i++) {
        EndFSpline(m->grid[chars[i]]);
        m->grid[chars[i]] = InitFSpline(ndim, gs);
        if (m->grid[chars[i]] == nullptr) {
            tireSendMsg(TireMsg_Fatal, "Read input file: invalid grid in block %s", chan);
            return -1;
        }
    }
    double lo[3], hi[3];
    if (!r.next() || lineNumbers(r.line, 29, lo, ndim) != ndim) return -1;
    if (!r.next() || lineNumbers(r.line, 29, hi, ndim) != ndim) return -1;
    for (int i = 0; i < nChars; i++) {
        tFSpline *s = m->grid[chars[i]];
        for (int k = 0; k < ndim; k++) {
            m->lower[chars[i]][k] = lo[k];
            m->upper[chars[i]][k] = hi[k];
            for (int j = 0; j < gs[k]; j++) s->axis[k][j] = lo[k] + j * (hi[k] - lo[k]) / (gs[k] - 1);
        }
    }
    for (int i = 0; i < nChars; i++) {
        if (!r.next()) return -1; // label "f_values"
        if (!readValues(r, m->grid[chars[i]])) return -1;
    }
    r.next();
    return 1;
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
    tReader r;
    r.f = m->model != nullptr ? TIRE_U8_fopen(fileName, "r") : nullptr;
    if (r.f == nullptr) {
        tireSendMsg(TireMsg_Fatal, "Could not open file %s: %s", fileName, strerror(errno));
        freeMeasOnly(m);
        return nullptr;
    }
    std::vector<std::string> params, cross;
    std::string chan;
    int section = 0;
    bool ok = true, have = r.next();
    while (ok && have) {
        const char *p = r.line;
        while (*p == ' ') p++;
        if (p[0] == '*' && p[1] == '*') {
            section = GetKeyword(p + 2);
            if (section == 15) break;
            have = r.next();
            continue;
        }
        switch (section) {
        case 8: { // modeldefinition: the last channel line names the block
            char name[16];
            field(name, r.line, 1, 10);
            chan = name;
            if (ti_strcasecmp(name, "MODELREF") == 0) checkModelRef(r.line);
            have = r.next();
            break;
        }
        case 9:
            params.emplace_back(r.line);
            have = r.next();
            break;
        case 10:
            cross.emplace_back(r.line);
            have = r.next();
            break;
        case 11:
            if (chan.empty()) {
                tireSendMsg(TireMsg_Fatal, "Read input file: No channel defined in MODELDEFINITION");
                ok = false;
                break;
            }
            ok = readBlock(r, m, chan.c_str()) > 0;
            if (!ok) tireSendMsg(TireMsg_Fatal, "Read input file: grid block %s incomplete", chan.c_str());
            have = r.len > 0;
            break;
        case 5:
        case 6:
        case 7:
            tireSendMsg(TireMsg_Fatal,
                        "Read input file:\n     %s is a measurement file; only grid tire files "
                        "are read",
                        fileName);
            ok = false;
            break;
        default:
            have = r.next();
            break;
        }
    }
    fclose(r.f);
    if (!ok) {
        freeMeasOnly(m);
        return nullptr;
    }
    std::vector<char *> pl, cl;
    for (auto &s : params) pl.push_back(s.data());
    for (auto &s : cross) cl.push_back(s.data());
    CalcModel(pl.data(), (int)pl.size(), m->model);
    CalcModel2D(cl.data(), (int)cl.size(), m->model);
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
        if (gy == nullptr || g->ndim != gy->ndim || g->nnodes != gy->nnodes) return GetFSpline(p, g);
        return GetFSplineAt(&sp, g);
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
