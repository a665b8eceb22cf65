// Remote model access: reads the external-quantities file once per program run into models with
// quantity and parameter slots, declares the quantities the models provide, and exchanges values
// with the models every cycle through the transport's function table (stubs unless a transport
// is installed). Runs on the simulation thread; the transport delivers only from RMA_CommPoll.
#include "core/expr/RMA.h"
#include "core/expr/DVA.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Slot indices from the file are also the addresses used in messages, so the slot arrays are
// sparse and a gap is a null pointer. RMA_Param_Get builds the models and opens their connections
// while reading, so the transport has to be installed first. In each cycle RMA_In polls the
// connections, which leads through RMA_CommMsgDispatch to receive, and RMA_Out compares the slots
// with the last exchanged bytes and sends what differs. RMA_ParamsTriggerUpdate only flags
// parameters; the next RMA_Out sends them. The module state is one unlocked object, so the calls
// must not overlap.
int _RMADebug = 0, _RMADebugQuRead = 0, _RMADebugQuWrite = 0, _RMADebugStatus = 0;

namespace {

// RMA_Cleanup resets SetUp and Models but leaves Transport in place, so an installed transport
// survives RMA_Init.
struct tRMAState {
    int SetUp;          // models were set up (once per program run)
    int BufferIdOffset; // "BufferIdOffset", kept for the transport
    std::vector<tRMAModel *> Models;
    const tRMATransport *Transport;
};

tRMAState RMA;

// ---- reading the file ----

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The lines of a text key; the array is ours, the lines belong to the handle.
struct tTxtLines {
    const char **Lines = nullptr;
    tTxtLines(tInfo *inf, const std::string &key)
    {
        // A missing key leaves Lines null, which readModels takes as an empty list and not as an
        // error.
        if (InfoGetTxt(&Lines, inf, key.c_str()) != 0) Lines = nullptr;
    }
    ~tTxtLines() { free(Lines); }
    // A copy would free the same array twice.
    tTxtLines(const tTxtLines &) = delete;
    tTxtLines &operator=(const tTxtLines &) = delete;
};

// Tokens separated by blanks or tabs; double quotes enclose text that may hold blanks.
std::vector<std::string> tokenize(const char *s)
{
    std::vector<std::string> toks;
    while (*s) {
        while (isBlank(*s)) s++;
        // Trailing blanks end here; without the break they would add an empty token.
        if (!*s) break;
        std::string tok;
        bool quoted = false;
        // Quotes are dropped and may open in the middle of a token: a "b c"d gives the tokens a
        // and b cd. A pair of quotes with nothing between gives an empty token, which keeps the
        // positions of later fields. An unclosed quote runs to the end of the line.
        for (; *s && (quoted || !isBlank(*s)); s++) {
            if (*s == '"')
                quoted = !quoted;
            else
                tok += *s;
        }
        toks.push_back(std::move(tok));
    }
    return toks;
}

// A field as the parameter readers take a whole number ("0x1F", "40.0", "1e3") and a number;
// false for any other text ("12abc", "1.5" for a whole number).
bool toLong(const std::string &t, long *v)
{
    return iTextWhole(t.c_str(), LONG_MIN, LONG_MAX, v) == 1;
}

bool toDouble(const std::string &t, double *v)
{
    return iTextNumber(t.c_str(), v) == 1;
}

// The model name in the prefix keeps equal quantity names of different models apart in the
// dictionary.
std::string slotName(const tRMAModel *m, const std::string &name)
{
    return "RMA." + std::string(m->Name) + "." + name;
}

// Makes index valid and returns the array to store back. Starting from maxIndex -1, index 3
// allocates four null slots. On failure the result is null while the old array and maxIndex stay
// unchanged, so freeModel can still walk them.
template <typename T>
T **growSlots(T **slots, int *maxIndex, long index)
{
    if (index <= *maxIndex) return slots;
    auto *p = static_cast<T **>(realloc(slots, sizeof(T *) * size_t(index + 1)));
    if (!p) return nullptr;
    for (long i = *maxIndex + 1; i <= index; i++) p[i] = nullptr;
    *maxIndex = int(index);
    return p;
}

// One line of M.DDict (withSize), M.Read or M.Write into its slot. false for a malformed line.
bool readQuantLine(tRMAModel *m, const char *line, int role)
{
    // Fields are index, size (DDict lines only), name and then an optional declaration: a text for
    // DDictAddEntry, type, place, attribute, number of states, first state, initial value. For
    // example, 4 8 speed m/s Double None declares slot 4 with 8 bytes per value.
    std::vector<std::string> t = tokenize(line);
    bool withSize = role == RMARole_DDict;
    size_t iName = withSize ? 2 : 1;
    long index, size = 8;
    // The upper bound limits how far a single line can make the slot array grow.
    if (t.size() <= iName || !toLong(t[0], &index) || index < 0 || index > 1000000) return false;
    // Value and Last hold 8 bytes, so a larger size would overrun them.
    if (withSize && (!toLong(t[1], &size) || size < 1 || size > 8)) return false;
    std::vector<std::string> decl(t.begin() + long(iName) + 1, t.end());
    // A declaration is either absent or has at least its first three fields; one or two fields are
    // malformed.
    if (!decl.empty() && decl.size() < 3) return false;
    long attrib = 0, nStates = 0, firstState = 0;
    double init = 0;
    bool hasStates = decl.size() > 4;
    // Optional fields are positional, so a later one needs all earlier ones. With five declaration
    // fields, attribute and number of states are read while first state and initial value stay 0.
    if ((decl.size() > 3 && !toLong(decl[3], &attrib)) ||
        (decl.size() > 4 && !toLong(decl[4], &nStates)) ||
        (decl.size() > 5 && !toLong(decl[5], &firstState)) ||
        (decl.size() > 6 && !toDouble(decl[6], &init)))
        return false;

    std::string name = slotName(m, t[iName]);
    // Read and Write lines may name a quantity of the model itself by its short name: the prefixed
    // name wins if it is in the dictionary, otherwise the name is used as written.
    if (role != RMARole_DDict && !DDictGetEntry(name.c_str())) name = t[iName];
    tRMAQuant **slots = growSlots(m->Quants, &m->MaxQuant, index);
    if (!slots) return false;
    // Stored at once because realloc may have moved the array.
    m->Quants = slots;
    tRMAQuant *q = slots[index];
    // An index may occur under several keys, and its roles add up, provided the resolved name is
    // the same. Two DDict lines for one index must also agree on the size.
    if (q) {
        if (name != q->Name || (withSize && (q->Roles & RMARole_DDict) && size != q->Size))
            return false; // one index, two different quantities
        if (withSize && !(q->Roles & RMARole_DDict)) q->Size = int(size);
    } else {
        q = static_cast<tRMAQuant *>(calloc(1, sizeof(tRMAQuant)));
        if (!q) return false;
        q->Name = strdup(name.c_str());
        q->Index = int(index);
        q->Size = int(size);
        q->SeenDVACycle = -1;
        slots[index] = q;
    }
    q->Roles |= role;
    // A slot that already has its entry only gains the role; the declaration on this line is not
    // applied.
    if (q->Entry) return true;

    // Without a declaration the slot links to the dictionary and its size becomes 8, whatever a
    // size field said. If the entry's type has another size, its values travel as doubles.
    if (decl.empty()) {
        q->Entry = DDictGetEntryOrFake(q->Name);
        q->Size = 8;
        return true;
    }
    tDDictType type = DDictStr2Type(decl[1].c_str());
    // An unknown type or place is only a warning. The fallback type is Long if the line has a
    // number of states, otherwise Double.
    if (type >= DDict_nTypes) {
        LogWarnF(1, "Def VK Dict('%s'): Invalid type '%s'", q->Name, decl[1].c_str());
        type = hasStates ? DDict_Long : DDict_Double;
    }
    tDDictPlace place = DDictStr2Place(decl[2].c_str());
    if (place < 0) {
        LogWarnF(1, "Def VK Dict('%s'): Invalid DVAPlace '%s'", q->Name, decl[2].c_str());
        place = DDictPlace_None;
    }
    unsigned flags = (decl[1] == "Double4" ? DDictFlag_Double4 : 0) | (attrib ? 1u : 0u);
    // The dictionary keeps the address of Value inside the slot. That is why each slot is
    // allocated separately: growSlots may move the array of pointers, but never a slot.
    q->Entry = DDictAddEntry(nullptr, q->Name, decl[0].c_str(), type, &q->Value, place, flags,
                             int(nStates), int(firstState));
    if (!q->Entry) q->Entry = DDictGetEntry(q->Name); // declared, but refused by ZID
    // Read and Write lines have no size field and take the size of the type. A DDict line keeps
    // its own size, and if that differs from the type's, bytesToDouble and currentBytes convert.
    if (!withSize) q->Size = int(DDTypeInfo[type].Size);
    DDTypeInfo[type].SetFunc(init, &q->Value);
    return true;
}

// One line of M.Param. 0; -1 malformed; -2 missing default table (logged).
int readParamLine(tRMAModel *m, tInfo *inf, const char *fname, const char *line)
{
    // Fields are index, parameter file, key, vector length, kind of default and default value. The
    // last must be a number even when a table replaces it.
    std::vector<std::string> t = tokenize(line);
    long index, veclen, kind;
    double def;
    if (t.size() < 6 || !toLong(t[0], &index) || index < 0 || index > 1000000 ||
        !toLong(t[3], &veclen) || veclen < 1 || !toLong(t[4], &kind) || !toDouble(t[5], &def))
        return -1;
    int fileId = InfoParam_Str2FileId(t[1].c_str());
    if (fileId < 0) return -1;
    std::vector<double> defs(1, def);
    // Kind 0 passes no default, kind 1 passes the single value, and kind 2 or higher passes a
    // table. For model M and index 7 the table key is M.Param.7.Default.
    int defcount = kind >= 1 ? 1 : 0;
    if (kind >= 2) {
        char key[256];
        snprintf(key, sizeof key, "%s.Param.%ld.Default", m->Name, index);
        int rows = 0;
        double *tab = InfoGetTable(inf, key, 1, &rows);
        if (!tab) {
            LogErrF(1, "%s '%s', file '%s'", InfoStrError(), key, fname);
            return -2;
        }
        defs.assign(tab, tab + rows);
        free(tab);
        defcount = rows;
    }
    tRMAParam **slots = growSlots(m->Params, &m->MaxParam, index);
    if (!slots) return -1;
    m->Params = slots;
    tInfoParamEntry *p = InfoParam_Create(fileId, t[2].c_str(), int(veclen), defs.data(), defcount);
    if (!p) return -1;
    // Once registered, the parameter belongs to the registered list; until then a failure has to
    // destroy it here.
    if (InfoParam_Register(p) != 0) {
        InfoParam_Destroy(p);
        return -1;
    }
    tRMAParam *rp = slots[index];
    if (!rp) rp = slots[index] = static_cast<tRMAParam *>(calloc(1, sizeof(tRMAParam)));
    if (!rp) return -1;
    // A second line with the same index replaces the slot, so the strings and values of the first
    // are released before the record is cleared. For a fresh slot both pointers are null and free
    // does nothing.
    free(rp->Key);
    free(rp->Vec);
    *rp = tRMAParam{};
    rp->FileId = fileId;
    rp->Key = strdup(t[2].c_str());
    rp->Index = int(index);
    rp->Param = p;
    rp->VecLen = int(veclen);
    return 0;
}

// Also handles a partly built model: the maxima are -1 while there are no slots, and the handle
// may be null.
void freeModel(tRMAModel *m)
{
    // The connection is closed before the slots go, because its message handler holds a pointer to
    // this model.
    if (m->Handle) RMA_CommDelete(m->Handle);
    for (int i = 0; i <= m->MaxQuant; i++) {
        tRMAQuant *q = m->Quants[i];
        if (!q) continue;
        // Holders of the entry keep a valid variable once the slot is gone.
        if (q->Entry && q->Entry->Var == &q->Value) DDictUndef(q->Name);
        // The name is freed only after DDictUndef has used it.
        free(q->Name);
        free(q);
    }
    for (int i = 0; i <= m->MaxParam; i++) {
        tRMAParam *p = m->Params[i];
        if (!p) continue;
        free(p->Key);
        free(p->Vec);
        free(p);
    }
    free(m->Quants);
    free(m->Params);
    free(m->Name);
    free(m);
}

// Sets up the models of the file's topology. 0, or -1 after logging.
int readModels(tInfo *inf, const char *fname)
{
    tTxtLines topology(inf, "Topology");
    if (!topology.Lines) return 0;
    for (const char **topo = topology.Lines; *topo; topo++) {
        std::vector<std::string> t = tokenize(*topo);
        if (t.empty()) continue;
        long id;
        if (t.size() < 2 || !toLong(t[1], &id)) {
            LogErrF(1, "Failed to read external model '%s', key 'Topology', file '%s'", *topo,
                    fname);
            return -1;
        }
        auto *m = static_cast<tRMAModel *>(calloc(1, sizeof(tRMAModel)));
        if (!m || !(m->Name = strdup(t[0].c_str()))) {
            LogErrF(1, "Failed to read external model '%s' (out of memory)", t[0].c_str());
            free(m);
            return -1;
        }
        m->Id = int(id);
        // Must be set before the model enters the list: the 0 from calloc would make the loops up
        // to MaxQuant read slot 0 of a null array.
        m->MaxQuant = m->MaxParam = -1;
        // From here RMA_Cleanup owns the model, so the failures below return without freeing it.
        RMA.Models.push_back(m);
        m->Handle = RMA_CommNew(m->Id);
        if (!m->Handle) {
            LogErrF(1, "Failed to connect to external model '%s'", m->Name);
            return -1;
        }
        RMA_CommSetMsgHandler(m->Handle, RMA_CommMsgDispatch, m);
        RMA_CommDeclQuants(m->Handle, ("RMA." + t[0]).c_str());
        m->Version = iGetIntOpt(inf, (t[0] + ".Version").c_str(), 0);

        const struct {
            // The order matters: DDict lines declare the prefixed names that readQuantLine looks
            // up for Read and Write lines.
            const char *key;
            int role;
        } kinds[] = {{".DDict", RMARole_DDict}, {".Read", RMARole_Read}, {".Write", RMARole_Write}};
        for (auto &k : kinds) {
            tTxtLines txt(inf, t[0] + k.key);
            if (!txt.Lines) continue;
            for (const char **lines = txt.Lines; *lines; lines++) {
                if (tokenize(*lines).empty()) continue;
                if (!readQuantLine(m, *lines, k.role)) {
                    LogErrF(1, "Failed to read quantity for model %s: '%s', key '%s%s', file '%s'",
                            m->Name, *lines, m->Name, k.key, fname);
                    return -1;
                }
            }
        }
        tTxtLines params(inf, t[0] + ".Param");
        if (!params.Lines) continue;
        for (const char **lines = params.Lines; *lines; lines++) {
            if (tokenize(*lines).empty()) continue;
            int rc = readParamLine(m, inf, fname, *lines);
            // A result of -2 has been logged by readParamLine already, but still ends the set-up.
            if (rc == -1)
                LogErrF(1, "Failed to read parameter for model %s: '%s', key '%s.Param', file '%s'",
                        m->Name, *lines, m->Name, fname);
            if (rc != 0) return -1;
        }
    }
    return 0;
}

// ---- values ----

bool rawSize(const tRMAQuant *q)
{
    // Equal sizes mean the message carries the entry's own representation. A 4-byte slot on a
    // double entry, for instance, travels as a float instead.
    return q->Size == DDTypeInfo[q->Entry->Type].Size;
}

// A value of the messages as double: raw in the entry's type when the sizes agree, else a
// float (4 bytes) or a double.
double bytesToDouble(const tRMAQuant *q, const unsigned char *b)
{
    if (rawSize(q)) {
        // Copied to aligned storage because GetFunc reads through a typed pointer, while a value
        // in a message may follow a shorter one at an unaligned offset.
        alignas(8) unsigned char v[8] = {};
        memcpy(v, b, size_t(q->Size));
        return q->Entry->GetFunc(v);
    }
    if (q->Size == 4) {
        float f;
        memcpy(&f, b, 4);
        return f;
    }
    double d = 0;
    memcpy(&d, b, size_t(q->Size));
    return d;
}

// The current value in the form of the messages.
void currentBytes(const tRMAQuant *q, unsigned char out[8])
{
    memset(out, 0, 8);
    const tDDictEntry *e = q->Entry;
    if (rawSize(q)) {
        memcpy(out, e->Var, size_t(q->Size));
    } else if (q->Size == 4) {
        float f = float(e->GetFunc(e->Var));
        memcpy(out, &f, 4);
    } else {
        double d = e->GetFunc(e->Var);
        memcpy(out, &d, size_t(q->Size));
    }
}

// A received value: into the slot, and on to the quantity.
void receive(tRMAQuant *q, const unsigned char *b)
{
    tDDictEntry *e = q->Entry;
    if (!e) return;
    // Last is kept in message form, so the next sendValues returns the value only if the quantity
    // differs from it by then or direct access touched it.
    memcpy(q->Last, b, size_t(q->Size));
    if (q->Roles & RMARole_DDict) {
        // The raw copy needs both the slot as the entry's variable and equal sizes. Otherwise the
        // value is converted and written to whichever variable the entry points to.
        if (e->Var == &q->Value && rawSize(q))
            memcpy(q->Value.b, b, size_t(q->Size));
        else
            e->SetFunc(bytesToDouble(q, b), e->Var);
        if (e->DVAPlace == DDictPlace_Private) DVA_HandlePrivateWrite(e, e->GetFunc(e->Var));
    } else if (q->Roles & RMARole_Write) {
        DVA_PokeSL(e, bytesToDouble(q, b));
    } else {
        // Reached for slots with the Read role alone.
        DVA_Poke(e, bytesToDouble(q, b));
    }
}

// Provided quantities of place Private pass direct access, which may overwrite them.
void privateAccess(tRMAModel *m, int roles)
{
    for (int i = 0; i <= m->MaxQuant; i++) {
        tRMAQuant *q = m->Quants[i];
        // All the given roles must be present. RMA_In asks for DDict and Write (1 + 4 = 5), so a
        // slot with DDict and Read (3) is skipped there but handled in RMA_Out, which asks for
        // DDict only.
        if (!q || !q->Entry || (q->Roles & roles) != roles) continue;
        if (q->Entry->DVAPlace != DDictPlace_Private) continue;
        DVA_HandlePrivateWrite(q->Entry, q->Entry->GetFunc(q->Entry->Var));
    }
}

int32_t get32(const unsigned char *p)
{
    int32_t v;
    // Copied bytewise because the position in a message need not be aligned.
    memcpy(&v, p, 4);
    return v;
}

void put16(unsigned char *p, uint16_t v)
{
    memcpy(p, &v, 2);
}

void put32(unsigned char *p, uint32_t v)
{
    memcpy(p, &v, 4);
}

// A message under construction.
struct tMsgOut {
    tRMAModel *Model;
    int Kind;
    int DataStart; // 8 for kind 2, 4 for kinds 17 and 34
    unsigned char *Buf = nullptr;
    int Len = 0;

    // Returns false if the transport supplies no buffer; Buf is then null and callers skip the
    // item.
    bool open(int index, int size = RMAMsg_MaxLen)
    {
        Buf = static_cast<unsigned char *>(RMA_CommNewMsg(Model->Handle, size));
        if (!Buf) return false;
        memset(Buf, 0, size_t(DataStart));
        // Only kind 2 has an index in its header; for the other kinds byte 4 already belongs to
        // the data.
        if (DataStart == 8) put32(Buf + 4, uint32_t(index));
        Len = DataStart;
        return true;
    }
    void add(const void *data, int n)
    {
        // No limit is checked here; callers compare Len with the limit and close a full message
        // first.
        memcpy(Buf + Len, data, size_t(n));
        Len += n;
    }
    void close()
    {
        if (!Buf) return;
        // The length is known only at the end. Its 16 bits are the reason for the 65535 limit in
        // sendParams.
        put16(Buf, uint16_t(Len));
        Buf[2] = 0;
        Buf[3] = uint8_t(Kind);
        RMA_CommSendMsg(Model->Handle, Buf, Kind);
        // The transport has taken the buffer, so it must not be touched again; a further close
        // does nothing.
        Buf = nullptr;
    }
};

// Sends runs of consecutive slots that changed or were overwritten by direct access, whatever
// their roles. If slots 3, 4 and 6 changed, one message starts at index 3 with two values and a
// second one at index 6.
void sendValues(tRMAModel *m)
{
    tMsgOut msg{m, RMAMsg_Values, 8};
    int prev = -2;
    for (int i = 0; i <= m->MaxQuant; i++) {
        tRMAQuant *q = m->Quants[i];
        if (!q || !q->Entry) {
            // The receiver assigns values by position, so a slot that is left out has to end the
            // message.
            msg.close();
            continue;
        }
        unsigned char cur[8];
        currentBytes(q, cur);
        // A new direct-access cycle marks the slot, which sends it even if its bytes are
        // unchanged; sendMarks reports the mark afterwards.
        if (q->Entry->DVALastCycle != q->SeenDVACycle) {
            q->TFlags |= RMAFlag_DVA;
            q->SeenDVACycle = q->Entry->DVALastCycle;
        }
        bool changed = memcmp(cur, q->Last, size_t(q->Size)) != 0;
        if (!changed && !(q->TFlags & RMAFlag_DVA)) {
            msg.close();
            continue;
        }
        memcpy(q->Last, cur, size_t(q->Size));
        // Behind the 8-byte header 513 doubles fill the 4112 bytes exactly; the next one starts a
        // new message.
        if (msg.Buf && (prev != i - 1 || msg.Len + q->Size > RMAMsg_MaxLen)) msg.close();
        if (!msg.Buf && !msg.open(i)) continue;
        msg.add(cur, q->Size);
        prev = i;
    }
    msg.close();
}

// Has to run after sendValues, which sets the flags that are collected and cleared here. Slot 37
// lies in block 32 at bit 5, giving the pair (32, 0x20).
void sendMarks(tRMAModel *m)
{
    tMsgOut msg{m, RMAMsg_DVAMarks, 4};
    for (int block = 0; block <= m->MaxQuant; block += 32) {
        uint32_t mask = 0;
        for (int k = 0; k < 32 && block + k <= m->MaxQuant; k++) {
            tRMAQuant *q = m->Quants[block + k];
            if (!q || !(q->TFlags & RMAFlag_DVA)) continue;
            mask |= 1u << k;
            q->TFlags &= ~RMAFlag_DVA;
        }
        if (!mask) continue;
        if (msg.Buf && msg.Len + 8 > RMAMsg_MaxLen) msg.close();
        if (!msg.Buf && !msg.open(0)) continue;
        unsigned char word[8];
        put32(word, uint32_t(block));
        put32(word + 4, mask);
        msg.add(word, 8);
    }
    msg.close();
}

void sendParams(tRMAModel *m)
{
    tMsgOut msg{m, RMAMsg_Params, 4};
    for (int i = 0; i <= m->MaxParam; i++) {
        tRMAParam *p = m->Params[i];
        if (!p || !p->Changed) continue;
        int n = 0;
        double *vec = InfoParam_GetVec(p->Param, &n);
        int bytes = 8 + 8 * n;
        // With 12 bytes of headers, 8190 doubles take 65532 bytes and are the longest vector that
        // fits. A longer one is skipped and stays flagged.
        if (4 + bytes > 65535) continue; // does not fit any message
        if (msg.Buf && msg.Len + bytes > RMAMsg_MaxLen) msg.close();
        // A vector above the usual maximum gets a buffer of its own size: 513 doubles need 4116
        // bytes. The length check then closes that message before the next parameter.
        if (!msg.Buf && !msg.open(0, bytes + 4 > RMAMsg_MaxLen ? bytes + 4 : RMAMsg_MaxLen))
            continue;
        unsigned char head[8];
        put32(head, uint32_t(p->Index));
        put32(head + 4, uint32_t(8 * n));
        msg.add(head, 8);
        msg.add(vec, 8 * n);
        // The copy is what RMA_ParamsTriggerUpdate compares with. If realloc fails, the older copy
        // stays, and the comparison uses that.
        double *copy = static_cast<double *>(realloc(p->Vec, sizeof(double) * size_t(n)));
        if (copy) {
            memcpy(copy, vec, sizeof(double) * size_t(n));
            p->Vec = copy;
            p->VecLen = n;
        }
        p->Changed = 0;
    }
    msg.close();
}

// The transport's functions, or the stubs.
const tRMATransport &transport()
{
    // An all-null table lets the wrappers below test one member without first asking whether a
    // transport is installed.
    static const tRMATransport none{};
    return RMA.Transport ? *RMA.Transport : none;
}

} // namespace

// ---- life cycle ----

int RMA_Init(void)
{
    // Makes a repeated RMA_Init start without models.
    RMA_Cleanup();
    const char *env = getenv("RMA");
    _RMADebug = env && strchr(env, 'd') ? 1 : 0;
    return 0;
}

int RMA_Param_Get(tInfo *inf)
{
    if (RMA.SetUp) return -1;
    if (!inf) inf = InfoParam_GetInf(InfoParam_GetFileId(InfoParam_FileType_Global, 0, 0));
    if (!inf) return -1;
    const char *project = SimCore.ProjectDir ? SimCore.ProjectDir : "";
    const char *data = SimCore.DataDir ? SimCore.DataDir : "Data";
    std::string fname;
    // A configured name is used without checking that the file exists, so a missing file fails in
    // InfoRead. The default file is optional: if it is absent, the function returns 0 before the
    // transport is touched.
    if (const char *key = iGetStrOpt(inf, "RMA.ExternalQuantities", nullptr)) {
        fname = PathJoin(4, project, data, "Config", key);
    } else {
        std::string cfg = PathJoin(4, project, data, "Config", "ExternalQuantities");
        if (PathIsFile(cfg.c_str())) fname = cfg;
    }
    if (fname.empty()) return 0;

    if (RMA_CommInit() != 0) return -1;
    tInfo *ext = InfoNew();
    tInfoError *errors = nullptr;
    int rc = InfoRead(&errors, ext, fname.c_str());
    // Warnings abort the set-up just as errors do; only the log level differs.
    if (rc != 0) {
        if (rc < 0)
            LogErrF(1, "Errors while reading '%s':", fname.c_str());
        else
            LogWarnF(1, "Problems while reading '%s':", fname.c_str());
        LogPErrors(errors);
        InfoDelete(ext);
        return -1;
    }
    int version = 0;
    if (SimCore_ParseFileIdent(ext, "ExternalQuantities", 1, 1, &version) != 0) {
        InfoDelete(ext);
        return -1;
    }
    RMA.BufferIdOffset = iGetIntOpt(ext, "BufferIdOffset", 2048);
    // Set before the models are read, so after a failure there a second call is refused until
    // RMA_Cleanup, and the models read so far stay in the list.
    RMA.SetUp = 1;
    rc = readModels(ext, fname.c_str());
    InfoDelete(ext);
    return rc;
}

void RMA_In(void)
{
    for (tRMAModel *m : RMA.Models) {
        if (!m->Handle) continue;
        // Polled whatever the state, because the version message that confirms a model arrives
        // this way too.
        RMA_CommPoll(m->Handle);
        privateAccess(m, RMARole_DDict | RMARole_Write);
    }
}

void RMA_Out(void)
{
    for (tRMAModel *m : RMA.Models) {
        // Only a disabled model is skipped; one whose version is not yet confirmed (state 0) is
        // already served.
        if (!m->Handle || m->State == -1) continue;
        // Direct access comes first because it may overwrite values, which sendValues then has to
        // detect.
        privateAccess(m, RMARole_DDict);
        sendValues(m);
        sendMarks(m);
        sendParams(m);
    }
}

int RMA_ParamsTriggerUpdate(void)
{
    for (tRMAModel *m : RMA.Models)
        for (int i = 0; i <= m->MaxParam; i++) {
            tRMAParam *p = m->Params[i];
            if (!p) continue;
            int n = 0;
            const double *vec = InfoParam_GetVec(p->Param, &n);
            // A parameter that was never sent has no copy and is always flagged. The length is
            // tested before memcmp so that it stays within the copy. The comparison is bytewise,
            // so a change from 0.0 to -0.0 counts.
            if (!p->Vec || n != p->VecLen || memcmp(vec, p->Vec, sizeof(double) * size_t(n)) != 0)
                p->Changed = 1;
        }
    return 0;
}

int RMA_Cleanup(void)
{
    for (tRMAModel *m : RMA.Models) freeModel(m);
    RMA.Models.clear();
    RMA.SetUp = 0;
    return 0;
}

int RMA_GetModelCount(void)
{
    return int(RMA.Models.size());
}

tRMAModel *RMA_GetModel(int i)
{
    return i >= 0 && i < int(RMA.Models.size()) ? RMA.Models[size_t(i)] : nullptr;
}

// ---- receiving ----

void RMA_CommMsgDispatch(const void *msg, tRMAModel *model)
{
    if (!msg || !model) return;
    const auto *b = static_cast<const unsigned char *>(msg);
    uint16_t len;
    memcpy(&len, b, 2);
    // Shorter messages have no complete index field.
    if (len < 8) return;
    int kind = b[3];
    int32_t index = get32(b + 4);
    if (kind == RMAMsg_Version) {
        // A matching version also re-enables a model that an earlier mismatch had disabled; a
        // repeated mismatch is logged only once.
        if (index == model->Version) {
            model->State = 1;
        } else {
            if (model->State != -1)
                LogWarnF(0,
                         "RMA client %s: model version mismatch (expected %d, got %d). Data "
                         "transfer disabled.",
                         model->Name, model->Version, index);
            model->State = -1;
        }
        return;
    }
    if (model->State == -1 || index < 0 || index > model->MaxQuant) return;
    int pos = 8;
    if (kind == RMAMsg_Value) {
        tRMAQuant *q = model->Quants[index];
        // A value that does not fit into the stated length is dropped.
        if (q && pos + q->Size <= len) receive(q, b + pos);
    } else if (kind == RMAMsg_Values) {
        // With 8-byte slots, index 2 and length 24, the values at bytes 8 and 16 go to slots 2 and
        // 3, and slot 4 would exceed the length. A slot without an entry stores nothing, but its
        // size still advances the position.
        for (int i = index; i <= model->MaxQuant; i++) {
            tRMAQuant *q = model->Quants[i];
            if (!q || pos + q->Size > len) break; // a gap: the sizes beyond are unknown
            receive(q, b + pos);
            pos += q->Size;
        }
    }
}

// ---- transport ----

void RMA_SetTransport(const tRMATransport *t)
{
    // Only the pointer is kept, so the table must stay valid for as long as it is installed.
    RMA.Transport = t;
}

int RMA_CommInit(void)
{
    // The only stub that reports failure, which makes RMA_Param_Get stop before it reads the file.
    if (transport().Init) return transport().Init();
    LogWarnStr(1, "RMA Custom Function missing. Please add RMA Custom Function block to "
                  "ConfigurationDesk project and propagate to connected models");
    return -1;
}

void *RMA_CommNew(int id)
{
    return transport().New ? transport().New(id) : nullptr;
}

void *RMA_CommNewMsg(void *handle, int size)
{
    return transport().NewMsg ? transport().NewMsg(handle, size) : nullptr;
}

void RMA_CommSendMsg(void *handle, void *msg, int kind)
{
    if (transport().SendMsg) transport().SendMsg(handle, msg, kind);
}

void RMA_CommSetMsgHandler(void *handle, tRMAMsgHandler handler, tRMAModel *model)
{
    if (transport().SetMsgHandler) transport().SetMsgHandler(handle, handler, model);
}

void RMA_CommDelete(void *handle)
{
    if (transport().Delete) transport().Delete(handle);
}

void RMA_CommPoll(void *handle)
{
    if (transport().Poll) transport().Poll(handle);
}

void RMA_CommDeclQuants(void *handle, const char *prefix)
{
    if (transport().DeclQuants) transport().DeclQuants(handle, prefix);
}

void RMA_CommSetAppVersion(void)
{
    if (transport().SetAppVersion) transport().SetAppVersion();
}

int RMA_CommGetAppVersion(void)
{
    return transport().GetAppVersion ? transport().GetAppVersion() : 0;
}
