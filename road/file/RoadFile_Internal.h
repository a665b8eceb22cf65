// Road files, what the reader's and the writer's files share: a key formed in a fixed buffer,
// the walks of the reading order over the section table (with the one warning for a section
// that has no reader, or no writer), and the value tokens and named-value records that the
// network sections fill.
#pragma once

#include "road/core/Road.h"
#include "road/core/RoadTools.h"
#include "road/file/RoadFile.h"

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// A key formed from a format; keys of the road file are short, longer ones are cut.
// vsnprintf into buf (size > 0) for a key's format: %s, %d, %c and %% are put in here (a road
// file's keys are made by the hundred thousand), any other conversion by vsnprintf itself.
void roadKeyFormat(char *buf, size_t size, const char *fmt, va_list ap);

struct tRoadKey {
    char Buf[512];
    const char *f(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        roadKeyFormat(Buf, sizeof Buf, fmt, ap);
        va_end(ap);
        return Buf;
    }
};

enum { ROAD_FSEC_READENTRY = 0, ROAD_FSEC_READ = 1 };
// Whether the section has the reader (ROAD_FSEC_READENTRY or ROAD_FSEC_READ); when it has none
// and the file holds the section's keys, the one warning for it.
bool roadFileHasReader(tRoadFileRd *rd, int section, int which);
// The section's Read, when it has one.
void roadFileReadSection(tRoadFileRd *rd, int section);
// An open list: ReadEntry for n = 0, 1, ... (keys formed from fmt with the prefix and n) until a
// result ends it (endOnNonZero: any result but 0; else a positive one) or nothing is found
// under the key. A negative result is warned about with failFmt (code -2) when given.
void roadFileReadList(tRoadFileRd *rd, int section, const char *fmt, int endOnPositive,
                      const char *failFmt);
// A counted list (keys prefix, name, ".", n): ReadEntry for each entry; a negative result is
// logged as the error failFmt with code when given; stop: the first failure ends the list and
// is returned. 0 otherwise.
int roadFileReadCounted(tRoadFileRd *rd, int section, const char *prefix, const char *name,
                        int stop, int code, const char *failFmt);

// Objects of the road that each section writes (for the warning about a missing writer).
void roadFileCountContent(tRoadInst *road, int count[ROAD_nFileSections]);
// The section's Write, or, when it has none and the road holds count objects of it, the
// warning that they are left out (the write then fails).
void roadFileWriteSection(tRoadFileWr *wr, int section, int ownerId, int count);

// ---- what the network sections share ----

// The tokens of one value as the token readers cut them: an entry per token, NULL for a lone
// "-" or an empty token; texts owned.
struct tRoadTokens {
    // The tokens and their texts stay in the record itself up to the sizes below (every key of
    // the usual files): reading a key then takes no memory from the system.
    enum { LocalTokens = 64, LocalBytes = 1024 };
    char **T = LocalT;   // nT tokens into Buf; NULL for an empty token or a lone '-'
    int nT = 0, CapT = LocalTokens;
    char *Buf = LocalBuf; // the texts of all tokens, one after the other
    size_t BufCap = LocalBytes; // its size, kept from key to key
    tRoadTokens() = default;
    tRoadTokens(const tRoadTokens &) = delete;
    tRoadTokens &operator=(const tRoadTokens &) = delete;
    ~tRoadTokens();
    // Reads the value of key without its comment (roadTextUncommented; false when it is
    // missing, the tokens are then empty).
    bool read(tInfo *inf, const char *key);
    int n() const { return nT; }
    const char *at(int i) const { return i >= 0 && i < nT ? T[i] : nullptr; }
    // The tokens behind the first nFields, warned of by key (roadFileExtraWords) when there are
    // any: a value whose words go on behind its last field.
    void beyond(tRoadInst *road, const char *key, int nFields) const;

  private:
    char *LocalT[LocalTokens];
    char LocalBuf[LocalBytes];
};
// The key whose values the reader hands to the road while it lives, named by the road when it
// refuses one of them as no number a road can hold.
struct tRoadValueKey {
    tRoadInst *Road;
    const char *Was;
    tRoadValueKey(tRoadInst *road, const char *key) : Road(road), Was(road->ValueKey)
    {
        road->ValueKey = key;
    }
    tRoadValueKey(const tRoadValueKey &) = delete;
    tRoadValueKey &operator=(const tRoadValueKey &) = delete;
    ~tRoadValueKey() { Road->ValueKey = Was; }
};

// A named-value record of a kind, freed with its texts.
struct tRoadRec {
    int Kind;
    char **R = nullptr;
    explicit tRoadRec(int kind);
    tRoadRec(const tRoadRec &) = delete;
    tRoadRec &operator=(const tRoadRec &) = delete;
    ~tRoadRec();
    // Slot i takes a copy of text (NULL: empty).
    void set(int i, const char *text);
    const char *at(int i) const { return R ? R[i] : nullptr; }
    // Every text its own allocation, for code that frees or replaces the texts of R itself (a
    // split in place); false when memory runs out (the record is then as it was).
    bool own();

  private:
    // The slots and the texts set stay in the record itself while they fit (a record of up to
    // LocalSlots slots, texts of LocalBytes in all), so that a record read from a key takes no
    // memory from the system; a text in the store is overwritten, never freed, by its slot.
    enum { LocalSlots = 32, LocalBytes = 768 };
    bool inStore(const char *p) const
    {
        const std::less<const char *> before;
        return p && !before(p, Store) && before(p, Store + LocalBytes);
    }
    char *LocalR[LocalSlots];
    char Store[LocalBytes];
    int Used = 0;
    int nSlots = 0;
};
// Reads n tokens of a value (the token readers' rules) into the record: token i into slot
// slots[i], or into slot i without slots; a slot of -1 drops its token. False when a token is
// missing, a lone "-", or one before the last has no more text after it. *rest (when given): what
// follows the last token.
bool roadReadTokens(char *value, const int *slots, int n, tRoadRec &rec, std::string *rest);

// A value or a line that a reader splits into tokens itself, without its comment, by the
// parameter access layer's one rule (iValueUncommented: outside double quotes "#<...>" a marker,
// dropped, any other "#" ends it; a quoted token is a text, "#" and all, a sign's text "Exit
// #5", as the token readers take it and the writer quotes it). The text itself when it holds no
// "#" (blanks at its ends then kept).
std::string roadTextUncommented(const char *text);
// A copy of the key's single-line value without its comment (roadTextUncommented), for a reader
// that splits it with the token readers: 0, or -1 and no text when the key is missing.
int roadReadInfoFileLine(char **text, tInfo *inf, const char *key);
// A keyword value (a segment's, junction's or bump's type, the driving side, a projection's
// method) without its comment, as roadTextUncommented takes a line: "Straight # a
// straight" is "Straight". false when the key is missing.
bool roadReadInfoFileWord(std::string *word, tInfo *inf, const char *key);
// The warning (code -2) of words behind a value's last field, in the parameter reader's words
// (iExtraWordsWarn: the road's messages name the file where the reader's user logs them):
// "Words '<words>' behind the last field are ignored, key '<key>'".
void roadFileExtraWords(tRoadInst *road, const char *key, const char *words);
// The same for what a token cursor has left behind a value's last field (nothing when only
// blanks are left).
void roadFileExtraRest(tRoadInst *road, const char *key, const char *rest);

// The object id of a node table's id or dependsOn column (row from 0): true with *id (-1 for an
// empty cell), or false after the error that names the text, row and table key (a text that is
// no whole number: "3.7" names no object, and the row is left out rather than given any id).
bool roadNodeIdOf(tRoadInst *road, const char *key, int row, const char *text, int *id);
// What stands behind the first n blank-separated words of a text without its comment ("" when
// nothing does), for roadFileExtraRest of a reader that reads the words as numbers.
std::string roadWordsBehind(const char *text, int n);

// A text for the file: the slot's text, or "-" for an empty one, so that the later tokens keep
// their positions.
inline const char *roadTok(const char *t)
{
    return t && *t ? t : "-";
}

// One number of a named-value text, whatever its name: the whole value, finite and within the
// range (without one the bound of every road number, ROAD_NUMBER_ROAD); false, *value as it was,
// otherwise.
bool roadNVNumber(const char *text, double *value);
bool roadNVNumberIn(const char *text, double *value, const tRoadNumberRange &range);
// Whether the value of a named-value text is one number as a whole (NaN and infinity too).
bool roadNVIsNumber(const char *text);
// A whole number of a named-value text (an id, a count, a node; the shared grammar of
// iTextWhole), limited to the int range so that a number too large for an id reads as one no
// object has: false, *value as it was, for none ("3.7", "12abc").
bool roadNVInt(const char *text, int *value);
// The road-wide speed-type name of the text (with its name kept) as the number the record holds;
// a name of no speed type (but the writer's "Undefined") is warned about by key: Undefined.
char *roadSpeedTypeText(tRoadInst *road, const char *key, const char *text);

// The largest object id written raised to every node of a node list.
// Writes the nodes of the record's node slot (count in its count slot) as a node table: 9
// columns, or the 7 columns of height profiles when profile is set. Nothing without nodes.
void roadWriteNodeTable(tRoadFileWr *wr, const char *key, char *const *rec, int countSlot,
                        int nodeSlot, bool profile);

// The keys below an entry (a link, segment, lane section, lane, junction line, arm or connector
// path): its surface and its object block (bumps, markers, sensor objects) are read as objId's
// (roadReadEntrySurface, roadReadBumps, roadReadMarkers, roadReadSensorObjects); kinds no reader
// takes (lone traffic signs and lights outside a mount) get one warning for each kind the file
// holds, naming the first such key. objId -1: an entry that carries none of them, whose keys of
// these kinds are all warned about.
void roadFileSkipLaterKeys(tRoadFileRd *rd, const char *key, int objId);
// Whether some key of the file holds a marker list (worked out once per read).
bool roadFileMayHoldMarkers(tRoadFileRd *rd);
// A key, or a key with keys below it, in the handle.
bool roadFileKeyPresent(tInfo *inf, const char *key);
// The number of a single-line key as a whole (roadFileInt: a whole number within int): false
// when the key is missing, or with a warning naming key and text when it holds text where the
// number belongs (the caller then leaves its setting as it is).
bool roadFileDbl(tRoadInst *road, tInfo *inf, const char *key, double *value);
bool roadFileInt(tRoadInst *road, tInfo *inf, const char *key, int *value);
// Up to max numbers of a list (iTextNumbers: separated by white space, each a number as a whole,
// "# ..." and "#<...>" comments passed over): how many were read (the value may end early), or
// -1 when a word is no number, which *bad receives (when given).
int roadReadNumbers(const char *s, double *out, int max, std::string *bad = nullptr);
// The warning (code -2) of an entry a section reader leaves out: "Reading '<key>' - <why>:
// ignored".
void roadFileIgnored(tRoadInst *road, const char *key, const char *why);
// The warning (code -2) of a value a section reader takes in another form than given (what the
// text says is used instead): "Reading '<key>' - <text>".
void roadFileWarnKey(tRoadInst *road, const char *key, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
// The value of a named-value text (the text itself when it has no name); "" for none.
std::string roadNVValueText(const char *text);
// Whether some key of the file holds a list of the kind's word ("Bump", "Mount", "Material", ...)
// as a component followed by "0" (worked out once per read; true for a word not tracked): a
// reader looks for a kind's keys below each entry only when this says so.
bool roadFileMayHold(tRoadFileRd *rd, const char *word);

// ---- the object block and surface below an entry ----
// Each reads the keys below the entry P (a link, segment, lane section, lane, junction reference
// line, connector path, global or written reference line) for the object objId, which is the
// default parent of what it adds; roadFileSkipLaterKeys calls them in this order. Never fail:
// what cannot be read is warned about by its key.
void roadReadEntrySurface(tRoadFileRd *rd, const char *P, int objId); // RoadFileSurface.cpp
void roadReadBumps(tRoadFileRd *rd, const char *P, int objId);         // RoadFileBumps.cpp
void roadReadSensorObjects(tRoadFileRd *rd, const char *P, int objId); // RoadFileSensorObj.cpp
// 1 when the handle holds the first entry of a bump or sensor-object list (bridges and tunnels
// apart) below P, 0 otherwise.
int checkRefLineSOMBExist(tInfo *inf, const char *P); // RoadFileSensorObj.cpp
// The writers of the object block of the reference line rlId under K (its "%sRL.%d" key), called
// in this order for every reference line by the section of objects below reference lines.
void roadWriteSensorObjects(tRoadFileWr *wr, const char *K, int rlId); // RoadFileSensorObj.cpp
void roadWriteBumps(tRoadFileWr *wr, const char *K, int rlId);         // RoadFileBumps.cpp

// ---- the material of an object (RoadFileSurface.cpp) ----
// Reads the material number i of the object objId (which exists) from K.Material.<i>, K the
// object's key; 0 when it was set or the key is missing, negative (with a warning, code -2,
// naming the key or the object) when it is ignored. The road's default material: objId
// ROAD_OBJID_DEFAULT_MATERIAL.
int roadReadObjectMaterial(tRoadFileRd *rd, int objId, const char *K, int i);
// Writes the material number i of objId under K.Material.<i>; nothing when the object has none
// or its texture is empty.
void roadWriteObjectMaterial(tRoadFileWr *wr, int objId, const char *K, int i);

// ---- surfaces and mesh bumps (RoadFileSurface.cpp) ----
// The writer's side of roadReadEntrySurface, for the entry K of the object objId: its material
// 0 and, for a link, its own visualisation settings and its OpenCRG surfaces K.OpenCRG.n.
void roadWriteEntrySurface(tRoadFileWr *wr, const char *K, int objId);
// One OpenCRG surface under S (ID, File, Param, Tag) on the link or junction ownerId; 0 when
// added, -2 (with a warning naming the key) otherwise.
int roadReadOpenCRG(tRoadFileRd *rd, const char *S, int ownerId);
void roadWriteOpenCRG(tRoadFileWr *wr, int objId, const char *S);
// The mesh bump B (type "Mesh": B.Param, B.DeltaU, B.DeltaV, B.Elevation, B.Options) on the
// reference line parentId with the requested id; a legacy one with B.File becomes one or two
// OpenCRG surfaces on the link of that line (B.FileAddParams, B.HRV). The new object's id (the
// last surface's), or -1 without a message of its own (the road's refusals say why). Material,
// Tag and HRV of the bump are the caller's to read for that id.
int roadReadMeshBump(tRoadFileRd *rd, const char *B, int wantedId, int parentId);
// B.Param, material 0, B.Options and the grid tables of the mesh bump bumpId from its
// named-value record rec (RoadGetObjectSCE of type 203).
void roadWriteMeshBump(tRoadFileWr *wr, const char *B, int bumpId, char *const *rec);

// ---- markers ----

// The marker list "P.Marker.n" (n = 0, 1, ... up to the first without its Type) of the object
// objId, read with the file's layout of its version; each marker that cannot be read is warned
// about by its key (code -2) and skipped, the others are added to the road. Never fails.
void roadReadMarkers(tRoadFileRd *rd, const char *P, int objId);
// Writes the markers of the reference line rlId under "<K>.Marker.n" (K its "%sRL.%d" key), in
// the order of its marker list; markers whose record cannot be had are counted left out.
void roadWriteMarkers(tRoadFileWr *wr, const char *K, int rlId);
