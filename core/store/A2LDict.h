// A2L dictionary: sorted pointer arrays over one A2L module's records, to
// find them by name and measurements and characteristics also by address range. Built once per
// module when the A2L file is imported; never copies or owns the records themselves.
#pragma once

#include "core/store/A2L.h"

#include <cstdint>

// Tables of a dictionary (tA2LDict.Flags, a2ldict_Generate) and kinds of a2ldict_SearchDict.
enum {
    A2LDict_Char = 1,     // characteristics
    A2LDict_Meas = 2,     // measurements
    A2LDict_Compu = 4,    // conversion methods
    A2LDict_RecLayout = 8 // record layouts
};

// Name order: strcmp, a NULL name counting as "". Address order: address (unsigned), then
// address extension, then name. A table whose flag is clear or whose module holds no records of
// its kind has no array and a count of 0.
typedef struct tA2LDict {
    tA2L_Module *Module;                 // the module the arrays point into
    int Flags;                           // A2LDict_* of the tables built
    tA2L_Characteristic **CharByName;    // characteristics in name order (owned array)
    tA2L_Characteristic **CharByAddr;    // characteristics in address order (owned array)
    int nChar;                           // number of characteristics
    tA2L_Measurement **MeasByName;       // measurements in name order (owned array)
    tA2L_Measurement **MeasByAddr;       // measurements in address order (owned array)
    int nMeas;                           // number of measurements
    tA2L_CompuMethod **CompuByName;      // conversion methods in name order (owned array)
    int nCompu;                          // number of conversion methods
    tA2L_RecordLayout **RecLayoutByName; // record layouts in name order (owned array)
    int nRecLayout;                      // number of record layouts
} tA2LDict;

// ---- life cycle ----

// A dictionary of module with the tables of flags (A2LDict_*); NULL when memory runs out or
// module is NULL. Free with a2ldict_Free.
tA2LDict *a2ldict_Generate(tA2L_Module *module, int flags);
// Frees the dictionary's arrays and the dictionary; the module is untouched. NULL is ignored.
void a2ldict_Free(tA2LDict *dict);
void a2ldict_DeclQuants(void); // nothing to declare

// ---- by name ----

// The record of that name (NULL: ""), or NULL when the table is not built or has no such name.
tA2L_Characteristic *a2ldict_FindCharacteristic(const tA2LDict *dict, const char *name);
tA2L_Measurement *a2ldict_FindMeasurement(const tA2LDict *dict, const char *name);
tA2L_CompuMethod *a2ldict_FindCompuMethod(const tA2LDict *dict, const char *name);
tA2L_RecordLayout *a2ldict_FindRecordLayout(const tA2LDict *dict, const char *name);
// Looks the name up in the characteristics, measurements, conversion methods and record
// layouts, in this order, and sets *kind to the A2LDict_* flag of the table that held it. The
// record; NULL (kind untouched) when no table holds the name.
void *a2ldict_SearchDict(const tA2LDict *dict, const char *name, int *kind);

// ---- by address ----

// The first entry of the address-ordered table whose address is at least start, with *n (n
// may be NULL) the number of entries from there whose address is below end (unsigned
// comparisons); the result points into the dictionary's array. NULL (and *n = 0) when no
// address is at least start or the dictionary is NULL.
tA2L_Characteristic **a2ldict_GetCharacteristics(const tA2LDict *dict, uint32_t start, uint32_t end,
                                                 int *n);
tA2L_Measurement **a2ldict_GetMeasurements(const tA2LDict *dict, uint32_t start, uint32_t end,
                                           int *n);
