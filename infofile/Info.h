// Parameter-file library: every module reads and writes its parameter files through it.
// A file is held in memory as a tInfo handle with two views of the same content: its lines in
// file order (so a handle written back reproduces untouched lines byte for byte) and a tree of
// dotted keys. Any thread may call it: one process-wide lock serialises the calls (a handle and
// the strings it hands out must still be used by one thread at a time).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- library state and error codes ----

extern int InfoErrno;    // code of the last failing operation (tInfoErrCode)
extern int InfoSysErrno; // errno captured when InfoErrno was set

enum tInfoErrCode {
    InfoErr_None = 0,
    InfoErr_Internal = 1,
    InfoErr_BadFileName = 2,
    InfoErr_FileType = 3,
    InfoErr_FileData = 4,
    InfoErr_Version = 5,
    InfoErr_Read = 6,
    InfoErr_Write = 7,
    InfoErr_BadKey = 8,
    InfoErr_BadSubkey = 9,
    InfoErr_TooManySubkeys = 10,
    InfoErr_NoKey = 11,
    InfoErr_KeyType = 12,
    InfoErr_MatType = 13,
    InfoErr_MatVersion = 14,
    InfoErr_MatHeader = 15,
    InfoErr_TableSyntax = 16,
    InfoErr_TableSize = 17,
    InfoErr_Interrupted = 18, // a read stopped by the handle's poll (InfoSetReadPoll)
    InfoErr_BinCorrupt = 28,
    InfoErr_BinFormat = 29,
    InfoErr_Last = 30
};

// Kinds of a tInfoLine
enum tInfoLineKind {
    InfoLine_Unknown = 0, // unparsed, unknown, continuation line
    InfoLine_Free = 1,    // comment, empty line, failed directive, added line
    InfoLine_Prefix = 2,  // [prefix]
    InfoLine_Value = 3,   // key = value
    InfoLine_TextKey = 4, // key:
    InfoLine_Text = 5     // one indented line of a text value
};

struct tInfo;
struct tInfoIter;

// One entry of the error list of a read.
struct tInfoError {
    char *Msg;            // message (owned by the handle)
    int Line;             // 1-based line number, -1 when not tied to a line
    const char *LineText; // raw text of the offending line, "" when not tied to a line
    tInfoError *Next;
};

// ---- string lists: NULL-terminated arrays of heap strings, freed with InfoFreeTxt ----

char **InfoSplitStr(const char *text, int separator);   // separator 0 means '\n'
char **InfoMakeTxt(int borrow, const char *first, ...); // strings up to NULL
void InfoFreeTxt(char **txt);
int InfoTxtLength(char *const *txt);
char **InfoDupTxt(char *const *txt);
int InfoTxtCompare(char *const *a, char *const *b);
char *InfoJoinTxt(char *const *txt, int separator);
int InfoTxtContains(char *const *txt, const char *s);
char **InfoKeySplit(const char *key);
char *InfoKeyJoin(char *const *components);
int InfoStrMatch(const char *pattern, const char *string); // 1 on match
// A number read from a file as an int: cut towards 0, limited to the int range, 0 for NaN.
int InfoTruncInt(double d);

// ---- handles ----

void InfoSetup();
int InfoSetupLocale();
tInfo *InfoNew();
int InfoDelete(tInfo *inf);
int InfoDeleteAll();
void InfoCleanup();
const char *InfoGetFilename(const tInfo *inf);
void InfoShowHandles();
int InfoIsEncrypted(const tInfo *inf);
int InfoWasEncrypted(const tInfo *inf);
const char *InfoStrError();

// ---- keys ----

int InfoKeyKind(tInfo *inf, const char *key); // 0 none, 1 value, 2 text
char **InfoListKeys(tInfo *inf, const char *prefix, int mode);
int InfoDelKey(tInfo *inf, const char *key);
int InfoMoveKeyBefore(tInfo *inf, const char *refKey, const char *key);
int InfoMoveKeyBehind(tInfo *inf, const char *refKey, const char *key);
int InfoAddLineBefore(tInfo *inf, const char *key, const char *text);
int InfoAddLineBehind(tInfo *inf, const char *key, const char *text);
void InfoAddToCategory(tInfo *inf, const char *name);
void InfoRemoveFromCategory(tInfo *inf, const char *name);
void InfoMerge(tInfo *dst, tInfo *src, int (*skip)(void *userData, const char *key),
               void *userData);

// ---- reading files ----

int InfoRead(tInfoError **errors, tInfo *inf, const char *name);
int InfoReadMem(tInfoError **errors, tInfo *inf, const char *buffer, int length);
int InfoReadPart(tInfo *inf, const char *name, int n);
// A poll asked now and then while a file is read into the handle (every few thousand lines):
// once it answers nonzero the read stops where it is and fails with InfoErr_Interrupted and the
// error "Read interrupted". What was read up to there stays in the handle, incomplete (delete
// it). NULL, the default, reads to the end. The poll runs under the library's lock and must not
// call the library.
void InfoSetReadPoll(tInfo *inf, int (*poll)(void));
char *InfoLocateFile(const char *name, int noSuffix);
void InfoSetDataPools(char *const *pools);
void InfoSetDataPoolsV(const char *first, ...);
char *const *InfoGetDataPools();
int InfoGetDataPoolsMaxLen();
void InfoSetFileSuffixes(char *const *suffixes);
char *const *InfoGetFileSuffixes();
int InfoGetFileSuffixesMaxLen();

// ---- writing ----

int InfoWrite(tInfo *inf, const char *name);
char *InfoWriteMem(tInfo *inf, int *length);
int InfoWrite_v1(tInfo *inf, const char *name);

// ---- typed values ----

int InfoGetStr(const char **value, tInfo *inf, const char *key);
int InfoGetStrDef(const char **value, tInfo *inf, const char *key, const char *def);
int InfoGetLLong(long long *value, tInfo *inf, const char *key);
int InfoGetLLongDef(long long *value, tInfo *inf, const char *key, long long def);
int InfoGetLong(int32_t *value, tInfo *inf, const char *key);
int InfoGetLongDef(int32_t *value, tInfo *inf, const char *key, int32_t def);
int InfoGetInt(int *value, tInfo *inf, const char *key);
int InfoGetIntDef(int *value, tInfo *inf, const char *key, int def);
int InfoGetDbl(double *value, tInfo *inf, const char *key);
int InfoGetDblDef(double *value, tInfo *inf, const char *key, double def);
int InfoGetFlt(float *value, tInfo *inf, const char *key);
int InfoGetFltDef(float *value, tInfo *inf, const char *key, float def);
// The array belongs to the caller (free), the strings to the handle.
int InfoGetTxt(const char ***txt, tInfo *inf, const char *key);
int InfoGetTxtDef(const char ***txt, tInfo *inf, const char *key, const char *const *def);
// New buffer (caller frees); size may be NULL.
int InfoGetBin(void **data, uint32_t *size, tInfo *inf, const char *key);
int InfoGetBinDef(void **data, uint32_t *size, tInfo *inf, const char *key, const void *def,
                  uint32_t defSize);

int InfoSetStr(tInfo *inf, const char *key, const char *value);
int InfoSetStrF(tInfo *inf, const char *key, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
int InfoSetLLong(tInfo *inf, const char *key, long long value);
int InfoSetLong(tInfo *inf, const char *key, int32_t value);
int InfoSetInt(tInfo *inf, const char *key, int value);
int InfoSetDbl(tInfo *inf, const char *key, double value);
int InfoSetFlt(tInfo *inf, const char *key, float value);
int InfoSetTxt(tInfo *inf, const char *key, const char *const *txt);
int InfoSetTxtN(tInfo *inf, const char *key, int n, const char *const *txt);
int InfoSetTxtV(tInfo *inf, const char *key, ...);
int InfoSetBin(tInfo *inf, const char *key, const void *data, int size);
int InfoSetZBin(tInfo *inf, const char *key, const void *data, int size);

int InfoTxtAppendN(tInfo *inf, const char *key, int n, const char *const *txt);
int InfoTxtAppendV(tInfo *inf, const char *key, ...);
int InfoTxtAppendF(tInfo *inf, const char *key, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

char *InfoFetchStr(tInfo *inf, const char *key, int separator);
char **InfoFetchTxt(tInfo *inf, const char *key);

// ---- key iterator ----

tInfoIter *InfoINew();
int InfoIDelete(tInfoIter *it);
int InfoIStart(tInfoIter *it, tInfo *inf, const char *prefix, int mode);
int InfoIReset(tInfoIter *it);
int InfoIGetKey(const char **key, tInfoIter *it);
int InfoIGetStr(const char **key, const char **value, tInfoIter *it);
int InfoIGetLLong(const char **key, long long *value, tInfoIter *it);
int InfoIGetLong(const char **key, int32_t *value, tInfoIter *it);
int InfoIGetInt(const char **key, int *value, tInfoIter *it);
int InfoIGetDbl(const char **key, double *value, tInfoIter *it);
int InfoIGetFlt(const char **key, float *value, tInfoIter *it);
int InfoIGetTxt(const char **key, const char ***txt, tInfoIter *it);
int InfoIGetBin(const char **key, void **data, uint32_t *size, tInfoIter *it);

// ---- tables and matrices ----

enum tInfoMatType {
    InfoMat_Double = 1,
    InfoMat_Single = 2,
    InfoMat_UInt32 = 3,
    InfoMat_Int32 = 4,
    InfoMat_UInt16 = 5,
    InfoMat_Int16 = 6,
    InfoMat_UInt8 = 7,
    InfoMat_Int8 = 8,
    InfoMat_Logical = 9,
    InfoMat_String = 100
};

struct tInfoTypeInfo {
    int Type;         // element type id (tInfoMatType)
    const char *Name; // name in a matrix header
    int Size;         // bytes per element
    int Width;        // print width
    int Precision;    // print precision
};

// A typed, possibly complex, n-dimensional array; column-major (first index fastest).
struct tInfoMat {
    int Type;         // element type id (tInfoMatType)
    int Complex;      // 0 real, 1 complex
    int nDims;        // number of dimensions
    int64_t *Dims;    // dimensions, owned
    int nElems;       // product of the dimensions
    void *Real;       // nElems elements
    void *Imag;       // nElems elements, NULL for a real matrix
    int DataNotOwned; // 1: Real/Imag belong to someone else
};

double *InfoGetTable(tInfo *inf, const char *key, int columns, int *rows);
char **InfoGetTableS(tInfo *inf, const char *key, int columns, int *rows);
double *InfoGetFixedTable(tInfo *inf, const char *key, int columns, int rows);
char **InfoGetFixedTableS(tInfo *inf, const char *key, int columns, int rows);
double *InfoGetTableDef2(tInfo *inf, const char *key, int columns, int *rows, const double *def,
                         int defRows);
char **InfoGetTableSDef2(tInfo *inf, const char *key, int columns, int *rows, char *const *def,
                         int defRows);
double *InfoGetFixedTableDef2(tInfo *inf, const char *key, int columns, int rows,
                              const double *def);
char **InfoGetFixedTableSDef2(tInfo *inf, const char *key, int columns, int rows, char *const *def);

tInfoMat *InfoMakeMat(int type, int complex, int nDims, int64_t *dims, int nElems, void *real,
                      void *imag, int notOwned);
void InfoFreeMat(tInfoMat *mat);
tInfoMat *InfoMatMakeEmpty(int type);
tInfoMat *InfoMatMakeScalar(int type, int complex, double real, double imag);
tInfoMat *InfoMatMakeRowVector(int type, int n, const double *real, const double *imag);
tInfoMat *InfoMatMakeColVector(int type, int n, const double *real, const double *imag);
tInfoMat *InfoMatMakeRowVector0(int type, int complex, int n, ...);
tInfoMat *InfoMatMakeColVector0(int type, int complex, int n, ...);
int InfoMatEqual(const tInfoMat *a, const tInfoMat *b, int compareData);
long long _info_get_datasize(const tInfoMat *mat);
char *_info_mat_to_signature(const tInfoMat *mat);
const tInfoTypeInfo *_info_typeinfo_from_type(int type);
int InfoSetMat(tInfo *inf, const char *key, const tInfoMat *mat, const char *format);
tInfoMat *InfoGetMat(tInfo *inf, const char *key, int type, int columns);
tInfoMat *InfoGetMatDef(tInfo *inf, const char *key, int type, int columns, tInfoMat *def);

// ---- substitution values ----

int InfoSetValue(const char *name, const char *value);
const char *InfoGetValue(const char *name);
void InfoUnsetValue(const char *name);
void InfoUnsetAllValues();
int InfoGetValueCount();
int InfoGetValueInfo(int i, const char **name, const char **value);
void InfoResetAllValueCounters();
char **InfoGetUnreferencedValues(int *n);
void InfoSetValueSubstMode(int on);
int InfoGetValueSubstMode();

int InfoGetUnresolvedFileCount();
const char *InfoGetUnresolvedFile(int i);
char *const *InfoGetUnresolvedNames(int i, int *n);
void InfoClearUnresolved();

char **InfoListValueNames(tInfo *inf);
int InfoKeyHasValueRef(tInfo *inf, const char *key);

// ---- per-key values ----

void InfoSetKeyValueStr(const char *keyName, const char *value);
void InfoSetKeyValueTxt(const char *keyName, const char *const *txt);
void InfoSetKeyValueTxtV(const char *keyName, ...);
const char *InfoGetKeyValueStr(const char *keyName);
const char **InfoGetKeyValueTxt(const char *keyName);
void InfoUnsetKeyValue(const char *keyName);
int InfoUnsetAllKeyValues();
int InfoGetKeyValueCount();
int InfoGetKeyValueInfo2(int i, const char **keyName, const char **value, const char ***txt);
int InfoGetKeyValueInfo(int i, const char **keyName, const char **value);
