// A2L project from a parameter file: reads the keys of an ASAP2Parameters file into a tA2L
// project, one record per text line, a line's comment no part of it; also the words and lines of
// keys as the XCP master's readers take them. A line that lacks a word is skipped without a
// message; words behind its last field are warned of and ignored; one that holds a number with a
// tail or a whole number beyond its field (a byte given 300) is skipped with a warning naming
// file, key and word; a conversion method that the module does not know is warned about, and so
// is a measurement that would be declared wrong (an address beyond 32 bits, an event channel
// beyond 16, an unknown data type where it mirrors no characteristic, a limit that is no number,
// an element count beyond 65535, a name given twice), which is dropped. Test-run start thread;
// costs in proportion to the lines read.
#include "cosim/a2l/a2l_Info.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "cosim/a2l/a2l.h"
#include "infofile/Info.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tWords = std::vector<std::string>;

// The file and key being read, for messages (the test-run start thread only).
std::string CurFile = "(memory)", CurKey;
tInfo *CurInf = nullptr;

// A measurement line that cannot be read as it stands: warned about with its file, key, name
// and why, dropped.
void dropMeasurement(const char *name, const char *why)
{
    LogWarnF(EC_Init, "XCP: '%s', key '%s': measurement '%s' dropped: %s", CurFile.c_str(), CurKey.c_str(), name, why);
}

// A measurement the quantities cannot take: warned about with its file, key and name, dropped.
bool badMeasurement(const tA2L_Module *module, const tA2L_Measurement *m, const std::string &type)
{
    const char *why = nullptr;
    char buf[128];
    if (m->DataType == 0 && m->CharIndex < 0) { // a mirror takes its characteristic's type
        snprintf(buf, sizeof buf, "data type '%s' unknown", type.c_str());
        why = buf;
    } else if (std::isnan(m->LowerLimit) || std::isnan(m->UpperLimit)) {
        why = "a limit is not a number";
    } else if (m->ArraySize < 0 || m->ArraySize > 65535) {
        snprintf(buf, sizeof buf, "%d elements (0 to 65535)", m->ArraySize);
        why = buf;
    } else {
        for (int i = 0; module->Measurement != nullptr && i < module->nMeasurement; i++)
            if (module->Measurement[i].Name != nullptr && strcmp(module->Measurement[i].Name, m->Name) == 0) {
                why = "given twice, the first one kept";
                break;
            }
    }
    if (why == nullptr) return false;
    dropMeasurement(m->Name, why);
    return true;
}

tWords split(const char *line)
{
    return a2linfo_Words(line);
}

// The words of a record's line behind its n fields, warned of with the key and file read.
void extraWords(const tWords &w, size_t n)
{
    a2linfo_ExtraWords(CurInf, CurKey.c_str(), w, n);
}

char *dup(const std::string &s)
{
    return strdup(s.c_str());
}

// A word of a line that no field takes as it stands: warned of with its file and key, the line
// skipped (its leading digits, or its low bits, are no value of the line).
void skipLine(const std::string &w, const char *why)
{
    LogWarnF(EC_Init, "XCP: '%s', key '%s': '%s' is %s, the line is skipped", CurFile.c_str(),
             CurKey.c_str(), w.c_str(), why);
}

// A whole number of a field of lo .. hi, as the parameter readers take one: 1 read into *v; 0
// the word holds no number (a word); -1 after the warning: a number with a tail ("12abc",
// "0x1Fg") or no whole one ("2.5", "inf") is none, one beyond the field is out of range.
int wholeIn(const std::string &w, long lo, long hi, long *v)
{
    const int r = iWordWhole(w.c_str(), lo, hi, v);
    if (r == 1 || r == 0) return r;
    double x = 0;
    if (r == -2)
        skipLine(w, ("out of range (" + std::to_string(lo) + " .. " + std::to_string(hi) + ")").c_str());
    else
        skipLine(w, iWordNumber(w.c_str(), &x) == 1 ? "no whole number" : "no number");
    return -1;
}

// Signed integer within lo .. hi (an int's range unless the field is narrower): rejected when
// it is none or beyond them.
bool toSigned(const std::string &w, int *v, long lo = INT_MIN, long hi = INT_MAX)
{
    long n = 0;
    if (wholeIn(w, lo, hi, &n) != 1) return false;
    *v = (int)n;
    return true;
}

// Unsigned integer up to hi (32 bits unless the field is narrower): rejected beyond it (below 0
// as well) and when a number has a tail, 0 when the word holds no number.
bool toUnsigned(const std::string &w, uint32_t *v, long hi = UINT32_MAX)
{
    long n = 0;
    const int r = wholeIn(w, 0, hi, &n);
    if (r < 0) return false;
    *v = r == 1 ? (uint32_t)n : 0;
    return true;
}

// Double: rejected when a number has a tail, 0 when the word holds no number.
bool toDouble(const std::string &w, double *v)
{
    double x = 0;
    const int r = iWordNumber(w.c_str(), &x);
    if (r < 0) {
        skipLine(w, "no number");
        return false;
    }
    *v = r == 1 ? x : 0;
    return true;
}

// "address:extension" (extension 0 without colon), the extension a byte.
bool toAddress(const std::string &w, uint32_t *addr, uint8_t *ext)
{
    const size_t colon = w.find(':');
    uint32_t e = 0;
    if (!toUnsigned(w.substr(0, colon), addr)) return false;
    if (colon != std::string::npos && !toUnsigned(w.substr(colon + 1), &e, UINT8_MAX)) return false;
    *ext = (uint8_t)e;
    return true;
}

// "-" for none, else numbers separated by commas, each an event channel of 16 bits; *beyond
// receives a channel beyond them (the result false), else stays as it is.
bool toEvents(const std::string &w, int *n, int16_t **events, uint32_t *beyond)
{
    *n = 0;
    *events = nullptr;
    if (w == "-") return true;
    std::vector<int16_t> v;
    size_t start = 0;
    for (;;) {
        const size_t comma = w.find(',', start);
        uint32_t x;
        if (!toUnsigned(w.substr(start, comma == std::string::npos ? std::string::npos : comma - start), &x))
            return false;
        if (x > 65535) {
            *beyond = x;
            return false;
        }
        v.push_back((int16_t)(uint16_t)x);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    *events = (int16_t *)malloc(v.size() * sizeof(int16_t));
    if (*events == nullptr) return false;
    memcpy(*events, v.data(), v.size() * sizeof(int16_t));
    *n = (int)v.size();
    return true;
}

// Index of the module's conversion method of that name; -1 after the warning.
int compuIndex(tA2L_Module *m, const std::string &name, const char *kind, const char *var)
{
    for (int i = 0; m->CompuMethod != nullptr && i < m->nCompuMethod; i++)
        if (m->CompuMethod[i].Name != nullptr && name == m->CompuMethod[i].Name) {
            m->CompuMethod[i].Used = 1;
            return i;
        }
    LogWarnF(EC_Init, "XCP: CompuMethod %s for %s %s not found!", name.c_str(), kind, var);
    return -1;
}

// Appends a copy of *rec to the array, which grows in steps of 64 zeroed entries.
template <typename T>
bool append(T **array, int *n, const T *rec)
{
    if (*n % 64 == 0) {
        auto *p = (T *)realloc(*array, sizeof(T) * (size_t)(*n + 64));
        if (p == nullptr) return false;
        memset(p + *n, 0, sizeof(T) * 64);
        *array = p;
    }
    (*array)[(*n)++] = *rec;
    return true;
}

// Reads the list key of a module with the line reader; the records go into the array.
template <typename T, typename F>
void readList(tInfo *inf, const std::string &key, T **array, int *n, void (*freeRec)(T *), F read)
{
    if (key.size() > 255 || InfoKeyKind(inf, key.c_str()) == 0) return;
    for (int i = 0; *array != nullptr && i < *n; i++) freeRec(&(*array)[i]);
    free(*array);
    *array = nullptr;
    *n = 0;
    CurKey = key;
    CurInf = inf;
    for (const std::string &l : a2linfo_TextLines(inf, key.c_str())) {
        T *rec = read(l.c_str());
        if (rec == nullptr) continue;
        if (!append(array, n, rec)) freeRec(rec);
        free(rec);
    }
    CurInf = nullptr;
}

// The text of a key without its comments, its lines joined by line feeds.
std::string keyText(tInfo *inf, const std::string &key)
{
    std::string s;
    if (inf == nullptr || key.size() > 255) return s;
    for (const std::string &l : a2linfo_TextLines(inf, key.c_str())) s += l + "\n";
    return s;
}

template <typename T>
T *rejected(T *rec, void (*freeRec)(T *))
{
    freeRec(rec);
    free(rec);
    return nullptr;
}

} // namespace

// ---- the lines and words of a parameter file's keys ----

std::vector<std::string> a2linfo_Words(const char *text, const char *seps)
{
    std::vector<std::string> w;
    if (text == nullptr) return w;
    const char *p = text;
    for (;;) {
        while (*p != '\0' && strchr(seps, *p) != nullptr) p++;
        if (*p == '\0') break;
        const char *b = p;
        while (*p != '\0' && strchr(seps, *p) == nullptr) p++;
        w.emplace_back(b, (size_t)(p - b));
    }
    return w;
}

std::vector<std::string> a2linfo_TextLines(tInfo *inf, const char *key)
{
    std::vector<std::string> v;
    const char **t = inf != nullptr ? iGetTxtOpt(inf, key) : nullptr;
    for (int i = 0; t != nullptr && t[i] != nullptr; i++)
        for (const char *l = t[i]; l != nullptr; l = strchr(l, '\n') != nullptr ? strchr(l, '\n') + 1 : nullptr) {
            std::string u = iTextUncommented(l); // a value set with line feeds: its lines
            if (!u.empty()) v.push_back(std::move(u));
        }
    free(t);
    return v;
}

bool a2linfo_ExtraWords(tInfo *inf, const char *key, const std::vector<std::string> &w, size_t n)
{
    if (w.size() <= n) return false;
    std::string words;
    for (size_t i = n; i < w.size(); i++) words += (i > n ? " " : "") + w[i];
    iExtraWordsWarn(inf, key, words.c_str());
    return true;
}

char **str2vec(const char *text)
{
    if (text == nullptr) return nullptr;
    const tWords w = split(text);
    if (w.empty()) return nullptr;
    auto **v = (char **)calloc(w.size() + 1, sizeof(char *));
    if (v == nullptr) return nullptr;
    for (size_t i = 0; i < w.size(); i++) v[i] = dup(w[i]);
    return v;
}

tA2L_RecordLayout *iReadRecordLayout(const char *line)
{
    const tWords w = split(line);
    if (w.size() < 5) return nullptr;
    extraWords(w, 5);
    auto *r = (tA2L_RecordLayout *)calloc(1, sizeof(tA2L_RecordLayout));
    if (r == nullptr) return nullptr;
    r->Name = dup(w[0]);
    if (!toSigned(w[1], &r->FncPosition)) return rejected(r, a2l_FreeRecordLayout);
    r->FncDataType = a2l_StrToDataType(w[2].c_str());
    r->FncIndexMode = a2l_StrToIndexMode(w[3].c_str());
    r->FncAddrType = a2l_StrToAddressType(w[4].c_str());
    return r;
}

tA2L_CompuMethod *iReadCompuMethod(const char *line)
{
    const tWords w = split(line);
    if (w.size() < 4) return nullptr;
    auto *c = (tA2L_CompuMethod *)calloc(1, sizeof(tA2L_CompuMethod));
    if (c == nullptr) return nullptr;
    c->Name = dup(w[0]);
    c->Unit = dup(w[1]);
    c->Format = dup(w[2]);
    c->ConvType = a2l_StrToConversionType(w[3].c_str());
    // the line ends with the last word of its conversion type
    extraWords(w, c->ConvType == A2LCompu_Form ? 5 : c->ConvType == A2LCompu_Linear ? 6
                  : c->ConvType == A2LCompu_RatFunc                                 ? 13
                                                                                    : 4);
    switch (c->ConvType) {
    case A2LCompu_Form:
        if (w.size() < 5) return rejected(c, a2l_FreeCompuMethod);
        c->Formula = dup(w[4]);
        break;
    case A2LCompu_Linear:
        if (w.size() < 6 || !toDouble(w[4], &c->Coeffs[0]) || !toDouble(w[5], &c->Coeffs[1]))
            return rejected(c, a2l_FreeCompuMethod);
        break;
    case A2LCompu_RatFunc:
        if (w.size() < 13) return rejected(c, a2l_FreeCompuMethod);
        for (int k = 0; k < 6; k++)
            if (!toDouble(w[4 + (size_t)k], &c->Coeffs[k])) return rejected(c, a2l_FreeCompuMethod);
        c->InvFunc = a2l_StrToInvFunc(w[10].c_str());
        if (!toDouble(w[11], &c->InvCoeffs[0]) || !toDouble(w[12], &c->InvCoeffs[1]))
            return rejected(c, a2l_FreeCompuMethod);
        break;
    default:
        break;
    }
    return c;
}

tA2L_Characteristic *iReadCharacteristic(tA2L_Module *module, const char *line)
{
    const tWords w = split(line);
    if (w.size() < 13) return nullptr;
    auto *c = (tA2L_Characteristic *)calloc(1, sizeof(tA2L_Characteristic));
    if (c == nullptr) return nullptr;
    c->ByteOrder = module->ModCommon.ByteOrder;
    c->CompuMethod = -1;
    c->Count = 1;
    c->Name = dup(w[0]);
    uint32_t size = 0;
    int rateI = 0, unit = 0;
    if (!toAddress(w[1], &c->EcuAddress, &c->AddrExt) || !toUnsigned(w[2], &size, UINT8_MAX))
        return rejected(c, a2l_FreeCharacteristic);
    c->Size = (uint8_t)size;
    c->DataType = a2l_StrToDataType(w[3].c_str());
    c->ByteOrder = a2l_StrToByteOrder(w[4].c_str());
    if (!toDouble(w[5], &c->LowerLimit) || !toDouble(w[6], &c->UpperLimit))
        return rejected(c, a2l_FreeCharacteristic);
    if (!toUnsigned(w[8], &c->BitMask) || !toSigned(w[9], &rateI) || !toSigned(w[10], &unit) ||
        !toDouble(w[11], &c->MaxDiff))
        return rejected(c, a2l_FreeCharacteristic);
    c->MaxRefresh.Rate = rateI;
    c->MaxRefresh.ScalingUnit = unit;
    c->Deposit = dup(w[12]);
    // optional: a word, a text in double quotes (blanks inside), the number of elements
    size_t k = 14;
    if (k < w.size()) {
        const bool quoted = w[k][0] == '"';
        if (quoted && !(w[k].size() > 1 && w[k].back() == '"'))
            for (k++; k < w.size() && w[k].back() != '"';) k++;
        k++;
    }
    if (k < w.size() && !toSigned(w[k], &c->Count)) return rejected(c, a2l_FreeCharacteristic);
    extraWords(w, k + 1);
    c->CompuMethod = compuIndex(module, w[7], "Characteristic", c->Name);
    if (c->CompuMethod < 0) return rejected(c, a2l_FreeCharacteristic);
    return c;
}

tA2L_Measurement *iReadMeasurement(tA2L_Module *module, const char *line)
{
    const tWords w = split(line);
    if (w.size() < 18) return nullptr;
    extraWords(w, 18);
    auto *m = (tA2L_Measurement *)calloc(1, sizeof(tA2L_Measurement));
    if (m == nullptr) return nullptr;
    m->ByteOrder = module->ModCommon.ByteOrder;
    m->CompuMethod = -1;
    m->CharIndex = -1;
    m->Name = dup(w[0]);
    uint32_t size = 0;
    int rate = 0, unit = 0;
    const size_t colon = w[1].find(':');
    long addr = 0;
    if (iTextWhole(w[1].substr(0, colon).c_str(), 0, UINT32_MAX, &addr) == -2) {
        char why[160];
        snprintf(why, sizeof why, "address '%.60s' beyond 32 bits (0 to 0xFFFFFFFF)", w[1].substr(0, colon).c_str());
        dropMeasurement(m->Name, why);
        return rejected(m, a2l_FreeMeasurement);
    }
    if (!toAddress(w[1], &m->EcuAddress, &m->AddrExt) || !toUnsigned(w[2], &size, UINT8_MAX))
        return rejected(m, a2l_FreeMeasurement);
    m->Size = (uint8_t)size;
    m->DataType = a2l_StrToDataType(w[3].c_str());
    m->ByteOrder = a2l_StrToByteOrder(w[4].c_str());
    if (!toDouble(w[5], &m->LowerLimit) || !toDouble(w[6], &m->UpperLimit) ||
        !toUnsigned(w[8], &m->BitMask) || !toSigned(w[9], &rate) || !toSigned(w[10], &unit) ||
        !toSigned(w[11], &m->Resolution) || !toDouble(w[12], &m->Accuracy) || !toSigned(w[13], &m->ArraySize))
        return rejected(m, a2l_FreeMeasurement);
    // the event channels: 16 bits each, a number beyond them names no channel
    static const char *const eventKind[3] = {"fixed", "available", "default"};
    int *nEvents[3] = {&m->nFixedEvent, &m->nAvailEvent, &m->nDefaultEvent};
    int16_t **events[3] = {&m->FixedEvent, &m->AvailEvent, &m->DefaultEvent};
    for (int k = 0; k < 3; k++) {
        uint32_t beyond = 0;
        if (toEvents(w[14 + (size_t)k], nEvents[k], events[k], &beyond)) continue;
        if (beyond > 65535) {
            char why[128];
            snprintf(why, sizeof why, "%s event channel %u beyond 16 bits (0 to 65535)", eventKind[k], beyond);
            dropMeasurement(m->Name, why);
        }
        return rejected(m, a2l_FreeMeasurement);
    }
    m->MaxRefresh.Rate = rate;
    m->MaxRefresh.ScalingUnit = unit;
    for (int i = 0; module->Characteristic != nullptr && i < module->nCharacteristic; i++)
        if (module->Characteristic[i].Name != nullptr && w[17] == module->Characteristic[i].Name) {
            m->CharIndex = i;
            break;
        }
    if (badMeasurement(module, m, w[3])) return rejected(m, a2l_FreeMeasurement);
    m->CompuMethod = compuIndex(module, w[7], "Measurement", m->Name);
    if (m->CompuMethod < 0) return rejected(m, a2l_FreeMeasurement);
    return m;
}

tA2L *a2linfo_RdProject(tInfo *inf, const char *prefix)
{
    auto *a2l = (tA2L *)calloc(1, sizeof(tA2L));
    if (a2l == nullptr) {
        LogErrF(EC_General, "create ASAP2 project: %s", strerror(errno));
        return nullptr;
    }
    const std::string p = prefix != nullptr ? prefix : "";
    const char *file = inf != nullptr ? InfoGetFilename(inf) : nullptr;
    CurFile = file != nullptr ? file : "(memory)";
    const char *name = inf != nullptr ? iValueTextOpt(inf, (p + "Project").c_str()) : nullptr;
    a2l->Name = strdup(name != nullptr ? name : "");
    char **modules = str2vec(keyText(inf, p + "Modules").c_str());
    for (int i = 0; modules != nullptr && modules[i] != nullptr; i++) {
        auto *arr = (tA2L_Module *)realloc(a2l->Module, sizeof(tA2L_Module) * (size_t)(a2l->nModule + 1));
        if (arr == nullptr) break;
        a2l->Module = arr;
        tA2L_Module *m = &a2l->Module[a2l->nModule++];
        memset(m, 0, sizeof *m);
        m->Name = strdup(modules[i]);
        const std::string mp = p + modules[i] + ".";
        const char *order = inf != nullptr && mp.size() + 9 <= 255 ? iValueTextOpt(inf, (mp + "ModCommon").c_str())
                                                                    : nullptr;
        m->ModCommon.ByteOrder = a2l_StrToByteOrder(order != nullptr ? order : "MSB_LAST");
        if (inf == nullptr) continue;
        readList(inf, mp + "Record_Layouts", &m->RecordLayout, &m->nRecordLayout, a2l_FreeRecordLayout,
                 [](const char *l) { return iReadRecordLayout(l); });
        readList(inf, mp + "Compu_Methods", &m->CompuMethod, &m->nCompuMethod, a2l_FreeCompuMethod,
                 [](const char *l) { return iReadCompuMethod(l); });
        readList(inf, mp + "Characteristics", &m->Characteristic, &m->nCharacteristic,
                 a2l_FreeCharacteristic, [m](const char *l) { return iReadCharacteristic(m, l); });
        readList(inf, mp + "Measurements", &m->Measurement, &m->nMeasurement, a2l_FreeMeasurement,
                 [m](const char *l) { return iReadMeasurement(m, l); });
    }
    for (int i = 0; modules != nullptr && modules[i] != nullptr; i++) free(modules[i]);
    free(modules);
    return a2l;
}
