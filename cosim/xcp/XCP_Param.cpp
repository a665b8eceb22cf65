// XCP protocol and DAQ parameters of an ECU: the keys below "<ECU prefix>Protocol." and
// "<ECU prefix>DAQ." in the A2L's own words, read into the protocol handle before the ECU is
// connected. Channel, list, ODT and entry numbers beyond what the protocol can address are
// refused with a warning, so that a line cannot grow an array without bound. Test-run start.
#include "cosim/xcp/XCP.h"
#include "cosim/xcp/XCP_Internal.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "cosim/a2l/a2l.h"
#include "infofile/Info.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The protocol's own limits: 16-bit event channels and DAQ list numbers, 8-bit ODT and entry
// numbers.
enum { MaxChannels = 65536, MaxLists = 65536, MaxOdts = 256, MaxEntries = 256 };

using tWords = std::vector<std::string>;

// Key buffer: the prefix kept, the word appended.
struct tKey {
    // Borrowed from the caller, who must supply at least 512 bytes holding a prefix shorter than
    // that. Each call overwrites the word of the call before, so a returned pointer names the
    // newest key only.
    char *Buf;
    // Length of the prefix, where the next word is written. It is measured once, before a word is
    // appended, and stays fixed.
    size_t Len;
    const char *operator()(const char *word) const
    {
        snprintf(Buf + Len, 512 - Len, "%s", word);
        return Buf;
    }
};

// A value's words without its comment.
tWords valueWords(tInfo *inf, const char *key)
{
    return a2linfo_Words(iValueTextOpt(inf, key));
}

// The file a key was read from, for messages.
const char *fileOf(tInfo *inf)
{
    // A null name is replaced here because the result goes straight into a "%s" of the messages.
    const char *f = InfoGetFilename(inf);
    return f != nullptr ? f : "(memory)";
}

// Grows an array of n records to count, the new ones zeroed; as it was when count is no more
// than n or memory runs out.
template <typename T> void growTo(T *&array, int &n, long count)
{
    // The records must be plain data from malloc or realloc, since they are moved as bytes. With n
    // = 2 and count = 5, records 0 and 1 keep their contents and 2 to 4 are zeroed. When memory
    // runs out n stays at 2, so callers have to check an index against n and not against the count
    // they asked for.
    if (count <= n) return;
    auto *p = (T *)realloc((void *)array, sizeof(T) * (size_t)count);
    if (p == nullptr) return;
    memset((void *)(p + n), 0, sizeof(T) * (size_t)(count - n));
    array = p;
    n = (int)count;
}

int direction(const std::string &w)
{
    // Bit 0 stands for DAQ and bit 1 for STIM, so 3 is both. A word other than these two, a
    // misspelt one included, counts as DAQ.
    return w == "STIM" ? 2 : w == "DAQ_STIM" ? 3 : 1;
}

// Reads the entries of ODT k of predefined list i; false when the key is missing or a line is
// short.
bool readEntries(tInfo *inf, tKey &key, int i, int k, tXCP_ODT *odt, int declared)
{
    char name[64];
    snprintf(name, sizeof name, "PreDefDAQList.%d.ODT.%d.Entries", i, k);
    key(name);
    // A key that is there but has no lines is no failure: the ODT then gets as many zeroed entries
    // as were declared.
    if (InfoKeyKind(inf, key.Buf) == 0) return false;
    struct tLine {
        long Num, Addr, Ext, Size, Bit;
    };
    std::vector<tLine> rows;
    // Starts at -1 so that highest + 1 is 0 when no row is accepted.
    long highest = -1;
    for (const std::string &l : a2linfo_TextLines(inf, key.Buf)) {
        const tWords w = a2linfo_Words(l.c_str());
        // One short line fails the whole ODT. Nothing has been written to odt yet, so its entries
        // stay as they were.
        if (w.size() < 4) return false;
        a2linfo_ExtraWords(inf, key.Buf, w, 4);
        tLine r{}; // a number that is none counts as 0
        xcp_KeyLong(inf, key.Buf, w[0], &r.Num);
        // The address word may carry an extension behind a colon: "4096:1" has its colon at 4 and
        // gives address 4096 and extension 1. Without a colon, substr(0, npos) is the whole word
        // and the extension stays 0.
        const size_t colon = w[1].find(':');
        xcp_KeyLong(inf, key.Buf, w[1].substr(0, colon), &r.Addr);
        if (colon != std::string::npos) xcp_KeyLong(inf, key.Buf, w[1].substr(colon + 1), &r.Ext);
        xcp_KeyLong(inf, key.Buf, w[2], &r.Size);
        xcp_KeyLong(inf, key.Buf, w[3], &r.Bit);
        // The number is stored in 8 bits, where 256 would turn into 0 and pass for another entry.
        // The row is dropped and the lines after it are still read.
        if (r.Num < 0 || r.Num >= MaxEntries) {
            LogWarnF(EC_Init, "XCP: ODT entry number %ld out of range (0..%d), key '%s'", r.Num,
                     MaxEntries - 1, key.Buf);
            continue;
        }
        if (r.Num > highest) highest = r.Num;
        rows.push_back(r);
    }
    // The larger of the declared count and the highest number plus one. Declared 2 with rows
    // numbered 0, 1 and 4 gives n = 5: the three rows fill slots 0 to 2, and slots 3 and 4 stay
    // zero.
    int n = declared > highest + 1 ? declared : (int)highest + 1;
    // Only the declared count can be this large, as row numbers were bounded above; 300 declared
    // becomes 256.
    if (n > MaxEntries) n = MaxEntries;
    if (n <= 0) return true;
    // From calloc, since the array is released with free, both below and where readDAQ replaces a
    // list.
    auto *e = (tXCP_ODTEntry *)calloc((size_t)n, sizeof(tXCP_ODTEntry));
    if (e == nullptr) return false;
    // The bound n matters when numbers repeat: three rows all numbered 0 with nothing declared
    // give n = 1, and only the first is kept.
    for (size_t j = 0; j < rows.size() && j < (size_t)n; j++) { // in line order
        e[j].Number = (uint8_t)rows[j].Num;
        e[j].Address = (uint32_t)rows[j].Addr;
        e[j].AddrExt = (uint8_t)rows[j].Ext;
        e[j].Size = (uint8_t)rows[j].Size;
        e[j].BitOffset = (uint8_t)rows[j].Bit;
    }
    // The old entries go only now that the new ones are complete, so every failure above leaves
    // the ODT usable.
    free(odt->Entry);
    odt->Entry = e;
    odt->nEntry = n;
    return true;
}

// The ODTs of predefined list i (key "PreDefDAQList.<i>.ODTs") and their entries.
void readOdts(tInfo *inf, tKey &key, int i, tXCP_DAQList *l)
{
    char name[64];
    snprintf(name, sizeof name, "PreDefDAQList.%d.ODTs", i);
    key(name);
    const std::vector<std::string> odtLines = a2linfo_TextLines(inf, key.Buf);
    for (size_t k = 0; k < odtLines.size(); k++) {
        if (k >= (size_t)MaxOdts) {
            // The name is written again because readEntries has left the key of the last ODT's
            // entries in the shared buffer.
            LogWarnF(EC_Init, "XCP: more than %d ODTs, key '%s'", MaxOdts, key(name));
            break;
        }
        // Lines come in order, so k is then exactly nOdt and the array grows by one. The copy
        // takes over the Entry pointers; that is why the old array is deleted without freeing the
        // entries. If memory runs out, the ODTs read so far remain.
        if ((int)k >= l->nOdt) { // more lines than ODTs declared: the array grows
            auto *p = new (std::nothrow) tXCP_ODT[k + 1]();
            if (p == nullptr) break;
            for (int o = 0; o < l->nOdt; o++) p[o] = l->Odt[o];
            delete[] l->Odt;
            l->Odt = p;
            l->nOdt = (int)k + 1;
        }
        const tWords w = a2linfo_Words(odtLines[k].c_str());
        key(name); // the entries of the ODT before named theirs
        a2linfo_ExtraWords(inf, key.Buf, w, 2);
        long num = 0, nEntries = 0;
        if (!w.empty()) xcp_KeyLong(inf, key.Buf, w[0], &num);
        if (w.size() > 1) xcp_KeyLong(inf, key.Buf, w[1], &nEntries);
        // The slot, and the number in the key of the entries, follow the position of the line; the
        // number in the line is only stored. A third line numbered 7 fills Odt[2] and reads
        // "ODT.2.Entries".
        l->Odt[k].Number = (uint8_t)num;
        // A failure ends the list here: the ODTs before it keep their entries, those after it stay
        // as they were allocated.
        if (!readEntries(inf, key, i, (int)k, &l->Odt[k], nEntries < 0 ? 0 : (int)nEntries)) {
            LogWarnF(EC_Init, "XCP: Reading Predefined DAQ List information #%d failed! \nNo valid ODT Entry information.\n", i);
            break;
        }
    }
}

void readProtocol(tInfo *inf, char *key, tXCP_ECU *ecu);
int readDAQ(tInfo *inf, char *key, tXCP_DAQInfo *d);

} // namespace

void iGetProtocolParams(tInfo *inf, char *key, tXCP_ECU *ecu)
{
    // Values go straight into the handle, so what was read before memory ran out stays set.
    try {
        readProtocol(inf, key, ecu);
    } catch (const std::bad_alloc &) {
        // key is the buffer the words are appended to, so the message names the key being read at
        // that moment.
        LogErrF(EC_Init, "XCP: Reading the protocol parameters '%s' failed: %s", key, strerror(ENOMEM));
    }
}

namespace {

void readProtocol(tInfo *inf, char *key, tXCP_ECU *ecu)
{
    // k writes into key itself. After k("Timings") both name the full key, which is why the code
    // below passes plain key to readers and messages. On return the buffer still ends in the last
    // word appended, not in the bare prefix.
    tKey k{key, strlen(key)};
    // Shared by all the conversions below. A failed one leaves the former value in it, so it may
    // be read only after a conversion that returned true.
    long v;
    {
        // A time-out of 0 ms would fail every command at once, and the field holds 16 bits.
        const tWords w = valueWords(inf, k("Timings"));
        std::string refused;
        // each time-out has its place: a row short of them leaves the rest at their defaults,
        // which is said
        size_t numbers = 0;
        while (numbers < w.size() && numbers < 7 && xcp_ToLong(w[numbers], &v)) numbers++;
        // A missing or empty value is accepted in silence. For "100 200 300 x", numbers is 3:
        // three time-outs are taken, and the warning quotes 'x' and says that T4 to T7 keep their
        // defaults.
        if (!w.empty() && (w.size() != 7 || numbers != 7)) {
            char kept[64] = "";
            if (numbers == 6)
                snprintf(kept, sizeof kept, ", T7 keeps its default");
            else if (numbers < 7)
                snprintf(kept, sizeof kept, ", T%zu to T7 keep their defaults", numbers + 1);
            LogWarnF(EC_Init, "XCP: '%s', key '%s': %zu value%s%s, 7 time-outs expected (T1 to T7 in ms)%s%s", fileOf(inf),
                     key, w.size(), w.size() == 1 ? "" : "s",
                     numbers < w.size() && numbers < 7 ? (" ('" + w[numbers] + "' is no number)").c_str() : "", kept,
                     w.size() > 7 && numbers == 7 ? ", the rest ignored" : "");
        }
        for (size_t i = 0; i < numbers; i++) {
            if (!xcp_ToLong(w[i], &v)) break;
            // 70000 cut to 16 bits would become 4464. A refused value only skips its own place,
            // and the refusals are gathered into one warning, such as "T2 0 ms, T5 70000 ms".
            if (v < 1 || v > 65535) {
                refused += (refused.empty() ? "T" : ", T") + std::to_string(i + 1) + " " + std::to_string(v) + " ms";
                continue;
            }
            // T1 is at index 1, so the array needs at least 8 elements.
            ecu->Timing[i + 1] = (uint16_t)v;
        }
        if (!refused.empty())
            LogWarnF(EC_Init, "XCP: '%s', key '%s': %s refused (1 to 65535 ms), the defaults kept", fileOf(inf), key,
                     refused.c_str());
    }
    {
        // MAX_CTO and MAX_DTO as the standard bounds them (a byte and a word, at least 8), not
        // cut to their fields' bits
        const tWords w = valueWords(inf, k("Params"));
        a2linfo_ExtraWords(inf, key, w, 4);
        // A first word that is no number ends the reading of this row, while a MAX_CTO merely out
        // of range still lets the other three words through.
        if (!w.empty() && xcp_KeyLong(inf, key, w[0], &v)) {
            if (v < 8 || v > 255)
                LogWarnF(EC_Init, "XCP: '%s', key '%s': MAX_CTO %ld refused (8 to 255), %d kept", fileOf(inf), key,
                         v, ecu->MaxCTO);
            else
                ecu->MaxCTO = (uint8_t)v;
            if (w.size() > 1 && xcp_KeyLong(inf, key, w[1], &v)) {
                if (v < 8 || v > 65535)
                    LogWarnF(EC_Init, "XCP: '%s', key '%s': MAX_DTO %ld refused (8 to 65535), %d kept", fileOf(inf),
                             key, v, ecu->MaxDTO);
                else
                    ecu->MaxDTO = (uint16_t)v;
            }
            if (w.size() > 2) {
                // Cleared first, since OR alone could not take back a byte order set earlier.
                // Without a third word the earlier setting stands.
                ecu->CommMode &= (uint16_t)~XCP_CM_BigEndian;
                if (a2l_StrToByteOrder(w[2].c_str())) ecu->CommMode |= XCP_CM_BigEndian;
            }
            if (w.size() > 3) {
                ecu->CommMode &= (uint16_t)~XCP_CM_GranMask;
                // The two bits are cleared above and the value masked with 3, so that it cannot
                // spill into the neighbouring mode bits.
                ecu->CommMode |= (uint16_t)((a2l_StrToAddrGranularity(w[3].c_str()) & 3) << XCP_CM_GranShift);
            }
        }
    }
    {
        const tWords w = valueWords(inf, k("CommMode"));
        if (!w.empty() && w[0] == "INTERLEAVED") {
            ecu->CommMode |= XCP_CM_SlaveBlock | XCP_CM_MasterBlock;
            if (w.size() > 1 && xcp_KeyLong(inf, key, w[1], &v)) ecu->QueueSize = (uint8_t)v;
            a2linfo_ExtraWords(inf, key, w, 2);
        } else if (!w.empty() && w[0] == "BLOCK") {
            // MASTER may be followed by MAX_BS and MIN_ST: a word after it ("SLAVE") is the
            // list's next word, a number with a tail is warned of
            const auto number = [&](size_t i) {
                // x is only a probe: iWordWhole tells without a warning whether a number is there
                // at all, and the value itself is left in the captured v.
                long x = 0;
                if (i >= w.size() || iWordWhole(w[i].c_str(), LONG_MIN, LONG_MAX, &x) == 0) return false;
                return xcp_KeyLong(inf, key, w[i], &v);
            };
            tWords other; // words that are none of the mode's
            // "BLOCK SLAVE MASTER 10 2" sets the slave bit at i = 1 and the master bit at i = 2,
            // then takes 10 as MaxBS and 2 as MinST, moving i past both. MinST is looked for only
            // behind a MaxBS.
            for (size_t i = 1; i < w.size(); i++) {
                if (w[i] == "SLAVE") {
                    ecu->CommMode |= XCP_CM_SlaveBlock;
                } else if (w[i] == "MASTER") {
                    ecu->CommMode |= XCP_CM_MasterBlock;
                    if (number(i + 1)) {
                        ecu->MaxBS = (uint8_t)v;
                        i++;
                        if (number(i + 1)) {
                            ecu->MinST = (uint8_t)v;
                            i++;
                        }
                    }
                } else {
                    other.push_back(w[i]);
                }
            }
            a2linfo_ExtraWords(inf, key, other, 0);
        }
    }
    if (InfoKeyKind(inf, k("OptCmd")) != 0) {
        // The reset depends on the key being there: without "OptCmd" the table stays as it was,
        // with it the lines decide.
        xcp_ResetCmdSupported(ecu);
        for (const std::string &l : a2linfo_TextLines(inf, key)) {
            const tWords w = a2linfo_Words(l.c_str());
            if (w.empty()) continue;
            a2linfo_ExtraWords(inf, key, w, 1);
            int code = a2l_StrToXCP_Cmd(w[0].c_str());
            // The name is tried first, then a number. 0 stands for "none", so a written 0 is
            // refused like 256 or an unknown word; what passes is a valid index from 1 to 255.
            if (code < 1 || code > 255) code = xcp_ToLong(w[0], &v) && v >= 0 && v < 256 ? (int)v : 0;
            if (code == 0) {
                LogWarnF(EC_Init, "XCP: '%s', key '%s': '%s' names no XCP command (a name or a code of 1 to 255), "
                                  "line ignored",
                         fileOf(inf), key, w[0].c_str());
                continue;
            }
            ecu->CmdSupported[code] = 1;
        }
    }
}

} // namespace

int iGetDAQ_Params(tInfo *inf, char *key, tXCP_DAQInfo *d)
{
    try {
        return readDAQ(inf, key, d);
    } catch (const std::bad_alloc &) {
        // What was stored before the failure stays in d; the caller learns of it by the -1.
        LogErrF(EC_Init, "XCP: Reading the DAQ parameters '%s' failed: %s", key, strerror(ENOMEM));
        return -1;
    }
}

namespace {

int readDAQ(tInfo *inf, char *key, tXCP_DAQInfo *d)
{
    tKey k{key, strlen(key)};
    long v;
    {
        const tWords w = valueWords(inf, k("Config"));
        a2linfo_ExtraWords(inf, key, w, 4);
        if (!w.empty()) {
            if (w[0] != "STATIC" && w[0] != "DYNAMIC")
                LogWarnF(EC_Init, "XCP: '%s', key '%s': configuration '%s' is neither STATIC nor DYNAMIC, taken as "
                                  "DYNAMIC",
                         fileOf(inf), key, w[0].c_str());
            // The old bit is masked out first, so that STATIC can also undo a DYNAMIC set before.
            d->Flags = (uint8_t)((d->Flags & ~XCP_DAQ_Dynamic) | (a2l_StrToDAQ_CfgType(w[0].c_str()) ? XCP_DAQ_Dynamic : 0));
            if (w.size() > 1 && xcp_KeyLong(inf, key, w[1], &v)) d->MaxDAQ = (uint16_t)v;
            if (w.size() > 2 && xcp_KeyLong(inf, key, w[2], &v)) d->MaxEventChannel = (uint16_t)v;
            // Unlike the two numbers before it, this one does not keep its former value: a missing
            // or unreadable word sets it to 0.
            d->MinDAQ = w.size() > 3 && xcp_KeyLong(inf, key, w[3], &v) ? (uint8_t)v : 0;
        }
    }
    {
        const tWords w = valueWords(inf, k("Opt"));
        a2linfo_ExtraWords(inf, key, w, 3);
        // OptFlags packs three fields: the optimisation type in bits 0 to 3, the address extension
        // in 4 and 5, the identification field in 6 and 7. Type 1, ADDRESS_EXTENSION_DAQ and
        // identification 2 give 0x01 | 0x30 | 0x80 = 0xB1. Each step clears only its own bits.
        if (!w.empty()) d->OptFlags = (uint8_t)((d->OptFlags & 0xF0) | (a2l_StrToOptType(w[0].c_str()) & 0x0F));
        if (w.size() > 1) {
            const std::string &e = w[1];
            const int ext = e == "ADDRESS_EXTENSION_FREE" ? 0 : e == "ADDRESS_EXTENSION_ODT" ? 1
                          : e == "ADDRESS_EXTENSION_DAQ"  ? 3
                                                          : -1;
            // An unknown word gives -1 and leaves the two bits alone; shifted in, -1 would set
            // every bit from 4 up.
            if (ext >= 0) d->OptFlags = (uint8_t)((d->OptFlags & ~0x30) | (ext << 4));
        }
        if (w.size() > 2) d->OptFlags = (uint8_t)((d->OptFlags & 0x3F) | (a2l_StrToIdentField(w[2].c_str()) << 6));
    }
    {
        const tWords w = valueWords(inf, k("Settings"));
        a2linfo_ExtraWords(inf, key, w, 4);
        if (!w.empty()) {
            const std::string &o = w[0];
            const int ov = o == "NO_OVERLOAD_INDICATION" ? 0 : o == "OVERLOAD_INDICATION_PID" ? 1
                         : o == "OVERLOAD_INDICATION_EVENT" ? 2
                                                            : -1;
            // The mask clears bits 6 and 7, so it has to agree with XCP_DAQ_OvldShift.
            if (ov >= 0) d->Flags = (uint8_t)((d->Flags & 0x3F) | (ov << XCP_DAQ_OvldShift));
        }
        // These three words count only in their own places. Another word there leaves the flag as
        // it was and does not clear it.
        if (w.size() > 1 && w[1] == "PRESCALER_SUPPORTED") d->Flags |= XCP_DAQ_Prescaler;
        if (w.size() > 2 && w[2] == "RESUME_SUPPORTED") d->Flags |= XCP_DAQ_Resume;
        if (w.size() > 3 && w[3] == "PID_OFF_SUPPORTED") d->Flags |= XCP_DAQ_PidOff;
    }
    {
        const tWords w = valueWords(inf, k("OptODT"));
        a2linfo_ExtraWords(inf, key, w, 2);
        if (!w.empty()) d->GranOdtEntrySizeDaq = (uint8_t)a2l_StrToGranODTEntrySizeDAQ(w[0].c_str());
        if (w.size() > 1 && xcp_KeyLong(inf, key, w[1], &v)) d->MaxOdtEntrySizeDaq = (uint8_t)v;
    }
    if (InfoKeyKind(inf, k("Timestamp")) != 0) {
        const tWords w = valueWords(inf, key);
        a2linfo_ExtraWords(inf, key, w, 4);
        // a count of the ECU's stamps is TIMESTAMP_TICKS units: 0 or a number cut to 16 bits
        // would stop or scramble the ECU's clock
        if (!w.empty()) {
            if (xcp_ToLong(w[0], &v) && v >= 1 && v <= 65535) {
                d->TSTicks = (uint16_t)v;
            } else {
                LogWarnF(EC_Init, "XCP: '%s', key '%s': time-stamp ticks '%s' are no count of 1 to 65535; taken as 1",
                         fileOf(inf), key, w[0].c_str());
                d->TSTicks = 1;
            }
        }
        // The unit of 6 applies when a size is given without a unit word.
        int size = 0, unit = 6, fixed = 0;
        if (w.size() > 1) size = a2l_StrToTStampSize(w[1].c_str());
        if (w.size() > 2) unit = a2l_StrToTStampRes(w[2].c_str());
        if (w.size() > 3) fixed = w[3] == "TIMESTAMP_FIXED";
        // Size in bits 0 to 2, unit in 3 to 6, fixed in bit 7: size 4, unit 6 and TIMESTAMP_FIXED
        // give 4 + 48 + 128 = 0xB4. With ticks alone the mode is left as it was.
        if (w.size() > 1) d->TSMode = (uint8_t)((size & 7) | ((unit & 15) << 3) | (fixed << 7));
        if (size != 0) d->Flags |= XCP_DAQ_Timestamp;
    }
    if (InfoKeyKind(inf, k("Events")) != 0) {
        const std::vector<std::string> ls = a2linfo_TextLines(inf, key);
        // Two passes: the first finds the highest channel, so that the array grows once, the
        // second fills the slots.
        long highest = -1;
        std::vector<tWords> rows;
        for (const std::string &l : ls) {
            tWords w = a2linfo_Words(l.c_str());
            if (w.size() >= 2 && xcp_ToLong(w[1], &v)) {
                if (v < 0 || v >= MaxChannels) {
                    LogWarnF(EC_Init, "XCP: Event channel %ld out of range (0..%d), key '%s'", v,
                             MaxChannels - 1, key);
                    continue;
                }
                if (v > highest) highest = v;
            }
            // Rows without a readable channel are kept too, so that the second pass can report
            // them with their text.
            rows.push_back(std::move(w));
        }
        // The channel is the index: channels 0 and 5 make at least 6 slots, and new ones that no
        // row names stay zeroed.
        growTo(d->Event, d->nEvent, highest + 1);
        for (const tWords &w : rows) {
            long ch, maxDaq = 0, cycle = 0, unit = 0, prio = 0; // a number that is none counts as 0
            if (w.size() < 7 || !xcp_ToLong(w[1], &ch)) {
                std::string line;
                for (const std::string &x : w) line += (line.empty() ? "" : " ") + x;
                LogWarnF(EC_Init, "XCP: '%s', key '%s': event row '%s' ignored (name, channel, direction, lists, "
                                  "cycle, unit and priority expected)",
                         fileOf(inf), key, line.c_str());
                continue;
            }
            // Takes effect when the array could not grow: the channel then has no slot.
            if (ch < 0 || ch >= d->nEvent) continue;
            a2linfo_ExtraWords(inf, key, w, 7);
            xcp_KeyLong(inf, key, w[3], &maxDaq);
            xcp_KeyLong(inf, key, w[4], &cycle);
            xcp_KeyLong(inf, key, w[5], &unit);
            xcp_KeyLong(inf, key, w[6], &prio);
            // When two rows name the same channel, the later one overwrites all the fields set
            // here.
            tXCP_Event &e = d->Event[ch];
            e.Channel = (uint16_t)ch;
            snprintf(e.Name, sizeof e.Name, "%s", w[0].c_str());
            snprintf(e.ShortName, sizeof e.ShortName, "%s", w[0].c_str());
            e.Direction = (uint8_t)direction(w[2]);
            e.MaxDaqList = (uint8_t)maxDaq;
            e.TimeCycle = (uint8_t)cycle;
            e.TimeUnit = (uint8_t)unit;
            e.CycleGiven = cycle != 0;
            e.Priority = (uint8_t)prio;
        }
    }
    if (InfoKeyKind(inf, k("STIM")) != 0) {
        const tWords w = valueWords(inf, key);
        a2linfo_ExtraWords(inf, key, w, 3);
        // The key alone switches stimulation on, even with an empty value; its absence clears the
        // bit below.
        d->StimFlags |= 1;
        d->GranOdtEntrySizeStim = (uint8_t)(!w.empty() ? a2l_StrToGranODTEntrySizeStim(w[0].c_str()) : 1);
        if (w.size() > 1 && xcp_KeyLong(inf, key, w[1], &v)) d->MaxOdtEntrySizeStim = (uint8_t)v;
        if (w.size() > 2 && w[2] == "BITSTIM_SUPPORTED")
            d->Flags |= XCP_DAQ_BitStim;
        else
            d->Flags &= (uint8_t)~XCP_DAQ_BitStim;
    } else {
        d->StimFlags &= (uint8_t)~1;
    }
    if (InfoKeyKind(inf, k("PreDefDAQLists")) != 0) {
        const std::vector<std::string> ls = a2linfo_TextLines(inf, key);
        std::vector<tWords> rows;
        long highest = -1;
        for (const std::string &l : ls) {
            tWords w = a2linfo_Words(l.c_str());
            if (!w.empty() && xcp_ToLong(w[0], &v)) {
                if (v < 0 || v >= MaxLists) {
                    LogWarnF(EC_Init, "XCP: DAQ list number %ld out of range (0..%d), key '%s'", v,
                             MaxLists - 1, key);
                    continue;
                }
                if (v > highest) highest = v;
            }
            rows.push_back(std::move(w));
        }
        growTo(d->DaqList, d->nDaqList, highest + 1);
        // line i fills list i (the slot follows the line, the array size the highest number)
        for (size_t i = 0; i < rows.size(); i++) {
            const tWords &w = rows[i];
            long num, maxOdt = 0, maxEntries = 0, firstPid = 0, fixed = -1, nOdt = 0; // none: 0, no fixed event
            // The checks against nDaqList catch an array that could not grow, and repeated
            // numbers: two rows numbered 0 in a fresh array make one slot, so the second row is
            // skipped.
            if (w.size() < 7 || !xcp_KeyLong(inf, key, w[0], &num) || num >= d->nDaqList || (int)i >= d->nDaqList)
                continue;
            a2linfo_ExtraWords(inf, key, w, 7);
            xcp_KeyLong(inf, key, w[2], &maxOdt);
            xcp_KeyLong(inf, key, w[3], &maxEntries);
            xcp_KeyLong(inf, key, w[4], &firstPid);
            xcp_KeyLong(inf, key, w[5], &fixed);
            xcp_KeyLong(inf, key, w[6], &nOdt);
            // Checked before the old ODTs are released, so a refused row leaves its list
            // untouched.
            if (nOdt < 0 || nOdt > MaxOdts) {
                LogWarnF(EC_Init, "XCP: %ld ODTs out of range (0..%d), key '%s'", nOdt, MaxOdts, key);
                continue;
            }
            tXCP_DAQList &l = d->DaqList[i];
            const int dir = direction(w[1]);
            l.Number = (uint16_t)num;
            // The direction goes to bits 2 and 3, and bit 4 is set when DAQ is part of it: DAQ
            // gives 0x14, STIM 0x08, DAQ_STIM 0x1C.
            l.Properties = (uint8_t)(((dir & 3) << 2) | ((dir & 1) << 4));
            if (fixed >= 0) {
                l.Properties |= XCP_DL_EventFixed;
                l.FixedEvent = (uint16_t)fixed;
            }
            if (nOdt > 0) l.Properties |= XCP_DL_Predefined;
            l.MaxOdt = (uint8_t)maxOdt;
            l.MaxOdtEntries = (uint8_t)maxEntries;
            l.FirstPid = (uint8_t)firstPid;
            // Entries come from calloc and the ODT array from new[], so each needs its own
            // release, the entries first while the array still holds their pointers.
            for (int o = 0; l.Odt != nullptr && o < l.nOdt; o++) free(l.Odt[o].Entry);
            delete[] l.Odt;
            l.Odt = nullptr;
            l.nOdt = (int)nOdt;
            if (nOdt > 0) {
                // The parentheses zero the ODTs; their null Entry pointers are what lets
                // readEntries free the old entries without a check.
                l.Odt = new (std::nothrow) tXCP_ODT[(size_t)nOdt]();
                if (l.Odt == nullptr) {
                    // Set back so that the count never promises ODTs behind a null pointer. The
                    // lists filled before this one stay.
                    l.nOdt = 0;
                    LogErrF(EC_Init, "Alloc ODT lists: %s", strerror(ENOMEM));
                    return -1;
                }
            }
            tKey k2{key, k.Len};
            readOdts(inf, k2, (int)i, &l);
        }
    }
    return 0;
}

} // namespace

bool xcp_ToLong(const std::string &w, long *v)
{
    long n = 0;
    // A number outside the range of long is refused like any other text. *v is written only on
    // success, so a caller's preset default survives.
    if (iTextWhole(w.c_str(), LONG_MIN, LONG_MAX, &n) != 1) return false;
    *v = n;
    return true;
}

bool xcp_KeyLong(tInfo *inf, const char *key, const std::string &w, long *v)
{
    // Callers that preset their variable may ignore the result. The key must still be the one the
    // word came from, as it is quoted in the warning.
    if (xcp_ToLong(w, v)) return true;
    LogWarnF(EC_Init, "XCP: '%s', key '%s': '%s' is no whole number", fileOf(inf), key, w.c_str());
    return false;
}
