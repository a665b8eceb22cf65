// Quantity dictionary: every quantity a model computes, by name, with its unit, type and the
// address of its variable. So far it holds what the messaging server needs of it: declaration
// contexts with a name prefix, double (stored with 4 bytes) and unsigned quantities, their
// forwarding to the ZID server, and the publication of a block of declarations.
#pragma once

// ---- entries ----

enum tDDictType {
    DDict_Double = 0,  // double
    DDict_Double4 = 1, // double, stored and sent with 4 bytes
    DDict_UInt = 2     // unsigned int
};

typedef struct tDDictEntry {
    char *Name;     // full name (owned)
    char *Unit;     // unit text (owned), may be empty
    int Type;       // tDDictType
    void *Var;      // the variable
    int Place;      // direct-write place; 0: no direct write access
    int nStates;    // integer types: number of discrete states, 0 for none
    int FirstState; // value of the first state
    int Props;      // attribute bits forwarded to the ZID server
} tDDictEntry;

// ---- declaration contexts ----

typedef struct tDDefault tDDefault;

// A new context whose prefix is formatted from fmt (at most 255 characters; NULL: no prefix).
// Names declared through it are prefix followed directly by their own name.
tDDefault *DDefaultCreate(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void DDefPrefix(tDDefault *ctx, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void DDefaultDelete(tDDefault *ctx);

// Declare the variable under prefix + name; a quantity of that name is re-pointed to the new
// address. The entry, NULL when the declaration was refused.
tDDictEntry *DDefDouble4(tDDefault *ctx, const char *name, const char *unit, double *address,
                         int place);
tDDictEntry *DDefUInt(tDDefault *ctx, const char *name, const char *unit, unsigned *address,
                      int place);

// ---- dictionary ----

void DDictInit(void);
void DDictCleanup(void); // removes every entry
// Adds an entry or re-points the existing one, switching the ZID server to explicit-data mode
// for the dictionary change; forwards it to the ZID server.
tDDictEntry *DDictAddEntry(const char *name, const char *unit, int type, void *address, int place);
tDDictEntry *DDictGetEntry(const char *name); // NULL when unknown
int DDictCount(void);
// Forwards one entry to the ZID server; the server's result (0 or -9).
int DDictZidsDef(const tDDictEntry *entry);
// Removes a quantity (from the ZID server first); 0, -1 when unknown.
int DDictUndef(const char *name);
// Ends a block of declarations: publishes through ZidsReady and, unless sending is disabled,
// lets data flow again. 0, or -2 when the server refused.
int DDictReady(void);
void DDictDisableSending(void);
void DDictEnableSending(void);
int DDictNPublished(void); // quantities the server published at the last DDictReady
int DDictMsgSize(void);    // size of the server's dictionary message then [bytes]
