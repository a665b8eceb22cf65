// Parameter access layer: how models read their parameters in _New. Mandatory reads log
// "No entry ..." as an EC_Init error and raise one process-wide error count that callers compare
// before and after their reads; optional reads fall back to a default silently when a key is
// missing or empty. A number or switch read, mandatory or optional, refuses a value that is none
// as a whole (a word, "12abc", "1.5" for a whole number) by key and file, counted as an error:
// the step that compares the count fails with the reason, and the read gives its default. Also: table
// reads, whole-file reads with error reports, key renaming, debug dumps, and the named and key
// values that clients set by message. One thread at a time (main or test-run start thread).
#pragma once

#include "infofile/Info.h"

#include <cstdio>
#include <string>
#include <vector>

// ---- error count ----

// Errors counted by the mandatory reads, the checked table reads and iPreprocess_Entry since
// program start; never reset.
int GetInfoErrorCount();
// A value that the reader refuses although it is a well-formed number (a negative area, a
// descending axis): logs "<text>, key '<key>', file '<file>'" (EC_Init) and counts an error, so
// that the step checking the count fails with the reason. -1.
int iValueError(tInfo *inf, const char *key, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// A value the reader takes but corrects or replaces: logs "<text>, key '<key>', file '<file>'"
// as an EC_Init warning (nothing counted), the text saying what is used instead. 0.
int iValueWarn(tInfo *inf, const char *key, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// The same for a text that names its key itself, as the program's older texts do ("<key> = <value>
// is not a valid ...", "Missing Curve '<key>'"): logs "<text>, file '<file>'", so that the key is
// named once. iFileError counts and returns -1 as iValueError; iFileWarn returns 0.
int iFileError(tInfo *inf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int iFileWarn(tInfo *inf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- checked reads: the value of a key within what it may be ----
// A refused value is logged with its key and file as iValueError does (counted) and the result
// is the default; a missing or empty key gives the default without a message.

// An optional number that must be finite and lie within lo .. hi (either bound may be
// -HUGE_VAL or HUGE_VAL): 1 read into *v, 0 missing or empty (*v = def), -1 refused ("Value
// '<text>' is no number", "Value '<text>' is below <lo>", "Value '<text>' is above <hi>"; *v =
// def).
int iGetNumIn(tInfo *inf, const char *key, double def, double lo, double hi, double *v);
// As iGetNumIn for a number that must lie above lo, not at it (a time-out, a period): "Value
// '<text>' is not above <lo>".
int iGetNumAbove(tInfo *inf, const char *key, double def, double lo, double hi, double *v);
// An optional whole number within lo .. hi (strtol base 0, or a number without a fraction such
// as "1e3"): as iGetNumIn, refusing "Value '<text>' is no whole number" and "Value '<text>' is
// out of range (<lo> .. <hi>)".
int iGetIntIn(tInfo *inf, const char *key, int def, int lo, int hi, int *v);
// One choice of a key that selects a mode, kind or variant.
struct tInfoChoice {
    const char *text; // as the file writes it, exactly ("Nearest"; "1" for a numbered mode)
    int value;        // what it selects
    const char *what; // its meaning for the list of a refusal ("shared memory"), or NULL
};
// The value of key as one of the n choices of set: 1 read into *v, 0 missing or empty (*v =
// def), -1 refused (*v = def): "Value '<text>' is none of <list>", the list of every choice with
// its meaning ("0 (automatic), 1 (shared memory), 2 (UDP)", "'Nearest', 'None'"). A choice
// whose text is a whole number takes that number however it is written ("01", "0x1").
int iGetChoice(tInfo *inf, const char *key, const tInfoChoice *set, int n, int def, int *v);
template <int N>
int iGetChoice(tInfo *inf, const char *key, const tInfoChoice (&set)[N], int def, int *v)
{
    return iGetChoice(inf, key, set, N, def, v);
}
// The list of the choices as a refusal gives it, for a message of the caller's own (a buffer
// that the next call overwrites).
const char *iChoiceList(const tInfoChoice *set, int n);
// The readers' parse of a value without its key, for a caller that reports in its own words (a
// value read through the parameter-file library, a command's argument): 1 when text is a
// number as a whole (as iGetDblOpt takes it, into *v), 0 when it is empty (blanks or a comment
// only), -1 when it is none. iTextWhole as iGetLongOpt takes a whole number, -2 beyond lo .. hi.
int iTextNumber(const char *text, double *v);
int iTextWhole(const char *text, long lo, long hi, long *v);
// One word of a text that holds several (a field of a line, a step's argument), told three ways:
// 1 a number as a whole (as iTextNumber, into *v); 0 no number at all, a word where a word may
// stand (empty, "offset", "R2", "info", "nano", "-Brake"; *v unchanged); -1 a number followed by
// a tail ("3x", "1,5", ".5m", "0x1Fg"), which no reader takes as its leading digits.
int iWordNumber(const char *word, double *v);
// The same for a whole number within lo .. hi (as iTextWhole, into *v): 1; 0 no number at all;
// -1 a number with a tail or a number that is no whole one ("2.5", "inf", "nan"); -2 a whole
// number beyond lo .. hi.
int iWordWhole(const char *word, long lo, long hi, long *v);
// The numbers of a text that holds several (a vector key "2.72 0.0 0.58", a row of a table, a
// field list), its words separated by blanks, each a number as a whole as iTextNumber takes it;
// "#" begins a comment to the end, "#<...>" one within the text (as the table reader takes
// them). The count of the numbers (the first max of them into v), 0 for a NULL or empty text, -1
// when a word is no number ("4.1x", "1-2"). Nothing here allocates.
int iTextNumbers(const char *text, double *v, int max);
// The same for whole numbers within lo .. hi (as iTextWhole): the count, -1 when a word is no
// whole number, -2 when one lies beyond lo .. hi.
int iTextWholes(const char *text, long lo, long hi, long *v, int max);
// The n numbers of a one-line key already read (a position, a field of view): 0 when all are
// finite, else -1 after "Value '<text>' holds a number that is not finite" (counted).
int iValuesFinite(tInfo *inf, const char *key, const double *v, int n);
// A table already read column by column (rows x cols, as iGetTable2 gives it): 0 when every
// entry is finite, else -1 after "Value '<entry>' of row <r>, column <c> is no number"
// (counted) for the first one that is not.
int iTableFinite(tInfo *inf, const char *key, const double *t, int rows, int cols);
// The text of a value key for a message: the value without trailing blanks, CR or comment; ""
// for a missing key or a text key. A buffer of the handle's module that the next call
// overwrites.
const char *iValueText(tInfo *inf, const char *key);
// The same for a reader that splits a value into words itself: NULL where iValueText gives ""
// for a missing key, a text key or a NULL handle (the same buffer).
const char *iValueTextOpt(tInfo *inf, const char *key);
// The program's one comment rule, for every reader that splits a text itself. Outside double
// quotes "#<...>" is a marker, dropped, and any other "#" ends the text (a comment), as the table
// reader takes a line. A double quote (not after a backslash) opens a quoted text that runs to
// the next double quote, a backslash in it taking the character after it: it is kept as it
// stands, a "#" in it is text ("Exit #5", a unit "#degC").
// A line that a reader splits into fields itself (a line of a text key, a value of several
// fields), taken by the rule up to its first newline; blanks at both ends cut. "P1 0 LSB # the
// engine PDU" is "P1 0 LSB", "1 #<Real> 2" is "1  2"; "" for NULL. For start-up readers: it
// allocates.
std::string iTextUncommented(const char *text);
// A value's text taken by the rule as a whole, newlines and all, blanks at its end cut (those at
// its start kept); "" for NULL. For start-up readers: it allocates.
std::string iValueUncommented(const char *text);
// The warning for a line whose words go on behind its last field ("1 3.5 3.5 0 0 0 0 x y z"):
// "Words '<words>' behind the last field are ignored" with key and file, as iValueWarn. 0.
int iExtraWordsWarn(tInfo *inf, const char *key, const char *words);
// The words of a line split into words, from words[first] on, one blank between them ("" when
// there are none): what stands behind its last field, for iExtraWordsWarn.
std::string iWordsFrom(const std::vector<std::string> &words, size_t first);

// ---- counts of numbered entries ----
// A count key promises the entries "<prefix><j>." for j = 0 .. n - 1 (prefix ends with "."), as
// a test run numbers its maneuvers and their steps. The entries are looked up among the keys the
// file holds, never walked up to the count: a count far beyond the file costs what the file
// holds, and a reader that checks the entries first makes nothing for those that are not there.

// The count of key, def when the key is missing or empty: 1 read into *n, 0 missing or empty,
// -1 refused (*n = def): a value that is no whole number, or one below 0 ("Value '<v>' is below
// 0"), logged with key and file and counted.
int iGetCount(tInfo *inf, const char *key, int def, int *n);
// The numbers j < n of the entries "<prefix><j>." below which inf holds a key, ascending.
std::vector<int> iEntryNumbers(tInfo *inf, const char *prefix, int n);
// Whether every entry that the count n of key promises is there: 0, or -1 refused naming the
// first missing one: "Value '<v>' counts more <what> than the test run defines: no key begins
// with '<prefix><j>.'", key and file (counted).
int iCountedEntries(tInfo *inf, const char *key, int n, const char *prefix, const char *what);
// A count of entries that must all be there: iGetCount (def 0), then iCountedEntries; 0 or -1
// refused (*n = 0).
int iGetCountAll(tInfo *inf, const char *key, const char *prefix, const char *what, int *n);

// ---- mandatory reads: a missing, text-kind or empty key logs the no-entry error ----
// How the number and switch reads take a value (the optional reads below too); a value is
// empty when only blanks or a comment ("# ...") are left of it:
// - whole numbers: strtol base 0 of the whole value ("0x1F" is hexadecimal, a leading 0 makes
//   octal: "010" is 8), or a number without a fraction written with a point or an exponent
//   ("40.0", "1e3"); else "Value '<v>' is no whole number", beyond the type "Value '<v>' is out
//   of range (<lo> .. <hi>)";
// - numbers: strtod of the whole value ("inf" and "nan" are taken: a key that cannot mean them
//   checks its range, iGetNumIn); else "Value '<v>' is no number";
// - switches: "y", "yes", "on" or a whole number other than 0 is 1, "n", "no", "off" or 0 is 0
//   (the words in any letter case); else "Value '<v>' is no switch (0 or 1, no or yes, off or
//   on)" ("true" too: it used to read as 0).
// Each refusal ", key '<key>', file '<file>'" as iValueError; the read gives 0 (the optional
// ones their default).

// Strings belong to the handle (valid until the key changes or the handle is deleted).
const char *iGetStr(tInfo *inf, const char *key);
// As iGetStr, but reads the platform key "<key>.linux64" instead when that key exists.
const char *iGetStrA(tInfo *inf, const char *key);
long iGetLong(tInfo *inf, const char *key);
int iGetInt(tInfo *inf, const char *key);
double iGetDbl(tInfo *inf, const char *key);
int iGetBool(tInfo *inf, const char *key);
// New array of handle-owned strings; the caller frees only the array (free). A value key gives
// a one-line array.
const char **iGetTxt(tInfo *inf, const char *key);

// An optional number that must be one as a whole (trailing blanks aside): 1 when read into *v,
// 0 when the key is missing or empty (*v = def), -1 when its value is no number (logged as
// "Value '<value>' is no number, key ..., file ...", counted; *v = def).
int iGetNumOpt(tInfo *inf, const char *key, double def, double *v);

// ---- optional reads: the default for a missing or empty key; a refused value as above ----

const char *iGetStrOpt(tInfo *inf, const char *key, const char *def);
const char *iGetStrAOpt(tInfo *inf, const char *key, const char *def);
long iGetLongOpt(tInfo *inf, const char *key, long def);
int iGetIntOpt(tInfo *inf, const char *key, int def);
double iGetDblOpt(tInfo *inf, const char *key, double def);
int iGetBoolOpt(tInfo *inf, const char *key, int def);
// "<number>%" (blanks before "%" allowed) gives ref * number / 100, a plain number gives the
// number; anything else is refused ("Value '<v>' is no number (nor a number followed by '%')").
double iGetDblPercOpt(tInfo *inf, const char *key, double ref, double def);
// As iGetTxt, but NULL (no message) when the key is missing or an empty value key.
const char **iGetTxtOpt(tInfo *inf, const char *key);

// ---- reads over a NULL-terminated list of handles, searched in order ----

// The first handle in which key has a non-empty value; else fallback, or the last handle
// when fallback is NULL.
tInfo *iGetInfV(tInfo *const *infs, const char *key, tInfo *fallback);
const char *iGetStrOptV(tInfo *const *infs, const char *key, const char *def);
double iGetDblOptV(tInfo *const *infs, const char *key, double def);
long iGetLongOptV(tInfo *const *infs, const char *key, long def);
int iGetIntOptV(tInfo *const *infs, const char *key, int def);

// ---- key tests ----

int iEntryExists(tInfo *inf, const char *key);   // 1: value key or text key
int iEntryHasValue(tInfo *inf, const char *key); // 1: non-empty value, or text with lines
const char *iGetFilename(tInfo *inf);            // "" for a handle without a file

// ---- writes ----

// Optional writes set key only when it does not exist yet: 1 when it existed (nothing done),
// else 0 after setting it.
int iSetStrOpt(tInfo *inf, const char *key, const char *value);
int iSetFStrOpt(tInfo *inf, const char *key, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
int iSetTxtOpt(tInfo *inf, const char *key, const char *const *txt);
// Sets key unconditionally to the formatted text; InfoSetStr's result.
int iSetFStr(tInfo *inf, const char *key, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
int iWrite(tInfo *inf, const char *path); // InfoWrite

// ---- table reads ----
// columns is passed to InfoGetTable/InfoGetFixedTable: positive gives column-major order,
// negative (or 1) file order with |columns| columns. New arrays belong to the caller (free).
// The Opt2/Opt3 forms return either a new table or the caller's default: *rows is left as the
// caller set it (the default's row count) when the default comes back, so compare the result
// with the default before freeing it. A table that cannot be read for want of memory is an
// error of every form, the optional ones' too ("Can't read table '<key>', file '<file>': Cannot
// allocate memory", counted).

double *iGetTable2(tInfo *inf, const char *key, int columns, int *rows);
float *iGetTableFlt2(tInfo *inf, const char *key, int columns, int *rows);
double *iGetFixedTable2(tInfo *inf, const char *key, int columns, int rows);
// Copies the table into buffer (room for capacity doubles): 0; -1 on error (count raised).
int iGetTable(tInfo *inf, const char *key, double *buffer, int capacity, int columns, int *rows);
// As iGetTable, but a missing table is no error: 1 (rows 0). rows may be NULL.
int iGetTableOpt(tInfo *inf, const char *key, double *buffer, int capacity, int columns, int *rows);
double *iGetTableOpt2(tInfo *inf, const char *key, double *def, int columns, int *rows);
double *iGetTableOpt3(tInfo *inf, const char *key, double *def, int columns, int *rows);
float *iGetTableFltOpt2(tInfo *inf, const char *key, float *def, int columns, int *rows);
double *iGetFixedTableOpt2(tInfo *inf, const char *key, double *def, int columns, int rows);

// ---- reading whole files ----

// Reads path into inf. 0 no problems, 1 syntax errors (parsed keys are in inf), -1 unreadable.
// errors NULL: problems are logged here. errors given: it receives the library's error list
// (owned by the handle) and nothing is logged; a fatal failure's reason is its first entry.
// name, when given, prefixes the summary message.
int iRead2(tInfoError **errors, tInfo *inf, const char *path, const char *name);
// Reads path, when it is a regular file, into a temporary handle and copies all its keys into
// inf, replacing keys of the same name. 1 without reading when path is no file; otherwise as
// iRead2. The temporary handle is gone afterwards, so errors receives a copy of its list that
// this module keeps until the next iRead2Extensions or InfoUtils_Cleanup.
int iRead2Extensions(tInfoError **errors, tInfo *inf, const char *path, const char *name);
void LogPErrors(const tInfoError *errors);             // one log line (or two) per entry
void WritePErrors(FILE *fp, const tInfoError *errors); // two lines per entry

// ---- maintenance and debugging ----

// Renames an outdated key old to new in place. 1 old missing; 2 new NULL or empty, old
// deleted; 3 new exists, old deleted; 4 renamed.
int iPreprocess_Entry(tInfo *inf, const char *oldKey, const char *newKey);
int iLog(tInfo *inf, const char *key, const char *title);        // 1
int iIterLog(tInfo *inf, const char *prefix, const char *title); // number of keys logged

// ---- named and key values set by message ----
// Messages on ZID channel 2: an 8-byte tag ("ifnval", "ifkval", "ifkvalt", zero padded), a
// mode byte (0: replace all values of that sort, else add) and zero-separated records up to
// len. A record that does not lie wholly inside the message ends the parsing.

enum {
    InfoUtils_MsgKind_NValues = 50,    // named substitution values
    InfoUtils_MsgKind_StrKValues = 51, // key values with single-line values
    InfoUtils_MsgKind_TxtKValues = 52  // key values with text values
};

// Each applies the message's records; returns the number of records applied.
int InfoUtils_Set_NValues(const char *msg, int len);
int InfoUtils_Set_StrKValues(const char *msg, int len);
int InfoUtils_Set_TxtKValues(const char *msg, int len);

// Bounds of the copies kept until the next start. A front end sends a message of each kind when
// its values change, a few between two starts, each far below these; a flood of them would
// otherwise grow without end. Each copy becomes one animation message at the next start, which
// must fit one such message (16384 bytes) and share the animation table (100 messages) with
// the scene's own messages.
enum {
    InfoUtils_NKValueMsgs_Max = 32,              // copies kept at most
    InfoUtils_NKValueMsgs_MaxBytes = 256 * 1024, // their blocks together [bytes]
    InfoUtils_NKValueMsg_MaxBlock = 16384        // one block [bytes]
};

// Keeps a copy of the message until the next test-run start: a block of the kind as 16-bit
// big-endian number followed by msg[8..len). 0; -1 when memory runs out or len < 8; -2 when
// the copy would pass the bounds above (a warning, once until the next start, says so).
int InfoUtils_Push_NKValueMsg(const char *msg, int len, int kind);
// Oldest stored block (caller frees) with its size and kind; NULL when none is left.
void *InfoUtils_Pop_NKValueMsg(int *size, int *kind);

// Export of the values in force into an info handle (result files).
void WriteNamedValues(tInfo *inf);
void WriteKeyValues(tInfo *inf);

// Frees the summary buffer of the file reads and every stored message copy.
void InfoUtils_Cleanup();
