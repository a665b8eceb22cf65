// XCP master, DAQ list set-up: turns the DAQ list descriptions of an ECU into its DAQ program,
// one record per DAQ or STIM list with its ODTs, entries and variables, the layout of the list's
// sample record, its time channels, its sample period and the ECU's DTO time-out. Each variable
// is checked against the A2L project and left out with a warning when it does not fit. Test-run
// start (and the GUI's request); allocates what the cycle then uses.
#include "cosim/xcp/VK_XCP_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A dictionary entry outlives the record whose LastTS it shows. VK_XCP_Free_DAQ_PgmDataDAQ
// redirects the entry here so that its pointer does not dangle.
uint32_t TSDummy; // where the time-stamp quantity of a freed record points

// VK_XCP_Allocate_DAQ_PgmData, VK_XCP_Allocate_DAQ_PgmDataVar and setupODTs return these codes as
// positive values. VK_XCP_Setup_DAQ_Lists returns them negated, so its caller flips the sign
// before reporting one.
enum { ErrMemory = 6, ErrNoList = 9, ErrListEmpty = 10, ErrODTEmpty = 11 };

// The unit code is a power of ten counted from 1 ns: code 3 gives 1e-6 s, code 6 gives 1e-3 s. A
// code outside 0 to 9 gives INFINITY, so a caller must test the code or the result before
// calculating with it.
double unitSeconds(int unit)
{
    static const double u[10] = {1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 0.1, 1.0};
    return unit >= 0 && unit < 10 ? u[unit] : INFINITY;
}

// Codes 1, 2, 4 and 5 are valid units for unitSeconds but have no short name here. They give an
// empty string, as an invalid code does.
const char *unitName(int unit)
{
    switch (unit) {
    case 0:
        return "ns";
    case 3:
        return "us";
    case 6:
        return "ms";
    case 7:
        return "cs";
    case 8:
        return "ds";
    case 9:
        return "s";
    default:
        return "";
    }
}

// The unit of one count of the ECU's raw time stamp: "10us" for ticks of 10 of a unit of 1 us;
// none where the unit has no name.
std::string stampUnit(const tXCP_DAQInfo &d)
{
    // TSMode packs two values: bits 0 to 2 hold the stamp's size in bytes, bits 3 to 6 its unit
    // code. For example 0x34 is a 4-byte stamp with unit code 6, "ms".
    const std::string unit = unitName((d.TSMode >> 3) & 15);
    return unit.empty() || d.TSTicks <= 1 ? unit : std::to_string(d.TSTicks) + unit;
}

// Size [bytes] and data type of an A2L variable (its Size, else its data type's).
template <typename T>
int a2lSize(tA2L_Module *m, T *rec, int *type);
// A Size of 0 in the A2L record means that none is given; the size the data type lookup reports is
// then used.
template <>
int a2lSize(tA2L_Module *m, tA2L_Measurement *ms, int *type)
{
    int size = 0;
    *type = a2l_GetDataTypePtrMode(m, ms, &size);
    return ms->Size != 0 ? ms->Size : size;
}
template <>
int a2lSize(tA2L_Module *m, tA2L_Characteristic *ch, int *type)
{
    int size = 0;
    *type = a2l_GetDataTypeCharPtrMode(m, ch, &size);
    return ch->Size != 0 ? ch->Size : size;
}

// The A2L variable's address, extension, size, type, mask, name and value buffer.
struct tA2lVarInfo {
    uint32_t Addr;
    int Ext, Size, Type;
    uint32_t Mask;
    // Name and Value are borrowed from the A2L record, not copied, so they hold only as long as
    // that record does and must not be freed here.
    const char *Name;
    void *Value;
};

// Characteristics and measurements are separate record types with their own id spaces, so isChar
// decides which table id refers to. On false nothing in v has been written.
bool lookup(tVK_XCP_Ecu *e, int index, int id, int isChar, tA2lVarInfo *v)
{
    tA2L_Module *m = a2l_GetModule(e->A2l, index);
    if (m == nullptr) return false;
    if (isChar) {
        tA2L_Characteristic *c = a2l_GetCharacteristic(e->A2l, index, id);
        if (c == nullptr) return false;
        v->Addr = c->EcuAddress;
        v->Ext = c->AddrExt;
        v->Size = a2lSize(m, c, &v->Type);
        v->Mask = c->BitMask;
        v->Name = c->Name;
        v->Value = c->DDValue;
    } else {
        tA2L_Measurement *ms = a2l_GetMeasurement(e->A2l, index, id);
        if (ms == nullptr) return false;
        v->Addr = ms->EcuAddress;
        v->Ext = ms->AddrExt;
        v->Size = a2lSize(m, ms, &v->Type);
        v->Mask = ms->BitMask;
        v->Name = ms->Name;
        v->Value = ms->DDValue;
    }
    return true;
}

// The caller owns the channel and releases it with freeChannel. Fields not set here stay zero from
// calloc.
tA2L_Measurement *newChannel(const char *name, int type, uint32_t offset)
{
    auto *c = (tA2L_Measurement *)calloc(1, sizeof(tA2L_Measurement));
    if (c == nullptr) return nullptr;
    c->Name = strdup(name);
    c->DataType = type;
    // the sample header (simulation time, ECU time stamp) is written most significant byte first
    c->ByteOrder = A2LOrder_MsbFirst;
    // For these channels the address is the byte offset within the list's sample record, not a
    // location in the ECU.
    c->EcuAddress = offset;
    c->ArraySize = 1;
    c->CompuMethod = -1;
    c->CharIndex = -1;
    return c;
}

// Linear conversion to seconds: Coeffs[0] is the factor, Coeffs[1] the offset. With a factor of
// 1e-6 a raw value of 2500000 reads as 2.5 s. Release it with freeConv.
tA2L_CompuMethod *newConv(const char *name, double factor)
{
    auto *c = (tA2L_CompuMethod *)calloc(1, sizeof(tA2L_CompuMethod));
    if (c == nullptr) return nullptr;
    c->Name = strdup(name);
    c->ConvType = A2LCompu_Linear;
    c->Unit = strdup("s");
    c->Format = strdup("");
    c->Coeffs[0] = factor;
    c->Coeffs[1] = 0;
    return c;
}

// Takes the address of the pointer so that it can be cleared. A second call, or one for a channel
// that was not created, then does nothing. The contents are released first, then the record
// itself.
void freeChannel(tA2L_Measurement **c)
{
    if (*c == nullptr) return;
    a2l_FreeMeasurement(*c);
    free(*c);
    *c = nullptr;
}

void freeConv(tA2L_CompuMethod **c)
{
    if (*c == nullptr) return;
    a2l_FreeCompuMethod(*c);
    free(*c);
    *c = nullptr;
}

// Makes a deep copy, so that the program can be freed independently of the list descriptions.
// Returns null, with nothing left allocated, when any of the arrays cannot be had.
tA2l_Bypass *copyBypass(const tA2l_Bypass *b)
{
    auto *c = (tA2l_Bypass *)calloc(1, sizeof(tA2l_Bypass));
    if (c == nullptr) return nullptr;
    *c = *b;
    // A negative source count is treated as none. The arrays get one element more than needed,
    // because calloc of zero bytes may return null, which would look like a failure.
    const size_t n = b->nSrc > 0 ? (size_t)b->nSrc : 0;
    // The struct assignment has just copied the source's array pointers. They must be replaced
    // before any of the frees below, or those would release the description's own arrays.
    c->Src = (int *)calloc(n + 1, sizeof(int));
    c->SrcStamp = (double *)calloc(n + 1, sizeof(double));
    c->SrcEvent = (int *)calloc(n + 1, sizeof(int));
    if (c->Src == nullptr || c->SrcStamp == nullptr || c->SrcEvent == nullptr) {
        free(c->Src);
        free(c->SrcStamp);
        free(c->SrcEvent);
        free(c);
        return nullptr;
    }
    // Only the source lists are copied; SrcStamp stays at zero, so a copy starts without time
    // stamps of an earlier run.
    if (n > 0) {
        memcpy(c->Src, b->Src, n * sizeof(int));
        memcpy(c->SrcEvent, b->SrcEvent, n * sizeof(int));
    }
    return c;
}

// nBypass counts only the copies completed, so this also clears up after a set-up that ran out of
// memory halfway. The fields are reset, which lets VK_XCP_Setup_DAQ_Lists call it ahead of each
// new layout.
void freeBypassCopies(tDAQ_PgmDataDAQ *p)
{
    for (int i = 0; p->Bypass != nullptr && i < p->nBypass; i++) {
        if (p->Bypass[i] == nullptr) continue;
        free(p->Bypass[i]->Src);
        free(p->Bypass[i]->SrcStamp);
        free(p->Bypass[i]->SrcEvent);
        free(p->Bypass[i]);
    }
    free(p->Bypass);
    p->Bypass = nullptr;
    p->nBypass = 0;
}

// The ODT program array of a list resized to n records (those beyond freed, new ones zeroed).
bool resizeODTs(tDAQ_PgmDataDAQ *p, int n)
{
    // The surplus records own their entries and variables. They have to be released before realloc
    // cuts them off, as their pointers are lost afterwards.
    for (int k = n; p->ODT != nullptr && k < p->nODT; k++) VK_XCP_Free_DAQ_PgmDataODT(&p->ODT[k]);
    auto *o = (tDAQ_PgmDataODT *)realloc(p->ODT, sizeof(tDAQ_PgmDataODT) * (size_t)(n > 0 ? n : 1));
    if (o == nullptr) return false;
    // setupODTs frees Entry and reallocates Var of each record it fills, so a new record must
    // start with null pointers.
    if (n > p->nODT) memset(o + p->nODT, 0, sizeof(tDAQ_PgmDataODT) * (size_t)(n - p->nODT));
    p->ODT = o;
    p->nODT = (uint8_t)n;
    return true;
}

// Lays out the ODTs of one list; its status (0, or an error code).
int setupODTs(tVK_XCP_Ecu *e, const tA2l_DAQL &d, tDAQ_PgmDataDAQ &p, int dir, int header)
{
    const int mode = e->Storage != nullptr ? e->Storage->DAQMode : XCPDAQMode_Normal;
    // Running byte offset in the sample record, carried over from one ODT to the next. With a
    // header of 12 bytes and a first ODT with entries of 4 and 2 bytes, the entries lie at 12 and
    // 16 and the second ODT starts at 18.
    int run = header;
    for (int j = 0; j < d.nODT; j++) {
        const tA2l_ODT *o = d.ODT != nullptr && j < d.nODTRead ? d.ODT[j] : nullptr;
        // Covers an ODT that was announced but not read as well as one without entries. The layout
        // stops here; the ODTs before it keep theirs.
        if (o == nullptr || o->nEntry == 0) return ErrODTEmpty;
        tDAQ_PgmDataODT &po = p.ODT[j];
        // A repeated set-up finds the record still holding the entries of the last one.
        free(po.Entry);
        po.Entry = (tDAQ_PgmDataEntry *)calloc(o->nEntry, sizeof(tDAQ_PgmDataEntry));
        if (po.Entry == nullptr) {
            po.nEntry = 0;
            return ErrMemory;
        }
        po.nEntry = o->nEntry;
        if (const int rc = VK_XCP_Allocate_DAQ_PgmDataVar(&po, o->nVar); rc != 0) return rc;
        po.Start = run;
        po.Size = 0;
        int nVar = 0;
        if (mode == XCPDAQMode_Single) {
            for (int i = 0; i < o->nEntry; i++) {
                po.Size += o->ESize[i];
                tDAQ_PgmDataVar &v = po.Var[i];
                // In this mode variable i belongs to entry i. The call must come before the entry
                // is filled in, because it determines v.BitPos.
                if (VK_XCP_Add_DAQ_ODT_EntryVar(e, dir, o->EIndex[i], o->EId[i], &v, o->EAddr[i], o->EExt[i],
                                                o->ESize[i], run, o->EChar[i]) == 0) {
                    po.Entry[i] = {o->EAddr[i], (uint8_t)o->ESize[i], v.BitPos, (uint8_t)o->EExt[i], 0};
                    run += o->ESize[i];
                } else {
                    v = {};
                    // A refused variable keeps its slot, marked as empty, so that the variables
                    // after it still have the same index as their entries.
                    v.A2lIndex = -1;
                }
            }
            nVar = po.nVar;
        } else {
            // The index v moves on through the variables together with the entries and does not go
            // back. Variables and entries must therefore both be sorted by ascending address.
            int v = 0, before = 0;
            for (int i = 0; i < o->nEntry; i++) {
                po.Size += o->ESize[i];
                po.Entry[i] = {o->EAddr[i], (uint8_t)o->ESize[i], 0, (uint8_t)o->EExt[i], 0};
                run += o->ESize[i];
                if (mode == XCPDAQMode_Combined) {
                    // The end is calculated in 64 bits: an entry of 4 bytes at 0xFFFFFFFC ends at
                    // 0x100000000, which would wrap to 0 in 32 bits and match no variable.
                    const uint64_t lo = o->EAddr[i], hi = lo + (uint64_t)(o->ESize[i] > 0 ? o->ESize[i] : 0);
                    for (; v < o->nVar && o->VAddr[v] >= lo && o->VAddr[v] < hi; v++) {
                        // Start of the ODT, plus the entries before this one, plus the distance
                        // into this one. With Start 12, 4 bytes before, an entry at 0x1004 and a
                        // variable at 0x1006 the offset is 12 + 4 + 2 = 18.
                        const int off = po.Start + before + (int)(o->VAddr[v] - o->EAddr[i]);
                        if (nVar < po.nVar &&
                            VK_XCP_Add_DAQ_ODT_EntryVar(e, dir, o->VIndex[v], o->VId[v], &po.Var[nVar], o->VAddr[v],
                                                        o->VExt[v], o->VSize[v], off, o->VChar[v]) == 0)
                            nVar++;
                    }
                }
                before += o->ESize[i];
            }
            if (mode == XCPDAQMode_Normal) {
                for (int k = 0; k < o->nVar; k++) {
                    int off = po.Start;
                    // Entries wholly below the variable add their full size, the one holding it
                    // adds the distance into it. With Start 12 and 4-byte entries at 0x1000 and
                    // 0x2000, a variable at 0x2002 gets 12 + 4 + 2 = 18. The loop ends at the
                    // first entry above the variable, so the entries must be in ascending order.
                    for (int i = 0; i < o->nEntry && o->EAddr[i] <= o->VAddr[k]; i++) {
                        if ((uint64_t)o->EAddr[i] + (uint64_t)o->ESize[i] < o->VAddr[k])
                            off += o->ESize[i];
                        else
                            off += (int)(o->VAddr[k] - o->EAddr[i]);
                    }
                    // nVar advances only when the variable is accepted, so the next one takes the
                    // slot of a refused one and the array stays without gaps.
                    if (nVar < po.nVar &&
                        VK_XCP_Add_DAQ_ODT_EntryVar(e, dir, o->VIndex[k], o->VId[k], &po.Var[nVar], o->VAddr[k],
                                                    o->VExt[k], o->VSize[k], off, o->VChar[k]) == 0)
                        nVar++;
                }
            }
            // Trims the array to the variables accepted; with none left it is freed.
            if (const int rc = VK_XCP_Allocate_DAQ_PgmDataVar(&po, nVar); rc != 0) return rc;
        }
        po.State = 1;
        po.EntryPos = 0;
    }
    return 0;
}

} // namespace

// Every ODT entry of the DAQParameters lists within the ECU's limits (MAX_ODT_ENTRY_SIZE of the
// list's direction, an ODT within MAX_DTO with its header): false after an error naming the list,
// ODT, entry, file and limit, before anything is programmed (the ECU would refuse WRITE_DAQ
// naming none of them).
bool entriesFit(int ecu)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    // Without the ECU's XCP description there are no limits to check against.
    if (e.Xcp == nullptr) return true;
    const tXCP_DAQInfo &info = e.Xcp->DAQ;
    const char *file = e.DAQParamFPath != nullptr ? e.DAQParamFPath : "DAQParameters";
    const int id = info.OptFlags >> 6;
    // Length of the identification field at the start of each packet: 1 byte for an absolute ODT
    // number, otherwise 2 to 4 bytes for the ODT number with the list number, depending on its
    // width and alignment.
    const int idBytes = id == XCP_Id_Absolute ? 1 : id == XCP_Id_RelByte ? 2 : id == XCP_Id_RelWord ? 3 : 4;
    const int tsBytes = (info.Flags & XCP_DAQ_Timestamp) ? info.TSMode & 7 : 0;
    for (int a = 0; e.A2lDAQL != nullptr && a < e.nA2lDAQL; a++) {
        const tA2l_DAQL &d = e.A2lDAQL[a];
        const bool stim = d.Kind == XCPList_DynSTIM;
        const int limit = stim ? info.MaxOdtEntrySizeStim : info.MaxOdtEntrySizeDaq;
        for (int j = 0; d.ODT != nullptr && j < d.nODTRead; j++) {
            const tA2l_ODT *o = d.ODT[j];
            if (o == nullptr) continue;
            // Only the first ODT of a list carries the time stamp. With a 2-byte identification, a
            // 4-byte stamp and a MAX_DTO of 8, the first ODT has room for 2 bytes of entries and
            // the others for 6.
            int bytes = idBytes + (j == 0 ? tsBytes : 0);
            for (int i = 0; o->ESize != nullptr && i < o->nEntry; i++) {
                bytes += o->ESize[i];
                // A limit of 0 counts as not given and is not checked; the same goes for MaxDTO
                // below.
                if (limit > 0 && o->ESize[i] > limit) {
                    LogErrF(EC_General,
                            "XCP ECU #%d (%s): '%s', key 'DAQList.%d.ODT.%d.Entries': entry %d of %d bytes beyond the "
                            "ECU's MAX_ODT_ENTRY_SIZE_%s %d (DAQ list %d, ODT %d), no DAQ lists programmed",
                            ecu, e.Name, file, a, j, i, o->ESize[i], stim ? "STIM" : "DAQ", limit, a, j);
                    return false;
                }
            }
            if (e.Xcp->MaxDTO > 0 && bytes > e.Xcp->MaxDTO) {
                LogErrF(EC_General,
                        "XCP ECU #%d (%s): '%s', key 'DAQList.%d.ODT.%d.Entries': the ODT's packet of %d bytes beyond "
                        "the ECU's MAX_DTO %d (DAQ list %d, ODT %d), no DAQ lists programmed",
                        ecu, e.Name, file, a, j, bytes, e.Xcp->MaxDTO, a, j);
                return false;
            }
        }
    }
    return true;
}

// Works in two passes over one table: the first nDAQL - nDynSTIM lists are laid out as DAQ, the
// last nDynSTIM as STIM. With nDAQL 5 and nDynSTIM 2 these are lists 0 to 2 and 3 to 4. Returns 0,
// or -1 after an error.
int VK_XCP_Prepare_DAQ_Lists(int ecu)
{
    if (!vkXcp_ValidEcu(ecu)) return -1;
    vkXcp_StorageSetupWait(ecu); // the lists laid out anew are the ones a set-up reads
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    auto fail = [ecu](int code) {
        zid_send_error(ecu, code);
        return -1;
    };
    if (e.nDAQL > 65535 || e.nDAQL + e.nDynDAQ + e.nDynSTIM > 3 * 65535) return fail(ErrNoList);
    // entriesFit has already logged the entry or ODT concerned, so no further error code is sent.
    if (!entriesFit(ecu)) return -1;
    if (e.Xcp != nullptr) {
        // a granularity of 0 leaves no way to lay the entries out
        const bool daq0 = e.Xcp->DAQ.GranOdtEntrySizeDaq == 0 && e.nDAQL - e.nDynSTIM > 0;
        const bool stim0 = e.Xcp->DAQ.GranOdtEntrySizeStim == 0 && e.nDynSTIM > 0;
        if (daq0 || stim0) {
            LogErrF(EC_General, "XCP ECU #%d (%s): ODT entry granularity 0 (%s): the DAQ lists cannot be laid out",
                    ecu, e.Name, daq0 ? "DAQ" : "STIM");
            return fail(ErrListEmpty);
        }
    }
    if (e.nDAQL > 0 || e.nDynDAQ > 0) {
        if (const int rc = VK_XCP_Allocate_DAQ_PgmData(ecu, e.nDAQL, e.nDynDAQ); rc != 0) return fail(rc);
        if (e.nDAQL > 0) {
            const int rc = VK_XCP_Setup_DAQ_Lists(ecu, e.nDAQL - e.nDynSTIM, XCPDir_DAQ, 0);
            if (rc < 0) return fail(-rc);
        }
        if (e.nDynSTIM <= 0) {
            e.DAQListsPrepared = 1;
            return 0;
        }
    } else if (e.nDynSTIM <= 0) {
        return fail(ErrNoList);
    } else if (const int rc = VK_XCP_Allocate_DAQ_PgmData(ecu, e.nDAQL, e.nDynDAQ); rc != 0) {
        return fail(rc);
    }
    // The number of records stays the same, so the DAQ lists laid out above are kept; what changes
    // is the count of lists to allocate, which now includes the STIM lists.
    if (const int rc = VK_XCP_Allocate_DAQ_PgmData(ecu, e.nDAQL, e.nDynDAQ + e.nDynSTIM); rc != 0) return fail(rc);
    const int rc = VK_XCP_Setup_DAQ_Lists(ecu, e.nDAQL, XCPDir_STIM, e.nDAQL - e.nDynSTIM);
    if (rc < 0) return fail(-rc);
    e.DAQListsPrepared = 1;
    return 0;
}

// Resizes the table to n records: those kept retain their contents, those beyond are freed, new
// ones are zeroed. nAlloc is only stored. Returns 0 or a positive error code.
int VK_XCP_Allocate_DAQ_PgmData(int ecu, int n, int nAlloc)
{
    if (!vkXcp_ValidEcu(ecu) || n < 0 || n > 65535) return ErrMemory;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    // The records beyond n must be released while the table still holds them, because realloc
    // would drop their pointers.
    for (int i = n; e.PgmDAQ != nullptr && i < e.nPgmDAQ; i++) VK_XCP_Free_DAQ_PgmDataDAQ(ecu, &e.PgmDAQ[i]);
    if (n == 0) {
        free(e.PgmDAQ);
        e.PgmDAQ = nullptr;
    } else {
        auto *p = (tDAQ_PgmDataDAQ *)realloc(e.PgmDAQ, sizeof(tDAQ_PgmDataDAQ) * (size_t)n);
        if (p == nullptr) {
            // The old table is still in place, but its records from n on have been freed above, so
            // they are taken out of the count.
            if (n < e.nPgmDAQ) e.nPgmDAQ = (uint16_t)n;
            return ErrMemory;
        }
        const int old = e.PgmDAQ != nullptr ? e.nPgmDAQ : 0;
        if (n > old) memset(p + old, 0, sizeof(tDAQ_PgmDataDAQ) * (size_t)(n - old));
        e.PgmDAQ = p;
    }
    // realloc may have moved the table, and the dictionary holds the address of each record's
    // LastTS. All records are therefore defined anew, the kept ones under their existing name and
    // unit.
    for (int i = 0; i < n; i++) {
        tDAQ_PgmDataDAQ &r = e.PgmDAQ[i];
        char name[512];
        std::string u;
        if (r.TSDict != nullptr) {
            snprintf(name, sizeof name, "%s", r.TSDict->Name);
            u = r.TSDict->Unit != nullptr ? r.TSDict->Unit : "";
        } else {
            snprintf(name, sizeof name, "XCP.%s.DAQ.%d.Timestamp", e.Name, i);
            if (e.Xcp != nullptr) u = stampUnit(e.Xcp->DAQ);
        }
        tDDictEntry *d = DDefUInt(nullptr, name, u.c_str(), &r.LastTS, DDictPlace_None);
        if (d != nullptr) r.TSDict = d;
    }
    e.nPgmDAQ = (uint16_t)n;
    e.nAllocDAQ = (uint16_t)nAlloc;
    e.DTOTimeout = 1.0;
    return 0;
}

// Lays out the lists from start up to, but not including, end. The index a is at once the record,
// the description and the list number, so descriptions must be in list order. Returns 0 or a
// negated error code.
int VK_XCP_Setup_DAQ_Lists(int ecu, int end, int direction, int start)
{
    if (!vkXcp_ValidEcu(ecu) || start < 0) return -ErrNoList;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    e.TimeOffset = e.TimeOffsetWC = INFINITY;
    if (end <= start) return 0;
    if (e.A2lDAQL == nullptr || e.nA2lDAQL <= 0) return -ErrListEmpty;
    int status = 0;
    for (int a = start; a < end && a < e.nPgmDAQ; a++) {
        tDAQ_PgmDataDAQ &p = e.PgmDAQ[a];
        if (a >= e.nA2lDAQL) { // fewer descriptions than nDAQLists names
            status = ErrListEmpty;
            continue;
        }
        const tA2l_DAQL &d = e.A2lDAQL[a];
        p.ListNo = (uint16_t)a;
        p.StreamId = -1;
        p.Prescaler = (uint8_t)d.Prescaler;
        p.EventChannel = (uint16_t)d.EventChannel;
        p.WrapOffset = 0;
        p.FirstTime = p.FirstTimeWC = INFINITY;
        p.FirstDAQ = p.FirstDAQWC = 0;
        p.StimWaiting = 0;
        p.TSUnit = 1e-6;
        // A dynamic list's own kind takes precedence over the caller's direction. The value is
        // stored as it is and compared with XCPDir_STIM further down.
        p.Direction = d.Kind == XCPList_DynDAQ || d.Kind == XCPList_DynSTIM ? d.Kind : (uint8_t)direction;
        freeBypassCopies(&p);
        if (d.nBypass > 0 && d.Bypass != nullptr) {
            p.Bypass = (tA2l_Bypass **)calloc((size_t)d.nBypass, sizeof(tA2l_Bypass *));
            for (int k = 0; p.Bypass != nullptr && k < d.nBypass && d.Bypass[k] != nullptr; k++) {
                p.Bypass[k] = copyBypass(d.Bypass[k]);
                if (p.Bypass[k] == nullptr) break;
                // Counted up copy by copy, so that nBypass covers completed copies only if memory
                // runs out.
                p.nBypass = k + 1;
            }
        }
        // The header holds the simulation time, if enabled, in 8 bytes, then the time stamp as an
        // 8-byte double or a 4-byte raw count. Simulation time with a raw count makes 12 bytes;
        // the channels created below use the same offsets, 0 and 8.
        const int header = (e.TimestampSim ? 8 : 0) + (e.TimeChannelDouble ? 8 : 4);
        p.RecordSize = (uint32_t)(header + (d.DataSize > 0 ? d.DataSize : 0));
        auto *s = (uint8_t *)realloc(p.Sample, p.RecordSize);
        if (s == nullptr) {
            status = ErrMemory;
            continue;
        }
        p.Sample = s;
        memset(p.Sample, 0, p.RecordSize);
        p.Filled = 0;
        const tXCP_DAQInfo *info = e.Xcp != nullptr ? &e.Xcp->DAQ : nullptr;
        for (int k = 0; info != nullptr && k < info->nEvent; k++) {
            if (info->Event[k].Channel != p.EventChannel) continue;
            const tXCP_Event &ev = info->Event[k];
            double period = INFINITY;
            // A list is sampled on every Prescaler-th event. A cycle of 10 with unit code 6 (1 ms)
            // and a prescaler of 2 gives 0.02 s, a PeriodUs of 20000. A cycle of 0 means the event
            // is not periodic, and PeriodUs becomes 0.
            if (ev.TimeCycle != 0 && ev.TimeUnit < 10) period = ev.TimeCycle * unitSeconds(ev.TimeUnit) * p.Prescaler;
            p.PeriodUs = std::isfinite(period) ? (int)(period * 1e6) : 0;
            // an event without a cycle has the session's time-out (ErrorHandling.Timeout)
            const double t = e.DAQTimeoutFactor <= 0      ? INFINITY
                             : std::isfinite(period) ? e.DAQTimeoutFactor * period
                                                     : e.Timeout;
            // The time-out is shared by the ECU's lists, so a list may raise it but not lower it
            // below what a slower one needs.
            if (t > e.DTOTimeout) e.DTOTimeout = t;
            break;
        }
        if (d.nODT < 1) {
            status = ErrListEmpty;
            break;
        }
        if (!resizeODTs(&p, d.nODT)) return -ErrMemory;
        char name[64];
        // Names, types and offsets depend on settings that may have changed since the last set-up,
        // so the channels are built again and the old ones released first.
        freeChannel(&p.TimeChannel);
        freeConv(&p.TimeConv);
        freeChannel(&p.TSChannel);
        freeConv(&p.TSConv);
        if (e.TimestampSim) {
            snprintf(name, sizeof name, "DAQ.%d.Time", a);
            p.TimeChannel = newChannel(name, A2LType_Float64, 0);
            snprintf(name, sizeof name, "DAQ.%d.Time_conv", a);
            p.TimeConv = newConv(name, 1.0);
        }
        // a STIM list is stamped by the master, with the host's microseconds in 32 bits: the
        // ECU's time-stamp unit and size are those of what the ECU stamps
        const bool stim = p.Direction == XCPDir_STIM;
        const bool tsOn =
            !stim && info != nullptr && (info->Flags & XCP_DAQ_Timestamp) && ((info->TSMode >> 3) & 15) < 10;
        p.TSUnit = tsOn ? vkXcp_StampSeconds(*info) : 1e-6;
        // Where the ECU does not stamp the list, the counter is taken as 4 bytes wide.
        const int tsSize = !stim && info != nullptr ? info->TSMode & 7 : 4;
        // a counter of n bits wraps after 2^n ticks (from its last value 2^n - 1 to 0 is one tick)
        p.TSWrap = p.TSUnit * (tsSize == 1 ? 256.0 : tsSize == 2 ? 65536.0 : 4294967296.0);
        snprintf(name, sizeof name, "DAQ.%d.Timestamp", a);
        p.TSChannel = newChannel(name, e.TimeChannelDouble ? A2LType_Float64 : A2LType_ULong, e.TimestampSim ? 8 : 0);
        snprintf(name, sizeof name, "DAQ.%d.Timestamp_conv", a);
        // A double channel already holds seconds and needs no scaling; a raw count is multiplied
        // by the length of one tick.
        p.TSConv = newConv(name, e.TimeChannelDouble ? 1.0 : p.TSUnit);
        status = setupODTs(&e, d, p, p.Direction, header);
        p.State = 1;
        p.ODTPos = 0;
    }
    return -status;
}

// Seconds per count of the ECU's stamp: unit code 3 with 10 ticks gives 1e-5 s. An unknown unit
// counts as 1 us and a tick count of 0 as 1, so the result is finite and above zero.
double vkXcp_StampSeconds(const tXCP_DAQInfo &d)
{
    const int unit = (d.TSMode >> 3) & 15;
    return (unit < 10 ? unitSeconds(unit) : 1e-6) * (d.TSTicks > 0 ? d.TSTicks : 1);
}

// Gives the variable's address and size in terms of the granularity g: a size of 6 with g = 4
// becomes 8, an address of 0x1003 becomes 0x1000. Returns -1, leaving the outputs untouched, when
// g is not positive or the variable does not exist.
int find_a2l_Variable(tVK_XCP_Ecu *e, int index, int id, int *size, uint32_t *addr, int *ext, int g, int isChar)
{
    tA2lVarInfo v{};
    if (g <= 0 || !lookup(e, index, id, isChar, &v)) return -1;
    *addr = v.Addr;
    *ext = v.Ext;
    int s = v.Size;
    if (v.Type == A2LType_Bit && s < g)
        s = g;
    else
        s = (s + g - 1) / g * g;
    *size = s;
    if (*addr % (uint32_t)g != 0) *addr -= *addr % (uint32_t)g;
    return 0;
}

// Compares the address, extension and size of the list description with the A2L project and fills
// var only if they agree. On -1 var is unchanged, which setupODTs relies on when it reuses the
// slot. The offset is that of addr in the sample record.
int VK_XCP_Add_DAQ_ODT_EntryVar(tVK_XCP_Ecu *e, int direction, int index, int id, tDAQ_PgmDataVar *var,
                                uint32_t addr, int ext, int size, int offset, int isChar)
{
    const int g = e->Xcp == nullptr ? 1
                  : direction == XCPDir_DAQ ? e->Xcp->DAQ.GranOdtEntrySizeDaq
                                            : e->Xcp->DAQ.GranOdtEntrySizeStim;
    tA2lVarInfo v{};
    if (!lookup(e, index, id, isChar, &v)) {
        LogWarnF(EC_General, "ASAP2 variable (Id=%d) does not exist (ASAP2 data might be out of date)", id);
        return -1;
    }
    bool fits = g > 0 && ext == v.Ext;
    if (fits) {
        // The size may be the variable's own or the next multiple of g above it: with g = 4 a
        // 2-byte variable may be listed with 2 or 4 bytes.
        const bool sizeOk = size == v.Size || size == (v.Size / g + 1) * g;
        if (v.Type == A2LType_Bit)
            fits = size >= g && addr % (uint32_t)g == 0;
        else if (addr == v.Addr)
            fits = sizeOk;
        else
            fits = sizeOk && addr == v.Addr - v.Addr % (uint32_t)g;
    }
    if (!fits) {
        LogWarnF(EC_General, "ASAP2 variable %s mismatch (RT: 0x%x:%d/%d, GUI: 0x%x:%d/%d)", v.Name != nullptr ? v.Name : "",
                 v.Addr, v.Ext, v.Size, addr, ext, size);
        return -1;
    }
    const int mode = e->Storage != nullptr ? e->Storage->DAQMode : XCPDAQMode_Normal;
    // In Combined and Normal mode a variable without a value buffer is left out as well, without a
    // warning.
    if (mode != XCPDAQMode_Single && v.Value == nullptr) return -1;
    var->A2lIndex = index;
    var->A2lId = id;
    var->DataType = v.Type;
    var->Size = (uint8_t)v.Size;
    // Position and mask are stored separately, the mask shifted down to bit 0: 0x30 becomes
    // position 4 and mask 3. Position 255 marks a variable without a mask.
    var->BitPos = v.Mask != 0 ? (uint8_t)std::countr_zero(v.Mask) : 255;
    var->BitMask = v.Mask != 0 ? v.Mask >> var->BitPos : 0;
    // addr may have been aligned down, so the distance to the true address is added: a variable at
    // 0x1003 listed at 0x1000 with offset 12 is found at 15.
    var->Offset = offset + (int)(v.Addr - addr);
    var->IsChar = (uint8_t)isChar;
    var->RefRec = nullptr; // looked up again at its first use
    return 0;
}

int VK_XCP_Allocate_DAQ_PgmDataVar(tDAQ_PgmDataODT *odt, int n)
{
    if (n <= 0) {
        free(odt->Var);
        odt->Var = nullptr;
        odt->nVar = 0;
        return 0;
    }
    if (n < odt->nVar) memset(odt->Var + n, 0, sizeof(tDAQ_PgmDataVar) * (size_t)(odt->nVar - n));
    auto *v = (tDAQ_PgmDataVar *)realloc(odt->Var, sizeof(tDAQ_PgmDataVar) * (size_t)n);
    // On failure the old array and its count remain valid and still belong to the ODT.
    if (v == nullptr) return ErrMemory;
    for (int i = odt->nVar; i < n; i++) {
        v[i] = {};
        v[i].A2lIndex = -1; // an empty slot decodes nothing
    }
    odt->Var = v;
    odt->nVar = n;
    return 0;
}

// Frees what the record owns, not the record, which is an element of the list's ODT array. It is
// zeroed afterwards, so it can be filled or freed again.
void VK_XCP_Free_DAQ_PgmDataODT(tDAQ_PgmDataODT *odt)
{
    if (odt == nullptr) return;
    free(odt->Entry);
    free(odt->Var);
    *odt = {};
}

void VK_XCP_Free_DAQ_PgmDataDAQ(int ecu, tDAQ_PgmDataDAQ *p)
{
    if (p == nullptr) return;
    // The stream is closed first, while the record it is given is still complete.
    vkXcp_StorageCloseStream(ecu, p);
    // LastTS is part of this record, which is about to be cleared and may be released with the
    // table, so the dictionary entry has to be pointed elsewhere.
    if (p->TSDict != nullptr) p->TSDict->Var = &TSDummy;
    for (int k = 0; p->ODT != nullptr && k < p->nODT; k++) VK_XCP_Free_DAQ_PgmDataODT(&p->ODT[k]);
    free(p->ODT);
    p->StreamId = -1;
    freeChannel(&p->TimeChannel);
    freeConv(&p->TimeConv);
    freeChannel(&p->TSChannel);
    freeConv(&p->TSConv);
    free(p->Sample);
    freeBypassCopies(p);
    *p = {};
}
