// Input from file for traffic objects: the file is read once at the test-run start into one
// table of doubles, from which each configured column becomes a scaled channel; objects naming
// the same column with the same scaling share it. The cycle only evaluates (bisection plus one
// interpolation), never allocates.
#include "traffic/TrafficIFF.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficRead_Internal.h"
#include "traffic/TrafficRoadPos.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

struct tIFFState {
    int samples = 0;  // per channel, including the appended one
    int channels = 0; // in the list
    int capacity = 0; // records allocated
    double lastTime = 0;
    tTrafficIFFCh *list = nullptr;
};
tIFFState iff;

const char *const RoleNames[TrfIFF_nRoles] = {"Time",  "Vel",   "sRoad", "tRoad", "YawAng", "FM_tx",
                                              "FM_ty", "FM_tz", "FM_rx", "FM_ry", "FM_rz"};

bool isSep(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == ':' || c == '\n' || c == '\r';
}

// The tokens of a line (separators overwritten by NUL); the line is changed.
void tokens(char *s, std::vector<char *> &out)
{
    out.clear();
    while (*s != '\0') {
        while (*s != '\0' && isSep(*s)) *s++ = '\0';
        if (*s == '\0') break;
        out.push_back(s);
        while (*s != '\0' && !isSep(*s)) s++;
    }
}

// The file name with a trailing short word (at most 5 characters, no '.') and the blanks before
// it removed.
std::string fileName(const char *value)
{
    std::string s = value != nullptr ? value : "";
    const size_t blank = s.find_last_of(' ');
    if (blank != std::string::npos) {
        const std::string last = s.substr(blank + 1);
        if (last.size() <= 5 && last.find('.') == std::string::npos) {
            size_t end = blank;
            while (end > 0 && s[end - 1] == ' ') end--;
            s.resize(end);
        }
    }
    return s;
}

void freeList(tTrafficIFFCh *list, int n)
{
    if (list == nullptr) return;
    for (int i = 0; i < n; i++) std::free(list[i].Values);
    std::free(list);
}

// One line into buf; 1 read, 0 end of file, -1 a line the buffer cannot hold.
int readLine(FILE *fp, char *buf, int size)
{
    if (std::fgets(buf, size, fp) == nullptr) return 0;
    const size_t len = std::strlen(buf);
    if (len > 0 && buf[len - 1] == '\n') return 1;
    // No newline: the line either ends the file or did not fit.
    const int c = std::fgetc(fp);
    if (c == EOF) return 1;
    std::ungetc(c, fp);
    return -1;
}

bool blankLine(const char *s)
{
    while (*s != '\0' && isSep(*s)) s++;
    return *s == '\0';
}

// Everything of the file read at the start: the column table (freed at the end of the reading).
struct tReadTable {
    std::vector<tTrafficIFFCh> cols;
    std::vector<std::vector<double>> values;
    std::vector<int> lines; // the file's line of each sample row
};

// The file being read and the lines of its rows, for the messages that name where a value is.
struct tReadPlace {
    std::string path;
    const std::vector<int> *lines = nullptr;
    int lineOf(int row) const
    {
        return lines != nullptr && row < int(lines->size()) ? (*lines)[size_t(row)] : 0;
    }
} readPlace;

int fail(FILE *fp)
{
    if (fp != nullptr) std::fclose(fp);
    Traffic_IFF_Delete();
    return -1;
}

} // namespace

int traffic_IFF_Add2ChList(tInfo *inf, const char *prefix, const tTrafficIFFCh *table, int nCols)
{
    const std::string pre = prefix;
    const char *name = iGetStrOpt(inf, (pre + "Name").c_str(), "");
    const double factor = iGetDblOpt(inf, (pre + "Factor").c_str(), 1.0);
    const double offset = iGetDblOpt(inf, (pre + "Offset").c_str(), 0.0);
    if (name == nullptr || *name == '\0') {
        LogErrF(EC_Init, "Traffic IFF: missing channel name, key '%sName', file '%s'", prefix,
                iGetFilename(inf));
        return -1;
    }
    if (iff.list == nullptr || iff.samples < 2) {
        LogErrF(EC_Init, "Traffic IFF: failed to find channel with name '%s' in list", name);
        return -1;
    }
    for (int i = 0; i < iff.channels; i++) {
        const tTrafficIFFCh &c = iff.list[i];
        if (std::strcmp(c.Name, name) == 0 && std::abs(c.Factor - factor) < 1e-6 &&
            std::abs(c.Offset - offset) < 1e-6)
            return i;
    }
    if (iff.channels >= iff.capacity) {
        const int cap = iff.capacity * 2;
        auto *grown =
            static_cast<tTrafficIFFCh *>(std::realloc(iff.list, sizeof(tTrafficIFFCh) * cap));
        if (grown == nullptr) {
            LogErrF(EC_Init, "Traffic IFF: failed to allocate channel list (3)");
            return -1;
        }
        iff.list = grown;
        for (int i = iff.capacity; i < cap; i++) {
            grown[i] = tTrafficIFFCh{};
            grown[i].Values = static_cast<double *>(std::calloc(iff.samples, sizeof(double)));
            if (grown[i].Values == nullptr) {
                // The records up to here own their arrays; the rest are empty.
                iff.capacity = i + 1;
                LogErrF(EC_Init, "Traffic IFF: failed to allocate channel list (4)");
                return -1;
            }
        }
        iff.capacity = cap;
    }
    const tTrafficIFFCh *col = nullptr;
    for (int i = 0; i < nCols && col == nullptr; i++)
        if (std::strcmp(table[i].Name, name) == 0) col = &table[i];
    if (col == nullptr) {
        LogErrF(EC_Init,
                "Traffic IFF: failed to find channel with name '%s' in list, key '%sName', file "
                "'%s' (the columns of file '%s')",
                name, prefix, iGetFilename(inf), readPlace.path.c_str());
        return -1;
    }
    tTrafficIFFCh &c = iff.list[iff.channels];
    std::snprintf(c.Name, sizeof c.Name, "%s", name);
    c.Offset = offset;
    c.Factor = factor;
    const int n = iff.samples - 1; // recorded samples
    for (int k = 0; k < n; k++) c.Values[k] = (col->Values[k] - offset) * factor;
    const bool time = iff.channels == 0;
    // The appended sample holds the last value, a millisecond on for the time channel, so that
    // the last recorded sample still has a segment to interpolate in.
    c.Values[n] = c.Values[n - 1] + (time ? 0.001 : 0.0);
    if (time) {
        const std::string where = "column '" + std::string(name) + "' (key '" + pre +
                                  "Name'), file '" + readPlace.path + "'";
        if (c.Values[0] > 1e-6) {
            LogErrF(EC_Init, "Traffic IFF: time channel must start with zero: %g s in line %d, %s",
                    c.Values[0], readPlace.lineOf(0), where.c_str());
            return -1;
        }
        int repeat = -1;
        for (int k = 1; k < n; k++) {
            if (c.Values[k] < c.Values[k - 1]) {
                LogErrF(EC_Init,
                        "Traffic IFF: time channel must increase monotonous: %g s in line %d after "
                        "%g s in line %d, %s",
                        c.Values[k], readPlace.lineOf(k), c.Values[k - 1], readPlace.lineOf(k - 1),
                        where.c_str());
                return -1;
            }
            if (repeat < 0 && c.Values[k] == c.Values[k - 1]) repeat = k;
        }
        // A time given twice lets the channels jump there: taken, and said once.
        if (repeat > 0)
            LogWarnF(EC_Init,
                     "Traffic IFF: time %g s repeats in lines %d and %d, %s: the channels jump to "
                     "the later row's values there",
                     c.Values[repeat], readPlace.lineOf(repeat - 1), readPlace.lineOf(repeat),
                     where.c_str());
    }
    return iff.channels++;
}

int traffic_IFF_Read(tInfo *inf, tTrafficMotion *const *motions, int n)
{
    Traffic_IFF_Delete();
    for (int i = 0; i < n; i++)
        if (motions[i] != nullptr)
            for (int &ch : motions[i]->IFF_Ch) ch = -1;

    const std::string fname = fileName(iGetStrOpt(inf, "Traffic.IFF.FName", ""));
    if (fname.empty()) return 0;
    const char *timeName = iGetStrOpt(inf, "Traffic.IFF.Time.Name", "");
    if (timeName == nullptr || *timeName == '\0') {
        LogErrF(EC_Init, "Traffic IFF: name for time channel not specified, key "
                         "'Traffic.IFF.Time.Name', file '%s'",
                iGetFilename(inf));
        return fail(nullptr);
    }

    std::string path = fname;
    if (char *located = InfoLocateFile(PathJoin(2, "SimInput", fname.c_str()), 1)) {
        path = located;
        std::free(located);
    }
    FILE *fp = QOR_U8_fopen(path.c_str(), "rb");
    if (fp == nullptr) {
        LogErrF(EC_Init, "Traffic IFF: can't open file '%s'", path.c_str());
        return fail(nullptr);
    }

    // No line is longer than the file: a buffer beyond it would be taken for nothing.
    int bufSize = 20000;
    if (SimCore.SimParam != nullptr &&
        iGetCount(SimCore.SimParam, "Traffic.IFF.LineBufSize", 20000, &bufSize) < 0)
        return fail(fp);
    if (std::fseek(fp, 0, SEEK_END) == 0) {
        const long end = std::ftell(fp);
        if (end >= 0 && end < bufSize - 2) bufSize = static_cast<int>(end) + 2;
        std::rewind(fp);
    }
    if (bufSize < 2) bufSize = 2;
    std::vector<char> buf;
    std::vector<char *> tok;
    tReadTable t;
    try {
        buf.resize(static_cast<size_t>(bufSize));
    } catch (const std::bad_alloc &) {
        LogErrF(EC_Init, "Traffic IFF: failed to allocate string buffer");
        return fail(fp);
    }

    // Header: "#Name" with white space before the names, or '#' directly followed by them.
    if (readLine(fp, buf.data(), bufSize) != 1) {
        LogErrF(EC_Init, "Traffic IFF: can't read channels from file '%s'", path.c_str());
        return fail(fp);
    }
    char *names = nullptr;
    if (std::strncmp(buf.data(), "#Name", 5) == 0 && (buf[5] == ' ' || buf[5] == '\t'))
        names = buf.data() + 5;
    else if (buf[0] == '#' && buf[1] != '\0' && !isSep(buf[1]))
        names = buf.data() + 1;
    if (names == nullptr) {
        LogErrF(EC_Init, "Traffic IFF: missing channel description in file '%s'", path.c_str());
        return fail(fp);
    }
    tokens(names, tok);
    bool badName = tok.empty();
    for (const char *s : tok) badName = badName || std::strlen(s) > 63;
    if (badName) {
        // A name the channel record cannot hold would be cut into another name.
        LogErrF(EC_Init, "Traffic IFF: can't read channels from file '%s'", path.c_str());
        return fail(fp);
    }
    try {
        t.cols.resize(tok.size());
        t.values.resize(tok.size());
    } catch (const std::bad_alloc &) {
        LogErrF(EC_Init, "Traffic IFF: failed to allocate temporary channel list (1)");
        return fail(fp);
    }
    for (size_t i = 0; i < tok.size(); i++)
        std::snprintf(t.cols[i].Name, sizeof t.cols[i].Name, "%s", tok[i]);

    // Sample rows: a missing column reads 0, extra tokens are ignored, a token that is no number
    // at all reads 0; a number with a tail ("12.5m") is not taken as its digits, and a value that
    // is no finite number would carry NaN into every position and speed replayed from it.
    int rows = 0, line = 1;
    for (;;) {
        const int r = readLine(fp, buf.data(), bufSize);
        line++;
        if (r == 0) break;
        if (r < 0) {
            LogErrF(EC_Init, "Traffic IFF: can't read channels from file '%s'", path.c_str());
            return fail(fp);
        }
        if (buf[0] == '#' || blankLine(buf.data())) continue;
        tokens(buf.data(), tok);
        try {
            for (size_t i = 0; i < t.cols.size(); i++) {
                double v = 0.0;
                const bool tail = i < tok.size() && iWordNumber(tok[i], &v) < 0;
                if (tail || !std::isfinite(v)) {
                    LogErrF(EC_Init,
                            "Traffic IFF: value '%s' in line %d, column '%s' of file '%s' is no "
                            "%s",
                            tok[i], line, t.cols[i].Name, path.c_str(),
                            tail ? "number as a whole" : "finite number");
                    return fail(fp);
                }
                t.values[i].push_back(v);
            }
            t.lines.push_back(line);
        } catch (const std::bad_alloc &) {
            LogErrF(EC_Init, "Traffic IFF: failed to allocate temporary channel list (2)");
            return fail(fp);
        }
        rows++;
    }
    std::fclose(fp);
    fp = nullptr;
    if (rows < 2) {
        LogErrF(EC_Init,
                "Traffic IFF: to few values: file '%s' holds %d sample row(s), at least 2 are needed (key "
                "'Traffic.IFF.FName', file '%s')",
                path.c_str(), rows, iGetFilename(inf));
        return fail(nullptr);
    }
    for (size_t i = 0; i < t.cols.size(); i++) t.cols[i].Values = t.values[i].data();

    iff.samples = rows + 1;
    iff.list = static_cast<tTrafficIFFCh *>(std::calloc(5, sizeof(tTrafficIFFCh)));
    if (iff.list == nullptr) {
        LogErrF(EC_Init, "Traffic IFF: failed to allocate channel list (1)");
        return fail(nullptr);
    }
    for (int i = 0; i < 5; i++) {
        iff.list[i].Values = static_cast<double *>(std::calloc(iff.samples, sizeof(double)));
        if (iff.list[i].Values == nullptr) {
            iff.capacity = i;
            LogErrF(EC_Init, "Traffic IFF: failed to allocate channel list (2)");
            return fail(nullptr);
        }
    }
    iff.capacity = 5;

    const int nCols = static_cast<int>(t.cols.size());
    readPlace.path = path;
    readPlace.lines = &t.lines;
    // The messages of the channels added below name the file and line; the table goes with
    // this function.
    struct tForget {
        ~tForget() { readPlace = tReadPlace{}; }
    } forget;
    if (traffic_IFF_Add2ChList(inf, "Traffic.IFF.Time.", t.cols.data(), nCols) < 0)
        return fail(nullptr);
    iff.lastTime = iff.list[0].Values[iff.samples - 2];

    for (int i = 0; i < n; i++) {
        tTrafficMotion *m = motions[i];
        if (m == nullptr) continue;
        for (int r = TrfIFF_Vel; r < TrfIFF_nRoles; r++) {
            const std::string pre = "Traffic." + std::to_string(i) + ".IFF." + RoleNames[r] + ".";
            const char *name = iGetStrOpt(inf, (pre + "Name").c_str(), "");
            if (name == nullptr || *name == '\0') continue;
            const int ch = traffic_IFF_Add2ChList(inf, pre.c_str(), t.cols.data(), nCols);
            if (ch < 0) {
                for (int k = 0; k < n; k++)
                    if (motions[k] != nullptr)
                        for (int &c : motions[k]->IFF_Ch) c = -1;
                return fail(nullptr);
            }
            m->IFF_Ch[r] = ch;
            m->IFF_Ch[TrfIFF_Time] = 0;
        }
    }
    return 0;
}

int Traffic_IFF_New(tInfo *inf)
{
    const tTrafficData &d = Traffic_Data;
    std::vector<tTrafficMotion *> motions;
    try {
        for (int i = 0; i < d.nObjManeuver; i++) motions.push_back(d.Priv[i].Motion);
    } catch (const std::bad_alloc &) {
        LogErrF(EC_Init, "Traffic IFF: failed to allocate temporary channel list (1)");
        return -1;
    }
    return traffic_IFF_Read(inf, motions.data(), static_cast<int>(motions.size()));
}

int Traffic_IFF_ChEval(int ch, double x, double *value)
{
    if (ch < 0 || ch >= iff.channels) return -1;
    const double *t = iff.list[0].Values;
    const double *v = iff.list[ch].Values;
    const int last = iff.samples - 1;
    int k = last, res = 1;
    if (x < iff.lastTime) {
        // Largest k with t[k] <= x (0 before the first sample).
        int lo = 0, hi = last;
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            if (t[mid] <= x)
                lo = mid;
            else
                hi = mid;
        }
        k = lo;
        res = 0;
    }
    if (k < last) {
        const double dt = t[k + 1] - t[k];
        // Two equal first times leave no segment to extrapolate: the first value then holds.
        *value = dt > 0 ? v[k] + (v[k + 1] - v[k]) * (x - t[k]) / dt : v[k];
    } else {
        *value = v[last];
    }
    return res;
}

int Traffic_IFF_RoleEval(const tTrafficMotion *m, int role, double t, double *value)
{
    if (m == nullptr || role <= TrfIFF_Time || role >= TrfIFF_nRoles || m->IFF_Ch[role] <= 0)
        return -1;
    return Traffic_IFF_ChEval(m->IFF_Ch[role], t, value);
}

void Traffic_IFF_Delete(void)
{
    freeList(iff.list, iff.capacity);
    iff = tIFFState{};
}

int Traffic_IFF_nChannels(void)
{
    return iff.channels;
}

int Traffic_IFF_nSamples(void)
{
    return iff.samples;
}

bool traffic_IFF_StepStartValue(const tTrafficMotion *m, const tTrafficManStep *step, int lat,
                                double *value)
{
    if (m == nullptr || step == nullptr) return false;
    int role = -1;
    double offset = 0.0;
    if (lat && step->LatKind == TrfLat_yAbsIFF) role = TrfIFF_tRoad, offset = step->LatIFF.tOffset;
    if (!lat && step->LongKind == TrfLong_vIFF) role = TrfIFF_Vel, offset = step->LongIFF.tOffset;
    if (!lat && step->LongKind == TrfLong_sAbsIFF)
        role = TrfIFF_sRoad, offset = step->LongIFF.tOffset;
    return role >= 0 && Traffic_IFF_RoleEval(m, role, offset, value) >= 0;
}

int trafficObj_EvalIFFManeuverStepStart(tTrfObjStartRec *rec, tTrafficObjPriv *priv,
                                        const tTrafficManStep *ls, const tTrafficManStep *lt)
{
    if (rec == nullptr || priv == nullptr || priv->Motion == nullptr || ls == nullptr ||
        lt == nullptr)
        return 0;
    if (ls->LongKind != TrfLong_sAbsIFF || lt->LatKind != TrfLat_yAbsIFF) return 0;
    const tTrafficMotion *m = priv->Motion;
    const bool yawCh = m->IFF_Ch[TrfIFF_YawAng] > 0;
    const bool rear =
        ls->RoadEvalST == TrfRoadEval_PathRearAxle && lt->RoadEvalST == TrfRoadEval_PathRearAxle;
    const bool com =
        ls->RoadEvalST == TrfRoadEval_PathCoM && lt->RoadEvalST == TrfRoadEval_PathCoM && yawCh;
    if (!rear && !com) return 0;

    const double offS = ls->LongIFF.tOffset, offT = lt->LatIFF.tOffset;
    double s0 = 0.0, t0 = 0.0;
    if (Traffic_IFF_RoleEval(m, TrfIFF_sRoad, offS, &s0) < 0 ||
        Traffic_IFF_RoleEval(m, TrfIFF_tRoad, offT, &t0) < 0)
        return 0;
    const tTrafficRoadEvalIn in{s0, t0, 0.0, 0.0, 0.0};
    tTrafficRoadEvalRes P{};
    if (Traffic_RoadEval(priv, TrfRE_InST, 0, &in, &P) != 0) return 0;
    const double psiRoad = std::atan2(P.suv[1], P.suv[0]);

    double psi = psiRoad, D[3] = {P.suv[0], P.suv[1], P.suv[2]};
    if (yawCh && Traffic_IFF_RoleEval(m, TrfIFF_YawAng, offS, &psi) >= 0) {
        D[0] = std::cos(psi), D[1] = std::sin(psi), D[2] = 0.0;
    } else {
        // The first move of the recording by at least a millimetre gives the direction; the
        // search ends with the recording, and a recording that never moves keeps the road's
        // heading.
        for (int k = 1;; k++) {
            const double dtau = 0.01 * k;
            double s1 = s0, t1 = t0;
            const int rs = Traffic_IFF_RoleEval(m, TrfIFF_sRoad, offS + dtau, &s1);
            const int rt = Traffic_IFF_RoleEval(m, TrfIFF_tRoad, offT + dtau, &t1);
            const double ds = s1 - s0, dt = t1 - t0;
            if (std::hypot(ds, dt) >= 0.001) {
                double d[3], n = 0.0;
                for (int i = 0; i < 3; i++) d[i] = ds * P.suv[i] + dt * P.tuv[i], n += d[i] * d[i];
                n = std::sqrt(n);
                if (n > 0) {
                    for (int i = 0; i < 3; i++) D[i] = d[i] / n;
                    psi = std::atan2(D[1], D[0]);
                }
                break;
            }
            if ((rs != 0 && rt != 0) || rs < 0 || rt < 0) break;
        }
    }

    if (rear) {
        const double lr = priv->AxleDistRear;
        const tTrafficRoadEvalIn c{s0, 0.0, P.xyz[0] + lr * D[0], P.xyz[1] + lr * D[1],
                                   P.xyz[2] + lr * D[2]};
        tTrafficRoadEvalRes C{};
        if (Traffic_RoadEval(priv, TrfRE_InXYZ, 0, &c, &C) == 0)
            rec->StartS = C.s, rec->StartT = C.t;
        else
            rec->StartS = s0, rec->StartT = t0;
    }
    double rel = psi - psiRoad;
    while (rel > M_PI) rel -= 2 * M_PI;
    while (rel < -M_PI) rel += 2 * M_PI;
    rec->StartRot[2] = rel;
    const double cx = std::cos(rec->StartRot[0]), sx = std::sin(rec->StartRot[0]);
    const double cy = std::cos(rec->StartRot[1]), sy = std::sin(rec->StartRot[1]);
    const double cz = std::cos(rel), sz = std::sin(rel);
    double *M = rec->StartRotMat;
    M[0] = cy * cz, M[1] = sx * sy * cz - cx * sz, M[2] = cx * sy * cz + sx * sz;
    M[3] = cy * sz, M[4] = sx * sy * sz + cx * cz, M[5] = cx * sy * sz - sx * cz;
    M[6] = -sy, M[7] = sx * cy, M[8] = cx * cy;
    return 1;
}
