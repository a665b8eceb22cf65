// The quantities of the rest-bus instances: every signal's value (with its raw value and state
// on request), the states of PDUs and ECUs, cycle times and offsets, trigger flags, gateway route
// flags, and the variable-information file that lists them. Main thread, at start-up and at a
// restart, while the instances do not run.
#include "cosim/rbs/RBS_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "cosim/rbs/FC.h"
#include "sys/QOR_U8.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Where the signals of one direction are declared and how.
struct tDirSet {
    // Also the index into the tables of dirSet and instanceNames, so the three direction constants
    // have to stay 0, 1 and 2 in the order Tx, Rx, Gw.
    int Dir;        // RBS_DirTx, RBS_DirRx, RBS_DirGw
    bool Declare;   // the direction's declare switch
    bool Raw;       // ... raw values
    bool State;     // ... states
    int Place;      // direct-access place
    // Blanks put before a value's name in the file, so that it ends flush with the longer raw and
    // state names printed below it.
    std::string Indent;
};

tDirSet dirSet(const tRBS *r, int dir)
{
    // One row per direction, one column each for the declare, raw and state switches. A new
    // direction needs a row here and an entry in both tables of instanceNames.
    static const uint32_t Bits[3][3] = {{RBS_DictDefTx, RBS_DictDefTxRaw, RBS_DictDefTxState},
                                        {RBS_DictDefRx, RBS_DictDefRxRaw, RBS_DictDefRxState},
                                        {RBS_DictDefGw, RBS_DictDefGwRaw, RBS_DictDefGwState}};
    tDirSet d;
    d.Dir = dir;
    d.Declare = (r->Flags & Bits[dir][0]) != 0;
    d.Raw = (r->Flags & Bits[dir][1]) != 0;
    d.State = (r->Flags & Bits[dir][2]) != 0;
    d.Place = dir == RBS_DirRx ? DDictPlace_IO_In : DDictPlace_IO_Out;
    // "_State" makes a name six characters longer and "_Raw" four. With states on, the value name
    // is therefore indented by six; with raw values alone, by four; with neither, not at all.
    d.Indent = d.State ? "      " : d.Raw ? "    " : "";
    return d;
}

// The three name prefixes: value, raw, state.
struct tNames {
    std::string N, R, S;
    // Extends the three names in step, so that they differ in nothing but the "_Raw" or "_State"
    // of the first part.
    void add(const std::string &part)
    {
        N += part;
        R += part;
        S += part;
    }
};

const char *busPrefix(int busType)
{
    return busType == RBS_BusCAN || busType == RBS_BusCANFD ? "CAN"
           : busType == RBS_BusEthernet                     ? "ETH"
                                                             : "FR";
}

// The names from the instance's prefix (gateway: its gateway prefix), with the direction's
// infix when infix is set and the direction asks for one.
tNames instanceNames(const tRBS *r, int dir, bool infix = true)
{
    tNames n;
    const bool gw = dir == RBS_DirGw;
    const char *p = gw ? r->GwPrefix : r->Prefix;
    // A configured prefix "Veh" gives "Veh.", "Veh_Raw." and "Veh_State.", without the instance's
    // index. An empty or null one falls back to bus word and index: a CAN instance with index 0
    // gets "CAN.0.", "CAN_Raw.0." and "CAN_State.0.".
    if (p != nullptr && p[0] != '\0') {
        n.N = std::string(p) + ".";
        n.R = std::string(p) + "_Raw.";
        n.S = std::string(p) + "_State.";
    } else {
        const std::string b = gw ? "Gw" : busPrefix(r->BusType), i = std::to_string(r->Index) + ".";
        n.N = b + "." + i;
        n.R = b + "_Raw." + i;
        n.S = b + "_State." + i;
    }
    static const uint32_t Infix[3] = {RBS_DictDefPrefixTx, RBS_DictDefPrefixRx, RBS_DictDefPrefixGw};
    static const char *const Text[3] = {"Tx.", "Rx.", "Gw."};
    // Turns "CAN.0." into "CAN.0.Tx.", for example. Without an infix, a Tx and an Rx signal whose
    // remaining name parts agree get the same full name, and createSignal then lets them share one
    // value record.
    if (infix && (r->Flags & Infix[dir])) n.add(Text[dir]);
    return n;
}

const char *typeWord(int t)
{
    switch (t) {
    case DDict_Double: return "double";
    case DDict_Float: return "float";
    case DDict_LLong: return "llong";
    case DDict_ULLong: return "ullong";
    // Long is written as int because declare() enters it in the dictionary as Int. ULong, likewise
    // entered as UInt, gets "uint" from the default.
    case DDict_Long:
    case DDict_Int: return "int";
    case DDict_Short: return "short";
    case DDict_UShort: return "ushort";
    case DDict_Char: return "char";
    case DDict_UChar: return "uchar";
    default: return "uint";
    }
}

// The quantity type of a signal's raw value.
int rawType(const tRBS_Sig *s)
{
    switch (s->Type) {
    case RBS_INT8: return DDict_Char;
    case RBS_UINT8: return DDict_UChar;
    case RBS_INT16: return DDict_Short;
    case RBS_UINT16: return DDict_UShort;
    case RBS_INT32: return DDict_Int;
    case RBS_UINT32: return DDict_UInt;
    case RBS_INT64: return DDict_LLong;
    case RBS_UINT64: return DDict_ULLong;
    case RBS_FLOAT32: return DDict_Float;
    case RBS_FLOAT64: return DDict_Double;
    default:
        // Types not listed above, bit fields among them, take the smallest unsigned type that
        // holds their bits: 12 bits give UShort, 33 bits give ULLong.
        return s->Length <= 8 ? DDict_UChar : s->Length <= 16 ? DDict_UShort
               : s->Length <= 32                              ? DDict_UInt
                                                              : DDict_ULLong;
    }
}

// Declares a quantity and keeps its name in *kept (the earlier name parked and freed first).
// An instance in a job of its own declares the main thread's copy of the variable: the job
// keeps its own, and the two are exchanged while the job rests.
void declare(tRBS *r, char **kept, const std::string &name, const char *unit, int type, void *addr,
             int place, int nStates)
{
    rbs_freeQuantName(kept);
    // The type has to be settled before the next call, which uses it twice: for the dictionary
    // entry and for choosing the cell that the entry points to.
    if (type == DDict_Long) type = DDict_Int;
    if (type == DDict_ULong) type = DDict_UInt;
    // nStates is the number of discrete states, 2 for a flag for instance, and 0 for a plain
    // number. The name is duplicated afterwards because the string passed in is often a temporary
    // of the caller.
    DDictAddEntry(nullptr, name.c_str(), unit, type, RBSJob_StateCell(r, addr, type), place, 0, nStates, 0);
    *kept = strdup(name.c_str());
}

// The layout of a block of the file: name and unit widths, the length of the name prefix.
struct tCols {
    // P + n is the width of the quantity column: with the prefix "CAN.0.Tx.Brake." (15) and a
    // longest signal name of 8 characters it is 23.
    int n, u, P;
    bool Mux;
};

void writeHeader(FILE *f, const tCols &c, const std::string &indent)
{
    if (f == nullptr) return;
    // The indent follows the padded heading here but precedes the name in the rows. Both add the
    // same width, so the columns behind it line up.
    fprintf(f, "%-*s\t%-*s%s\t%-*s\tType\tStart\tSize\tByteorder%s\n", c.n, "Signal", c.P + c.n,
            "Quantity", indent.c_str(), c.u, "Unit", c.Mux ? "\tMultiplex" : "");
}

// For the frame blocks of PDU mode, whose rows are frame quantities and so have no start bit, size
// or byte order.
void writeShortHeader(FILE *f, const tCols &c)
{
    if (f == nullptr) return;
    fprintf(f, "%-*s\t%-*s\t%-*s\tType\n", c.n, "Signal", c.n + c.P, "Quantity", c.u, "Unit");
}

// Does nothing without a file, so callers can declare and write in one go. An empty unit is
// printed as a pair of quotes to keep its column filled; unit itself must not be null.
void writeLine(FILE *f, const tCols &c, const char *what, const std::string &indent,
               const std::string &name, const char *unit, const char *type)
{
    if (f == nullptr) return;
    fprintf(f, "%-*s\t%s%-*s\t%-*s\t%s\n", c.n, what, indent.c_str(), c.P + c.n, name.c_str(), c.u,
            unit[0] != '\0' ? unit : "\"\"", type);
}

// What stays the same during one direction's pass over an instance. File is null when no variable
// information is written.
struct tCtx {
    FILE *File;
    tRBS *RBS;
    tDirSet D;
};

// One signal's value record and quantities (*shared: it took the record of an earlier signal
// of the same name).
void createSignal(tCtx &x, tRBS_Sig *sig, const tNames &nm, const tCols &c, void **siblings,
                  int nSiblings, bool *shared)
{
    tRBS *r = x.RBS;
    const std::string vn = nm.N + sig->Name, rn = nm.R + sig->Name, sn = nm.S + sig->Name;
    // All three names go first, whatever is declared below: after a restart with other switches, a
    // signal without a quantity must not keep the name of its old one.
    rbs_freeQuantName(&sig->QName);
    rbs_freeQuantName(&sig->QNameRaw);
    rbs_freeQuantName(&sig->QNameState);
    // Used for both the value record and its quantity. The two must agree, since the quantity
    // reads and writes the record's memory directly.
    const int type = RBS_SigQuantType(sig);
    if (sig->MuxRole == RBS_Multiplexed) {
        // Cleared before the search so that no pointer from an earlier start survives. While it
        // stays null, decodeFrameSignal in RBS_Rx.cpp does not decode the signal.
        sig->MuxSignal = nullptr;
        for (int i = 0; i < nSiblings && sig->MuxName != nullptr; ++i) {
            auto *s = static_cast<tRBS_Sig *>(siblings[i]);
            // Only signals of the same PDU or frame are searched, and the first multiplexer with
            // the right name is taken.
            if (s != nullptr && s->MuxRole == RBS_Multiplexer && strcmp(s->Name, sig->MuxName) == 0) {
                sig->MuxSignal = s;
                break;
            }
        }
        if (sig->MuxSignal == nullptr) {
            // A multiplexer whose line was not read is said once, naming that line.
            const char *mux = sig->MuxName != nullptr ? sig->MuxName : "";
            // Owner is an untyped pointer: it is read as a PDU in PDU mode and as a frame
            // otherwise, so the mode test has to come before the cast.
            const char *owner = sig->Owner == nullptr ? nullptr
                                : (r->Flags & RBS_PDUMode) ? static_cast<const tRBS_PDU *>(sig->Owner)->Name
                                                           : static_cast<const tRBS_Frame *>(sig->Owner)->Name;
            char what[512];
            snprintf(what, sizeof what, "RBS %d: Failed to find Multiplexer %s for signal %s", r->Index, mux, vn.c_str());
            // The key joins owner and multiplexer, so that signals depending on the same
            // multiplexer ask about the same entry. The warning is logged when that call returns
            // false, or when there is no owner to build a key from.
            if (owner == nullptr || !rbs_leftOutSaid(r, 'S', std::string(owner) + "." + mux, what, nullptr, nullptr, nullptr))
                LogWarnF(EC_General, "%s", what);
        }
    }
    // Records are found by the full value name. A later signal with a known name uses the existing
    // record and gets no quantities or file rows of its own; the first one's stay in force.
    tRBS_SigVal *rec = RBS_SigGet(r->SigVals, vn.c_str());
    if (rec != nullptr) {
        *shared = true;
    } else {
        rec = RBS_SigNew(r->SigVals, vn.c_str(), sig->Unit, type);
        if (rec == nullptr) return;
        // The first record created becomes the head of the instance's list, which the lookup above
        // starts from.
        if (r->SigVals == nullptr) r->SigVals = rec;
        const bool mapped = sig->nMaps > 0;
        // Three switches must agree: the direction's, bit 0 of the signal's own flags, and the one
        // for mapped or unmapped signals. A signal that fails here still has its record, so
        // decoding and mapping work without a quantity.
        const bool wanted = x.D.Declare && (sig->DictFlags & 1u) &&
                            (r->Flags & (mapped ? RBS_DictDefMapped : RBS_DictDefUnMapped));
        if (wanted) {
            // A bit field of up to four bits is offered as discrete states: 3 bits give 1 << 3 =
            // 8, 4 bits give 16. Wider fields and other types get 0.
            const int states = sig->Type == RBS_BITFIELD && sig->Length <= 4 ? 1 << sig->Length : 0;
            declare(x.RBS, &sig->QName, vn, sig->Unit, type, &rec->Value, x.D.Place, states);
            if (x.D.State)
                declare(x.RBS, &sig->QNameState, sn, "", DDict_Char, &sig->State, x.D.Place, RBS_nSigStates);
            // The value lives in the shared record, but raw value and state are fields of the
            // signal itself.
            if (x.D.Raw) declare(x.RBS, &sig->QNameRaw, rn, "", rawType(sig), &sig->RawValue, x.D.Place, 0);
            if (x.File != nullptr) {
                const char *mark = x.D.State ? "      " : x.D.Raw ? "    " : "";
                fprintf(x.File, "%-*s\t%s%-*s\t%-*s\t%s\t%d\t%d\t%s", c.n, sig->Name, mark, c.P + c.n,
                        vn.c_str(), c.u, sig->Unit[0] != '\0' ? sig->Unit : "\"\"", typeWord(type),
                        sig->StartBit, sig->Length, RBS_ByteOrder2Str(sig->ByteOrder));
                if (sig->MuxRole == RBS_Multiplexed)
                    fprintf(x.File, "\t\t%s=%d", sig->MuxName != nullptr ? sig->MuxName : "", sig->MuxValue);
                fputc('\n', x.File);
                // The state name is not indented and gets six more columns. A raw name needs four
                // more, plus two blanks when states are shown too, so all three rows reach the
                // same column.
                if (x.D.State)
                    fprintf(x.File, "%*s\t%-*s\t\"\"\tchar\n", c.n, "", c.P + c.n + 6, sn.c_str());
                if (x.D.Raw)
                    fprintf(x.File, "%*s\t%s%-*s\t\"\"\t%s\n", c.n, "", x.D.State ? "  " : "",
                            c.P + c.n + 4, rn.c_str(), typeWord(rawType(sig)));
            }
        }
    }
    // Set before the Init hook so that the hook finds the record. The hook may replace or clear
    // the pointer, which is why it is tested again below.
    sig->Value = rec;
    if (sig->Init != nullptr) sig->Init(sig);
    if (sig->Value != nullptr) {
        // The start value is given as a raw value and converted into the record. This also happens
        // for a shared record, once for each signal that uses it.
        sig->RawValue = sig->InitValue;
        RawToSigVar(r->SigState[RBS_SigValid], r->SigState[RBS_SigInvalid], sig, sig->Value);
    }
}

// Name and unit widths over a list of signals, at least the minima given.
void widths(void **items, int n, tCols *c, bool *mux)
{
    for (int i = 0; i < n; ++i) {
        auto *s = static_cast<tRBS_Sig *>(items[i]);
        // Null entries occur in gateway lists, among others. The mux flag is only ever raised
        // here, so a value preset by the caller stands.
        if (s == nullptr || s->Name == nullptr) continue;
        c->n = std::max<int>(c->n, static_cast<int>(strlen(s->Name)));
        c->u = std::max<int>(c->u, static_cast<int>(strlen(s->Unit)));
        if (s->MuxRole != RBS_MuxPlain) *mux = true;
    }
}

void createTrigger(tCtx &x, tRBS_Trigger *t, const std::string &base, const tCols &c,
                   const std::string &indent)
{
    if (t == nullptr) return;
    // The trigger's quantities work directly on its fields. Pending, shown as "_Kickout", is
    // cleared by the input phase in RBS_Rx.cpp once the frame has been sent.
    declare(x.RBS, &t->QNameTrig, base + "_Trigger", "", DDict_Char, &t->Value, DDictPlace_IO_Out, 2);
    declare(x.RBS, &t->QNameKick, base + "_Kickout", "", DDict_Char, &t->Pending, DDictPlace_IO_Out, 2);
    writeLine(x.File, c, "Trigger", indent, base + "_Trigger", "", "char");
    writeLine(x.File, c, "Kickout", indent, base + "_Kickout", "", "char");
}

void createCycleTime(tCtx &x, tRBS_Frame *f, const std::string &base, const tCols &c,
                     const std::string &indent)
{
    const tRBS *r = x.RBS;
    const bool fr = !(r->BusType == RBS_BusCAN || r->BusType == RBS_BusCANFD ||
                      r->BusType == RBS_BusEthernet);
    const char *unit = fr ? "us" : "ms";
    // A value written here lasts until the next send: refreshTx then puts CycleTimeCfg back, as it
    // also does when it finds a negative value.
    declare(x.RBS, &f->QNameCT, base + "_CycleTime", unit, DDict_Int, &f->CycleTime, DDictPlace_IO_Out, 0);
    writeLine(x.File, c, "CycleTime", indent, base + "_CycleTime", unit, "int");
    // The offset exists only for cyclic frames with a positive cycle time on CAN or Ethernet, and
    // each of these buses keeps it in a field of its own.
    if (!fr && f->Cyclic && f->CycleTime > 0) {
        int *off = r->BusType == RBS_BusEthernet ? &f->EthSendOffset : &f->SendOffset;
        declare(x.RBS, &f->QNameCO, base + "_CycleOffset", unit, DDict_UInt, off, DDictPlace_IO_Out, 0);
        writeLine(x.File, c, "CycleOffset", indent, base + "_CycleOffset", unit, "int");
    }
}

void createRoute(tCtx &x, tRBS_Frame *f, const std::string &base, const tCols &c,
                 const std::string &indent)
{
    // The flag is set to 1 by RBS_InProcessFrame when the frame arrives in gateway mode.
    declare(x.RBS, &f->QNameRoute, base + "_Route", "", DDict_Char, &f->RxThisCycle, DDictPlace_IO_Out, 2);
    writeLine(x.File, c, "Route", indent, base + "_Route", "", "char");
}

void createPDUs(tCtx &x, const tNames &base)
{
    tRBS *r = x.RBS;
    const int dir = x.D.Dir;
    for (int e = 0; e < r->nECUs; ++e) {
        tRBS_ECU *ecu = r->ECUs[e];
        // Sending ECUs take part in the Tx pass alone, the others in the Rx and Gw passes, where
        // they differ by the list used below.
        if (ecu->IsTx ? dir != RBS_DirTx : dir == RBS_DirTx) continue;
        tRBS_PDU **list = dir == RBS_DirGw ? ecu->GwPDUs : ecu->PDUs;
        if (list == nullptr) continue;
        tNames ne = base;
        // An ECU without a name is skipped, as it would leave an empty part and two dots in a row.
        if ((r->Flags & RBS_DictDefPrefixECU) && ecu->Name[0] != '\0') ne.add(std::string(ecu->Name) + ".");
        for (int i = 0; i < ecu->nPDUs; ++i) {
            tRBS_PDU *p = list[i];
            // A container's children are PDUs, not signals, so the casts below would not fit it.
            // Gateway lists can have gaps, hence the null test.
            if (p == nullptr || p->Name == nullptr || p->Kind == RBS_PDUContainer) continue;
            tNames np = ne;
            np.add(p->Name);
            if (x.File != nullptr && x.D.Declare)
                fprintf(x.File, "\nPDU %s, Sender %s:\n", p->Name, ecu->Name[0] != '\0' ? ecu->Name : "unknown");
            const bool mplex = p->Kind == RBS_PDUMultiplexed;
            // The children of a multiplexed PDU are PDUs as well; the signals it owns directly are
            // in MuxSignals.
            void **sigs = mplex ? reinterpret_cast<void **>(p->MuxSignals) : p->Children;
            const int nSigs = mplex ? p->nMuxSignals : p->nChildren;
            // Nine is the length of "CycleTime", the longest label written below besides the
            // signal names, and four that of "Unit".
            tCols c{9, 4, 0, mplex || p->SelectorValue != -1};
            widths(sigs, nSigs, &c, &c.Mux);
            if (x.D.State)
                declare(x.RBS, &p->QNameState, np.S, "", DDict_Char, &p->State, x.D.Place, RBS_nSigStates);
            // Taken before the dot is added: the trigger becomes "..._Trigger" beside the PDU's
            // name, while its cycle time goes below it as ".CycleTime".
            const std::string pduBase = np.N;
            np.add(".");
            c.P = static_cast<int>(np.N.size());
            if (x.File != nullptr && x.D.Declare) writeHeader(x.File, c, x.D.Indent);
            bool shared = false;
            for (int k = 0; k < nSigs; ++k)
                if (auto *s = static_cast<tRBS_Sig *>(sigs[k]))
                    createSignal(x, s, np, c, sigs, nSigs, &shared);
            if (dir == RBS_DirTx && x.D.Declare && !shared) {
                createTrigger(x, p->Trigger, pduBase, c, x.D.Indent);
                // In microseconds on every bus, as RBS_CycleTimeCheck multiplies it by 1e-6: 10000
                // means 0.01 s.
                declare(x.RBS, &p->QNameCT, np.N + "CycleTime", "us", DDict_Int, &p->CycleTime, DDictPlace_VC, 0);
                writeLine(x.File, c, "CycleTime", x.D.Indent, np.N + "CycleTime", "us", "int");
            }
        }
    }
}

std::string framePart(const tRBS *r, const tRBS_Frame *f)
{
    std::string s;
    if ((r->Flags & RBS_DictDefPrefixECU) && f->ECUName[0] != '\0') s = std::string(f->ECUName) + ".";
    if (r->Flags & RBS_DictDefPrefixFrameId) {
        char buf[32];
        // For a frame "Brake" with ID 291 this gives "Brake_123" in hexadecimal and "Brake_291" in
        // decimal. Hexadecimal is padded to three digits, so ID 5 becomes "_005".
        snprintf(buf, sizeof buf, (r->Flags & RBS_DictHexIds) ? "_%03x" : "_%d",
                 (r->Flags & RBS_DictHexIds) ? f->Id : static_cast<int>(f->Id));
        s += std::string(f->Name) + buf;
        // The letters keep frames with equal numbers apart: a standard and an extended CAN frame
        // 0x123 become "Brake_123" and "Brake_123e".
        if (f->IdFlags & RBS_IDE) s += "e";
        if (f->IdFlags & RBS_BRS) s += "f";
        if (f->IdFlags & RBS_EDL) s += "h";
    } else {
        s += f->Name;
    }
    return s;
}

void createFrames(tCtx &x, const tNames &base)
{
    tRBS *r = x.RBS;
    const int dir = x.D.Dir;
    const bool pduMode = (r->Flags & RBS_PDUMode) != 0;
    // Gateway signals hang on the received frames as a second item list, so the Gw pass walks
    // RxFrames and skips those without such a list.
    tRBS_Frame **frames = dir == RBS_DirTx ? r->TxFrames : r->RxFrames;
    const int nFrames = dir == RBS_DirTx ? r->nTxFrames : r->nRxFrames;
    for (int i = 0; i < nFrames; ++i) {
        tRBS_Frame *f = frames[i];
        if (dir == RBS_DirGw && f->GwItems == nullptr) continue;
        tNames nf = base;
        // The prefix of the first interface the frame is sent on replaces the whole base,
        // including index and "Gw." infix. The range test comes first because the number is used
        // as an array index.
        if (dir == RBS_DirGw && f->SendIf[0] >= 0 && f->SendIf[0] < r->CAN.nIf) {
            const char *p = r->CAN.If[f->SendIf[0]].CfgPrefix;
            if (p != nullptr && p[0] != '\0') nf = {std::string(p) + ".", std::string(p) + "_Raw.", std::string(p) + "_State."};
        }
        nf.add(framePart(r, f));
        const std::string frameBase = nf.N;
        nf.add(".");
        void **items = dir == RBS_DirGw ? f->GwItems : f->Items;
        // In signal mode the items are signals and are created here. In PDU mode they are PDUs,
        // which createPDUs has handled, so only the frame's own quantities remain.
        if (!pduMode) {
            tCols c{6, 4, static_cast<int>(nf.N.size()), false};
            widths(items, f->nItems, &c, &c.Mux);
            if (x.File != nullptr) {
                fprintf(x.File, "\nFrame %s, ID=%d, Sender %s:\n", f->Name, static_cast<int>(f->Id),
                        f->ECUName[0] != '\0' ? f->ECUName : "unknown");
                writeHeader(x.File, c, x.D.Indent);
            }
            bool shared = false;
            for (int k = 0; k < f->nItems; ++k)
                if (auto *s = static_cast<tRBS_Sig *>(items[k])) createSignal(x, s, nf, c, items, f->nItems, &shared);
            // A shared record means that these names were met before. The frame's own quantities
            // would then repeat existing names too, so they are left to the earlier frame.
            if (x.D.Declare && !shared) {
                if (dir == RBS_DirTx) {
                    createCycleTime(x, f, frameBase, c, x.D.Indent);
                    createTrigger(x, f->Trigger, frameBase, c, x.D.Indent);
                } else if (dir == RBS_DirGw) {
                    createRoute(x, f, frameBase, c, x.D.Indent);
                }
            }
        } else if (dir != RBS_DirRx && x.D.Declare) {
            tCols c{9, 4, static_cast<int>(nf.N.size()), false};
            if (x.File != nullptr) {
                fprintf(x.File, "\nFrame %s, ID=%d, Sender %s:\n", f->Name, static_cast<int>(f->Id),
                        f->ECUName[0] != '\0' ? f->ECUName : "unknown");
                writeShortHeader(x.File, c);
            }
            if (dir == RBS_DirTx) createCycleTime(x, f, frameBase, c, "");
            else createRoute(x, f, frameBase, c, x.D.Indent);
        }
        // Neither CAN nor Ethernet: the buffers are mapped for each frame that gets this far,
        // whatever the declare switches say.
        if (r->BusType != RBS_BusCAN && r->BusType != RBS_BusCANFD && r->BusType != RBS_BusEthernet)
            RBS_MapFrameBuffersFR(r, f, dir);
    }
}

void createSignals(FILE *file, tRBS *r, const tNames &base, int dir)
{
    tCtx x{file, r, dirSet(r, dir)};
    if (r->Flags & RBS_PDUMode) createPDUs(x, base);
    // For Tx, the support for switching ECUs off is enough to declare their states, even with the
    // state quantities turned off, since the switching is done through them.
    const bool ecuStates = dir == RBS_DirTx ? ((r->Flags & RBS_SupportECUDeactivation) || x.D.State) : x.D.State;
    if (ecuStates)
        for (int e = 0; e < r->nECUs; ++e) {
            tRBS_ECU *ecu = r->ECUs[e];
            if (ecu->IsTx)
                declare(x.RBS, &ecu->QNameState, base.S + ecu->Name, "", DDict_Char, &ecu->State, x.D.Place, 3);
        }
    createFrames(x, base);
}

} // namespace

void rbs_declareQuants(tRBS *r)
{
    FILE *file = nullptr;
    if ((r->Flags & RBS_ExportVarInfo) && r->VarInfoFile != nullptr) {
        // If the file cannot be opened the pointer stays null, and the quantities are declared all
        // the same.
        file = QOR_U8_fopen(r->VarInfoFile, "w");
        if (file != nullptr) {
            const char *head = "Vantorix RBS variable info:";
            fprintf(file, "%s\n%s\n", head, std::string(strlen(head), '=').c_str());
        }
    }
    // The requested run state, a Char over the low byte of its int (this platform is
    // little-endian), as the signal, PDU and ECU states are.
    DDictAddEntry(nullptr, (instanceNames(r, RBS_DirTx, false).N + "State").c_str(), "", DDict_Char,
                  RBSJob_StateCell(r, &r->ReqState, DDict_Char), DDictPlace_IO_In, 0, 3, 0);
    // The frames received too short for their description (counted by the receive step).
    DDictAddEntry(nullptr, (instanceNames(r, RBS_DirTx, false).N + "ShortFrames").c_str(), "", DDict_Int,
                  RBSJob_StateCell(r, &r->nShortFrames, DDict_Int), DDictPlace_IO_In, 0, 0, 0);
    // The secured PDUs received whose MAC failed verification (counted by the receive step).
    if (r->SecOC != nullptr)
        DDictAddEntry(nullptr, (instanceNames(r, RBS_DirTx, false).N + "SecOCFailures").c_str(), "", DDict_Int,
                      RBSJob_StateCell(r, &r->nSecOCFailures, DDict_Int), DDictPlace_IO_In, 0, 0, 0);
    if (file != nullptr && r->nTxFrames > 0) fputs("\nTx signals:\n-----------", file);
    // Tx comes before Rx and Gw, and the order counts: where full names coincide, the first pass
    // creates the record and its quantities, and later ones only attach to it.
    createSignals(file, r, instanceNames(r, RBS_DirTx), RBS_DirTx);
    if (file != nullptr && r->nRxFrames > 0) fputs("\n\nRx signals:\n-----------", file);
    createSignals(file, r, instanceNames(r, RBS_DirRx), RBS_DirRx);
    if (r->Flags & RBS_GatewayMode) {
        if (file != nullptr && r->nRxFrames > 0 && (r->Flags & RBS_DictDefGw))
            fputs("\n\nGw signals:\n-----------", file);
        createSignals(file, r, instanceNames(r, RBS_DirGw), RBS_DirGw);
    }
    if (file != nullptr) fclose(file);
    // Comes last, when the signals and frames of all directions have been gone through, and not
    // for CAN or Ethernet.
    if (r->BusType != RBS_BusCAN && r->BusType != RBS_BusCANFD && r->BusType != RBS_BusEthernet)
        FC_UpdateQuantsCC(r);
}

int RBS_DeclQuants(void)
{
    for (int i = 0; i < nRBS; ++i) rbs_declareQuants(&RBS[i]);
    return 0;
}
