// Quantity dictionary (the part the messaging server needs): owns every tDDictEntry, forwards
// declarations to the ZID server while holding its data back during the change, and publishes
// a finished block of declarations with ZidsReady. Declarations run at start-up and test-run
// start, never in the cycle.
#include "DataDict.h"
#include "Log.h"
#include "Zids.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

// Declaration context: a name prefix and nothing else. The 255-character limit comes from the
// 256-byte buffer in format(), which cuts longer text off silently.
struct tDDefault {
    std::string prefix; // at most 255 characters
};

namespace {

// Name and Unit come from strdup and the entry itself from new, so each must be released by its
// matching call.
struct EntryFree {
    void operator()(tDDictEntry *e) const
    {
        free(e->Name);
        free(e->Unit);
        delete e;
    }
};

struct Dict {
    std::map<std::string, std::unique_ptr<tDDictEntry, EntryFree>> entries;
    int sendingDisabled = 0; // DDictDisableSending holds data back beyond DDictReady
    int nPublished = 0;      // ZidsGetSizeInfo(-10) at the last DDictReady
    int msgSize = 0;         // ZidsGetSizeInfo(-8) at the last DDictReady
};

// The dictionary is built on first use, so a declaration made during another file's static
// initialisation still finds it constructed.
Dict &dict()
{
    static Dict d;
    return d;
}

// Consumes ap, so callers pair their own va_start and va_end around each call. A null fmt gives an
// empty prefix.
std::string format(const char *fmt, va_list ap)
{
    if (!fmt) return {};
    char buf[256];
    vsnprintf(buf, sizeof buf, fmt, ap);
    return buf;
}

} // namespace

// ---- declaration contexts ----

tDDefault *DDefaultCreate(const char *fmt, ...)
{
    auto *ctx = new tDDefault;
    va_list ap;
    va_start(ap, fmt);
    ctx->prefix = format(fmt, ap);
    va_end(ap);
    return ctx;
}

void DDefPrefix(tDDefault *ctx, const char *fmt, ...)
{
    if (!ctx) return;
    va_list ap;
    va_start(ap, fmt);
    ctx->prefix = format(fmt, ap);
    va_end(ap);
}

void DDefaultDelete(tDDefault *ctx)
{
    delete ctx;
}

tDDictEntry *DDefDouble4(tDDefault *ctx, const char *name, const char *unit, double *address,
                         int place)
{
    // No separator is inserted: prefix "Car." with name "vx" gives "Car.vx". A null ctx means no
    // prefix, and if the result is empty DDictAddEntry refuses it with nullptr.
    std::string full = (ctx ? ctx->prefix : std::string()) + (name ? name : "");
    return DDictAddEntry(full.c_str(), unit, DDict_Double4, address, place);
}

tDDictEntry *DDefUInt(tDDefault *ctx, const char *name, const char *unit, unsigned *address,
                      int place)
{
    std::string full = (ctx ? ctx->prefix : std::string()) + (name ? name : "");
    return DDictAddEntry(full.c_str(), unit, DDict_UInt, address, place);
}

// ---- dictionary ----

void DDictInit(void)
{
    ZidsSetOption(ZidsOpt_None3, 0);
}

// Frees the entries through EntryFree, so tDDictEntry pointers handed out earlier dangle
// afterwards. The server is not told here; DDictUndef does that for a single quantity.
void DDictCleanup(void)
{
    Dict &d = dict();
    d.entries.clear();
    d.sendingDisabled = 0;
    d.nPublished = d.msgSize = 0;
}

int DDictZidsDef(const tDDictEntry *e)
{
    // Packs both state values into one int, first state in the upper 16 bits and count in the
    // lower: FirstState 2 with nStates 5 gives 131077. Only the unsigned case passes it on.
    int states = e->FirstState * 65536 + e->nStates;
    switch (e->Type) {
    case DDict_Double:
        return ZidsDefDouble(e->Name, e->Unit, e->Props, static_cast<double *>(e->Var));
    case DDict_Double4:
        return ZidsDefDouble4(e->Name, e->Unit, e->Props, static_cast<double *>(e->Var));
    case DDict_UInt:
        return ZidsDefUInt(e->Name, e->Unit, states, e->Props, static_cast<unsigned *>(e->Var));
    default:
        return ZidErr_DataDef;
    }
}

tDDictEntry *DDictAddEntry(const char *name, const char *unit, int type, void *address, int place)
{
    if (!name || !*name || !address) return nullptr;
    Dict &d = dict();
    // This mode outlasts the call: it stays on until DDictReady succeeds with sending enabled, or
    // DDictEnableSending is called.
    ZidsSetOption(ZidsOpt_ExplicitData, 1, 0); // no Data messages during the change
    auto it = d.entries.find(name);
    tDDictEntry *e;
    if (it != d.entries.end()) {
        // The entry object is reused, so pointers callers already hold stay valid. Its Unit and
        // Type remain those of the first declaration.
        e = it->second.get();
        e->Var = address; // re-pointed, e.g. to a static zero of a deleted object
        e->Place = place;
    } else {
        // Value-initialisation zeroes nStates, FirstState and Props, so a new quantity starts
        // without discrete states or attribute bits.
        e = new tDDictEntry{};
        e->Name = strdup(name);
        e->Unit = strdup(unit ? unit : "");
        e->Type = type;
        e->Var = address;
        e->Place = place;
        d.entries.emplace(name, std::unique_ptr<tDDictEntry, EntryFree>(e));
    }
    // Runs for re-pointed entries too, because the server is handed the variable's address and
    // needs the new one.
    DDictZidsDef(e);
    return e;
}

tDDictEntry *DDictGetEntry(const char *name)
{
    if (!name) return nullptr;
    auto it = dict().entries.find(name);
    return it == dict().entries.end() ? nullptr : it->second.get();
}

int DDictCount(void)
{
    return int(dict().entries.size());
}

int DDictUndef(const char *name)
{
    if (!DDictGetEntry(name)) return -1;
    ZidsUndef(name);
    // erase builds its own string key before removing anything, so name may even be the entry's
    // own Name.
    dict().entries.erase(name);
    return 0;
}

void DDictDisableSending(void)
{
    dict().sendingDisabled = 1;
    ZidsSetOption(ZidsOpt_ExplicitData, 1, 0);
}

void DDictEnableSending(void)
{
    dict().sendingDisabled = 0;
    ZidsSetOption(ZidsOpt_ExplicitData, 0, 0);
}

int DDictReady(void)
{
    Dict &d = dict();
    int rc = ZidsReady();
    // On failure the function leaves before the mode switch: data stays held back, and the two
    // size figures keep the values of the last successful publication.
    if (rc < 0) {
        LogErrF(0, "ZidsReady() failed: %s (%d)", ZidStrError(rc), rc);
        return -2;
    }
    if (!d.sendingDisabled) ZidsSetOption(ZidsOpt_ExplicitData, 0, 0);
    d.nPublished = ZidsGetSizeInfo(-10);
    d.msgSize = ZidsGetSizeInfo(-8);
    return 0;
}

int DDictNPublished(void)
{
    return dict().nPublished;
}

int DDictMsgSize(void)
{
    return dict().msgSize;
}
