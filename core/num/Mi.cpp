// Map utilities: the segment search, number arrays as text lines, the revision check and axis
// reader of mapping descriptions, and the number-vector readers. The readers run where
// parameter files are handled (start-up, test-run start); missing mandatory keys are logged by
// the access layer, and a word of a number vector that is no number is refused by key and file.
#include "core/num/Mi.h"

#include "core/num/Mi_Internal.h"
#include "core/rt/InfoUtils.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace maps {

// ---- text helpers of the parameter-file readers (declared in Mi_Internal.h) ----

bool completePrefix(const char *prefix, std::string &out)
{
    out = prefix != nullptr ? prefix : "";
    if (!out.empty() && out.back() != '.') out += '.';
    return out.size() < MI_PREFIX_MAX;
}

std::vector<std::string_view> splitWords(std::string_view s, std::string_view seps)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        i = s.find_first_not_of(seps, i);
        if (i == std::string_view::npos) break;
        size_t j = s.find_first_of(seps, i);
        if (j == std::string_view::npos) j = s.size();
        words.push_back(s.substr(i, j - i));
        i = j;
    }
    return words;
}

double wordValue(std::string_view word)
{
    return strtod(std::string(word).c_str(), nullptr);
}

bool readNumberLines(const char *const *lines, std::vector<double> &out, size_t max)
{
    for (int l = 0; lines != nullptr && lines[l] != nullptr; l++)
        for (std::string_view w : splitWords(lines[l], "\t")) {
            if (out.size() >= max) return false;
            out.push_back(wordValue(w));
        }
    return true;
}

void setTxt(tInfo *inf, const std::string &key, char **txt)
{
    InfoSetTxt(inf, key.c_str(), txt);
    InfoFreeTxt(txt);
}

char **repeatedLines(int n, const char *line)
{
    auto **txt = (char **)calloc(n > 0 ? n + 1 : 1, sizeof(char *));
    for (int i = 0; txt != nullptr && i < n; i++) txt[i] = strdup(line);
    return txt;
}

} // namespace maps

using maps::splitWords;
using maps::wordValue;

// ---- segment search ----

int Mlocate_d(const double *bp, int n, double x)
{
    return maps::locate(bp, n, x);
}

int Mlocate_f(const float *bp, int n, double x)
{
    return maps::locate(bp, n, x);
}

// ---- numbers as text ----

namespace {

template <class T>
char **valuesToTxt(const T *values, int count, int perLine)
{
    if (values == nullptr || count <= 0) return nullptr;
    if (perLine < 1) perLine = 5;
    const int nLines = (count + perLine - 1) / perLine;
    auto **txt = (char **)calloc(nLines + 1, sizeof(char *));
    if (txt == nullptr) return nullptr;
    char num[64];
    for (int l = 0; l < nLines; l++) {
        std::string line;
        for (int i = l * perLine; i < count && i < (l + 1) * perLine; i++) {
            if (i > l * perLine) line += '\t';
            snprintf(num, sizeof num, "%g", (double)values[i]);
            line += num;
        }
        txt[l] = strdup(line.c_str());
        if (txt[l] == nullptr) {
            InfoFreeTxt(txt);
            return nullptr;
        }
    }
    return txt;
}

} // namespace

char **ValueArray2Txt_f(const float *values, int count, int perLine)
{
    return valuesToTxt(values, count, perLine);
}

char **ValueArray2Txt_d(const double *values, int count, int perLine)
{
    return valuesToTxt(values, count, perLine);
}

// ---- mapping descriptions ----

int MapCheckRevision(tInfo *inf, const char *prefix, const char *kind)
{
    const std::string key = std::string(prefix != nullptr ? prefix : "") + "MappingType";
    const char *value = iGetStrOpt(inf, key.c_str(), nullptr);
    if (value == nullptr) return 1;
    const std::vector<std::string_view> words = splitWords(value, " \t");
    if (words.empty() || words[0] != MAPPING_TAG) return 2;
    if (words.size() < 2) return 3;
    if (kind != nullptr && kind[0] != '\0' && words[1] != kind) return 3;
    return 0;
}

int MapCheckRevision_f(tInfo *inf, const char *prefix, const char *kind)
{
    return MapCheckRevision(inf, prefix, kind);
}

int MapCheckRevision_d(tInfo *inf, const char *prefix, const char *kind)
{
    return MapCheckRevision(inf, prefix, kind);
}

namespace {

enum AxisResult { AxisOk, AxisFailed, AxisAbort };

// One axis "x1", "x2" or "x3" under prefix into a new array (count, first value, reciprocal
// step). Abort: the description is broken at this point and the reader stops at once.
AxisResult readAxis(tInfo *inf, const std::string &prefix, int axis, double **arr, double *min,
                    double *invStep, int *count)
{
    const std::string name = prefix + "x" + std::to_string(axis);
    const char *value = axis < 3 ? iGetStr(inf, name.c_str()) : iGetStrOpt(inf, name.c_str(), "");
    *arr = nullptr;
    if (value == nullptr) return AxisAbort;
    const std::vector<std::string_view> words = splitWords(value, " \t");
    const double n = words.empty() ? 0 : wordValue(words[0]); // empty: count 0
    if (!(n > -1 && n < INT32_MAX)) return AxisFailed;
    *count = (int)n;
    if (*count < 0) return AxisFailed;

    if (words.size() >= 2) { // equidistant: count, first value, step
        *min = wordValue(words[1]);
        if (words.size() < 3) return AxisAbort;
        const double step = wordValue(words[2]);
        if (!std::isfinite(*min) || !std::isfinite(step) || step == 0) return AxisFailed;
        *invStep = 1 / step;
        if (*count < 1) return AxisOk;
        *arr = (double *)malloc(*count * sizeof(double));
        if (*arr == nullptr) return AxisFailed;
        double v = *min;
        for (int i = 0; i < *count; i++, v += step) (*arr)[i] = v;
        return AxisOk;
    }

    *invStep = 0;
    if (axis > 1 && *count == 0) return AxisOk;
    const std::string valuesKey = name + "Values";
    const char **lines = iGetTxtOpt(inf, valuesKey.c_str());
    if (lines == nullptr) return AxisFailed;
    std::vector<double> v;
    for (int l = 0; lines[l] != nullptr && (int)v.size() < *count; l++)
        for (std::string_view w : splitWords(lines[l], "\t")) {
            if ((int)v.size() >= *count) break;
            v.push_back(wordValue(w));
        }
    free(lines);
    if ((int)v.size() < *count) return AxisFailed;
    if (*count > 0) {
        *arr = maps::heapCopy(v.data(), v.size());
        if (*arr == nullptr) return AxisFailed;
    }
    return AxisOk;
}

} // namespace

namespace {

// One axis as read: its values, first value, reciprocal step and count, and whether it was read.
struct AxisOut {
    double *arr = nullptr;
    double min = 0;
    double invStep = 0;
    int count = 0;
    bool ok = false;
    bool reached = false; // false: the reader stopped before this axis
};

// Reads the vector size and the axes asked for (want[a]); 0 when all were read, else 1. Stops
// at the first axis that breaks the description (later axes stay unread).
int readAxes(tInfo *inf, const char *prefix, int *nz, const bool want[3], AxisOut out[3])
{
    const std::string p = prefix != nullptr ? prefix : "";
    *nz = iGetInt(inf, (p + "VectorSize").c_str());
    int result = 0;
    for (int a = 0; a < 3; a++) {
        if (!want[a]) continue;
        AxisOut &o = out[a];
        o.reached = true;
        const AxisResult r = readAxis(inf, p, a + 1, &o.arr, &o.min, &o.invStep, &o.count);
        o.ok = r == AxisOk;
        if (o.ok) continue;
        free(o.arr);
        o.arr = nullptr;
        result = 1;
        if (r == AxisAbort) break;
    }
    return result;
}

} // namespace

int MiGet3D(tInfo *inf, const char *prefix, int *nz, double **x1Arr, double *x1Min,
            double *x1InvStep, int *nx1, double **x2Arr, double *x2Min, double *x2InvStep, int *nx2,
            double **x3Arr, double *x3Min, double *x3InvStep, int *nx3)
{
    double **arr[3] = {x1Arr, x2Arr, x3Arr};
    double *min[3] = {x1Min, x2Min, x3Min};
    double *inv[3] = {x1InvStep, x2InvStep, x3InvStep};
    int *cnt[3] = {nx1, nx2, nx3};
    const bool want[3] = {x1Arr != nullptr, x2Arr != nullptr, x3Arr != nullptr};
    AxisOut out[3];
    const int result = readAxes(inf, prefix, nz, want, out);
    for (int a = 0; a < 3; a++) {
        if (!want[a] || !out[a].reached) continue;
        *arr[a] = out[a].arr;
        if (!out[a].ok) continue;
        *min[a] = out[a].min;
        *inv[a] = out[a].invStep;
        *cnt[a] = out[a].count;
    }
    return result;
}

int MiGetxyz_d(tInfo *inf, const char *prefix, int *nz, double **x1Arr, double *x1Min,
               double *x1InvStep, int *nx1, double **x2Arr, double *x2Min, double *x2InvStep,
               int *nx2)
{
    return MiGet3D(inf, prefix, nz, x1Arr, x1Min, x1InvStep, nx1, x2Arr, x2Min, x2InvStep, nx2,
                   nullptr, nullptr, nullptr, nullptr);
}

int MiGetxyz_f(tInfo *inf, const char *prefix, int *nz, float **x1Arr, float *x1Min,
               float *x1InvStep, int *nx1, float **x2Arr, float *x2Min, float *x2InvStep, int *nx2)
{
    float **arr[2] = {x1Arr, x2Arr};
    float *min[2] = {x1Min, x2Min}, *inv[2] = {x1InvStep, x2InvStep};
    int *cnt[2] = {nx1, nx2};
    const bool want[3] = {x1Arr != nullptr, x2Arr != nullptr, false};
    AxisOut out[3];
    int result = readAxes(inf, prefix, nz, want, out);
    for (int a = 0; a < 2; a++) {
        if (!want[a] || !out[a].ok) continue;
        // handed over as a new float array: the file's count decides its size, not the caller
        float *f = nullptr;
        if (out[a].count > 0) {
            f = (float *)malloc(out[a].count * sizeof(float));
            if (f == nullptr) {
                result = 1;
                continue;
            }
            for (int i = 0; i < out[a].count; i++) f[i] = (float)out[a].arr[i];
        }
        *arr[a] = f;
        *min[a] = (float)out[a].min;
        *inv[a] = (float)out[a].invStep;
        *cnt[a] = out[a].count;
    }
    free(out[0].arr);
    free(out[1].arr);
    return result;
}

// ---- number vectors ----

void MThrowEx(int code, const char *format, ...)
{
    (void)code;
    (void)format;
}

void MWritePErrors() {}

namespace {

// The words of a value up to a comment: a word that begins with '#' ends them, as the
// parameter readers end a value there.
std::vector<std::string_view> valueWords(const char *value)
{
    std::vector<std::string_view> words = splitWords(value, " \t,;");
    for (size_t i = 0; i < words.size(); i++)
        if (words[i][0] == '#') {
            words.resize(i);
            break;
        }
    return words;
}

// Numbers of a key split at blanks, tabs, commas and semicolons into values[0..n-1], each a
// number as the parameter readers take one; a word that is none is refused by key and file
// (counted) and ends the reading, its slot and those after it unchanged. Returns (stored,
// words found).
std::pair<int, int> readVector(tInfo *inf, const char *key, double *values, int n, bool exact)
{
    const char *value = iGetStr(inf, key);
    if (value == nullptr) {
        if (exact) MThrowEx(1, "DblVecKey='%s': no entry", key);
        return {0, 0};
    }
    const std::vector<std::string_view> words = valueWords(value);
    int stored = 0;
    for (std::string_view w : words) {
        if (stored >= n) break;
        if (iTextNumber(std::string(w).c_str(), &values[stored]) != 1) {
            iValueError(inf, key, "Value '%s' holds '%.*s', which is no number",
                        iValueText(inf, key), (int)w.size(), w.data());
            break;
        }
        stored++;
    }
    return {stored, (int)words.size()};
}

} // namespace

int MiGetDblVec(tInfo *inf, const char *key, double *values, int n)
{
    const auto [stored, found] = readVector(inf, key, values, n, true);
    if (found != n) MThrowEx(2, "DblVecKey='%s': entry uncomplete", key);
    return stored;
}

int MiGetDblVecOpt(tInfo *inf, const char *key, double *values, int n)
{
    return readVector(inf, key, values, n, false).first;
}

int MiGetDblCharacteristic(tInfo *inf, const char *key, double **values, int *count)
{
    *values = nullptr;
    *count = 0;
    const char **lines = iGetTxt(inf, key);
    if (lines == nullptr) return -1;
    int n = 0;
    while (lines[n] != nullptr) n++;
    auto *v = (double *)malloc((n > 0 ? 2 * n : 1) * sizeof(double));
    bool ok = v != nullptr;
    for (int j = 0; ok && j < n; j++) {
        const std::vector<std::string_view> words = valueWords(lines[j]);
        ok = words.size() >= 2;
        if (!ok) MThrowEx(3, "CharacteristicKey='%s': line %d incomplete", key, j);
        for (int c = 0; ok && c < 2; c++) {
            const std::string w(words[c]);
            ok = iTextNumber(w.c_str(), &v[c * n + j]) == 1;
            if (!ok)
                iValueError(inf, key, "Line %d ('%s') holds '%s', which is no number", j + 1,
                            lines[j], w.c_str());
        }
    }
    free(lines);
    if (!ok) {
        free(v);
        return -1;
    }
    *values = v;
    *count = n;
    return 0;
}
