// Named values of the road: the text form in which any value of a road object may carry the
// name of a road-wide named parameter ("$w=3.5", "$(w=3.5 m)"), how one value and its name are
// found in such a text, how a value is formatted with its name, the typed slot readers, the
// slot counts of every kind's named-value record, and the string list and replace
// table with which the names of two roads are reconciled. No state; any thread.
#pragma once

#include "road/core/RoadTools.h"
#include "road/network/RoadNode1D.h"

struct tRoadInst;

// Value types of the split, the join and the single-value reader.
enum {
    ROAD_NV_DOUBLE = 1, // "%.*g" with 15 significant digits
    ROAD_NV_FLOAT = 2,  // "%.*g" with 6 significant digits
    ROAD_NV_INT = 3,    // "%d"
    ROAD_NV_STR = 4,    // a text, quoted or parenthesised by the flags
    ROAD_NV_RAW = 5     // a text taken whole, never with a name
};

// Flag words of the join: the editor form and the form of the road file (bits: 1 any set bit
// with a name gives the parenthesised form, its text quoted when it holds ')' or begins with a
// double quote, a number's name in parentheses when it holds a separator; 2 an unnamed text with
// a blank, a tab, ';' or a line break, or that begins with '=', '$' or a double quote (with bit
// 4 also one with a double quote anywhere), is quoted; 4 double quotes of a text are escaped).
// A quoted text has its quotes and backslashes escaped. ROAD_NV_USERITEMS: the text is an item
// of a user marker's values, whose reader takes the quotes off a quoted value after a name.
enum { ROAD_NV_EDITOR = 0, ROAD_NV_FILE = 7, ROAD_NV_USERITEMS = 8 };

enum { ROAD_NV_MAXLEN = 1023 }; // characters of a formatted named-value text

// A writable copy of a text that a reader cuts up (NULL for NULL, or when a long one cannot be
// allocated): on the stack when it is short, as every number and name is, so that reading a
// value allocates nothing.
class tRoadScratchText {
  public:
    explicit tRoadScratchText(const char *text);
    ~tRoadScratchText();
    tRoadScratchText(const tRoadScratchText &) = delete;
    tRoadScratchText &operator=(const tRoadScratchText &) = delete;
    char *get() const { return P; }

  private:
    char Local[256];
    char *P = nullptr;
};

// A named-value record: one owned text per member of the kind's public record, in member order
// (composite members hold pointers to lists or sub-records kept in the same slots). The record
// array has getStructMemberCount(kind) slots.
typedef char **tRoadObjectSCE;

// A node-list member is split into and merged from the exchange form of a 1D node list
// (tRoadNode1DExtList, road/network/RoadNode1D.h): two ints, five doubles and two ints per node,
// in the order of the node record.
enum { ROAD_SCE_NODE1D_SLOTS = 9 }; // texts of one 1D node record

// Renaming table of an import: old names and the new names they take, in parallel arrays.
struct tRoadSCEReplaceTable {
    int n;      // pairs
    int Cap;    // room in both arrays (2, doubling)
    char **Old; // owned
    char **New; // owned
};

// ---- one value in a text ----

// The value of a named-value text: a pointer into text, which is cut with a NUL right after the
// value (callers pass a copy); NULL when the text holds none. rest non-zero takes the whole rest
// of the text for an unquoted value of the plain and the named form.
char *nvGetValStr(char *text, int rest);
// Splits one text (cut in place) into its name (a new copy or NULL in *name) and its value of
// the type (double*, float*, int*, or char** receiving a copy for ROAD_NV_STR and ROAD_NV_RAW;
// ROAD_NV_RAW copies the whole text and leaves name and length alone). *length (may be NULL)
// receives the characters the named value takes from its first non-blank character. 0, or -1
// (name NULL) when the text is NULL, holds no value, or a number is asked of an empty value or
// of one that is no number as a whole (as the typed readers read numbers).
int roadSplitNV(char *text, char **name, void *value, int type, int *length);
// One value without its name: numbers by the typed readers, ROAD_NV_STR and ROAD_NV_RAW a copy
// of the whole text; 0, -1 for a NULL text or output, or the reader's result.
int roadNVGetVal(const char *text, void *value, int type);
// The text of a value (const double*, const float*, const int*, or const char *const * for the
// text types) under its name (NULL or "" none) in the form of flags, as a new text in *text.
// 0; -1 for a NULL output, a NULL number or a result longer than ROAD_NV_MAXLEN characters.
int roadConcatNV(int flags, const char *name, const void *value, int type, char **text);

// ---- typed slot readers ----
// Each reads the value of the owned text in *slot (nothing changes when slot or *slot is NULL:
// result 1), then replaces the text by a copy of its name, or NULL when it has none. 0 when a
// value was found, -1 when not (the output then stays as it was). A number is the whole value
// (iTextNumber, core/rt/InfoUtils.h; an empty value reads 0): a value that holds anything
// else is ROAD_NV_NOTNUMBER, one outside the range (roadNumberIn; without one the bound every
// number of a road has, ROAD_NUMBER_ROAD) ROAD_NV_BADNUMBER, the output as it was in both. An
// int is a whole number (iTextWhole: "0x10" is 16, "010" 8, "40.0" 40) limited to the int
// range, so that a number too large for an id reads as one no object has; a number with a
// fraction is ROAD_NV_NOTWHOLE: "3.7" is cut to no int.
enum { ROAD_NV_BADNUMBER = -2, ROAD_NV_NOTNUMBER = -3, ROAD_NV_NOTWHOLE = -4 };

// How a reader leaves the old text: ROAD_NV_SLOT_KEEP to the caller, ROAD_NV_SLOT_FREE freed
// (the default), ROAD_NV_SLOT_CUT cut in place to its name, for a text that is no allocation of
// its own (a packed record's): the slot then points at the name inside the old text, or is NULL
// without one, and nothing is allocated or freed.
enum { ROAD_NV_SLOT_KEEP = 0, ROAD_NV_SLOT_FREE = 1, ROAD_NV_SLOT_CUT = 2 };
// a new copy of the whole rest; "" gives NULL
int getStr(char **slot, char **value, int how = ROAD_NV_SLOT_FREE);
int getInt(char **slot, int *value, int how = ROAD_NV_SLOT_FREE);
int getDbl(char **slot, double *value);
int getFlt(int freeOld, char **slot, float *value); // freeOld: the ROAD_NV_SLOT_* above
int getDblIn(char **slot, double *value, const tRoadNumberRange &range,
             int how = ROAD_NV_SLOT_FREE);
int getFltIn(int freeOld, char **slot, float *value, const tRoadNumberRange &range);
// The name of a named-value text cut in place (the text is cut after the name): a pointer into
// text, NULL when it has none (text then unchanged).
char *roadNVCutName(char *text);
// The error of a number a typed reader refused (rc ROAD_NV_NOTNUMBER, ROAD_NV_BADNUMBER or
// ROAD_NV_NOTWHOLE, the range it was read in) with its text and the key the road's reader is reading (its ValueKey);
// nothing for any other rc.
void roadNVBadNumber(tRoadInst *road, const char *text, int rc, const tRoadNumberRange &range);
// The name of a named-value text (a new copy), NULL when it has none.
char *roadNVGetName(const char *text);

// ---- records ----

// Slots of the named-value record of a kind; -1 for a kind without one.
int getStructMemberCount(int kind);
// count 1D node records (records[i] of ROAD_SCE_NODE1D_SLOTS texts) into the exchange form
// (list->Ext newly allocated), every text replaced by its name as how says (ROAD_NV_SLOT_*). -1 at the first text without a
// value (the list is kept for the caller to free), else 0.
int splitList(int count, char ***records, tRoadNode1DExtList *list, int how = ROAD_NV_SLOT_FREE);
// Copies the nine texts of a 1D node record (dst's old texts are freed; NULL stays NULL).
void cpNode1D(char *const *src, char **dst);
// deep: n texts of src copied into dst (old texts freed), each that the table holds as an old
// name copied as its new name; deep 0: dst takes src's pointers.
void cpNStr(char *const *src, char **dst, int n, const tRoadSCEReplaceTable *table, int deep);
// A copy of text, or of its new name when the table holds it; text NULL: a copy of fallback.
char *roadSCEStrDupReplace(const char *text, const tRoadSCEReplaceTable *table,
                           const char *fallback);

// ---- string list and replace table ----

// Adds a copy of text unless the list holds it (2 slots first, doubling); 0, -1 out of memory.
int roadSCEAddToStrList(const char *text, int *capacity, int *count, char ***list);
int roadSCEIdxInStrList(const char *text, int capacity, int count, char *const *list); // or -1
void roadSCEFreeStrList(int *capacity, int *count, char ***list);
// Appends copies of a pair unless old is in the table already (made on first use); 0, -1.
int roadSCEAddToReplaceStrTable(const char *oldName, const char *newName,
                                tRoadSCEReplaceTable **table);
int roadSCEIdxInReplaceStrTable(const char *text, const tRoadSCEReplaceTable *table); // or -1
void roadSCEFreeReplaceStrTable(tRoadSCEReplaceTable **table);
