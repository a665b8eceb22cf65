// A2L project model: the getters of a project's records, their release (which hands the
// declared quantities to dummies first, so that the dictionary never points into freed
// memory), and the keyword vocabularies of the description. Test-run start thread.
#include "cosim/a2l/a2l.h"
#include "cosim/a2l/a2l_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/store/A2LDict.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Where released quantities point: one 8-byte cell per quantity type, shared by all of them.
uint64_t Dummy[DDict_nTypes];

template <typename T>
T *element(T *array, int n, int i)
{
    return array != nullptr && i >= 0 && i < n ? &array[i] : nullptr;
}

void freeText(char **s)
{
    free(*s);
    *s = nullptr;
}

} // namespace

void a2l_detachQuants(const char *ddName, int nDDValue)
{
    const char *base = ddName != nullptr ? ddName : "";
    char name[1100];
    for (int i = 0; i < nDDValue; i++) {
        if (nDDValue != 1)
            snprintf(name, sizeof name, "%s[%d]", base, i);
        else
            snprintf(name, sizeof name, "%s", base);
        tDDictEntry *e = DDictGetEntry(name);
        if (e == nullptr) {
            LogWarnF(EC_General, "Deleting DDict Entry %s failed (%d)", name, -1);
            continue;
        }
        e->Var = e->Type >= 0 && e->Type < DDict_nTypes ? (void *)&Dummy[e->Type] : (void *)&Dummy[0];
    }
}

namespace {

template <typename T>
void freeMaps(T *rec)
{
    for (unsigned i = 0; rec->Map != nullptr && i < (unsigned)rec->nMap; i++) a2l_FreeMapping(rec->Map[i]);
    free(rec->Map);
    rec->Map = nullptr;
    rec->nMap = 0;
}

// The quantities, value buffer and mappings of a measurement or characteristic.
template <typename T>
void freeDeclared(T *rec)
{
    if (rec->nDDValue > 0 && rec->DDValue != nullptr) a2l_detachQuants(rec->DDName, rec->nDDValue);
    free(rec->DDValue);
    rec->DDValue = nullptr;
    rec->nDDValue = 0;
    freeText(&rec->DDName);
}

// Text to code through a table of words; other for an unknown or NULL word.
struct tWord {
    const char *Word;
    int Code;
};

template <size_t N>
int wordToCode(const tWord (&table)[N], const char *s, int other)
{
    if (s == nullptr) return other;
    for (const tWord &w : table)
        if (strcmp(w.Word, s) == 0) return w.Code;
    return other;
}

// Code to text: the first word of the code, or unknown.
template <size_t N>
const char *codeToWord(const tWord (&table)[N], int code, const char *unknown)
{
    for (const tWord &w : table)
        if (w.Code == code) return w.Word;
    return unknown;
}

const tWord DataTypes[] = {{"UBYTE", 1}, {"SBYTE", 2},        {"UWORD", 3},        {"SWORD", 4},
                           {"ULONG", 5}, {"SLONG", 6},        {"FLOAT32_IEEE", 7}, {"FLOAT64_IEEE", 8},
                           {"BIT", 9}};
const tWord ByteOrders[] = {{"MSB_FIRST", 1},
                            {"BYTE_ORDER_MSB_FIRST", 1},
                            {"LITTLE_ENDIAN", 1},
                            {"BYTE_ORDER_LITTLE_ENDIAN", 1}};
const tWord ConvTypes[] = {{"IDENTICAL", 0}, {"TAB_INTP", 1}, {"TAB_NOINTP", 2}, {"TAB_VERB", 3},
                           {"RAT_FUNC", 4},  {"FORM", 5},     {"LINEAR", 6}};
const tWord InvFuncs[] = {{"Hyperbolic", 0}, {"Straight", 1}, {"Const", 2}};
const tWord IndexModes[] = {{"COLUMN_DIR", 0}, {"ROW_DIR", 1}};
const tWord AddrTypes[] = {{"PBYTE", 0}, {"PWORD", 1}, {"PLONG", 2}, {"DIRECT", 3}};
const tWord CommModes[] = {{"NoBlockMode", 0}, {"BLOCK", 1}, {"INTERLEAVED", 2}};
const tWord CfgTypes[] = {{"STATIC", 0}, {"DYNAMIC", 1}};
const tWord OptTypes[] = {{"OPTIMISATION_TYPE_DEFAULT", 0},
                          {"OPTIMISATION_TYPE_ODT_TYPE_16", 1},
                          {"OPTIMISATION_TYPE_ODT_TYPE_32", 2},
                          {"OPTIMISATION_TYPE_ODT_TYPE_64", 3},
                          {"OPTIMISATION_TYPE_ODT_TYPE_ALIGNMENT", 4},
                          {"OPTIMISATION_TYPE_MAX_ENTRY_SIZE", 5},
                          {"OM_DEFAULT", 0},
                          {"OM_ODT_TYPE_16", 1},
                          {"OM_ODT_TYPE_32", 2},
                          {"OM_ODT_TYPE_64", 3},
                          {"OM_ODT_TYPE_ALIGNMENT", 4},
                          {"OM_MAX_ENTRY_SIZE", 5}};
const tWord AddrExts[] = {{"ADDRESS_EXTENSION_FREE", 0},
                          {"ADDRESS_EXTENSION_ODT", 1},
                          {"ADDRESS_EXTENSION_DAQ", 3}};
const tWord IdentFields[] = {{"IDENTIFICATION_FIELD_TYPE_ABSOLUTE", 0},
                             {"IDENTIFICATION_FIELD_TYPE_RELATIVE_BYTE", 1},
                             {"IDENTIFICATION_FIELD_TYPE_RELATIVE_WORD", 2},
                             {"IDENTIFICATION_FIELD_TYPE_RELATIVE_WORD_ALIGNED", 3}};
const tWord GranDAQ[] = {{"GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE", 1},
                         {"GRANULARITY_ODT_ENTRY_SIZE_DAQ_WORD", 2},
                         {"GRANULARITY_ODT_ENTRY_SIZE_DAQ_DWORD", 4},
                         {"GRANULARITY_ODT_ENTRY_SIZE_DAQ_DLONG", 8}};
const tWord OvldInds[] = {{"NO_OVERLOAD_INDICATION", 0},
                          {"OVERLOAD_INDICATION_PID", 1},
                          {"OVERLOAD_INDICATION_EVENT", 2}};
const tWord AddrGrans[] = {{"ADDRESS_GRANULARITY_BYTE", 1},
                           {"ADDRESS_GRANULARITY_WORD", 2},
                           {"ADDRESS_GRANULARITY_DWORD", 4}};

} // namespace

int a2l_Init(void)
{
    return 0;
}

// ---- getters ----

tA2L_Module *a2l_GetModule(const tA2L *a2l, int module)
{
    return a2l != nullptr ? element(a2l->Module, a2l->nModule, module) : nullptr;
}

tA2L_Characteristic *a2l_GetCharacteristic(const tA2L *a2l, int module, int index)
{
    tA2L_Module *m = a2l_GetModule(a2l, module);
    return m != nullptr ? element(m->Characteristic, m->nCharacteristic, index) : nullptr;
}

tA2L_Measurement *a2l_GetMeasurement(const tA2L *a2l, int module, int index)
{
    tA2L_Module *m = a2l_GetModule(a2l, module);
    return m != nullptr ? element(m->Measurement, m->nMeasurement, index) : nullptr;
}

tA2L_CompuMethod *a2l_GetCompuMethod(const tA2L *a2l, int module, int index)
{
    tA2L_Module *m = a2l_GetModule(a2l, module);
    return m != nullptr ? element(m->CompuMethod, m->nCompuMethod, index) : nullptr;
}

tA2L_RecordLayout *a2l_GetRecordLayout(const tA2L *a2l, int module, int index)
{
    tA2L_Module *m = a2l_GetModule(a2l, module);
    return m != nullptr ? element(m->RecordLayout, m->nRecordLayout, index) : nullptr;
}

tA2L_SysConst *a2l_GetSysConst(const tA2L_ModPar *modpar, int index)
{
    return modpar != nullptr ? element(modpar->SysConst, modpar->nSysConst, index) : nullptr;
}

// ---- release ----

void a2l_FreeMapping(tA2lMapping *map)
{
    if (map == nullptr) return;
    free(map->VarName);
    free(map->Var);
    free(map->Quant);
    free(map);
}

void a2l_FreeMeasurement(tA2L_Measurement *ms)
{
    if (ms == nullptr) return;
    freeText(&ms->Name);
    freeText(&ms->LongId);
    freeDeclared(ms);
    free(ms->FixedEvent);
    free(ms->AvailEvent);
    free(ms->DefaultEvent);
    ms->FixedEvent = ms->AvailEvent = ms->DefaultEvent = nullptr;
    ms->nFixedEvent = ms->nAvailEvent = ms->nDefaultEvent = 0;
    freeMaps(ms);
}

void a2l_FreeCharacteristic(tA2L_Characteristic *ch)
{
    if (ch == nullptr) return;
    freeText(&ch->Name);
    freeText(&ch->LongId);
    freeText(&ch->Deposit);
    free(ch->MatrixDim);
    ch->MatrixDim = nullptr;
    freeText(&ch->SymbolLink);
    freeText(&ch->CalibAccess);
    freeText(&ch->Encoding);
    freeText(&ch->PhysUnit);
    ch->ReadOnly = 0;
    ch->nMatrixDim = 0;
    ch->Number = 0;
    ch->ExtUpperLimit = ch->ExtLowerLimit = 0;
    freeDeclared(ch);
    freeMaps(ch);
}

void a2l_FreeCompuMethod(tA2L_CompuMethod *method)
{
    if (method == nullptr) return;
    freeText(&method->Name);
    freeText(&method->LongId);
    freeText(&method->Format);
    freeText(&method->Unit);
    freeText(&method->Formula);
}

void a2l_FreeRecordLayout(tA2L_RecordLayout *layout)
{
    if (layout == nullptr) return;
    freeText(&layout->Name);
}

void a2l_FreeVariables(tA2L *a2l)
{
    if (a2l == nullptr) return;
    a2l_ClearConflicts();
    free(a2l->Name);
    free(a2l->LongName);
    free(a2l->Comment);
    free(a2l->Version);
    free(a2l->ProjectNo);
    for (int i = 0; a2l->Module != nullptr && i < a2l->nModule; i++) {
        tA2L_Module *m = &a2l->Module[i];
        free(m->Name);
        free(m->LongId);
        free(m->ModCommon.Comment);
        free(m->ModPar.Comment);
        for (int k = 0; m->ModPar.SysConst != nullptr && k < m->ModPar.nSysConst; k++)
            free(m->ModPar.SysConst[k].Name);
        free(m->ModPar.SysConst);
        for (int k = 0; m->Characteristic != nullptr && k < m->nCharacteristic; k++)
            a2l_FreeCharacteristic(&m->Characteristic[k]);
        free(m->Characteristic);
        for (int k = 0; m->Measurement != nullptr && k < m->nMeasurement; k++)
            a2l_FreeMeasurement(&m->Measurement[k]);
        free(m->Measurement);
        for (int k = 0; m->CompuMethod != nullptr && k < m->nCompuMethod; k++)
            a2l_FreeCompuMethod(&m->CompuMethod[k]);
        free(m->CompuMethod);
        for (int k = 0; m->RecordLayout != nullptr && k < m->nRecordLayout; k++)
            a2l_FreeRecordLayout(&m->RecordLayout[k]);
        free(m->RecordLayout);
        a2ldict_Free(m->Dict);
    }
    free(a2l->Module);
    free(a2l);
}

// ---- vocabularies ----

int a2l_StrToDataType(const char *s)
{
    return wordToCode(DataTypes, s, 0);
}
const char *a2l_DataTypeToStr(int code)
{
    return codeToWord(DataTypes, code, "unknown");
}
int a2l_StrToByteOrder(const char *s)
{
    return wordToCode(ByteOrders, s, 0);
}
const char *a2l_ByteOrderToStr(int code)
{
    return code == 0 ? "MSB_LAST" : code == 1 ? "MSB_FIRST" : "unknown";
}
int a2l_StrToConversionType(const char *s)
{
    return wordToCode(ConvTypes, s, -1);
}
const char *a2l_ConversionTypeToStr(int code)
{
    return codeToWord(ConvTypes, code, "NO_CONV_TYPE");
}
int a2l_StrToInvFunc(const char *s)
{
    return wordToCode(InvFuncs, s, 2);
}
const char *a2l_InvFuncToStr(int code)
{
    return codeToWord(InvFuncs, code & 0xFF, "unknown");
}
int a2l_StrToIndexMode(const char *s)
{
    return wordToCode(IndexModes, s, 0);
}
const char *a2l_IndexModeToStr(int code)
{
    return codeToWord(IndexModes, code, "unknown");
}
int a2l_StrToAddressType(const char *s)
{
    return wordToCode(AddrTypes, s, 3);
}
const char *a2l_AddressTypeToStr(int code)
{
    return codeToWord(AddrTypes, code, "unknown");
}
int a2l_StrToCommMode(const char *s)
{
    return wordToCode(CommModes, s, 0);
}
const char *a2l_CommModeToStr(int code)
{
    return codeToWord(CommModes, code, "NoBlockMode");
}
int a2l_StrToDAQ_CfgType(const char *s)
{
    return s != nullptr && strcmp(s, "STATIC") == 0 ? 0 : 1;
}
const char *a2l_DAQ_CfgTypeToStr(int code)
{
    return codeToWord(CfgTypes, code, "unknown");
}
int a2l_StrToOptType(const char *s)
{
    return wordToCode(OptTypes, s, 0);
}
const char *a2l_OptTypeToStr(int code)
{
    return codeToWord(OptTypes, code, "unknown");
}
int a2l_StrToAddrExt(const char *s)
{
    return wordToCode(AddrExts, s, 0);
}
const char *a2l_AddrExtToStr(int code)
{
    return codeToWord(AddrExts, code, "unknown");
}
int a2l_StrToIdentField(const char *s)
{
    return wordToCode(IdentFields, s, 0);
}
const char *a2l_IdentFieldToStr(int code)
{
    return codeToWord(IdentFields, code, "unknown");
}
int a2l_StrToGranODTEntrySizeDAQ(const char *s)
{
    return wordToCode(GranDAQ, s, 1);
}
const char *a2l_GranODTEntrySizeDAQToStr(int code)
{
    return codeToWord(GranDAQ, code, "unknown");
}
int a2l_StrToOvldInd(const char *s)
{
    return wordToCode(OvldInds, s, 0);
}
const char *a2l_OvldIndToStr(int code)
{
    return codeToWord(OvldInds, code, "unknown");
}
int a2l_StrToAddrGranularity(const char *s)
{
    return wordToCode(AddrGrans, s, 1);
}
const char *a2l_AddrGranularityToStr(int code)
{
    return codeToWord(AddrGrans, code, "unknown");
}

int a2l_GetAddrExt(int odtBit, int daqBit)
{
    const bool odt = (odtBit & 0xFF) == 1, daq = (daqBit & 0xFF) == 1;
    return odt && daq ? 3 : odt ? 1 : 0;
}

int a2l_GetOvldInd(int pidBit, int eventBit)
{
    const bool pid = (pidBit & 0xFF) == 1, event = (eventBit & 0xFF) == 1;
    return !pid && event ? 2 : pid && !event ? 1 : 0;
}

const char *a2l_SuppToStr(int feature, int supported)
{
    switch ((feature | supported) & 0xFF) {
    case 16:
        return "PRESCALER_NOT_SUPPORTED";
    case 17:
        return "PRESCALER_SUPPORTED";
    case 32:
        return "RESUME_NOT_SUPPORTED";
    case 33:
        return "RESUME_SUPPORTED";
    case 48:
        return "PID_OFF_NOT_SUPPORTED";
    case 49:
        return "PID_OFF_SUPPORTED";
    case 64:
        return "TIMESTAMP_NOT_FIXED";
    case 65:
        return "TIMESTAMP_FIXED";
    default:
        return "UNKNOWN";
    }
}
