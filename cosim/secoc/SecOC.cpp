// SecOC configuration: reads an instance's keys, managers and freshness-value structures from the
// bus description and keeps the process-wide FVM and CSM registries. Runs in the thread that reads
// the rest-bus parameters; the records are plain C allocations that SecOC_Delete frees, the key
// bytes cleared first. Key bytes are never logged: the key tables show only IDs and lengths.
#include "cosim/secoc/SecOC.h"

#include "cosim/secoc/Crypto.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

// Masks that keep the low 64, 32, 16 or 8 bits of a value. If SecOC_nQuantTypes grows without a
// new entry here, the added mask is 0 and would clear a value completely.
const uint64_t SecOC_BitMask[SecOC_nQuantTypes] = {
    ~0ull,         0xffffffffull, ~0ull,     ~0ull,     0xffffffffull, 0xffffffffull,
    0xffffffffull, 0xffffffffull, 0xffffull, 0xffffull, 0xffull,       0xffull,
};

namespace {

// The slots hold the registered pointers, not copies, so a descriptor has to stay alive while it
// is registered.
tSecOCCSM *CSMSlots[SecOC_nRegistrySlots];
tSecOCFVM *FVMSlots[SecOC_nRegistrySlots];

// Process-wide log switches (environment variable "SECOC", then each instance's keys).
int LogTx, LogRx, LogMAC, LogKeys;

const char BuiltinName[] = "VK_CMAC_AES128";
// Shared and static: addCSM and SecOC_AES_CMAC_Delete recognise it by this address, not by its
// name.
tSecOCCSM BuiltinCMAC = {BuiltinName, SecOC_AES_CMAC_New, nullptr, SecOC_AES_CMAC_Delete,
                         SecOC_AES_CMAC_Generate, SecOC_AES_CMAC_Verify};
// addCSM counts up, SecOC_AES_CMAC_Delete counts down. At 0 the descriptor leaves the registry,
// and the next SecOC_New registers it again.
int BuiltinUsers; // SecOC instances that use the built-in descriptor

// Returns 0 when d was stored, 1 when the same name is met before a free slot, -1 when d has no
// usable name or no slot is free.
template <class T> int registerIn(T **slots, T *d)
{
    // The name is what lookups go by, so a descriptor without one is refused. This also lets the
    // strcmp below use d->Name unchecked.
    if (d == nullptr || d->Name == nullptr || d->Name[0] == '\0') return -1;
    for (int i = 0; i < SecOC_nRegistrySlots; ++i) {
        if (slots[i] == nullptr) {
            slots[i] = d;
            return 0;
        }
        if (slots[i]->Name != nullptr && strcmp(slots[i]->Name, d->Name) == 0) return 1;
    }
    return -1;
}

// Index of the first match or -1. A null name matches the first occupied slot, so
// SecOC_Get_CSM(nullptr) gives some registered manager, and unregistering with nullptr removes it.
template <class T> int findIn(T **slots, const char *name)
{
    for (int i = 0; i < SecOC_nRegistrySlots; ++i)
        if (slots[i] != nullptr &&
            (name == nullptr || (slots[i]->Name != nullptr && strcmp(slots[i]->Name, name) == 0)))
            return i;
    return -1;
}

template <class T> int unregisterIn(T **slots, const char *name)
{
    const int i = findIn(slots, name);
    if (i < 0) return -1;
    // Just the slot is emptied; the descriptor's memory is its owner's affair. The gap may be
    // filled by a later registration, so slot order is not registration order.
    slots[i] = nullptr;
    return 0;
}

// Appends item to a malloc'ed array of pointers; 0, or -1 when out of memory (item not taken).
template <class T> int push(T **&arr, int &n, T *item)
{
    // The result goes to a separate variable because a failed realloc leaves the old block valid:
    // arr and n then still describe the items held before.
    T **a = static_cast<T **>(realloc(arr, sizeof(T *) * size_t(n + 1)));
    if (a == nullptr) return -1;
    arr = a;
    arr[n++] = item;
    return 0;
}

// Splits at runs of separators and yields no empty tokens: "a,,b" with "," gives "a" and "b". The
// tokens are copies, so line may be a temporary.
std::vector<std::string> tokens(const char *line, const char *seps)
{
    std::vector<std::string> t;
    std::string s(line);
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && strchr(seps, s[i]) != nullptr) ++i;
        size_t j = i;
        while (j < s.size() && strchr(seps, s[j]) == nullptr) ++j;
        if (j > i) t.push_back(s.substr(i, j - i));
        i = j;
    }
    return t;
}


// A whole token as an id (0 .. 0xFFFFFFFF: a KeyID, a Data ID), in the readers' grammar.
bool toId(const std::string &tok, unsigned long *v)
{
    // The upper limit 0xFFFFFFFF needs a long wider than 32 bits, as on 64-bit Linux.
    long x = 0;
    if (iTextWhole(tok.c_str(), 0, 0xFFFFFFFFL, &x) != 1) return false;
    *v = static_cast<unsigned long>(x);
    return true;
}

// Key bytes: hexadecimal tokens, the low 8 bits of each. Written in hexadecimal by their
// format ("2b" is 0x2B), so the one parse of this file that is not the readers' grammar.
bool hexBytes(const std::vector<std::string> &t, size_t from, size_t to, uint8_t *out)
{
    for (size_t i = from; i < to; ++i) {
        const std::string &tok = t[i];
        // strtoul would accept a minus sign and wrap the value around, so it is refused first.
        if (tok.empty() || tok[0] == '-') return false;
        char *end = nullptr;
        // strtoul sets errno on overflow but does not clear it on success; an old value would make
        // a good token fail.
        errno = 0;
        const unsigned long v = strtoul(tok.c_str(), &end, 16);
        if (errno != 0 || end == tok.c_str() || *end != '\0') return false;
        // Larger values are cut, not refused: "12b" gives 0x2B. When a later token fails, the
        // bytes before it are already in out, which is why callers wipe their buffer.
        out[i - from] = uint8_t(v & 0xFF);
    }
    return true;
}

// explicit_bzero is used because the compiler may drop a plain memset on memory that is about to
// be freed.
void wipe(void *p, size_t n)
{
    if (p != nullptr) explicit_bzero(p, n);
}

// Zeroed record, or null when out of memory. len is not checked here; readKeyLine limits the token
// count before it calls.
tSecOCKey *newKey(unsigned keyId, unsigned len)
{
    tSecOCKey *k = static_cast<tSecOCKey *>(calloc(1, sizeof(tSecOCKey)));
    if (k != nullptr) {
        k->KeyID = keyId;
        k->Len = len;
    }
    return k;
}

tSecOCDataIdEntry *findDataId(tSecOC *s, unsigned id)
{
    for (int i = 0; i < s->nDataIds; ++i)
        if (s->DataIds[i]->DataId == id) return s->DataIds[i];
    return nullptr;
}

// One line of .SecretKeys (of file); 0, or -1 when the configuration fails (logged).
int readKeyLine(tSecOC *s, const char *key, const char *file, const char *line)
{
    // Three forms are told apart by the first token and the count: "7: 2b 7e" is KeyID 7 with two
    // bytes, 16 tokens are the default key, and 17 tokens are 16 key bytes plus a list of Data
    // IDs.
    const std::vector<std::string> t = tokens(line, " \t");
    const size_t n = t.size();
    if (n == 0) return 0;
    // Tested before anything is stored. The count includes a KeyID or Data ID token, so the bytes
    // written below are fewer than SecOC_MaxKeyLen.
    if (n >= SecOC_MaxKeyLen) {
        LogErrF(EC_Init, "SecOC: Error reading Secret Key. Only a key size of up to %d bytes is supported",
                int(SecOC_MaxKeyLen));
        return -1;
    }
    const std::string &first = t[0].substr(0, 127);
    // tokens yields no empty string, so back() is valid here.
    if (first.back() == ':') {
        unsigned long id;
        if (!toId(first.substr(0, first.size() - 1), &id)) {
            LogErrF(EC_Init, "RBS %d: Failed to read SecOC Secret Key #%d - Invalid KeyID, key '%s', file '%s'",
                    s->RBSIndex, s->nKeys, key, file);
            return -1;
        }
        tSecOCKey *k = newKey(unsigned(id), unsigned(n - 1));
        if (k == nullptr) return 0; // a key that cannot be held is skipped
        if (!hexBytes(t, 1, n, k->Bytes)) {
            // hexBytes may have stored the leading bytes before it met the bad token, so they are
            // cleared before the memory is given back.
            wipe(k, sizeof *k);
            free(k);
            LogErrF(EC_Init, "SecOC: Error reading key '%s'", key);
            return -1;
        }
        // Out of memory here is handled as in newKey: the key is dropped and reading goes on.
        if (push(s->Keys, s->nKeys, k) != 0) { wipe(k, sizeof *k); free(k); }
        return 0;
    }
    if (n == 1) {
        LogErrF(EC_Init, "RBS %d: Failed to read SecOC Secret Key #%d - Invalid Length", s->RBSIndex, s->nKeys);
        return -1;
    }
    if (n == 16) {
        // Parsed into a local buffer first, so a malformed line leaves an earlier default key as
        // it was. A later valid 16-byte line replaces it.
        uint8_t def[16];
        if (!hexBytes(t, 0, 16, def)) {
            LogErrF(EC_Init, "SecOC: Error reading key '%s'", key);
            return -1;
        }
        memcpy(s->DefKey, def, 16);
        s->DefKeyLen = 16;
        wipe(def, sizeof def);
        return 0;
    }
    // For 17 tokens this gives Len 16, the last token being the Data ID list. KeyID is 0 in this
    // form.
    tSecOCKey *k = newKey(0, unsigned(n - 1));
    if (n == 17) {
        if (k == nullptr) return 0;
        if (!hexBytes(t, 0, 16, k->Bytes)) {
            wipe(k, sizeof *k);
            free(k);
            LogErrF(EC_Init, "SecOC: Error reading key '%s'", key);
            return -1;
        }
        // From here on the key belongs to s->Keys. The error returns below must not free it;
        // SecOC_New passes the failure to SecOC_Delete, which does.
        if (push(s->Keys, s->nKeys, k) != 0) { wipe(k, sizeof *k); free(k); return 0; }
        // The list is one token such as "5,6,9", which makes three entries sharing this key.
        // Blanks inside it would raise the token count above 17 and take the line out of this
        // branch.
        for (const std::string &idText : tokens(t[16].c_str(), ", \t")) {
            unsigned long id;
            if (!toId(idText, &id)) {
                LogErrF(EC_Init, "SecOC: Conversion of DataId '%s' to unsigned integer failed, key '%s', file '%s'",
                        idText.c_str(), key, file);
                return -1;
            }
            // One Data ID stands for one key, so a repeat is an error, whether in this list or
            // from an earlier line.
            if (const tSecOCDataIdEntry *e = findDataId(s, unsigned(id)); e != nullptr && e->Key != nullptr) {
                LogErrF(EC_Init, "SecOC: DataId %u already exists in table", unsigned(id));
                return -1;
            }
            tSecOCDataIdEntry *e = static_cast<tSecOCDataIdEntry *>(calloc(1, sizeof *e));
            // The entry is pushed while still zeroed and filled in just below; free(e) covers both
            // failures, since freeing null does nothing.
            if (e == nullptr || push(s->DataIds, s->nDataIds, e) != 0) {
                free(e);
                LogErrF(EC_Init, "SecOC: Failed to add DataID %u", unsigned(id));
                return -1;
            }
            // The entry only borrows the key. SecOC_Delete frees entries and keys separately, each
            // through its own array.
            e->DataId = unsigned(id);
            e->Key = k;
        }
        return 0;
    }
    // Any other count is no key this form can hold (a key of zeros would authenticate nothing
    // the peers check): said, with the length found.
    free(k);
    // The line fails the whole configuration instead of being skipped; 15 or 20 plain bytes, for
    // example, end up here.
    LogErrF(EC_Init,
            "RBS %d: SecOC Secret Key #%d of key '%s', file '%s' is %d bytes long: a key without KeyID is "
            "16 bytes (AES-128), optionally followed by its Data IDs (comma-separated, no blanks); a key of "
            "another length is written '<KeyID>: <bytes>'",
            s->RBSIndex, s->nKeys, key, file, int(n));
    return -1;
}

// Looks at the managers this instance already uses, not at the registry. readCSMs skips repeated
// names with it, and SecOC_New finds out whether the built-in one is still to be added.
bool hasCSM(const tSecOC *s, const char *name)
{
    for (unsigned i = 0; i < s->nCSMs; ++i)
        if (s->CSMs[i]->CSM->Name != nullptr && strcmp(s->CSMs[i]->CSM->Name, name) == 0) return true;
    return false;
}

// Appends an instance of csm with its default key from <base>.DefSecretKey; -1 out of memory.
int addCSM(tSecOC *s, tInfo *inf, tSecOCCSM *csm, void *data, const std::string &base)
{
    tSecOCCSMInst *c = static_cast<tSecOCCSMInst *>(calloc(1, sizeof *c));
    if (c == nullptr) return -1;
    c->CSM = csm;
    c->CSMData = data;
    // push counts in an int while nCSMs is unsigned, so the count goes through a local copy and
    // back. After a failed push it is unchanged.
    int nCSMs = int(s->nCSMs);
    const int rc = push(s->CSMs, nCSMs, c);
    s->nCSMs = unsigned(nCSMs);
    // The record is freed but data is not: that stays with the caller.
    if (rc != 0) { free(c); return -1; }
    // Counted once the instance is in the list, because SecOC_Delete runs the cleanup that counts
    // down for listed instances.
    if (csm == &BuiltinCMAC) ++BuiltinUsers;
    const std::string keyName = base + ".DefSecretKey";
    const char *v = iValueTextOpt(inf, keyName.c_str());
    // The default key is optional. A key that is too long or malformed is logged and leaves
    // DefKeyLen at 0, yet the manager is still added and 0 returned.
    if (v != nullptr) {
        const std::vector<std::string> t = tokens(v, " \t");
        // The count is checked before hexBytes writes into the fixed-size DefKey.
        if (t.size() > SecOC_MaxKeyLen)
            LogErrF(EC_Init, "SecOC: Error reading Secret Key. Only a key size of up to %d bytes is supported",
                    int(SecOC_MaxKeyLen));
        else if (!hexBytes(t, 0, t.size(), c->DefKey)) {
            wipe(c->DefKey, sizeof c->DefKey);
            LogErrF(EC_Init, "SecOC: Error reading key '%s'", keyName.c_str());
        } else
            c->DefKeyLen = unsigned(t.size());
    }
    return 0;
}

int readCSMs(tSecOC *s, tInfo *inf, const std::string &p)
{
    const std::string key = p + "SecOC.CSM";
    const char **lines = iGetTxtOpt(inf, key.c_str());
    int rc = 0;
    // Stops at the first failing line; a missing key gives no lines and counts as success.
    for (int i = 0; lines != nullptr && lines[i] != nullptr && rc == 0; ++i) {
        const std::vector<std::string> t = tokens(iTextUncommented(lines[i]).c_str(), " \t");
        if (t.empty()) continue;
        if (t.size() > 1) iExtraWordsWarn(inf, key.c_str(), iWordsFrom(t, 1).c_str());
        // Points into t, so it is valid for this pass of the loop only.
        const char *name = t[0].c_str();
        // A manager named twice is set up once; the second line is passed over silently.
        if (hasCSM(s, name)) continue;
        tSecOCCSM *csm = SecOC_Get_CSM(name);
        // Names the first function found missing. The empty string merely fills the unregistered
        // case, which the test below handles first.
        const char *missing = csm == nullptr ? "" : csm->Generate == nullptr ? "to generate the MAC"
                              : csm->Verify == nullptr ? "to verify the MAC"
                              : csm->New == nullptr ? "to generate a new CSMData struct"
                              : csm->Cleanup == nullptr ? "for cleanup" : nullptr;
        // Logged as a warning, but rc makes SecOC_New give up the whole instance.
        if (csm == nullptr) {
            LogWarnF(EC_Init, "SecOC: CSM '%s' not registered", name);
            rc = -1;
        } else if (missing != nullptr) {
            LogWarnF(EC_Init, "SecOC: CSM '%s' has no registered function %s", name, missing);
            rc = -1;
        } else {
            // With name "X" and an empty prefix the manager's own keys start at "SecOC.CSM.X", and
            // addCSM reads "SecOC.CSM.X.DefSecretKey".
            const std::string base = p + "SecOC.CSM." + name;
            void *data = csm->New(inf, base.c_str());
            if (addCSM(s, inf, csm, data, base) != 0) {
                csm->Cleanup(csm, data);
                rc = -1;
            }
        }
    }
    // Frees the array of line pointers, not the lines.
    free(lines);
    return rc;
}

// Largest value of len bits: 0 gives 0, 8 gives 255. Shifting a 64-bit value by 64 is undefined in
// C++, hence the separate case.
uint64_t maxOf(int len) { return len >= 64 ? ~uint64_t(0) : (uint64_t(1) << len) - 1; }

void setPart(tSecOCFVPart *part, int start, int len)
{
    part->StartBit = start;
    part->Len = len;
    part->Max = maxOf(len);
}

// One line of freshness-value structures: FV id, sync Data ID, Q, R, S, U, reset period [ms].
int readFVLine(tSecOC *s, const char *key, const char *file, const char *line)
{
    const std::vector<std::string> t = tokens(line, " \t");
    long v[7];
    bool ok = t.size() == 7;
    // Stops at the first bad token, leaving the rest of v unset; the checks below start with ok,
    // so those values are not read.
    for (size_t i = 0; ok && i < 7; ++i) ok = iTextWhole(t[i].c_str(), LONG_MIN, LONG_MAX, &v[i]) == 1;
    // The four parts share one 64-bit value.
    for (int i = 2; ok && i < 6; ++i) ok = v[i] >= 0 && v[i] <= 64;
    // Each part is already known to be 0 to 64, so the sum cannot overflow. 8 + 16 + 24 + 16 = 64
    // just fits. The two ids must fit the int they are cast to.
    ok = ok && v[2] + v[3] + v[4] + v[5] <= 64 && v[0] >= INT32_MIN && v[0] <= INT32_MAX &&
         v[1] >= INT32_MIN && v[1] <= INT32_MAX;
    if (!ok) {
        LogErrF(EC_Init, "SecOC: Error reading key '%s', file '%s':\n\t\t%s", key, file, line);
        return -1;
    }
    const int q = int(v[2]), r = int(v[3]), sLen = int(v[4]), u = int(v[5]);
    // A second line with the same FV id rewrites the existing structure's parts. Its sync link is
    // replaced only if the new line names a sync Data ID.
    tSecOCFVStruct *fv = SecOC_FindFV(s, int(v[0]));
    if (fv == nullptr) {
        fv = static_cast<tSecOCFVStruct *>(calloc(1, sizeof *fv));
        if (fv == nullptr || push(s->FVs, s->nFVs, fv) != 0) { free(fv); return -1; }
        fv->FVId = int(v[0]);
    }
    // The parts lie one after another from bit 0: lengths 8, 16, 24, 16 start at bits 0, 8, 24 and
    // 48.
    setPart(&fv->Part[0], 0, q);
    setPart(&fv->Part[1], q, r);
    setPart(&fv->Part[2], q + r, sLen);
    setPart(&fv->Part[3], q + r + sLen, u);
    // A negative sync Data ID means that this line sets up no sync record.
    if (v[1] >= 0) {
        tSecOCSync *sy = nullptr;
        // Lines with the same sync Data ID share one record; the last of them decides its FVId,
        // period and counter layout.
        for (int i = 0; i < s->nSyncs && sy == nullptr; ++i)
            if (s->Syncs[i]->SyncDataId == int(v[1])) sy = s->Syncs[i];
        if (sy == nullptr) {
            sy = static_cast<tSecOCSync *>(calloc(1, sizeof *sy));
            if (sy == nullptr || push(s->Syncs, s->nSyncs, sy) != 0) { free(sy); return -1; }
            sy->SyncDataId = int(v[1]);
        }
        sy->FVId = fv->FVId;
        sy->ResetPeriod = double(v[6]);
        // The sync record has its own bit layout without Q and R: with S = 24 and U = 16 the reset
        // counter starts at bit 0 and the trip counter at bit 24.
        setPart(&sy->ResetCounter, 0, sLen);
        setPart(&sy->TripCounter, sLen, u);
        // Borrowed: s->Syncs owns the record.
        fv->Sync = sy;
    }
    return 0;
}

int readFVM(tSecOC *s, tInfo *inf, const std::string &p)
{
    const std::string key = p + "SecOC.FVM";
    const char **lines = iGetTxtOpt(inf, key.c_str());
    // No entry is valid: the instance then has neither a manager nor structures from here.
    if (lines == nullptr) return 0;
    int rc = 0;
    // The number of lines decides the meaning: several lines are a table of structures, a single
    // one names a registered manager. The count is taken before comments are stripped.
    if (InfoTxtLength(const_cast<char **>(lines)) > 1) {
        for (int i = 0; lines[i] != nullptr && rc == 0; ++i)
            if (const std::string l = iTextUncommented(lines[i]); !tokens(l.c_str(), " \t").empty())
                rc = readFVLine(s, key.c_str(), iGetFilename(inf), l.c_str());
    } else {
        const std::vector<std::string> t = tokens(iTextUncommented(lines[0]).c_str(), " \t");
        if (!t.empty()) {
            if (t.size() > 1) iExtraWordsWarn(inf, key.c_str(), iWordsFrom(t, 1).c_str());
            const char *name = t[0].c_str();
            tSecOCFVM *fvm = SecOC_Get_FVM(name);
            // One function of each pair is enough, for Tx as for Rx; New and Cleanup are both
            // required.
            const char *missing = fvm == nullptr ? ""
                : fvm->GetTxFV == nullptr && fvm->GetTxFVTrunc == nullptr ? "to acquire a FV for Tx"
                : fvm->GetRxFV == nullptr && fvm->GetRxFVFVAuth == nullptr ? "to acquire a FV for Rx"
                : fvm->New == nullptr ? "to generate a new FVMData struct"
                : fvm->Cleanup == nullptr ? "for cleanup" : nullptr;
            if (fvm == nullptr) {
                LogWarnF(EC_Init, "SecOC: FVM %s not registered", name);
                rc = -1;
            } else if (missing != nullptr) {
                LogWarnF(EC_Init, "SecOC: FVM %s has no registered function %s", name, missing);
                rc = -1;
            } else {
                // The descriptor stays the registry's; FVMData is handed back through its Cleanup
                // in SecOC_Delete.
                s->FVM = fvm;
                s->FVMData = fvm->New(inf, (key + "." + name).c_str());
            }
        }
    }
    free(lines);
    return rc;
}

bool anyCase(const char *v, const char *word) { return strcasecmp(v, word) == 0; }

// Whether v is the whole number n, however written ("2", "02", "0x2").
bool isNumber(const char *v, long n)
{
    // Text that is not a whole number gives false, so readFlags can test words and numbers on the
    // same value.
    long x = 0;
    return iTextWhole(v, LONG_MIN, LONG_MAX, &x) == 1 && x == n;
}

void readFlags(tSecOC *s, tInfo *inf, const std::string &p)
{
    if (iGetIntOpt(inf, (p + "SecOC.TxTruncatedFV").c_str(), 0) != 0) s->Flags |= SecOC_TxTruncatedFV;
    if (iGetIntOpt(inf, (p + "SecOC.RxSuppress").c_str(), 0) != 0) s->Flags |= SecOC_RxSuppress;
    // The current value is the default, so an absent key keeps the setting from the environment or
    // an earlier instance. A key that is present changes the switch for the whole process.
    LogKeys = iGetIntOpt(inf, (p + "SecOC.Log.SecrectKeys").c_str(), LogKeys);
    LogMAC = iGetIntOpt(inf, (p + "SecOC.Log.MAC").c_str(), LogMAC);
    LogTx = iGetIntOpt(inf, (p + "SecOC.Log.Tx").c_str(), LogTx);
    LogRx = iGetIntOpt(inf, (p + "SecOC.Log.Rx").c_str(), LogRx);
    if (const char *v = iGetStrOpt(inf, (p + "SecOC.Log.Verification").c_str(), nullptr); v != nullptr) {
        // Warn is tested before Log, so a value holding both words sets the warning flag. These
        // two words are matched by case anywhere in the value, while Off and None must be the
        // whole value in any case.
        if (strstr(v, "Warn") != nullptr || isNumber(v, 2)) s->Flags |= SecOC_WarnVerification;
        else if (strstr(v, "Log") != nullptr || isNumber(v, 1)) s->Flags |= SecOC_LogVerification;
        else if (!isNumber(v, 0) && !anyCase(v, "Off") && !anyCase(v, "None"))
            LogWarnF(EC_Init,
                     "SecOC: Unknown word '%s' of key '%sSecOC.Log.Verification', file '%s' (Warn, Log "
                     "or Off): failed verifications are not logged",
                     v, p.c_str(), iGetFilename(inf));
    }
    if (const char *v = iGetStrOpt(inf, (p + "SecOC.OEM").c_str(), nullptr); v != nullptr) {
        if (isNumber(v, 1) || anyCase(v, "STLA") || isNumber(v, 2) || anyCase(v, "Custom"))
            s->Flags |= SecOC_OEM;
        else
            s->Flags &= ~unsigned(SecOC_OEM);
    }
}

void logKeyTables(const tSecOC *s)
{
    Log("SecOC #%d '%s' - Secret Keys:\n", s->RBSIndex, s->Text);
    for (int i = 0; i < s->nKeys; ++i)
        Log("#%d [KeyID %u]:\t%u bytes\n", i, s->Keys[i]->KeyID, s->Keys[i]->Len);
    for (int i = 0; i < s->nDataIds; ++i)
        Log("#%d [DataID %u]:\t%u bytes\n", i, s->DataIds[i]->DataId,
            s->DataIds[i]->Key != nullptr ? s->DataIds[i]->Key->Len : 0u);
    if (s->DefKeyLen > 0) Log("> Default Secret Keys:\n%u bytes\n", s->DefKeyLen);
}

} // namespace

// ---- registries ----

int SecOC_Register_FVM(tSecOCFVM *fvm) { return registerIn(FVMSlots, fvm); }
tSecOCFVM *SecOC_Get_FVM(const char *name)
{
    const int i = findIn(FVMSlots, name);
    return i < 0 ? nullptr : FVMSlots[i];
}
int SecOC_Unregister_FVM(const char *name) { return unregisterIn(FVMSlots, name); }

int SecOC_Register_CSM(tSecOCCSM *csm) { return registerIn(CSMSlots, csm); }
tSecOCCSM *SecOC_Get_CSM(const char *name)
{
    const int i = findIn(CSMSlots, name);
    return i < 0 ? nullptr : CSMSlots[i];
}
int SecOC_Unregister_CSM(const char *name) { return unregisterIn(CSMSlots, name); }

namespace {

// With bytes false only the label and length are written, which is how MAC_Logging keeps key bytes
// out of the log.
void logBytes(const char *label, const uint8_t *p, uint32_t n, bool bytes)
{
    if (p == nullptr || n == 0) return;
    // Only with MAC logging on, a diagnosis switch: the line may allocate.
    std::string line = "\n> " + std::string(label) + ": Data[" + std::to_string(n) + "]:";
    // A blank, two hex digits and the terminating zero.
    char hexByte[4];
    for (uint32_t i = 0; bytes && i < n; ++i) {
        snprintf(hexByte, sizeof hexByte, " %02x", p[i]);
        line += hexByte;
    }
    Log("%s", line.c_str());
}
} // namespace

// ---- built-in CMAC manager ----

void *SecOC_AES_CMAC_New(tInfo *, const char *) { return nullptr; }

// The built-in descriptor is shared by all SecOC instances: it leaves the registry with the last
// of them. A descriptor of someone else that names this cleanup is unregistered by its name; its
// memory stays with its owner.
void SecOC_AES_CMAC_Delete(tSecOCCSM *csm, void *csmData)
{
    if (csm == &BuiltinCMAC) {
        // The test for more than 0 keeps the count from going negative.
        if (BuiltinUsers > 0 && --BuiltinUsers == 0) SecOC_Unregister_CSM(BuiltinName);
    } else if (csm != nullptr) {
        SecOC_Unregister_CSM(csm->Name);
    }
    // Null for the built-in manager, whose New returns null. Another descriptor that uses this
    // cleanup needs data that free accepts.
    free(csmData);
}

namespace {

// The CMAC by the key expanded at start-up when csmData holds that key's expansion (a secured
// PDU's record), else by the key given.
int cmacOf(const uint8_t *key, const uint8_t *in, int len, uint8_t *mac, const void *csmData)
{
    // csmData must be null or point to a record of this very type; nothing at run time can tell
    // otherwise.
    const auto *k = static_cast<const decltype(tSecOCPDU::CMACKey) *>(csmData);
    // The key is compared by address, not by content. If the bytes at that address change, the
    // expansion must be renewed, or the MAC would still be made with the old key.
    if (k != nullptr && k->Key == key && k->Ctx.Set == 1) return AES_CMAC_Keyed(&k->Ctx, in, len, mac);
    return AES_CMAC(key, in, len, mac);
}

} // namespace

// Returns 0 or -1. mac receives the full 16 bytes, untruncated; macLen may be null.
int SecOC_AES_CMAC_Generate(const uint8_t *key, uint32_t keyLen, const uint8_t *in, uint32_t inLen,
                            uint8_t *mac, uint32_t *macLen, void *csmData)
{
    // The key must be exactly 16 bytes, and inLen must fit the int taken by cmacOf. A null input
    // is refused even with length 0, unlike in VK_CMAC_AES128.
    if (key == nullptr || keyLen != AES_BlockSize || in == nullptr || inLen > INT32_MAX) return -1;
    if (cmacOf(key, in, int(inLen), mac, csmData) != 0) return -1;
    if (macLen != nullptr) *macLen = AES_BlockSize;
    MAC_Logging(key, keyLen, in, inLen, mac, AES_BlockSize);
    return 0;
}

// Computes the full MAC, brings it into the received form with truncateMAC and compares the two.
// Returns 0 on a match, -1 on a mismatch or an unusable argument.
int SecOC_AES_CMAC_Verify(const uint8_t *key, uint32_t keyLen, const uint8_t *in, uint32_t inLen,
                          const uint8_t *rxMac, uint32_t bits, void *csmData)
{
    // The limit of 128 bits keeps the truncated and received copies within their 16-byte buffers.
    if (key == nullptr || keyLen != AES_BlockSize || in == nullptr || rxMac == nullptr ||
        inLen > INT32_MAX || bits > 8 * AES_BlockSize)
        return -1;
    uint8_t mac[AES_BlockSize], trunc[AES_BlockSize] = {}, rx[AES_BlockSize] = {};
    if (cmacOf(key, in, int(inLen), mac, csmData) != 0) return -1;
    truncateMAC(mac, AES_BlockSize, bits, trunc);
    // Rounded up to whole bytes: 28 bits take 4 bytes, and the mask below is then 0x0F for the
    // last one. Masking a copy leaves the caller's PDU untouched.
    const uint32_t n = (bits + 7) / 8;
    memcpy(rx, rxMac, n);
    if (bits % 8 != 0) rx[n - 1] &= uint8_t((1u << (bits % 8)) - 1); // above the MAC's bits
    if (LogMAC) logBytes("MAC(Rx)", rx, n, true);
    // The truncated MAC is a little-endian integer: its leading bits are the 8 * n low ones.
    return Crypto_MACEqual(trunc, rx, 8 * n) ? 0 : -1;
}

// ---- MAC helpers ----

void truncateMAC(const uint8_t *mac, uint32_t macBytes, uint32_t bits, uint8_t *out)
{
    // Takes the leading bits of the MAC and writes them lowest byte first: 24 bits of a 16-byte
    // MAC give mac[2], mac[1], mac[0]. out must not overlap mac, which is still read after out[0]
    // is written.
    if (bits > 8 * macBytes) bits = 8 * macBytes;
    // For 24 of 128 bits the shift is 104, so out[0] starts at bit 104, which lies in mac[15 - 13]
    // = mac[2].
    const uint32_t shift = 8 * macBytes - bits; // bits of the big-endian number dropped below
    for (uint32_t i = 0; i < (bits + 7) / 8; ++i) {
        unsigned v = 0;
        // The second condition ends the last byte early and leaves its upper bits 0: with 28 bits
        // out[3] holds four bits, the high half of mac[0].
        for (uint32_t b = 0; b < 8 && 8 * i + b < bits; ++b) {
            const uint32_t j = 8 * i + b + shift; // bit of the big-endian number
            v |= unsigned((mac[macBytes - 1 - j / 8] >> (j % 8)) & 1u) << b;
        }
        out[i] = uint8_t(v);
    }
    if (LogMAC) {
        logBytes("MAC(MSB)", mac, macBytes, true);
        logBytes("MAC(Trunc)", out, (bits + 7) / 8, true);
    }
}


void MAC_Logging(const uint8_t *key, uint32_t keyLen, const uint8_t *in, uint32_t inLen,
                 const uint8_t *mac, uint32_t macLen)
{
    if (!LogMAC) return;
    logBytes("Key", key, keyLen, false);
    logBytes("Input", in, inLen, true);
    logBytes("MAC", mac, macLen, true);
}

// Returns no status: *macLen is 0 when the arguments are refused and 16 when the MAC was computed.
// A key longer than 16 bytes is accepted, and null input is allowed with length 0.
void VK_CMAC_AES128(const uint8_t *key, uint32_t keyLen, const uint8_t *in, uint32_t inLen,
                    uint8_t *mac, uint32_t *macLen)
{
    *macLen = 0;
    if (key == nullptr || keyLen < AES_BlockSize || (in == nullptr && inLen > 0) || inLen > INT32_MAX) return;
    AES_CMAC(key, in, int(inLen), mac);
    *macLen = AES_BlockSize;
    MAC_Logging(key, keyLen, in, inLen, mac, *macLen);
}

namespace {
// The HMAC function and its size are template arguments, so one body serves the four variants.
// Size is both the length requested and the length reported, and arguments are passed on
// unchecked.
template <void (*Hmac)(const uint8_t *, uint32_t, const uint8_t *, uint32_t, uint8_t *, uint32_t), uint32_t Size>
void vkHmac(const uint8_t *key, uint32_t keyLen, const uint8_t *in, uint32_t inLen, uint8_t *mac, uint32_t *macLen)
{
    Hmac(key, keyLen, in, inLen, mac, Size);
    *macLen = Size;
    MAC_Logging(key, keyLen, in, inLen, mac, Size);
}

template <void (*Digest)(const uint8_t *, uint32_t, uint8_t *), uint32_t Size>
void vkSha(const uint8_t *in, uint32_t inLen, uint8_t *digest, uint32_t *digestLen)
{
    Digest(in, inLen, digest);
    *digestLen = Size;
    // There is no key; logBytes writes nothing for a null pointer, so the log shows input and
    // digest.
    MAC_Logging(nullptr, 0, in, inLen, digest, Size);
}
} // namespace

void VK_HMAC_SHA224(const uint8_t *k, uint32_t kl, const uint8_t *in, uint32_t n, uint8_t *mac, uint32_t *ml) { vkHmac<hmac_sha224, SHA224_DigestSize>(k, kl, in, n, mac, ml); }
void VK_HMAC_SHA256(const uint8_t *k, uint32_t kl, const uint8_t *in, uint32_t n, uint8_t *mac, uint32_t *ml) { vkHmac<hmac_sha256, SHA256_DigestSize>(k, kl, in, n, mac, ml); }
void VK_HMAC_SHA384(const uint8_t *k, uint32_t kl, const uint8_t *in, uint32_t n, uint8_t *mac, uint32_t *ml) { vkHmac<hmac_sha384, SHA384_DigestSize>(k, kl, in, n, mac, ml); }
void VK_HMAC_SHA512(const uint8_t *k, uint32_t kl, const uint8_t *in, uint32_t n, uint8_t *mac, uint32_t *ml) { vkHmac<hmac_sha512, SHA512_DigestSize>(k, kl, in, n, mac, ml); }
void VK_SHA224(const uint8_t *in, uint32_t n, uint8_t *d, uint32_t *dl) { vkSha<sha224, SHA224_DigestSize>(in, n, d, dl); }
void VK_SHA256(const uint8_t *in, uint32_t n, uint8_t *d, uint32_t *dl) { vkSha<sha256, SHA256_DigestSize>(in, n, d, dl); }
void VK_SHA384(const uint8_t *in, uint32_t n, uint8_t *d, uint32_t *dl) { vkSha<sha384, SHA384_DigestSize>(in, n, d, dl); }
void VK_SHA512(const uint8_t *in, uint32_t n, uint8_t *d, uint32_t *dl) { vkSha<sha512, SHA512_DigestSize>(in, n, d, dl); }

// ---- instance ----

int SecOC_LogTxOn(void) { return LogTx; }
int SecOC_LogRxOn(void) { return LogRx; }

// Null when the id is unknown or s is null. The pointer stays valid until SecOC_Delete.
tSecOCFVStruct *SecOC_FindFV(tSecOC *s, int fvId)
{
    for (int i = 0; s != nullptr && i < s->nFVs; ++i)
        if (s->FVs[i]->FVId == fvId) return s->FVs[i];
    return nullptr;
}

tSecOC *SecOC_New(tInfo *inf, const char *prefix, int rbsIndex)
{
    if (const char *env = getenv("SECOC"); env != nullptr) {
        // Without the letter 'l' the others have no effect: "lTM" turns on Tx and MAC logging,
        // "TM" turns everything off. As this runs for each new instance, it also resets switches
        // that an earlier instance's keys had set.
        const bool on = strchr(env, 'l') != nullptr;
        LogTx = on && strchr(env, 'T') != nullptr;
        LogRx = on && strchr(env, 'R') != nullptr;
        LogMAC = on && strchr(env, 'M') != nullptr;
        LogKeys = on && strchr(env, 'S') != nullptr;
    }
    // Done before readCSMs, so that the configuration can name the built-in manager like any
    // other.
    if (SecOC_Get_CSM(BuiltinName) == nullptr) SecOC_Register_CSM(&BuiltinCMAC);

    const std::string p = prefix != nullptr ? prefix : "";
    const std::string secocKey = p + "SecOC";
    // No SecOC key at all means no instance, returned without a message.
    if (InfoKeyKind(inf, secocKey.c_str()) == 0) return nullptr;
    tSecOC *s = static_cast<tSecOC *>(calloc(1, sizeof(tSecOC)));
    if (s == nullptr) return nullptr;
    s->RBSIndex = rbsIndex;
    const char **text = iGetTxtOpt(inf, secocKey.c_str());
    // An empty string stands in for absent text, so a null Text can only mean failure, which rc
    // picks up below.
    s->Text = text != nullptr ? InfoJoinTxt(const_cast<char **>(text), '\n') : strdup("");
    free(text);

    int rc = s->Text != nullptr ? 0 : -1;
    const std::string keysKey = p + "SecOC.SecretKeys";
    const char **keys = iGetTxtOpt(inf, keysKey.c_str());
    // The list of secret keys is mandatory, unlike the CSM and FVM entries.
    if (rc == 0 && keys == nullptr) {
        LogErrF(EC_Init, "SecOC: Error reading key '%s'", keysKey.c_str());
        rc = -1;
    }
    // rc is tested before keys[i]; it is already -1 when keys is null, so the null pointer is not
    // read.
    for (int i = 0; rc == 0 && keys[i] != nullptr; ++i)
        rc = readKeyLine(s, keysKey.c_str(), iGetFilename(inf), iTextUncommented(keys[i]).c_str());
    free(keys);

    if (rc == 0) rc = readCSMs(s, inf, p);
    // An instance has the built-in manager even if the configuration lists none or others.
    if (rc == 0 && !hasCSM(s, BuiltinName))
        rc = addCSM(s, inf, &BuiltinCMAC, nullptr, p + "SecOC.CSM." + BuiltinName);
    if (rc == 0) readFlags(s, inf, p);
    if (rc == 0) rc = readFVM(s, inf, p);
    // The record was zeroed at allocation, so SecOC_Delete can take it at any stage: counts not
    // yet reached are 0 and pointers null.
    if (rc != 0) {
        SecOC_Delete(s);
        return nullptr;
    }
    if (LogKeys) logKeyTables(s);
    return s;
}

// Accepts null and partly built instances. Records are freed one by one, then the arrays that held
// them.
void SecOC_Delete(tSecOC *s)
{
    if (s == nullptr) return;
    free(s->Text);
    for (int i = 0; i < s->nDataIds; ++i) free(s->DataIds[i]);
    free(s->DataIds);
    wipe(s->DefKey, sizeof s->DefKey);
    for (int i = 0; i < s->nKeys; ++i) {
        wipe(s->Keys[i], sizeof(tSecOCKey));
        free(s->Keys[i]);
    }
    free(s->Keys);
    // Cleanup runs only while the manager's name is still registered. The descriptor itself is
    // read here, so it must exist until the instances using it are gone.
    if (s->FVM != nullptr && s->FVM->Cleanup != nullptr && SecOC_Get_FVM(s->FVM->Name) != nullptr)
        s->FVM->Cleanup(s->FVM, s->FVMData);
    for (int i = 0; i < s->nFVs; ++i) free(s->FVs[i]);
    free(s->FVs);
    for (int i = 0; i < s->nSyncs; ++i) free(s->Syncs[i]);
    free(s->Syncs);
    for (int i = 0; i < s->nPDUs; ++i) {
        tSecOCPDU *pdu = s->PDUs[i];
        free(pdu->Name);
        free(pdu->Algorithm);
        free(pdu->RxPDU);
        free(pdu->AuthPDU);
        free(pdu->Msg);
        wipe(&pdu->CMACKey, sizeof pdu->CMACKey); // the expanded key
        free(pdu);
    }
    free(s->PDUs);
    for (unsigned i = 0; i < s->nCSMs; ++i) {
        tSecOCCSMInst *c = s->CSMs[i];
        // A cleanup may itself unregister its manager, as SecOC_AES_CMAC_Delete does, so the name
        // is looked up afresh for each instance.
        if (c->CSM->Cleanup != nullptr && SecOC_Get_CSM(c->CSM->Name) != nullptr)
            c->CSM->Cleanup(c->CSM, c->CSMData);
        // The record contains the manager's default key, so it is cleared after Cleanup and before
        // the memory is released.
        wipe(c, sizeof *c);
        free(c);
    }
    free(s->CSMs);
    free(s);
}
