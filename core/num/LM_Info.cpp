// Linear maps in parameter files: the keys of a mapping description of kind "LinMap",
// "LinMap2D" or "LinMap3D" (axes as in every mapping description, then the cells or grid values
// as text), written and read back; a description of a mapping data table is read too.
// Runs where parameter files are handled; missing mandatory keys are logged by the access layer.
#include "core/num/LM.h"

#include "core/num/MData.h"
#include "core/num/Mi.h"
#include "core/num/Mi_Internal.h"
#include "core/rt/InfoUtils.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// One axis as written: count, first value, reciprocal step (0: breakpoint form) and the
// breakpoints to list (count of them, plus an optional last breakpoint after them).
struct AxisDesc {
    int n;
    double min;
    double invStep;
    const double *bp;
    bool withEnd; // a vector one-axis map lists the end of its last segment after the starts
    double end;
};

using maps::repeatedLines;
using maps::setTxt;

// The common writer of the three kinds.
int infoSet(tInfo *inf, const char *prefix, const char *kind, const char *description, int nz,
            const AxisDesc *axes, int nAxes, const float *values, long long nValues)
{
    std::string p;
    if (!maps::completePrefix(prefix, p)) return -1;
    auto key = [&](const std::string &name) { return p + name; };
    char buf[128];
    snprintf(buf, sizeof buf, "%s %s", MAPPING_TAG, kind);
    InfoSetStr(inf, key("MappingType").c_str(), buf);
    InfoSetInt(inf, key("VectorSize").c_str(), nz);
    InfoSetStr(inf, key("Description").c_str(), description);
    for (int a = 0; a < nAxes; a++) {
        const std::string x = "x" + std::to_string(a + 1);
        InfoSetStr(inf, key(x + "Description").c_str(), x.c_str());
        InfoSetStr(inf, key(x + "Unit").c_str(), "");
    }
    setTxt(inf, key("VectorDescription"), repeatedLines(nz, ""));
    setTxt(inf, key("VectorUnit"), repeatedLines(nz, "-"));
    for (int a = 0; a < nAxes; a++) {
        const AxisDesc &ax = axes[a];
        const std::string x = "x" + std::to_string(a + 1);
        if (ax.invStep != 0) {
            snprintf(buf, sizeof buf, "%d\t%g\t%g", ax.n, ax.min, 1 / ax.invStep);
            InfoSetStr(inf, key(x).c_str(), buf);
            continue;
        }
        snprintf(buf, sizeof buf, "%d", ax.n);
        InfoSetStr(inf, key(x).c_str(), buf);
        std::vector<double> bp(ax.bp, ax.bp + ax.n);
        if (ax.withEnd) bp.push_back(ax.end);
        setTxt(inf, key(x + "Values"), ValueArray2Txt_d(bp.data(), (int)bp.size(), 5));
    }
    setTxt(inf, key(kind), ValueArray2Txt_f(values, (int)nValues, 4));
    return 0;
}

// One axis as read for a map: breakpoint array kept in breakpoint form only.
struct AxisRead {
    double *bp = nullptr;
    double min = 0;
    double max = 0;
    double invStep = 0;
    int n = 0;
};

// The axes and vector size of a description, null-safe; false when one is missing or unusable.
bool readAxes(tInfo *inf, const std::string &p, int nAxes, int *nz, AxisRead *ax)
{
    double *arr[3] = {nullptr, nullptr, nullptr};
    const int r = MiGet3D(inf, p.c_str(), nz, &arr[0], &ax[0].min, &ax[0].invStep, &ax[0].n,
                          nAxes > 1 ? &arr[1] : nullptr, &ax[1].min, &ax[1].invStep, &ax[1].n,
                          nAxes > 2 ? &arr[2] : nullptr, &ax[2].min, &ax[2].invStep, &ax[2].n);
    bool ok = r == 0 && *nz >= 1;
    for (int a = 0; a < nAxes; a++) {
        ok = ok && ax[a].n >= 1;
        if (ok && ax[a].invStep != 0) {
            ax[a].max = ax[a].min + (ax[a].n - 1) / ax[a].invStep;
        } else if (ok) {
            ok = arr[a] != nullptr;
            if (ok) {
                ax[a].min = arr[a][0];
                ax[a].max = arr[a][ax[a].n - 1];
                ax[a].bp = arr[a];
                arr[a] = nullptr;
            }
        }
    }
    for (double *p : arr) free(p);
    if (!ok)
        for (int a = 0; a < 3; a++) {
            free(ax[a].bp);
            ax[a].bp = nullptr;
        }
    return ok;
}

// Numbers of the text key into out (exactly n of them); 1 when the key is missing or empty,
// -1 when the count is wrong, 0 on success.
int readValues(tInfo *inf, const std::string &key, std::vector<double> &out, long long n)
{
    const char **lines = iGetTxtOpt(inf, key.c_str());
    if (lines == nullptr || lines[0] == nullptr) {
        free(lines);
        return 1;
    }
    out.clear();
    const bool fits = maps::readNumberLines(lines, out, n);
    free(lines);
    return fits && (long long)out.size() == n ? 0 : -1;
}

// The description's form: 0 map form, 1 table form, -1 neither.
int descriptionForm(tInfo *inf, const std::string &p, const char *kind)
{
    if (MapCheckRevision(inf, p.c_str(), kind) == 0) return 0;
    return MapCheckRevision(inf, p.c_str(), "MData") == 0 ? 1 : -1;
}

// Table form: the table read from the description, or null when it has no MData values.
tMData *readTable(tInfo *inf, const std::string &p)
{
    const char **lines = iGetTxtOpt(inf, (p + "MData").c_str());
    const bool has = lines != nullptr && lines[0] != nullptr;
    free(lines);
    return has ? MDataInfoGet(inf, p.c_str()) : nullptr;
}

inline int formOf(double invStep)
{
    return invStep != 0 ? LM_FORM_AEQUI : LM_FORM_BREAKPOINTS;
}

} // namespace

// ---- one axis ----

int LMInfoSet(tInfo *inf, const tLinMap *map, const char *prefix)
{
    // a vector map keeps only its segment starts: the end of its last segment follows them
    const bool withEnd = map->nz > 1 && map->InvStep == 0;
    const AxisDesc ax = {map->nRow, map->xMin, map->InvStep, map->Breakpoints, withEnd, map->xMax};
    std::vector<float> cells(2 * (size_t)map->nCell);
    for (int i = 0; i < map->nCell; i++) {
        cells[2 * i] = map->Coeff[i].Offset;
        cells[2 * i + 1] = map->Coeff[i].Slope;
    }
    return infoSet(inf, prefix, "LinMap", "1D linear mapping", map->nz, &ax, 1, cells.data(),
                   (long long)cells.size());
}

tLinMap *LMInfoGet(tInfo *inf, const char *prefix)
{
    std::string p;
    if (!maps::completePrefix(prefix, p)) return nullptr;
    const int form = descriptionForm(inf, p, "LinMap");
    if (form < 0) return nullptr;
    int nz = 0;
    AxisRead ax[3];
    if (!readAxes(inf, p, 1, &nz, ax)) return nullptr;

    const long long nCell = maps::checkedCount({ax[0].n, nz});
    std::vector<double> v;
    int status = 1; // 1: no map text, the table form is tried
    if (form == 0) status = nCell > 0 ? readValues(inf, p + "LinMap", v, 2 * nCell) : -1;
    if (status == 0) {
        auto *m = (tLinMap *)calloc(1, sizeof(tLinMap));
        if (m == nullptr) {
            free(ax[0].bp);
            return nullptr;
        }
        m->Tag = 3;
        m->nRow = ax[0].n;
        m->nz = nz;
        m->nCell = (int)nCell;
        m->xMin = ax[0].min;
        m->InvStep = ax[0].invStep;
        m->Breakpoints = ax[0].bp;
        m->Locate = m->InvStep != 0 ? lmLocateAequi : lmLocateSearch;
        if (m->InvStep != 0) // a vector map counts segments, a scalar map breakpoints
            m->xMax = m->xMin + (nz > 1 ? m->nRow : m->nRow - 1) / m->InvStep;
        else
            m->xMax = ax[0].max;
        if (nz > 1 && m->InvStep == 0) { // the end of the last segment, when it was written
            std::vector<double> bp;
            const char **lines = iGetTxtOpt(inf, (p + "x1Values").c_str());
            maps::readNumberLines(lines, bp, (size_t)m->nRow + 1);
            free(lines);
            if ((int)bp.size() == m->nRow + 1 && bp.back() >= m->xMax) m->xMax = bp.back();
        }
        m->Coeff = (tLinMapCell *)malloc(nCell * sizeof(tLinMapCell));
        if (m->Coeff == nullptr) {
            LMDelete(m);
            return nullptr;
        }
        for (long long i = 0; i < nCell; i++) m->Coeff[i] = {(float)v[2 * i], (float)v[2 * i + 1]};
        return m;
    }
    free(ax[0].bp);
    if (status < 0) return nullptr;
    maps::TablePtr t(readTable(inf, p));
    return t == nullptr ? nullptr : LMInitMD(t.get(), formOf(t->x1InvStep));
}

// ---- two and three axes ----

int LM2DInfoSet(tInfo *inf, const tLinMap2D *map, const char *prefix)
{
    const AxisDesc ax[2] = {{map->nx1, map->x1Min, map->x1InvStep, map->x1Breakpoints, false, 0},
                            {map->nx2, map->x2Min, map->x2InvStep, map->x2Breakpoints, false, 0}};
    const float *values = map->nz > 1 ? map->VecValues : map->Values;
    return infoSet(inf, prefix, "LinMap2D", "2D linear mapping", map->nz, ax, 2, values,
                   (long long)map->nPoint * map->nz);
}

int LM3DInfoSet(tInfo *inf, const tLinMap3D *map, const char *prefix)
{
    const AxisDesc ax[3] = {{map->nx1, map->x1Min, map->x1InvStep, map->x1Breakpoints, false, 0},
                            {map->nx2, map->x2Min, map->x2InvStep, map->x2Breakpoints, false, 0},
                            {map->nx3, map->x3Min, map->x3InvStep, map->x3Breakpoints, false, 0}};
    const float *values = map->nz > 1 ? map->VecValues : map->Values;
    return infoSet(inf, prefix, "LinMap3D", "3D linear mapping", map->nz, ax, 3, values,
                   (long long)map->nPoint * map->nz);
}

namespace {

// Grid values of the map form as floats, or an empty vector with *status set: 1 when the text
// key is missing (table form next), -1 when its count is wrong.
std::vector<float> gridValues(tInfo *inf, const std::string &key, long long n, int *status)
{
    std::vector<double> v;
    *status = n > 0 ? readValues(inf, key, v, n) : -1;
    return *status == 0 ? std::vector<float>(v.begin(), v.end()) : std::vector<float>();
}

float *heapValues(const std::vector<float> &v)
{
    return maps::heapCopy(v.data(), v.size());
}

} // namespace

tLinMap2D *LM2DInfoGet(tInfo *inf, const char *prefix)
{
    std::string p;
    if (!maps::completePrefix(prefix, p)) return nullptr;
    const int form = descriptionForm(inf, p, "LinMap2D");
    if (form < 0) return nullptr;
    int nz = 0;
    AxisRead ax[3];
    if (!readAxes(inf, p, 2, &nz, ax)) return nullptr;

    const long long nPoint = maps::checkedCount({ax[0].n, ax[1].n});
    const long long nValues = maps::checkedCount({nPoint, nz});
    int status = 1;
    std::vector<float> v;
    if (form == 0) v = gridValues(inf, p + "LinMap2D", nValues, &status);
    if (status == 0) {
        auto *m = (tLinMap2D *)calloc(1, sizeof(tLinMap2D));
        if (m == nullptr) {
            free(ax[0].bp);
            free(ax[1].bp);
            return nullptr;
        }
        m->Tag = 3;
        m->x1Min = ax[0].min, m->x1Max = ax[0].max, m->x1InvStep = ax[0].invStep;
        m->x2Min = ax[1].min, m->x2Max = ax[1].max, m->x2InvStep = ax[1].invStep;
        m->nx1 = ax[0].n;
        m->nx2 = ax[1].n;
        m->nz = nz;
        m->nPoint = (int)nPoint;
        m->x1Breakpoints = ax[0].bp;
        m->x2Breakpoints = ax[1].bp;
        m->Locate1 = m->x1InvStep != 0 ? lm2DX1LocateAequi : lm2DX1LocateSearch;
        m->Locate2 = m->x2InvStep != 0 ? lm2DX2LocateAequi : lm2DX2LocateSearch;
        float *values = heapValues(v);
        (nz == 1 ? m->Values : m->VecValues) = values;
        if (values == nullptr) {
            LM2DDelete(m);
            return nullptr;
        }
        return m;
    }
    free(ax[0].bp);
    free(ax[1].bp);
    if (status < 0) return nullptr;
    maps::TablePtr t(readTable(inf, p));
    if (t == nullptr) return nullptr;
    return LM2DInitMD(t.get(), formOf(t->x1InvStep), formOf(t->x2InvStep));
}

tLinMap3D *LM3DInfoGet(tInfo *inf, const char *prefix)
{
    std::string p;
    if (!maps::completePrefix(prefix, p)) return nullptr;
    const int form = descriptionForm(inf, p, "LinMap3D");
    if (form < 0) return nullptr;
    int nz = 0;
    AxisRead ax[3];
    if (!readAxes(inf, p, 3, &nz, ax)) return nullptr;

    const long long nPoint = maps::checkedCount({ax[0].n, ax[1].n, ax[2].n});
    const long long nValues = maps::checkedCount({nPoint, nz});
    int status = 1;
    std::vector<float> v;
    if (form == 0) v = gridValues(inf, p + "LinMap3D", nValues, &status);
    if (status == 0) {
        auto *m = (tLinMap3D *)calloc(1, sizeof(tLinMap3D));
        if (m == nullptr) {
            for (AxisRead &a : ax) free(a.bp);
            return nullptr;
        }
        m->Tag = 3;
        m->x1Min = ax[0].min, m->x1Max = ax[0].max, m->x1InvStep = ax[0].invStep;
        m->x2Min = ax[1].min, m->x2Max = ax[1].max, m->x2InvStep = ax[1].invStep;
        m->x3Min = ax[2].min, m->x3Max = ax[2].max, m->x3InvStep = ax[2].invStep;
        m->nx1 = ax[0].n;
        m->nx2 = ax[1].n;
        m->nx3 = ax[2].n;
        m->nz = nz;
        m->nPoint = (int)nPoint;
        m->x1Breakpoints = ax[0].bp;
        m->x2Breakpoints = ax[1].bp;
        m->x3Breakpoints = ax[2].bp;
        m->Locate1 = m->x1InvStep != 0 ? lm3DX1LocateAequi : lm3DX1LocateSearch;
        m->Locate2 = m->x2InvStep != 0 ? lm3DX2LocateAequi : lm3DX2LocateSearch;
        m->Locate3 = m->x3InvStep != 0 ? lm3DX3LocateAequi : lm3DX3LocateSearch;
        float *values = heapValues(v);
        (nz == 1 ? m->Values : m->VecValues) = values;
        if (values == nullptr) {
            LM3DDelete(m);
            return nullptr;
        }
        return m;
    }
    for (AxisRead &a : ax) free(a.bp);
    if (status < 0) return nullptr;
    maps::TablePtr t(readTable(inf, p));
    if (t == nullptr) return nullptr;
    return LM3DInitMD(t.get(), formOf(t->x1InvStep), formOf(t->x2InvStep), formOf(t->x3InvStep));
}
