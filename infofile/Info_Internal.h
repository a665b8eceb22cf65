// Internal records of the parameter-file library: handle, lines, key nodes, the growable array
// and list builder, record pools, the per-handle string arena and key index.
// Only the library's own sources include this header.
#pragma once

#include "infofile/Info.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

// ---- growable array and string-list builder ----

struct tInfoArray {
    int ElemSize; // bytes per element
    int Capacity; // elements allocated, at least 1
    int Count;    // elements in use
    void *Data;   // Capacity * ElemSize bytes
};

void infoArrayInit(tInfoArray *a, int elemSize, int capacity);
tInfoArray *infoArrayNew(int elemSize, int capacity);
void infoArrayReserve(tInfoArray *a, int n);
void infoArrayRelease(tInfoArray *a);
void *infoArrayDetach(tInfoArray *a, int *nBytes);
void infoArrayAppend(tInfoArray *a, const void *bytes, int n); // byte arrays only
inline void infoArrayAppendStr(tInfoArray *a, const char *s)
{
    infoArrayAppend(a, s, (int)strlen(s));
}

struct tInfoListBuilder {
    char **Items; // NULL-terminated after every operation
    int Count;    // strings in Items
    int Capacity; // pointer slots allocated, the terminator included
    int Borrow;   // nonzero: store the callers' pointers as they are, never free them
};

void infoLBStart(tInfoListBuilder *lb, int borrow);
tInfoListBuilder *infoLBNew(int borrow);
void infoLBAdd(tInfoListBuilder *lb, const char *s);
void infoLBAddTxt(tInfoListBuilder *lb, char *const *txt);
void infoLBAddN(tInfoListBuilder *lb, const char *bytes, int n); // always a copy
void infoLBClear(tInfoListBuilder *lb);
void infoLBDelete(tInfoListBuilder *lb);
char **infoLBDetach(tInfoListBuilder *lb);
void infoLBEmpty(tInfoListBuilder *lb);

void *infoMemDup(const void *bytes, size_t n);
int infoBSearch(int *index, const void *key, const void *base, int count, int elemSize,
                int (*cmp)(const void *key, const void *elem));
int infoFnMatch(const char *pattern, const char *string); // 0 on match
int infoU8Decode(unsigned *cp, const char *bytes, size_t available);

int infoStat(const char *path, struct stat *st);
int infoAccess(const char *path, int mode);
FILE *infoFOpen(const char *path, const char *mode);
int infoOpen(const char *path, int flags, int permission);

// ---- lines, key nodes, errors ----

enum {
    InfoFlag_Reformat = 1, // write from the parsed fields, not the raw text
    InfoFlag_Read = 2,     // value was read or set
    InfoFlag_New = 4       // created for a setter, no value yet
};

enum { InfoOwn_Raw = 1, InfoOwn_Key = 2, InfoOwn_Value = 4 }; // heap-owned fields of a line

struct tInfoLine {
    int Kind;             // tInfoLineKind
    unsigned Flags;       // InfoFlag_*
    char *Raw;            // line as in the file, no line end; NULL for created lines
    int LineNo;           // 1-based, -1 for the end-of-include marker
    unsigned char Cont;   // 1 for the second and later physical lines of a logical line
    unsigned char HasRef; // value holds a substitution reference
    unsigned char Own;    // InfoOwn_*: others live in the handle's buffers or arena
    char *Key;            // full key (value/text key lines), prefix (prefix lines)
    char *Value;          // value, text of a text line, text of a free line
    char *Subst;          // value after substitution (heap), recomputed on every read
    tInfoLine *Prev, *Next;
};

struct tInfoKeyNode {
    char *Comp;                    // component: points into FullName
    char *FullName;                // dotted name from the root
    uint32_t NameLen;              // length of FullName
    struct tInfoKeySlot *Children; // in order of creation until sorted for a listing
    int nChildren, capChildren;
    struct tInfoKeySlot *Table; // children by component hash, once there are many; else NULL
    uint32_t TableMask;         // table size - 1, a power of two
    unsigned char Sorted;       // children in strcmp order of Comp
    unsigned char OwnName;      // FullName is a heap string (else in the handle's arena)
    tInfoKeyNode *Parent;
    tInfoLine *Line;   // own line in this handle
    tInfoLine *KVLine; // per-key-value line, valid only when KVGen is current
    int KVGen;
    int CreateGen; // -1 made by reading/setting; else per-key-value generation
    uint32_t Hash; // hash of Comp
};

struct tInfoIncl {
    char *Name; // heap
    tInfoIncl *Next;
};

struct tInfoKeySlot {
    uint32_t Hash;      // hash of the child's component, so searching need not touch the node
    tInfoKeyNode *Node; // NULL: free slot
};

struct tInfoBlock {
    char *Ptr;
    size_t Size;
};

struct tInfoArena {
    std::vector<tInfoBlock> Blocks;
    char *Ptr = nullptr;
    size_t Left = 0;
};

struct tInfo {
    int Version;             // major*1000+minor of the header read; 1001 for a new handle
    char *FileName;          // heap, or NULL
    tInfoIncl *IncludeStack; // newest first
    tInfoLine *First, *Last;
    tInfoKeyNode Root;
    tInfoError *ErrFirst, *ErrLast;
    int nErrors;
    char **Categories; // sorted, owned
    int nCategories, capCategories;
    int AppliedGen; // per-key-value generation last applied; -1 forces
    char *FmtBuf;   // scratch of the printf-style setters
    int FmtSize;
    tInfoArray *Sink; // writer's output while a write runs
    int Encrypted;
    int (*ReadPoll)(void); // asked while a read runs: nonzero stops it (InfoSetReadPoll)
    // internals
    tInfoKeyNode *LastParent;        // parent of the last key made: the next key usually shares it
    tInfoArena Arena;                // strings made by the reader
    std::vector<tInfoBlock> Buffers; // file texts that raw lines point into
};

// ---- library state (Info.cpp) ----

// The library's state (record pools, block cache, value tables, data pools, InfoErrno) is
// process-wide. Parameter files are read at start-up and at test-run starts, and the result
// writer thread writes info files, so every entry point that touches that state holds this lock.
// Parameter files are never read in the cycle: the lock costs nothing there.
extern std::recursive_mutex infoLock;
#define INFO_GUARD std::lock_guard<std::recursive_mutex> infoGuard_(infoLock)

extern int infoIsSetup;
extern int infoSubstMode; // 1: substitute references and see per-key values
extern int infoKVGen;     // generation of the per-key-value table

void infoSetErr(int code); // InfoErrno = code, InfoSysErrno = errno

// Memory of the reader: what it cannot have throws std::bad_alloc, which the reading functions
// catch (no exception leaves the library) and turn into a failed read of the file.
void *infoAlloc(size_t n);
char *infoStrDup(const char *s);
// fn(), or fail with InfoErrno InfoErr_Internal (InfoSysErrno ENOMEM) when memory ran out in it:
// the public functions that change a handle run their work through it.
template <class R, class Fn>
R infoNoThrow(R fail, Fn fn)
{
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        infoSetErr(InfoErr_Internal);
        return fail;
    }
}

// record pools shared by all handles
tInfoLine *infoLineAlloc();
void infoLineFree(tInfoLine *l); // frees the owned strings too
tInfoKeyNode *infoNodeAlloc();
void infoNodeFree(tInfoKeyNode *n);

// large blocks, kept for reuse after their handle is gone
char *infoBlockGet(size_t need, size_t *size);
void infoBlockPut(char *p, size_t size);

// handle string arena
char *infoArenaDup(tInfo *inf, const char *s, size_t n);

// line list
void infoLinkBefore(tInfo *inf, tInfoLine *ref, tInfoLine *l); // ref NULL: append
void infoLinkAfter(tInfo *inf, tInfoLine *ref, tInfoLine *l);  // ref NULL: prepend
void infoUnlink(tInfo *inf, tInfoLine *l);
tInfoLine *infoGroupEnd(tInfoLine *l);                  // last line of l's line group
void infoRemoveFollowers(tInfo *inf, tInfoLine *l);     // drop continuation/text lines behind l
void infoSetLineValue(tInfoLine *l, const char *value); // heap copy, frees the old value
void infoSetLineKey(tInfoLine *l, const char *key);

// key tree
void infoApplyIfNeeded(tInfo *inf);
tInfoKeyNode *infoFindNode(tInfo *inf, const char *key); // present node or NULL
tInfoKeyNode *infoMakeNode(tInfo *inf, const char *key, size_t n, int gen, int heapName);
inline int infoNodePresent(const tInfoKeyNode *n)
{
    return n->CreateGen == -1 || n->CreateGen == infoKVGen;
}
inline tInfoLine *infoEffLine(const tInfoKeyNode *n)
{
    if (infoSubstMode == 1 && n->KVLine != nullptr && n->KVGen == infoKVGen) return n->KVLine;
    return n->Line;
}
tInfoLine *infoEffLineOf(tInfo *inf, const char *key); // sets InfoErrno 11 when none
void infoSortChildren(tInfoKeyNode *n);
void infoCollectNodes(tInfoKeyNode *n, int mode, std::vector<tInfoKeyNode *> &out);
tInfoLine *infoLineForSetter(tInfo *inf, const char *key); // NULL with InfoErrno 8

// errors of a read
void infoErrClear(tInfo *inf);
void infoErrAdd(tInfo *inf, const char *msg, int lineNo, const char *lineText);

// value access (InfoValue.cpp)
const char *infoLineValue(tInfo *inf, tInfoLine *l); // substituted when marked
void infoSetTextLines(tInfo *inf, tInfoLine *keyLine, int n, const char *const *txt);

// substitution (InfoSubst.cpp)
int infoHasRef(const char *s);
char *InfoSubstValues(tInfo *inf, const char *text, tInfoListBuilder *names);
void infoSubstSetup();
void infoSubstCleanup();
void infoApplyKeyValues(tInfo *inf);
void infoUnresolvedForget(tInfo *inf);

// reader (InfoRead.cpp)
// Bounds of the includes of one read. Real data sets nest includes a few levels deep and include
// at most some hundred files in all (a scenario with a file per traffic object), with a few MB of
// text; the bounds lie far above that and still stop files that include each other in a fan
// (2^n reads) or in a cycle hidden by "!pop" lines within a fraction of a second.
enum {
    InfoMaxIncludeDepth = 64, // files included within each other
    InfoMaxIncludes = 4096    // include statements acted on in one read
};
constexpr size_t InfoMaxIncludeBytes = (size_t)1 << 30; // text of the included files, one read
struct tInfoIncludeCaps {
    int Depth;    // InfoMaxIncludeDepth
    int Count;    // InfoMaxIncludes
    size_t Bytes; // InfoMaxIncludeBytes
};
extern tInfoIncludeCaps infoIncludeCaps; // the bounds in force; tests lower them
void infoReadCleanup();
char *InfoFindInPools(const char *dir, const char *name, int noSuffix);

// binary values (InfoBin.cpp)
void infoMD5(const void *data, size_t n, uint8_t digest[16]);
void infoBase64Encode(const uint8_t *p, size_t n, std::string &out);
int infoBase64Decode(std::string_view t, std::vector<uint8_t> &out);
std::vector<std::string> infoBinEncode(const void *data, uint32_t n, int compress, uint32_t m);
int infoBinDecode(std::string_view text, void **data, uint32_t *size);
