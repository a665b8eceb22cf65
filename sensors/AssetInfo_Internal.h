// What the asset-info reader's files share: the private part of a description, the parameter-
// file helpers it reads with, the search paths, and the string list and string helpers under
// them. Only the reader's files and their tests include this.
#pragma once

#include "sensors/AssetInfo.h"

#include <cstddef>

struct tInfo;
struct tInfoError;

enum {
    AInfo_PathMax = 260, // longest file path of a parent
    AInfo_NameMax = 256, // longest node-hierarchy name
    AInfo_KeyMax = 256   // buffer of a composed key (at most 255 characters)
};

// The private part of a description.
struct tAssetInfoPriv {
    tInfo *Inf;              // the merged keys of the file and its parents (owned)
    char *FName;             // the file name as the caller gave it (owned), NULL for a buffer
    char *Path;              // the file that was read (owned), NULL for a buffer
    tAssetInfoLogFunc Error; // the source's error hook
    tAssetInfoLogFunc Warn;  // the source's warning hook
};

// Every allocation of the reader's lists goes through this (calloc's form); the tests put a
// failing one in to see that the failure is reported and only empties the list.
extern void *(*aInfo_Calloc)(size_t n, size_t size);

// ---- strings ----

// Singly linked list of owned strings.
struct tStringList {
    char *Str;         // owned copy
    tStringList *Next; // next element (owned)
};

tStringList *StringListNew(const char *s); // one element with a copy of s; NULL for NULL
void StringListDelete(tStringList *list);   // frees every element
int listContains(const tStringList *list, const char *s); // 1 on an exact match
int listAppend(tStringList **list, const char *s);       // copy at the end; 0 or -1
char **listFlatten(const tStringList *list); // NULL-terminated copies; NULL when empty or no memory

char *strDup(const char *s);           // copy, NULL for NULL or out of memory
int strCount(char *const *list);       // entries of a NULL-terminated list (0 for NULL)
// Copies a then appends b into buf of size n, cut to fit; buf is always terminated.
void strCpyCat(char *buf, size_t n, const char *a, const char *b);
int startsWith(const char *s, const char *prefix); // 0 for NULL arguments or a shorter s
void freeStrings(char **list);                      // every string, then the array; NULL: nothing

int isPathRelative(const char *path); // 0 for "/x", "\x" and "C:..."
// "%s/%s" of dir and name as a new string; NULL when mustExist and it does not exist.
char *joinPaths(const char *dir, const char *name, int mustExist);
int joinedPathExists(const char *dir, const char *name); // 1 when "%s/%s" exists

// ---- search paths ----

void setSearchPaths(tStringList *paths); // takes the list, frees the old one
void clearSearchPaths(void);
const tStringList *getSearchPaths(void);
// A copy of an absolute name; a relative one joined with the first search path where it
// exists; else NULL. The caller frees it.
char *findFile(const char *name);

// ---- messages ----

// "<msg> '<key>'", with a value "<msg> '<key> = <value>'"; nothing when cb is NULL.
void logKeyValue(tAssetInfoLogFunc cb, const char *msg, const char *key, const char *value);
// The errors of a read, headed by "InfoFile Error's in '<name>':".
void logErrors(tAssetInfoLogFunc cb, const char *name, const tInfoError *errors);
// Reports through cb when value is longer than AInfo_PathMax (AInfo_NameMax) characters;
// 1 when it is, else 0.
int checkPathLength(tAssetInfoLogFunc cb, const char *key, const char *value);
int checkNameLength(tAssetInfoLogFunc cb, const char *key, const char *value);

// ---- values ----

const char *readString(tInfo *inf, const char *key); // value or ""
const char *readString_(tInfo *inf, const char *prefix, const char *suffix);
const char **readText(tInfo *inf, const char *key); // lines (array owned by the caller) or NULL
const char **readText_(tInfo *inf, const char *prefix, const char *suffix);
void readVec3(tInfo *inf, const char *key, double v[3]); // missing: v unchanged
void readVec3_(tInfo *inf, const char *prefix, const char *suffix, double v[3]);
void readVec6(tInfo *inf, const char *key, double v[6]);
int readBool(tInfo *inf, const char *key); // 1 for "true" or "1"

// ---- files ----

// Reads the file name (looked up in the search paths) into inf and checks its identity:
// AssetInfo_Ok, ErrNotFound, ErrIdent, ErrAlloc (syntax errors, reported with the name).
// *path gets the file that was read (the caller frees it) when path is not NULL.
int infoReadFile(tInfo *inf, const char *name, tAssetInfoLogFunc err, char **path);
int infoReadBuffer(tInfo *inf, const char *buffer, tAssetInfoLogFunc err);
// Reads the parents named by keyParent into inf, keys of nearer files winning: 0 or a
// negative tAssetInfoResult.
int infoParentsRead(tInfo *inf, const char *keyParent, const char *keyHierarchy,
                    tAssetInfoLogFunc err);
// Copies the keys of src into dst: every key with overwrite, else those dst lacks.
void infoMerge(tInfo *dst, tInfo *src, int overwrite);
// Writes inf to fname; 0, or -1 reported through err.
int infoWriteFile(tInfo *inf, const char *fname, tAssetInfoLogFunc err);
