// Road files: a road read from the program's parameter-file format (a road file of its own, or
// the road keys of a test-run file) and written back. The reader identifies the file, reads the
// road-wide keys and then every section in a fixed order through the section readers that the
// kind modules register, and finishes the road; the writer walks the sections in its fixed order
// through the same table. Here too: the token readers and key helpers every section reader uses,
// and the writer's formatter and key writers. Runs on the caller's thread, before the cycle.
#pragma once

#include "road/file/RoadSCE.h"

#include <cstdarg>

struct tInfo;
struct tRoadInst;

// Results of the reader (beside those of roadLog and the sections).
enum {
    ROAD_ERR_FILE_NOTFOUND = -30, // "File '%s' not found"
    ROAD_ERR_FILE_OPEN = -32,     // "Failed to open file '%s' (%s)"
    ROAD_ERR_NOROAD = -34,        // a test run without road keys
    ROAD_ERR_FILEIDENT = -35,     // neither a test run nor a road file that can be read
    ROAD_ERR_INFOFILE = -40,      // not a parameter file, or one that does not parse
    ROAD_ERR_LINKREAD = -12,      // "Reading link '%s' failed"
    ROAD_ERR_ROUTEREAD = -21,     // "Error occurred while reading '%s'"
    ROAD_ERR_LIMIT = -36          // the road passes a limit of the reader (the message names it)
};

// The reader's limits: a road file is refused as soon as what it has read passes one of them,
// before the memory of a road that large is spent (about 0.8 kB an object, 12 kB a kilometre of
// link with a lane each way; docs/road.md, "Large roads"), so that a bad file cannot take the machine:
// at the limits about 3.2 GB and 1.2 GB.
struct tRoadFileLimits {
    int MaxObjects;        // objects of the road (a link with a lane each way makes 36)
    double MaxLinkLengthKm; // total length of the links' reference lines [km]
};
extern tRoadFileLimits RoadFile_Limits; // {4000000, 100000}

// ---- identification ----

enum { ROAD_FILEIDENT_MSGLEN = 256 };
// 1 when the "FileIdent" (prefix.FileIdent with a prefix word) names a test run or an accepted
// version of the product (the version is stored on the road), 0 with the reason in msg.
int checkFileIdent(tRoadInst *road, tInfo *inf, const char *prefixWord, const char *product,
                   char msg[ROAD_FILEIDENT_MSGLEN]);

// ---- token readers (a cursor into a private copy of a value; *cursor NULL: exhausted) ----

// One text token: -1 at the end; 1 for a lone '-' (no value); 0 with a new copy in *text, or
// NULL for an empty token. "$(...)" tokens keep their form; tokens in double quotes lose them.
int readString(char **text, char **cursor);
// readString's token written to out instead, which holds strlen(*cursor) + 1 bytes (a token is
// never longer than the text it is read from); *length its length (0: an empty token).
int readStringInto(char *out, int *length, char **cursor);
// readString after any run of '=' and blanks.
int roadReadStrVal(char **text, char **cursor);
// One integer token, a whole number of the shared grammar (roadIntParse: decimal, 0x
// hexadecimal, 0 octal, signed, or a number without a fraction such as "40.0"): 0 and the value;
// 1 when the token is not a whole number within int (nothing stored); -1 when there is none.
int roadReadIntVal(int *value, char **cursor);

// ---- key helpers ----

// 0 and a new copy of the key's single-line value, -1 (NULL) when the key is missing.
int roadReadInfoFileStr(char **text, tInfo *inf, const char *key);
// The id asked for under key.ID (-1 when missing or a word); *second (may be NULL) the second
// integer when the value holds two, else -1. Each is a whole number of the shared grammar
// (roadIntParse); a number with a tail ("12abc", "12.5") is no id: ROAD_OBJID_REFUSED after an
// error naming the key and its value.
int roadGetObjId2Use(tRoadInst *road, tInfo *inf, const char *key, int *second);
// Sets key.Tag as the object's tag when present; RoadSetObjectTag's result, else non-zero.
int roadReadObjectTag(tRoadInst *road, tInfo *inf, int objId, const char *key);
// A multi-line value as a table of texts, column after column (row r, column c at c * rows + r),
// closed by an empty slot; NULL when the key is missing or empty or a line has another count.
char **roadInfoGetTable(tInfo *inf, const char *key, int columns, int *rows);
void roadInfoDeleteTable(char **table);
// Entries of a counted list: n = 0, 1, ... while prefix name.n.ID exists.
int countInfoListKeys(int major, tInfo *inf, const char *prefix, const char *name);
// A node table of 9 (id, dependsOn, s, lonRef, kind, value, gradient, e1, e2) or 7 columns
// (the same without id and dependsOn) under key: one 1D node per row on the parent; 0, -1 when
// the key is missing. A row the road refuses is warned about and left out.
int readNode1D_71(tRoadInst *road, tInfo *inf, const char *key, int parentId);
int readNode1D_60(tRoadInst *road, tInfo *inf, const char *key, int parentId);

// ---- reading ----

// Link and junction connections of the links read (old files keep them on the link).
struct tRoadLinkJunc {
    int LinkId;
    int JuncId[2]; // at the start and the end node, -1 none
    int ArmId[2];
};

// What every section reader is handed while a road is read.
struct tRoadFileRd {
    tRoadInst *Road;
    tInfo *Inf;
    const char *Prefix; // key prefix: "" for a road file, "Road." inside a test run
    int Major, Minor;   // version of the file
    tRoadLinkJunc *LJ;  // one entry per link read (room for the link count)
    int nLJ, LJCap;
    unsigned Skipped; // sections reported as not read (bit per section)
    unsigned SkippedKeys = 0; // kinds of keys below entries reported as not read (bit per kind)
    bool LaterKnown = false;  // LaterKinds has been worked out
    unsigned LaterKinds = 0;  // kinds of keys not read that the handle holds (bit per kind)
    double LinkLength = 0;    // total length of the links read so far [m]
    int nLinksMeasured = 0;   // entries of LJ whose length is in LinkLength
};
// After an entry of a counted list (key): ROAD_ERR_LIMIT, with the error that names the limit,
// the road's value and the entry, when the road has passed one of the reader's limits; else 0.
int roadFileCheckLimits(tRoadFileRd *rd, const char *key);
// Appends an entry to the link and junction table; 0, -1 when it is full.
int roadFileLinkJuncAdd(tRoadFileRd *rd, const tRoadLinkJunc *entry);

// Reads the road held by a test run or a road file into the road (objects present stay).
// 0 or the first finishing pass's non-negative result; -34 for a test run without road keys
// (no message), -35 for a file that cannot be read (message), -13 after a junction that failed,
// or another negative code.
int RoadReadInf(tRoadInst *road, tInfo *inf);
// Finds, opens, checks and parses the file, then RoadReadInf; 0 or a negative code.
int RoadReadInfoFile(tRoadInst *road, const char *fname);
// Whether the file at path begins with the parameter-file header ("#INFOFILE"); false when it
// cannot be opened.
bool RoadFileHasInfoHeader(const char *path);
// The road-wide keys below the prefix.
void readGeneral(tRoadInst *road, tInfo *inf, const char *prefix);

// ---- writing ----

// What every section writer is handed while a road is written.
struct tRoadFileWr {
    tRoadInst *Road;
    tInfo *Inf;
    const char *Prefix; // key prefix: "" or the prefix word and a point
    int MaxUsedObjId;   // the largest object id written (-1 none)
    int nConPath;       // running number of the connector paths written
    int nLeftOut;       // entries left out (each warned about): the write fails
    int nUserPath;      // running number of the user paths written
};
// Writes the road into the handle, under the prefix word when one is given. 0, or -1 when
// entries were left out (a warning names each).
int RoadWriteInf(tRoadInst *road, tInfo *inf, const char *prefixWord);
// The same into a new handle written to the file; 0, or -1 (the library's error text logged
// when the file cannot be written).
int RoadWriteFile(tRoadInst *road, const char *fname, const char *prefixWord);

// The named-value record of an entry to write; 0, or negative with the warning that names the
// entry's key and object (the write then fails).
int roadWriteGetObjectSCE(tRoadFileWr *wr, const char *key, int objId, int type, tRoadObjectSCE rec,
                          int *dependsOn);
// Counts an entry left out for another reason, with a warning naming its key.
void roadWriteLeftOut(tRoadFileWr *wr, const char *key, const char *why);

// The writer's formatter: %i int, %g double (15 digits, 0 up to 1e-9), %f (6 digits), %d
// double fixed with 15 decimals, %D with 3, %s text (empty or absent: "\"\"" when the format
// has several conversions, nothing when one), %S text without one pair of enclosing quotes
// (single conversion only), %% a percent sign. Into *buffer (grown as needed); 0, or -1 for %S
// in a format with several conversions (what was formatted stays).
int fmtStr(char **buffer, int *capacity, const char *format, va_list ap);
char *roadWriteGetFmtStr(const char *format, ...); // a new text, NULL when refused
// Appends (first: replaces) the formatted text to *buffer with a blank between; fmtStr's result.
int roadWriteAddFmtStr(char **buffer, int *capacity, int first, const char *format, ...);
// Sets key (K and N joined by a point; only one of them when the other is empty) to the
// formatted value; InfoSetStr's result.
int roadWriteInfoFileStr(tInfo *inf, const char *K, const char *N, const char *format, ...);
// Writes text under K.N (or under K.Options); nothing for none, empty or a text that begins
// with two double quotes.
void writeInfOpt(tInfo *inf, const char *K, const char *N, const char *text);
void writeInfOpt(tInfo *inf, const char *K, const char *text);
void roadWriteObjectTag(tRoadInst *road, tInfo *inf, const char *K, int objId);
// K.ID = the id (and the second integer unless it is -1); raises the largest id written.
int roadWriteId2Use(tRoadFileWr *wr, const char *K, int objId, int second);
void roadWriteUpdateMaxUsedObjId(tRoadFileWr *wr, int objId);

// ---- the sections ----

// The sections in the reader's order. Each is read and written by the kind module that owns it.
enum tRoadFileSectionId {
    ROAD_FSEC_MESSAGES = 0,  // stored messages ("%sMessage.%d"): Read
    ROAD_FSEC_TESTRUN_GCS,   // a test run's "Road.GCS.*" keys: Read
    ROAD_FSEC_GCS,           // geographic projection of the general keys: Read, Write
    ROAD_FSEC_VISUALIZATION, // the road's visualisation settings: Read, Write
    ROAD_FSEC_TERRAIN,       // terrain parameters: Read, Write
    ROAD_FSEC_MATERIAL,      // the road's default material: Read, Write
    ROAD_FSEC_BGIMAGES,      // counted list "%sBgImage.%d": ReadEntry, Write
    ROAD_FSEC_LINKS,         // counted list "%sLink.%d": ReadEntry (the link id), Write
    ROAD_FSEC_JUNCTIONS,     // counted list "%sJunction.%d": ReadEntry, Write
    ROAD_FSEC_GLOBALRL,      // open list "%sGlobalRL.%d" (1 ends it): ReadEntry, Write
    ROAD_FSEC_LANEPATHS,     // Read, Write
    ROAD_FSEC_USERPATHS,     // Read; Write per link and then per junction (the user paths of
                             // its junction links), numbered by tRoadFileWr.nUserPath
    ROAD_FSEC_CONPATHS,      // open list "%sConPath.%d" (1 ends it): ReadEntry; Write per link
                             // and then per junction, numbered by tRoadFileWr.nConPath
    ROAD_FSEC_CUSTOMPATHS,   // open list "%sCustomPath.%d" (non-zero ends it): ReadEntry, Write
    ROAD_FSEC_CONTROLLERS,   // traffic-light and right-of-way controllers: Read, Write
    ROAD_FSEC_RLOBJECTS,     // bumps, markers, sensor objects of "%sRL.%d": ReadEntry with the
                             // reference line's id as n, Write
    ROAD_FSEC_ROUTES,        // counted list "Route.%d" (no prefix): ReadEntry, Write
    ROAD_FSEC_NOTES,         // counted list "%sNote.%d": ReadEntry, Write
    ROAD_nFileSections
};
struct tRoadFileSection {
    // One entry of a list under its key (n: its number); what the result means is the list's
    // rule above and in the reading order.
    int (*ReadEntry)(tRoadFileRd *rd, const char *key, int n);
    // The section's keys read by the section itself; 0 or negative (logged by the section).
    int (*Read)(tRoadFileRd *rd);
    // Writes the section: ownerId -1, or the link or junction whose entries to write. 0 or
    // negative.
    int (*Write)(tRoadFileWr *wr, int ownerId);
};
// Installs the readers and writer of a section (copied); 0, -1 for an unknown section. A
// section without its reader is skipped with one warning when the file holds its keys; one
// without its writer leaves the road's objects of it out with a warning, and the write fails.
int roadFileSectionRegister(int section, const tRoadFileSection *s);
const tRoadFileSection *roadFileSectionGet(int section); // never NULL

// ---- the network sections ----

// One reference line under K: for a global line (parentId -1) or a junction line (parentId the
// junction) its header K first, the new line's id into *rlId; for a link's or custom path's line
// (*rlId its existing line) only the segments K.Seg.n. 0, 1 when the header key is missing, -1
// on failure (a bad segment is logged; the segments before it stay).
int roadReadRefLine(tRoadFileRd *rd, const char *K, int parentId, int *rlId);
// Writes the line rlId: K.ID, the header for global and junction lines, the segments under
// segPrefix (a terminating Connect segment at the end left out). 0, -1 when a segment could not
// be written.
int roadWriteRefLine(tRoadFileWr *wr, const char *K, const char *segPrefix, int rlId);
// A lane section under K on the link or junction link ownerId (*prevId: the section read before,
// -1 first): 1 when K.Start is missing, 0 read (or a duplicate reported and skipped), -1.
int roadReadLaneSection(tRoadFileRd *rd, const char *K, int ownerId, int *prevId);
int roadWriteLaneSection(tRoadFileWr *wr, const char *K, int lsId); // 0 or -1
// The owner's lateral offset K.LateralCenterLineOffset (with its ID); 0 also when there is none.
int roadReadLateralOffset(tRoadFileRd *rd, const char *K, int ownerId);
void roadWriteLateralOffset(tRoadFileWr *wr, const char *K, int offsetId);
// Installs the readers and writers of the network sections (links, junctions, global reference
// lines, lane paths, user paths, connector paths, custom paths, routes) once per process; later
// calls change nothing.
void roadFileSectionsRegisterBuiltIn(void);
// The named-value layouts of the geometry and network kinds, for each kind that has none yet.
void roadSCELayoutsRegisterBuiltIn(void);

// What the reader and writer ask of the road builder and the conversions; missing entries
// are stood in for as written beside them.
struct tRoadFileBuild {
    // Finishing pass over the built road: missing: the road update of every phase, and the road
    // valid when it succeeds.
    int (*BuilderFinish)(tRoadInst *road);
    void (*ComplementLanePaths)(tRoadInst *road);        // missing: nothing
    void (*ConvertConPathsToJuncLinks)(tRoadInst *road); // missing: nothing
    void (*Check)(tRoadInst *road);              // warnings on the built road; missing: none
    void (*SetAllUpdateFlags)(tRoadInst *road);  // missing: nothing
    void (*UnsetAutoMeshFlags)(tRoadInst *road); // missing: nothing
};
extern tRoadFileBuild RoadFile_Build;
