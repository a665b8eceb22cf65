// Tire property files (".tir", ADAMS/TYDEX style): their sections, key lines and tables added
// to a tire's parameter handle as keys of our own format ("Dim.UNLOADED_RADIUS", "Long.PCX1"),
// so that the Magic Formula kinds read everything from one handle. Test-run start thread.
#pragma once

#include <cstdio>

struct tInfo;

// Converts the property file path into inf: keys inf already holds keep their values, only
// "FileIdent" is overwritten. Values with a dimension come in SI, whatever units the file's
// [UNITS] section names ("Units.ANGLE" stays: the kinds turn the angle ranges). 0; -1 when the
// file cannot be read, its header fails a check, or it holds an error that would make the tire
// compute with a wrong or missing value (a missing section, an unknown "Model.FITTYP" or unit,
// a value that is not a number, a divisor of 0); each such error is logged as
// "<path>:<line>: ..." naming the key.
int Tire_MagicFormula_Adams2Inf(tInfo *inf, const char *path);

// The path of the property file that a tire file in dir names by "AdamsPropertyFile": joined
// to dir and looked up in the data pools (the joined path when not found). New text (free).
char *Tire_MagicFormula_PropertyFilePath(const char *dir, const char *name);

// ---- the pieces of the conversion ----

// Line parser of an open file: 0; -1 when it logged an error (warnings do not count).
int read_ndf_file(tInfo *inf, FILE *file, const char *path);
// Name in text up to delimiter: blanks, tabs and "<...>" skipped, "$" ends it; for "}" all
// words joined by commas, else the first word; at most maxLen - 1 characters into out.
void extract_name(char *out, int maxLen, const char *text, char delimiter);
// "<section>[.<subSection>][.<name>]" (empty parts left out); new text (free).
char *make_key(const char *section, const char *subSection, const char *name);
// Stores the NULL-terminated lines as a text key, when inf does not hold it yet: 1 when it
// existed, else 0. The header's comment table becomes "Description" without its quotes.
int store_txt(tInfo *inf, const char *section, const char *subSection, const char *tableName,
              const char *const *lines);
