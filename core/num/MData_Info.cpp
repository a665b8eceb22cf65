// Mapping data tables in parameter files: a table written as a mapping description of kind
// "MData" (axes as count, offset and step or as listed values; values in table order) and read
// back. Runs where parameter files are handled; missing keys are logged by the access layer.
#include "core/num/MData.h"

#include "core/num/Mi.h"
#include "core/num/Mi_Internal.h"
#include "core/rt/InfoUtils.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using maps::repeatedLines;
using maps::setTxt;

// Converts a table to and from the keys under one prefix. The writer stores the header, then the
// axes, then the values as one flat list in memory order; the reader checks the MappingType first,
// reads the axes through MiGet3D and uses their counts to decide how many values the list must
// hold. The variants ending in _f and _d forward to the same two functions.
int MDataInfoSet(tInfo *inf, const tMData *table, const char *prefix)
{
    std::string p;
    if (!maps::completePrefix(prefix, p)) return 1;
    auto key = [&](const char *name) { return p + name; };

    InfoSetStr(inf, key("MappingType").c_str(), MAPPING_TAG " MData");
    InfoSetLong(inf, key("VectorSize").c_str(), table->nz);
    InfoSetStr(inf, key("Description").c_str(), "Mapping data");
    InfoSetStr(inf, key("x1Description").c_str(), "x1");
    InfoSetStr(inf, key("x2Description").c_str(), "x2");
    InfoSetStr(inf, key("x3Description").c_str(), "x3");
    InfoSetStr(inf, key("x1Unit").c_str(), "");
    InfoSetStr(inf, key("x2Unit").c_str(), "");
    InfoSetStr(inf, key("x3Unit").c_str(), "");
    setTxt(inf, key("VectorDescription"), repeatedLines(table->nz, ""));
    setTxt(inf, key("VectorUnit"), repeatedLines(table->nz, "-"));

    const int n[3] = {table->nx1, table->nx2, table->nx3};
    const double min[3] = {table->x1Min, table->x2Min, table->x3Min};
    const double inv[3] = {table->x1InvStep, table->x2InvStep, table->x3InvStep};
    const double *values[3] = {table->x1Values, table->x2Values, table->x3Values};
    char buf[128];
    for (int a = 0; a < 3; a++) {
        const std::string name = "x" + std::to_string(a + 1);
        // A reciprocal step other than 0 marks an equidistant axis, written as count, first value
        // and step: 5 points from 0 with a reciprocal step of 2 give "5", "0" and "0.5".
        if (inv[a] != 0) {
            snprintf(buf, sizeof buf, "%d\t%g\t%g", n[a], min[a], 1 / inv[a]);
            InfoSetStr(inf, key(name.c_str()).c_str(), buf);
            continue;
        }
        snprintf(buf, sizeof buf, "%d", n[a]);
        InfoSetStr(inf, key(name.c_str()).c_str(), buf);
        if (values[a] != nullptr)
            setTxt(inf, key((name + "Values").c_str()), ValueArray2Txt_d(values[a], n[a], 5));
        else if (a == 0)
            return 0; // nothing sensible can follow an x1 without values
    }

    if (table->Values == nullptr) return 0;
    // An absent axis has count 0 but still counts as one layer: 4 x 3 points without x3 and with
    // nz = 2 make 4 * 3 * 1 * 2 = 24 values.
    const long long count = (long long)std::max(table->nx1, 1) * std::max(table->nx2, 1) *
                            std::max(table->nx3, 1) * std::max(table->nz, 1);
    if (count > INT_MAX) return 0;
    // Layout only, since the reader joins all lines: nz = 3 puts one vector on each line, while nz
    // = 1 with nx2 = 8 is cut to 5 per line.
    const int perLine =
        table->nz == 1 ? (table->nx2 < 1 ? 5 : std::min(table->nx2, 5)) : std::min(table->nz, 5);
    setTxt(inf, key("MData"), ValueArray2Txt_f(table->Values, (int)count, perLine));
    return 0;
}

int MDataInfoSet_f(tInfo *inf, const tMData *table, const char *prefix)
{
    return MDataInfoSet(inf, table, prefix);
}

int MDataInfoSet_d(tInfo *inf, const tMData *table, const char *prefix)
{
    return MDataInfoSet(inf, table, prefix);
}

// Returns a new table the caller owns, or null when the prefix, kind, x1 or value list is
// unusable.
tMData *MDataInfoGet(tInfo *inf, const char *prefix)
{
    std::string p;
    if (!maps::completePrefix(prefix, p)) return nullptr;
    if (MapCheckRevision(inf, p.c_str(), "MData") != 0) return nullptr;

    // Zeroed memory matters: MiGet3D leaves count, minimum and step of a failed axis untouched, so
    // they stay 0 and the pointers null.
    auto *t = (tMData *)calloc(1, sizeof(tMData));
    if (t == nullptr) return nullptr;
    // the axes read decide, not the reader's result: a missing x2 is a table without x2
    MiGet3D(inf, p.c_str(), &t->nz, &t->x1Values, &t->x1Min, &t->x1InvStep, &t->nx1, &t->x2Values,
            &t->x2Min, &t->x2InvStep, &t->nx2, &t->x3Values, &t->x3Min, &t->x3InvStep, &t->nx3);
    bool ok = t->x1Values != nullptr;
    if (ok && t->x1InvStep != 0) {
        t->x1Max = t->x1Min + (t->nx1 - 1) / t->x1InvStep;
    } else if (ok) {
        // The array is non-null only for a count of at least 1, so both indexes are valid.
        t->x1Min = t->x1Values[0];
        t->x1Max = t->x1Values[t->nx1 - 1];
    }
    int *n[2] = {&t->nx2, &t->nx3};
    double **values[2] = {&t->x2Values, &t->x3Values};
    double *min[2] = {&t->x2Min, &t->x3Min}, *max[2] = {&t->x2Max, &t->x3Max};
    double *inv[2] = {&t->x2InvStep, &t->x3InvStep};
    for (int a = 0; ok && a < 2; a++) {
        if (*values[a] == nullptr) {
            // An x2 or x3 that could not be read also ends here with count 0, so the value count
            // below is then checked without it.
            ok = *n[a] == 0;
            *min[a] = *max[a] = *inv[a] = 0;
        } else if (*inv[a] != 0) {
            *max[a] = *min[a] + (*n[a] - 1) / *inv[a];
        } else {
            *min[a] = (*values[a])[0];
            *max[a] = (*values[a])[*n[a] - 1];
        }
    }

    long long slots = 0;
    if (ok) {
        slots = maps::checkedCount(
            {std::max(t->nx1, 1), std::max(t->nx2, 1), std::max(t->nx3, 1), std::max(t->nz, 1)});
        ok = slots > 0;
    }
    const char **lines = ok ? iGetTxtOpt(inf, (p + "MData").c_str()) : nullptr;
    ok = ok && lines != nullptr && lines[0] != nullptr;
    std::vector<double> v;
    // The reading stops with false at the first value beyond slots, and the size comparison
    // catches a list that is too short, so only an exact match passes.
    ok = ok && maps::readNumberLines(lines, v, slots) && (long long)v.size() == slots;
    free(lines);
    if (ok) {
        t->Values = (float *)malloc(slots * sizeof(float));
        ok = t->Values != nullptr;
        for (long long i = 0; ok && i < slots; i++) t->Values[i] = (float)v[i];
    }
    if (!ok) {
        MDataDelete(t);
        return nullptr;
    }
    return t;
}

tMData *MDataInfoGet_f(tInfo *inf, const char *prefix)
{
    return MDataInfoGet(inf, prefix);
}

tMData *MDataInfoGet_d(tInfo *inf, const char *prefix)
{
    return MDataInfoGet(inf, prefix);
}
