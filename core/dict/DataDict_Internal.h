// Quantity dictionary, inner state: the entry array (name-sorted up to its newest entries) and the
// override records, shared by the dictionary proper (DataDict.cpp) and its dump, listing,
// validation and selection services (DataDict_Dump.cpp). Nothing outside these two files includes it.
#pragma once

#include "core/dict/DataDict.h"

// Bits of tDDictOverride.Flags: which fields the override sets.
enum {
    DDictOvr_Unit = 0x1,
    DDictOvr_nStates = 0x2,
    DDictOvr_FirstState = 0x4,
    DDictOvr_DVAPlace = 0x8
};

// One override: unit, states or place that replace what a model declares for the name.
typedef struct tDDictOverride {
    char *Name;     // full quantity name (owned)
    uint32_t Flags; // DDictOvr_*
    char *Unit;     // owned, NULL until set
    int nStates;    // number of states
    int FirstState; // value of the first state
    int DVAPlace;   // tDDictPlace
} tDDictOverride;

// The dictionary.
typedef struct tDDict {
    int Initialised;              // 1 between DDictInit and DDictUninit
    int nEntries;                 // entries in use
    int nSorted;                  // Entries[0 .. nSorted - 1] are sorted by name (strcmp)
    int Capacity;                 // slots of Entries
    tDDictEntry **Entries;        // the newest behind the sorted part, in declaration order
    int nOverrides;               // override records in use
    int OverrideCapacity;         // slots of Overrides
    tDDictOverride *Overrides;    // in order of their first line
    DDictDefFunc DefHook;         // declaration hook, NULL when none
    int ExplicitEntered;          // a new entry switched ZID's explicit data mode on
    int SendingDisabled;          // DDictDisableSending holds data back beyond DDictReady
    int ZidNQuantities;           // "ZID.nQuantities"
    int ZidDictMsgSize;           // "ZID.DictMsgSize" [bytes]
    uint64_t Dummy[DDict_nTypes]; // zero variables of undefined entries, one per type
} tDDict;

extern tDDict DDict;

// Sorts the newest entries into the array: after it, Entries is sorted by name throughout. Every
// walk of the array in name order calls it first; it costs nothing when no entry came since.
void DDict_Sort(void);

// The override record of the full name, NULL when none.
tDDictOverride *DDict_FindOverride(const char *name);
// Frees the override records and empties the list (the array stays).
void DDict_ClearOverrides(void);
