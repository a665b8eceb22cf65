// Road objects in named-value form: every object can be added, read back, changed, copied and
// freed as a named-value record (one text per member of its kind's public record, each with the
// name of the road-wide named parameter it is bound to), and every object keeps the names its
// members came in with, so that they leave again under those names. The shape of each kind's
// record (slot count, count, list and sub-record slots) is fixed here; how its slots map onto the
// kind's public record is the kind's layout, which each kind module registers at start-up.
// Layouts are process-wide and written before any road exists; one thread per road.
#pragma once

#include "road/file/RoadNamedValue.h"

#include <cstddef>

struct tRoadInst;

// ---- shapes: what each slot of a kind's record holds ----

enum tRoadSCESlotKind {
    ROAD_SCE_TEXT = 0, // one owned text (the default of every slot)
    ROAD_SCE_COUNT,    // a plain decimal count, never named: the length of a list below
    ROAD_SCE_NODES,    // array of Count 1D node records (ROAD_SCE_NODE1D_SLOTS texts each)
    ROAD_SCE_VECTOR,   // array of Count + Plus texts
    ROAD_SCE_PAIRS,    // array of 2 x Count texts (x0, y0, x1, y1, ...)
    ROAD_SCE_MATRIX,   // array of Count rows, each an array of Count2 texts
    ROAD_SCE_SUBREC,   // a nested record of the shape Sub
    ROAD_SCE_STRLIST   // a NULL-terminated list of texts
};
struct tRoadSCEShape;
struct tRoadSCESlotShape {
    int Slot;                 // slot index
    int Kind;                 // tRoadSCESlotKind
    int Count, Count2;        // slots holding the counts of a list (-1 none)
    int Plus;                 // vectors: entries beyond the count
    const tRoadSCEShape *Sub; // sub-records
};
struct tRoadSCEShape {
    int nSlots;
    int nComposite;
    const tRoadSCESlotShape *Composite; // the slots that are not plain texts
};
// The shape of a kind's record (the pseudo-kinds 5000 visualisation and 5001 material too);
// NULL for a kind without named-value form.
const tRoadSCEShape *roadSCEShape(int kind);
enum { ROAD_SCE_VIS = 5000, ROAD_SCE_MATERIAL = 5001 };

// ---- records ----

// A zeroed record of the kind's slots in *rec; 0 (rec NULL for a kind without one), -1 memory.
int roadMemCallocSCE(int kind, tRoadObjectSCE *rec);
// Frees every text, list and sub-record the record owns and sets its slots to NULL; the array
// itself stays with the caller. Nothing for a NULL record or a kind without named-value form.
void RoadFreeObjectContentSCE(tRoadObjectSCE rec, int kind);
// The same for a record whose own slots may hold texts in keep .. keep + keepBytes that are no
// allocations of their own (they are cleared, not freed).
void roadSCEFreeContentKeeping(tRoadObjectSCE rec, int kind, const char *keep, size_t keepBytes);
// Copies src into the empty record dst (texts duplicated, or shared when deep is 0, each old
// name of the table taken as its new name; lists always duplicated). 0, -1 for a kind without
// named-value form or memory.
int roadCopySCE(char *const *src, tRoadObjectSCE dst, int kind, const tRoadSCEReplaceTable *table,
                int deep);
// A copy of src (as roadCopySCE makes it, deep) packed into one piece of the road's arena: the
// slot array and the arrays of its lists and sub-records, then their texts (each old name of the
// table taken as its new name). Its size in *bytes; NULL (bytes 0) for a kind without
// named-value form, a road without arena, or memory. A packed record is read and split like any
// other, but its texts and arrays are no allocations of their own: a split cuts the texts in
// place (ROAD_NV_SLOT_CUT), and the piece goes back whole (roadSCEGiveNames).
tRoadObjectSCE roadSCEPack(tRoadInst *road, char *const *src, int kind,
                           const tRoadSCEReplaceTable *table, int *bytes);
// Frees a names record of the kind: a packed one (bytes > 0) goes back to the road's arena, any
// other is freed with its content. Nothing for NULL.
void roadSCEGiveNames(tRoadInst *road, tRoadObjectSCE rec, int kind, int bytes);
// Frees the texts of one array and the array: n, 2n or 3n texts; the pointer becomes NULL.
void roadFreeStrVector(char ***array, int n);
void roadFreeStrVec2(char ***array, int n);
void roadFreeStrVec3(char ***array, int n);
// rows arrays of cols texts, then the row array; the pointer becomes NULL.
void roadFreeStrMatrix(char ****rows, int nRows, int nCols);

// ---- junction height maps in named-value form (kind 0: 7 texts; kind 2: the grid) ----

enum {
    ROAD_SCE_HM_SIMPLE = 0,
    ROAD_SCE_HM_GRID = 2,
    ROAD_SCE_HM_SIMPLE_SLOTS = 7,
    ROAD_SCE_HM_GRID_SLOTS = 13
};
// Fills dst (of the kind's slots) from src through the table, or with the defaults when src is
// NULL; other kinds: nothing.
void roadCopyHeightMapSCE(char *const *src, tRoadObjectSCE dst, int kind,
                          const tRoadSCEReplaceTable *table);
// Frees the texts and lists of a height-map record (the record itself stays); NULL: nothing.
void RoadFreeHeightMapContentSCE(tRoadObjectSCE rec, int kind);

// ---- names in use ----

// Adds every name bound anywhere in the road (its visualisation, every object's names record,
// a link's own visualisation) to the string list, each once in order of first appearance. 0.
int roadSCEGetAllNamedValues(tRoadInst *road, int *capacity, int *count, char ***list);
// The names of a visualisation names record (members 0 to 11 and the list in member 12).
void getVisualizationNamedValues(char *const *names, int *capacity, int *count, char ***list);

// ---- layouts: how a kind's slots map onto its public record ----

// How a member's text is made from its field (merge) and read into it (split).
enum tRoadSCEMark {
    ROAD_SCE_M_NONE = 0, // carries no value: merge leaves it empty, the split clears it
    ROAD_SCE_M_DBL,      // double field, 15 significant digits
    ROAD_SCE_M_DBL6,     // double field written with 6 significant digits
    ROAD_SCE_M_FLT,      // float field, 6 significant digits
    ROAD_SCE_M_INT,      // int field
    ROAD_SCE_M_LONREF,   // int field holding a longitudinal reference code (2 reads 0, 3 reads 1)
    ROAD_SCE_M_ENUM,     // int field written by its name (Enum) while the road is written
    ROAD_SCE_M_STR,      // owned text field with its name
    ROAD_SCE_M_RAW,      // owned text field as it is, never named
    ROAD_SCE_M_COUNT,    // int count field of a list member (Offset -1: node lists)
    ROAD_SCE_M_OBJID,    // the object's own id, never named; not read by the split
    ROAD_SCE_M_NODES,    // the object's node list, through the layout's node functions, made
                         // only while the road is written
    ROAD_SCE_M_DVEC,     // double * field of Count (+ Plus) values
    ROAD_SCE_M_DPAIRS,   // double * field of 2 x Count values
    ROAD_SCE_M_MATRIX,   // double ** (float ** with ROAD_SCE_F_FLOATROWS) field of Count rows
                         // of Count2 values, written with 6 digits
    ROAD_SCE_M_SUB,      // pointer field to a block laid out by Sub (NULL: none)
    ROAD_SCE_M_KEEP      // a text the public record has no field for (a marker's options):
                         // kept as it is in the object's names record and handed back whole
                         // by the merge, never named; no field (Offset -1)
};
enum {
    ROAD_SCE_F_REQUIRED = 0x1,     // int member whose absence fails the split (read last)
    ROAD_SCE_F_STOPIFABSENT = 0x2, // an absent member ends the split with success
    ROAD_SCE_F_DASH = 0x4,         // a NULL text is written as "-" while the road is written
    ROAD_SCE_F_FLOATROWS = 0x8     // matrix rows of floats
};
// Names of an enumeration's codes (Part of the road file's name tables).
struct tRoadSCEEnum {
    int (*Str2Type)(const char *name);
    const char *(*Type2Str)(int code);
};
struct tRoadSCELayout;
struct tRoadSCEMember {
    int Mark;                  // tRoadSCEMark
    int Offset;                // byte offset of the field in the public record, -1 none
    unsigned Flags;            // ROAD_SCE_F_*
    int Count, Count2;         // lists: the members holding the counts
    int Plus;                  // vectors: values beyond the count
    const tRoadSCEEnum *Enum;  // ROAD_SCE_M_ENUM
    const tRoadSCELayout *Sub; // ROAD_SCE_M_SUB
};
struct tRoadSCELayout {
    int RecordSize;               // bytes of the record (sub-blocks: allocated by the split)
    int nMembers;                 // the kind's slot count
    const tRoadSCEMember *Member; // nMembers, in slot order
    // The public record's defaults before a split (zeros when NULL).
    void (*Defaults)(void *record);
    // Node lists: a new exchange list of the object's nodes (freed by the caller), and the
    // setting of a split list after the object was added or set. 0 or negative.
    int (*GetNodes)(tRoadInst *road, int objId, tRoadNode1DExtList *list);
    int (*SetNodes)(tRoadInst *road, int objId, const tRoadNode1DExtList *list);
    // What the members cannot express, after them: merge (flags as roadConcatNV's) and split.
    // 0 or -1.
    int (*MergeExtra)(tRoadInst *road, int objId, const void *record, tRoadObjectSCE rec,
                      char *const *names, int flags);
    int (*SplitExtra)(tRoadInst *road, tRoadObjectSCE rec, void *record);
};
// The range the numbers of a member (a slot of the kind's record) are read in: the bound of
// every road number, ROAD_NUMBER_ROAD (road/core/RoadTools.h), unless the kind's own checks
// allow more (road/file/RoadSCENumberRanges.cpp). Kind -1 (a sub-record): the bound.
tRoadNumberRange roadSCEMemberRange(int kind, int slot);
// Installs the layout of a kind (the pointer is kept; NULL takes it out). 0; -1 for a kind
// without named-value form or a layout that does not fit the kind's shape.
int roadSCELayoutRegister(int kind, const tRoadSCELayout *layout);
const tRoadSCELayout *roadSCELayoutGet(int kind); // NULL when none

// ---- objects in named-value form ----

// Switches a road in edit mode (mode bit 0x4) into named-value mode; 0, -1 otherwise.
int RoadInitSCE(tRoadInst *road);
// Fills the empty record rec from the object's public record and its names (file form while
// the road's writing mark is set); *dependsOn (may be NULL) the object a support point depends
// on, -1 otherwise. 0 (also for a kind without named-value form: nothing written); -1 when the
// public record cannot be had, the kind has no layout or a list lacks its values.
int roadMergeSCE(tRoadInst *road, int objId, int kind, tRoadObjectSCE rec, int *dependsOn);
// The form named values are made in for the road: file form while the writer writes it, else
// editor form.
int roadSCENVMode(const tRoadInst *road);
// One value under its name into *text (the old text freed), in the road file's form while the
// road's writing mark is set; roadConcatNV's result.
int nvMergeDbl(tRoadInst *road, const char *name, const double *value, char **text);
int nvMergeInt(tRoadInst *road, const char *name, const int *value, char **text);
int nvMergeStr(tRoadInst *road, const char *name, const char *value, char **text);
// The nine texts of one node of an exchange list (ids never named, values under names[2..8]).
int nvMergeNode1D(tRoadInst *road, char *const *names, const tRoadNode1DExt *node,
                  tRoadObjectSCE rec);
// One new node record per node of the list in *records, named by each node's own entry; 0, -1.
int mergeList(tRoadInst *road, const tRoadNode1DExtList *list, char ****records);
// Reads the value slots of rec into the zeroed public record (each slot becomes its name; count
// slots keep their texts) and the node list into *nodes (may be NULL). 0 or -1.
int roadSplitSCE(tRoadInst *road, tRoadObjectSCE rec, void *record, tRoadNode1DExtList *nodes,
                 int kind);
// Adds an object from a copy of rec (the caller's record is left as it is); parentId, parent2,
// refId, refId2 and objId (-1: the first free id) go to the kind's add unchanged. The new id, or
// -1 (no message of its own).
int roadAddObjectSCE(tRoadInst *road, int parentId, int parent2, int type, char *const *rec,
                     int refId, int refId2, int objId);
int RoadAddObjectSCE(tRoadInst *road, int parentId, int parent2, int type, char *const *rec,
                     int refId);
// Changes an object from rec; 0, -1 (type, id, split or set refused), -4 (memory).
int RoadSetObjectSCE(tRoadInst *road, int objId, int type, char *const *rec, int dependsOnId);
// The object as a named-value record for the caller (freed with RoadFreeObjectContentSCE);
// -1 for another type or an unknown id, else roadMergeSCE's result.
int RoadGetObjectSCE(tRoadInst *road, int objId, int type, tRoadObjectSCE rec, int *dependsOn);
void RoadDeleteObjectSCE(tRoadInst *road, int objId);
