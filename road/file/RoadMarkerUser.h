// User-defined markers in named-value form: the one parameter string of a user marker (plain and
// named values) turned into its parameter block and marker type, and back. The named-value reader
// and writer of the road call them; the road's marker-type table gains a type on first use.
// One thread per instance; nothing here runs per cycle.
#pragma once

struct tRoadInst;
struct tRoadMarkerPriv;

enum { ROAD_MARKER_PARAMSTRMAX = 1022 }; // longest parameter string of a user marker

// Parses a parameter string (items separated by blanks, tabs, ';' and newlines, at most 32; an
// item is a value, "$name=" and a value, or "$(name=" and a value up to ')'; a value in double
// quotes is a text, where a backslash takes a following quote or backslash literally) into
// a new block in *block (NULL for no parameters) and the names of its items in *names (32
// entries, allocated when *names is NULL), registering typeName with the format its values give
// ('d' numbers, 'S' texts) when it is new. 0, or -1 with a warning and *names freed and nulled.
int roadParseUserMarkerString(tRoadInst *road, char ***names, const char *typeName,
                              const char *params, void **block);
// The parameter string of a block of the type typeName, with the marker's parameter names (m may
// be NULL), in a fresh *out; 0, or -1 with *out NULL for an unknown type or a string beyond
// ROAD_MARKER_PARAMSTRMAX characters.
int roadCreateUserMarkerString(tRoadInst *road, const tRoadMarkerPriv *m, const char *typeName,
                               const void *block, char **out);
// Frees the first nParams names of the type and the array, and nulls *names; nothing for a NULL
// array or a type index outside the table.
void roadFreeUserMarkerNVString(tRoadInst *road, int typeIndex, char ***names);
