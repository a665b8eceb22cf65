// Bus description reader: one instance's keys of the RBS parameter file (bus type, bus
// description, hooks, user library, quantity options, signal state codes) and the frames, PDUs
// and signals of its bus description, with the gateway copies of gateway mode. A line that
// cannot be read is dropped with a warning naming file, key and line, and the rest is read.
// Main thread, at start-up and at a restart; allocates what the instance keeps.
#include "cosim/rbs/RBS_Internal.h"
#include "cosim/rbs/RBS_SecOC.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "cosim/canif/CANFrame.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

const char *fileOf(tInfo *inf)
{
    const char *f = iGetFilename(inf);
    return f != nullptr ? f : "";
}

bool keyTooLong(tInfo *inf, const std::string &key)
{
    if (key.size() < RBS_KeyMax) return false;
    LogWarnF(EC_General, "RBS: Key '%.60s...' is longer than %d characters, file '%s': ignored",
             key.c_str(), RBS_KeyMax - 1, fileOf(inf));
    return true;
}

// Why the last signal, PDU or frame line was not read, for the caller's message; the words a
// signal or multiplexer line held behind its last field, for the caller's warning. Main thread.
std::string Why, Extra;

// A transmission mode word: true for one of the known (cyclic or not).
bool knownTxMode(const char *t)
{
    static const char *const Known[] = {"Cyclic", "TimeTriggered", "Continuous", "OnEvent",
                                        "Event", "OnChange", "Spontaneous", "OnWrite", "None"};
    for (const char *k : Known)
        if (strcasecmp(t, k) == 0) return true;
    return false;
}

// Frames and PDUs whose cyclic TxMode gives the cycle time 0, with the key that says so: what
// that means for each is told once the frames and their PDUs are all read. Main thread.
struct tZeroCycle {
    std::string Name, Key;
    bool Frame; // a frame, else a PDU
};
std::vector<tZeroCycle> ZeroCycle;

// A TxMode key: the mode word, then the cycle, two further periods and (a frame's) offset in us.
struct tTxMode {
    bool Given = false;
    unsigned char Cyclic = 0;
    int Cycle = -1, P2 = 0, P3 = 0, Offset = -1;
};

// The TxMode of a frame (with the offset) or of a PDU (without). A field absent or no number at all takes its default (the cycle
// and the offset -1, a period the cycle; absent periods 0). An unknown mode is warned about and
// taken as not cyclic: sent on triggers only; so is a key whose number is none as a whole
// ("20000abc", never read as 20000), which is then not read at all. A cyclic mode of cycle time
// 0 is noted for the line that tells what it does.
tTxMode readTxMode(tInfo *inf, const std::string &key, const char *what, const char *name)
{
    const size_t nFields = strcmp(what, "Frame") == 0 ? 4 : 3;
    tTxMode m;
    const std::vector<std::string> tm = rbs_tokens(rbs_value(inf, key).c_str());
    if (tm.empty()) return m;
    rbs_wordsBehind(inf, key, tm, nFields + 1);
    if (!knownTxMode(tm[0].c_str()))
        LogWarnF(EC_General,
                 "RBS: Unknown TxMode '%s' of %s '%s' (Cyclic, TimeTriggered, Continuous, OnEvent, ...), "
                 "key '%s', file '%s': it is sent on its triggers only",
                 tm[0].c_str(), what, name, key.c_str(), iGetFilename(inf));
    static const char *const Field[] = {"cycle", "period 2", "period 3", "offset"};
    int v[4] = {-1, 0, 0, -1};
    for (size_t i = 1; i < tm.size() && i <= nFields; ++i) {
        const int rc = rbs_int(tm[i], &v[i - 1]);
        if (rc < 0) {
            LogWarnF(EC_General, "RBS: TxMode of %s '%s' not read (%s), key '%s', file '%s': it is sent on its "
                     "triggers only", what, name, rbs_whyField(Field[i - 1], tm[i], rc).c_str(), key.c_str(),
                     iGetFilename(inf));
            return m;
        }
        if (rc == 0) v[i - 1] = i == 1 || i == 4 ? -1 : v[0];
    }
    m.Given = true;
    m.Cyclic = static_cast<unsigned char>(Str2TxMode(tm[0].c_str()));
    m.Cycle = v[0], m.P2 = v[1], m.P3 = v[2], m.Offset = v[3];
    if (m.Cyclic && m.Cycle == 0) ZeroCycle.push_back({name, key, strcmp(what, "Frame") == 0});
    return m;
}

// Whether a sent PDU goes out in every cycle of its own timing: cyclic with the cycle time 0
// (a container goes by what it holds).
bool pduEveryCycle(const tRBS_PDU *p)
{
    return p->Kind != RBS_PDUContainer && p->Cyclic && p->CycleTime == 0;
}

// Whether a frame gives its PDUs a slot in every cycle: not cyclic, or of the cycle time 0.
bool frameEveryCycle(const tRBS_Frame *f)
{
    return !f->Cyclic || f->CycleTimeCfg == 0;
}

// The line of a sent frame of cycle time 0. In signal mode it is due in every cycle. In PDU mode
// it is only open in every cycle: it goes out when one of its PDUs is due by that PDU's own
// timing, so in every cycle only when one of them is of the cycle time 0 as well.
void tellZeroCycleFrame(const tRBS *rbs, const tRBS_Frame *f, const std::string &key, const char *file)
{
    bool everyCycle = !(rbs->Flags & RBS_PDUMode);
    const tRBS_PDU *first = nullptr; // the first of its PDUs, for its timing
    for (int i = 0; !everyCycle && i < f->nItems; ++i) {
        const auto *p = static_cast<const tRBS_PDU *>(f->Items[i]);
        if (p == nullptr) continue;
        everyCycle = pduEveryCycle(p);
        if (first == nullptr) first = p;
    }
    if (everyCycle || first == nullptr) {
        Log("RBS: Frame '%s' has the cycle time 0 (key '%s', file '%s'): it is sent in every cycle\n", f->Name,
            key.c_str(), file);
        return;
    }
    char timing[160];
    if (first->Kind == RBS_PDUContainer)
        snprintf(timing, sizeof timing, "container PDU '%s': when what it holds makes it due", first->Name);
    else if (first->Cyclic && first->CycleTime > 0)
        snprintf(timing, sizeof timing, "PDU '%s': every %d us", first->Name, first->CycleTime);
    else
        snprintf(timing, sizeof timing, "PDU '%s': on its trigger", first->Name);
    Log("RBS: Frame '%s' has the cycle time 0 (key '%s', file '%s'): in PDU mode it goes out when one of its "
        "PDUs is due by that PDU's own timing (%s), not in every cycle\n",
        f->Name, key.c_str(), file, timing);
}

// The line of a sent PDU of cycle time 0: it is due whenever one of its frames gives it a slot.
void tellZeroCyclePDU(const tRBS_PDU *p, const std::string &key, const char *file)
{
    const tRBS_Frame *slot = nullptr;
    for (int i = 0; i < p->nFrames; ++i) {
        const tRBS_Frame *f = p->Frames[i];
        if (f == nullptr || (f->Cyclic && f->CycleTimeCfg < 0)) continue;
        if (frameEveryCycle(f)) {
            slot = nullptr;
            break;
        }
        if (slot == nullptr || f->CycleTimeCfg < slot->CycleTimeCfg) slot = f;
    }
    if (slot == nullptr) {
        Log("RBS: PDU '%s' has the cycle time 0 (key '%s', file '%s'): it is sent in every cycle\n", p->Name,
            key.c_str(), file);
        return;
    }
    Log("RBS: PDU '%s' has the cycle time 0 (key '%s', file '%s'): it goes out whenever its frame '%s' is due "
        "(every %d ms), not in every cycle\n",
        p->Name, key.c_str(), file, slot->Name, slot->CycleTimeCfg);
}

// What the cycle time 0 of each noted frame and PDU does, for those that are sent (each told
// once, in the order of the sent frames).
void tellZeroCycles(const tRBS *rbs, tInfo *inf)
{
    std::unordered_map<std::string, std::string> frames, pdus; // name -> its key
    for (const tZeroCycle &z : ZeroCycle) (z.Frame ? frames : pdus).emplace(z.Name, z.Key);
    ZeroCycle.clear();
    for (int i = 0; i < rbs->nTxFrames && !(frames.empty() && pdus.empty()); ++i) {
        const tRBS_Frame *f = rbs->TxFrames[i];
        if (f->Name == nullptr) continue;
        if (auto it = frames.find(f->Name); it != frames.end()) {
            tellZeroCycleFrame(rbs, f, it->second, fileOf(inf));
            frames.erase(it);
        }
        for (int k = 0; (rbs->Flags & RBS_PDUMode) && k < f->nItems; ++k) {
            const auto *p = static_cast<const tRBS_PDU *>(f->Items[k]);
            if (p == nullptr || p->Name == nullptr) continue;
            if (auto it = pdus.find(p->Name); it != pdus.end()) {
                tellZeroCyclePDU(p, it->second, fileOf(inf));
                pdus.erase(it);
            }
        }
    }
}

// A whole field a line requires: true when read; else false, and for a number that is none as
// a whole Why names the field (for a word too, unless Why says already what the line holds).
bool required(const std::string &t, const char *what, int *v)
{
    const int rc = rbs_int(t, v);
    if (rc < 0 || (rc == 0 && Why.empty())) Why = rbs_whyField(what, t, rc < 0 ? rc : -1);
    return rc == 1;
}

// A field that takes def when absent or no number at all: false (Why set) for a number that is
// none as a whole.
bool optional(const std::vector<std::string> &f, size_t i, const char *what, int def, int *v)
{
    *v = def;
    if (i >= f.size()) return true;
    const int rc = rbs_int(f[i], v);
    if (rc == 0) *v = def;
    if (rc < 0) Why = rbs_whyField(what, f[i], rc);
    return rc >= 0;
}

// The text without the blanks and tabs around it.
std::string trimmed(const std::string &t)
{
    const size_t b = t.find_first_not_of(" \t"), e = t.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
}

bool knownByteOrder(const std::string &t)
{
    return strcasecmp(t.c_str(), "LSB") == 0 || strcasecmp(t.c_str(), "MSB") == 0 ||
           strcasecmp(t.c_str(), "OPAQUE") == 0;
}

bool numericType(int t)
{
    return t >= RBS_INT8 && t <= RBS_FLOAT64;
}

// The bits of a signal within its owner's bytes, as a set: every byte of the signal's bits set.
std::vector<unsigned char> bitsOf(const tRBS_Sig *sig, int ownerBytes)
{
    std::vector<unsigned char> m(ownerBytes > 0 ? ownerBytes : 1, 0);
    const std::vector<unsigned char> ones((sig->Length + 7) / 8 + 1, 0xFF);
    if (sig->Length > 0) bitsput(m.data(), ones.data(), sig->StartBit, sig->Length, sig->ByteOrder);
    return m;
}

// Whether two signals of one owner can be in one payload at once: the multiplexed signals of
// different multiplexer values never are.
bool together(const tRBS_Sig *a, const tRBS_Sig *b)
{
    return !(a->MuxRole == RBS_Multiplexed && b->MuxRole == RBS_Multiplexed && a->MuxValue != b->MuxValue);
}

// Raw storage of a number in the signal's type (rounded half away from zero for integers).
uint64_t storeRaw(const tRBS_Sig *sig, double v)
{
    uint64_t u = 0;
    if (sig->Type == RBS_FLOAT32) {
        const float f = static_cast<float>(v);
        uint32_t b;
        memcpy(&b, &f, sizeof b);
        return b;
    }
    if (sig->Type == RBS_FLOAT64) {
        memcpy(&u, &v, sizeof u);
        return u;
    }
    const double r = std::round(v);
    const bool neg = r < 0;
    u = neg ? static_cast<uint64_t>(rbs_truncI64(r)) : rbs_truncU64(r);
    int bits;
    switch (sig->Type) {
    case RBS_INT8:
    case RBS_UINT8: bits = 8; break;
    case RBS_INT16:
    case RBS_UINT16: bits = 16; break;
    case RBS_INT32:
    case RBS_UINT32: bits = 32; break;
    case RBS_INT64:
    case RBS_UINT64: bits = 64; break;
    default: bits = sig->Length <= 8 ? 8 : sig->Length <= 16 ? 16 : sig->Length <= 32 ? 32 : 64;
    }
    return bits == 64 ? u : u & ((uint64_t(1) << bits) - 1);
}

// The InvalidValue text in the raw type: integers with base detection, masked to the length;
// floating types as numbers. false (why set) for a text that is no such number as a whole: a
// word would mark the raw value 0 invalid, "0xFFz" is not 0xFF.
bool invalidRaw(const tRBS_Sig *sig, const std::string &text, uint64_t *raw, std::string *why)
{
    if (sig->Type == RBS_FLOAT32 || sig->Type == RBS_FLOAT64) {
        double d;
        if (iWordNumber(text.c_str(), &d) != 1) return *why = rbs_whyNumber("value", text), false;
        *raw = storeRaw(sig, d);
        return true;
    }
    long x = 0;
    const int rc = iWordWhole(text.c_str(), LONG_MIN, LONG_MAX, &x);
    uint64_t u = static_cast<uint64_t>(x);
    // An unsigned 64-bit value above the signed range (all bits set, the usual invalid value)
    // is beyond the readers' whole numbers: taken whole, as strtoull reads it.
    char *end = nullptr;
    errno = 0;
    if (rc == -2 && text[0] != '-') u = strtoull(text.c_str(), &end, 0);
    if (rc != 1 && !(rc == -2 && end != nullptr && *end == '\0' && errno == 0)) {
        *why = rbs_whyField("value", text, rc == -2 ? -1 : rc);
        return false;
    }
    *raw = sig->Length >= 64 ? u : u & ((uint64_t(1) << (sig->Length > 0 ? sig->Length : 0)) - 1);
    return true;
}

tRBS_Sig *newSignal()
{
    auto *s = static_cast<tRBS_Sig *>(calloc(1, sizeof(tRBS_Sig)));
    if (s == nullptr) return nullptr;
    s->DictFlags = 1;
    s->MuxValue = -1;
    s->UpdateBit = -1;
    return s;
}

void readCodings(tInfo *inf, const std::string &sp, tRBS_Sig *sig)
{
    const std::vector<std::string> ls = rbs_lines(inf, sp + "Coding.");
    if (ls.empty()) return;
    sig->Codings = static_cast<tRBS_Coding *>(calloc(ls.size(), sizeof(tRBS_Coding)));
    if (sig->Codings == nullptr) return;
    const std::string key = sp + "Coding.";
    for (const std::string &l : ls) {
        if (l.empty()) continue;
        tRBS_Coding &c = sig->Codings[sig->nCodings++];
        c.RawMin = c.RawMax = c.PhysMin = c.PhysMax = NAN;
        const char *p = l.c_str();
        while (*p == ' ' || *p == '\t') ++p;
        // A number of the line that is none as a whole ("0.01x") leaves the line out: read as
        // its leading digits it would scale every value of the signal without a word.
        std::string bad;
        auto number = [&](const std::string &t, const char *what, double *v) {
            const int rc = iWordNumber(t.c_str(), v);
            if (rc < 0 && bad.empty()) bad = rbs_whyNumber(what, t);
            return rc == 1;
        };
        if (*p == '[') {
            const char *close = strchr(p, ']');
            const std::string range(p + 1, close != nullptr ? close : p + strlen(p));
            const size_t comma = range.find(',');
            double v;
            if (number(trimmed(range.substr(0, comma)), "raw minimum", &v)) c.RawMin = v;
            if (comma != std::string::npos && number(trimmed(range.substr(comma + 1)), "raw maximum", &v))
                c.RawMax = v;
            p = close != nullptr ? close + 1 : p + strlen(p);
            while (*p == ' ' || *p == '\t') ++p;
        }
        // The numbers of the rest up to the first word, as "%lf %lf %lf" takes them.
        const std::vector<std::string> rest = rbs_tokens(p);
        double num[3] = {0, 0, 0};
        int n = 0;
        if (sig->Encoding == RBS_TAB_NOINTP || sig->Encoding == RBS_LINEAR || sig->Encoding == RBS_SCALE_LINEAR)
            while (n < 3 && size_t(n) < rest.size() && number(rest[n], "number", &num[n])) ++n;
        if (sig->Encoding == RBS_TAB_NOINTP && rest.size() > 1 && bad.empty())
            bad = rbs_whyNumber("value", p);
        if (!bad.empty()) {
            rbs_badLine(inf, (sp + "Coding.").c_str(), l.c_str(),
                        ("Coding line of signal '" + std::string(sig->Name) + "' not read (" + bad + ")").c_str());
            --sig->nCodings;
            continue;
        }
        // A text is the whole rest of TEXTTABLE and FORMULA lines; the others end with their numbers.
        if (sig->Encoding != RBS_TEXTTABLE && sig->Encoding != RBS_FORMULA) rbs_wordsBehind(inf, key, rest, size_t(n));
        switch (sig->Encoding) {
        case RBS_TAB_NOINTP: c.V0.Factor = n > 0 ? num[0] : 0.0; break;
        case RBS_TEXTTABLE:
        case RBS_FORMULA: c.V0.Text = strdup(p); break;
        case RBS_LINEAR:
        case RBS_SCALE_LINEAR: {
            const double a = num[0], b = num[1], d = num[2];
            c.V0.Factor = n >= 3 ? b / d : n == 2 ? b : 1.0;
            c.V1 = n >= 3 ? a / d : n >= 1 ? a : 0.0;
            // A factor of 0 maps every raw value to one physical value and none back; NaN or an
            // infinite factor or offset gives no value at all.
            if (c.V0.Factor == 0 || !std::isfinite(c.V0.Factor) || !std::isfinite(c.V1)) {
                char why[192];
                snprintf(why, sizeof why,
                         "Coding line of signal '%s' not read (factor %g, offset %g: the factor "
                         "must be finite and not 0, the offset finite)",
                         sig->Name, c.V0.Factor, c.V1);
                rbs_badLine(inf, (sp + "Coding.").c_str(), l.c_str(), why);
                --sig->nCodings;
                continue;
            }
            if (!std::isnan(c.RawMin) && std::isnan(c.PhysMin))
                c.PhysMin = c.RawMin * c.V0.Factor + c.V1;
            if (!std::isnan(c.RawMax) && std::isnan(c.PhysMax))
                c.PhysMax = c.RawMax * c.V0.Factor + c.V1;
            break;
        }
        default: c.V0.Factor = 1.0; break;
        }
    }
}

// The signal's InvalidValue; one that is no number as the signal's type takes is left out, said
// with its key and file.
void readConstraints(tInfo *inf, const std::string &sp, tRBS_Sig *sig)
{
    const std::string key = sp + "InvalidValue";
    bool found;
    const std::string text = trimmed(rbs_value(inf, key, &found));
    if (!found) return;
    std::string why;
    uint64_t raw = 0;
    if (!invalidRaw(sig, text, &raw, &why)) {
        rbs_badLine(inf, key.c_str(), text.c_str(),
                    ("InvalidValue of signal '" + std::string(sig->Name) + "' not taken (" + why + ")").c_str());
        return;
    }
    sig->ConstraintFlags |= 1u;
    sig->InvalidValue = raw;
}

// Whether the signal's bits lie within its owner's bytes.
bool fitsOwner(const tRBS_Sig *sig, int ownerBytes)
{
    int lo, hi;
    if (sig->Length > 0 && rbs_bitsExtent(sig->StartBit, sig->Length, sig->ByteOrder, &lo, &hi) != 0)
        return false;
    if (sig->Length > 0 && (lo < 0 || hi >= ownerBytes)) return false;
    return sig->UpdateBit < 8 * ownerBytes;
}

int ownerBytes(void *owner, int inPDU)
{
    return inPDU ? static_cast<tRBS_PDU *>(owner)->Length : static_cast<tRBS_Frame *>(owner)->Length;
}

} // namespace

void rbs_badLine(tInfo *inf, const char *key, const char *line, const char *what)
{
    LogWarnF(EC_General, "RBS: %s, key '%s', file '%s':\n\t\t%s", what, key, fileOf(inf), line);
}

// ---- what the refused lines held ----

namespace {

struct tRefusedLine {
    std::string Key, File;
};
// By instance: "<kind><name>" -> the refused line that would have held it; the keys of the
// refused lines whose dependants were said. Main thread.
std::unordered_map<std::string, tRefusedLine> LeftOut[RBS_nMax];
std::unordered_set<std::string> LeftOutSaid[RBS_nMax];

bool instanceOk(const tRBS *rbs)
{
    return rbs != nullptr && rbs->Index >= 0 && rbs->Index < RBS_nMax;
}

} // namespace

void rbs_leftOutClear(const tRBS *rbs)
{
    if (!instanceOk(rbs)) return;
    LeftOut[rbs->Index].clear();
    LeftOutSaid[rbs->Index].clear();
}

void rbs_leftOut(const tRBS *rbs, tInfo *inf, char kind, const std::string &name, const std::string &key)
{
    if (instanceOk(rbs) && !name.empty()) LeftOut[rbs->Index].emplace(kind + name, tRefusedLine{key, fileOf(inf)});
}

bool rbs_leftOutSaid(const tRBS *rbs, char kind, const std::string &name, const std::string &what,
                     const char *key, tInfo *inf, const char *line)
{
    if (!instanceOk(rbs)) return false;
    const auto it = LeftOut[rbs->Index].find(kind + name);
    if (it == LeftOut[rbs->Index].end()) return false;
    const tRefusedLine &l = it->second;
    if (!LeftOutSaid[rbs->Index].insert(l.Key).second) return true;
    std::string first;
    if (key != nullptr)
        first = std::string(", the first of them key '") + key + "', file '" + fileOf(inf) + "':\n\t\t" +
                (line != nullptr ? line : "");
    LogWarnF(EC_General,
             "%s: the line of key '%s', file '%s' was not read; what depends on it is skipped without a "
             "further warning%s",
             what.c_str(), l.Key.c_str(), l.File.c_str(), first.c_str());
    return true;
}

namespace {

// A PDU left out with the line of key, and the PDUs it would have brought along (contained
// PDUs, dynamic parts, its authentic PDU), as far as its keys say.
void leftOutPDU(tInfo *inf, const tRBS *rbs, const std::string &name, const std::string &key, int depth)
{
    if (name.empty() || depth > 8) return;
    rbs_leftOut(rbs, inf, 'P', name, key);
    const std::string k = "PDU." + name;
    for (const char *sub : {".ContainedPdus", ".PDUs"})
        for (const std::string &l : rbs_lines(inf, k + sub)) {
            const std::vector<std::string> f = rbs_tokens(l.c_str());
            if (!f.empty()) leftOutPDU(inf, rbs, f[0], key, depth + 1);
        }
    const std::vector<std::string> a = rbs_tokens(rbs_value(inf, k + ".AuthenticPDU").c_str());
    if (!a.empty()) leftOutPDU(inf, rbs, a[0], key, depth + 1);
}

// What a refused frame line would have held: the frame, its sender, its PDUs.
void leftOutFrame(tInfo *inf, const tRBS *rbs, const std::string &key)
{
    const std::vector<std::string> t = rbs_tokens(rbs_value(inf, key).c_str());
    if (t.empty()) return;
    rbs_leftOut(rbs, inf, 'F', t[0], key);
    if (t.size() > 6) rbs_leftOut(rbs, inf, 'E', t[6], key);
    for (const std::string &l : rbs_lines(inf, key + ".PDUs")) {
        const std::vector<std::string> f = rbs_fields(l.c_str());
        if (!f.empty()) leftOutPDU(inf, rbs, f[0], key, 0);
    }
}

// The name of a signal's owner: its PDU in PDU mode, else its frame.
std::string ownerName(const void *owner, int inPDU)
{
    const char *n = inPDU ? static_cast<const tRBS_PDU *>(owner)->Name : static_cast<const tRBS_Frame *>(owner)->Name;
    return n != nullptr ? n : "";
}

} // namespace

// ---- text tables ----

int Str2SigType(const char *t)
{
    static const char *const Names[] = {"INT8",   "UINT8",   "INT16",   "UINT16",
                                        "INT32",  "UINT32",  "INT64",   "UINT64",
                                        "FLOAT32", "FLOAT64", "ASCIISTRING", "UNICODE2STRING",
                                        "BYTEFIELD", "BITFIELD"};
    if (t == nullptr) return 0;
    if (strncasecmp(t, "A_", 2) == 0) t += 2;
    for (int i = 0; i < 14; ++i)
        if (strcasecmp(t, Names[i]) == 0) return i + 1;
    return 0;
}

int Str2SigEncType(const char *t)
{
    static const char *const Names[] = {"IDENTICAL", "LINEAR",     "SCALE-LINEAR",
                                        "TEXTTABLE", "TAB-NOINTP", "FORMULA"};
    if (t == nullptr) return 0;
    for (int i = 0; i < 6; ++i)
        if (strcasecmp(t, Names[i]) == 0) return i + 1;
    return 0;
}

int Str2ByteOrder(const char *t)
{
    if (t == nullptr) return RBS_LSB;
    if (strcasecmp(t, "MSB") == 0) return RBS_MSB;
    if (strcasecmp(t, "OPAQUE") == 0) return RBS_OPAQUE;
    return RBS_LSB;
}

int Str2TxMode(const char *t)
{
    if (t == nullptr) return 0;
    return strcasecmp(t, "Cyclic") == 0 || strcasecmp(t, "TimeTriggered") == 0 ||
           strcasecmp(t, "Continuous") == 0;
}

const char *RBS_ByteOrder2Str(int order)
{
    return order == RBS_MSB ? "MSB" : order == RBS_OPAQUE ? "OPAQUE" : "LSB";
}

// ---- files ----

char *RBS_FindFile(const char *name, int mode, const char *ref)
{
    if (name == nullptr || name[0] == '\0') return nullptr;
    std::vector<std::string> c;
    if (ref != nullptr && ref[0] != '\0') c.emplace_back(PathJoin(2, PathDirName(ref), name));
    c.emplace_back(name);
    c.emplace_back(PathJoin(2, "..", name));
    char host[257] = "";
    if (QOR_U8_gethostname(host, 256) < 0) host[0] = '\0';
    host[256] = '\0';
    const char *base = QOR_U8_access("Data", 4) == 0 ? "" : "..";
    for (const char *dir : {"Config", "Misc"}) {
        c.emplace_back(PathJoin(4, base, "Data", dir, name));
        c.emplace_back(PathJoin(5, base, "Data", dir, host, name));
    }
    for (const std::string &p : c)
        if (QOR_U8_access(p.c_str(), mode) == 0) return strdup(p.c_str());
    return nullptr;
}

int iReadRBSParameters(tInfo *inf, const char *path, const char *kind, int lo, int hi,
                       int *version)
{
    tInfoError *errors = nullptr;
    const int rc = iRead2(&errors, inf, path, kind);
    if (rc < 0) {
        LogErrF(EC_Init, "RBS: Could not read %s (%s): %s", kind != nullptr ? kind : "file", path,
                errors != nullptr && errors->Msg != nullptr ? errors->Msg : "unreadable");
        return rc;
    }
    int n = 0;
    for (const tInfoError *e = errors; e != nullptr; e = e->Next) ++n;
    if (n > 0) {
        LogWarnF(EC_General, "%d Errors while reading %s:", n, path);
        LogPErrors(errors);
    }
    if (kind != nullptr && SimCore_ParseFileIdent(inf, kind, lo, hi, version) < 0) ++n;
    return n;
}

// ---- signals ----

tRBS_Sig *iReadRBS_Signal(tInfo *inf, tRBS *rbs, const char *prefix, const char *line, int inPDU,
                          void *owner)
{
    const std::string sp = prefix;
    // The line without its comment, whoever read it.
    const std::string text = iTextUncommented(line);
    line = text.c_str();
    Extra.clear();
    std::vector<std::string> f = rbs_fields(line);
    tRBS_Sig *sig = newSignal();
    if (sig == nullptr) return nullptr;
    int len = -1, start = -1;
    Why = "fields: name, bits, start bit, byte order, unit, type, encoding";
    if (f.size() < 4 || f[0].empty() || !required(f[1], "bits", &len) || !required(f[2], "start bit", &start) ||
        f[3].empty() || len < 0 || start < 0) {
        FreeRBS_Signal(&sig);
        return nullptr;
    }
    if (len == 0) Why = "a signal of 0 bits";
    else if (!knownByteOrder(f[3])) Why = "unknown byte order '" + f[3] + "' (LSB, MSB or OPAQUE)";
    if (len == 0 || !knownByteOrder(f[3])) {
        FreeRBS_Signal(&sig);
        return nullptr;
    }
    sig->Name = strdup(f[0].c_str());
    sig->Length = len;
    sig->StartBit = start;
    sig->ByteOrder = Str2ByteOrder(f[3].c_str());
    // The fields behind the byte order: the unit, in double quotes when the rest holds one.
    const char *end = line + strlen(line), *rest0 = line;
    for (int i = 0; i < 4; ++i) rest0 += f[i].size() + 1; // fields end at one separator each
    if (rest0 > end) rest0 = end;
    std::vector<std::string> tail;
    if (strchr(rest0, '"') != nullptr) {
        const char *open = strchr(rest0, '"');
        const char *close = strchr(open + 1, '"');
        if (close == nullptr) {
            FreeRBS_Signal(&sig);
            return nullptr;
        }
        tail.emplace_back(open + 1, close - open - 1);
        const char *after = close + 1;
        if (*after == ' ' || *after == '\t') ++after;
        for (const std::string &s : rbs_fields(after)) tail.push_back(s);
    } else {
        tail = rbs_fields(rest0);
        if (tail.empty() || tail[0].empty()) {
            FreeRBS_Signal(&sig);
            return nullptr;
        }
    }
    sig->Unit = strdup(tail[0] == "(null)" ? "" : tail[0].c_str());
    sig->Type = tail.size() > 1 ? Str2SigType(tail[1].c_str()) : 0;
    sig->Encoding = tail.size() > 2 ? Str2SigEncType(tail[2].c_str()) : 0;
    if (tail.size() > 1 && sig->Type == 0)
        Why = "unknown type '" + tail[1] +
              "' (INT8 to UINT64, FLOAT32, FLOAT64, ASCIISTRING, UNICODE2STRING, BYTEFIELD, BITFIELD)";
    else if (tail.size() > 2 && sig->Encoding == 0)
        Why = "unknown encoding '" + tail[2] +
              "' (IDENTICAL, LINEAR, SCALE-LINEAR, TEXTTABLE, TAB-NOINTP, FORMULA)";
    else if (numericType(sig->Type) && len > 64)
        Why = "a number of " + std::to_string(len) + " bits: 64 at most";
    if ((tail.size() > 1 && sig->Type == 0) || (tail.size() > 2 && sig->Encoding == 0) ||
        (numericType(sig->Type) && len > 64)) {
        FreeRBS_Signal(&sig);
        return nullptr;
    }
    // The initial value: none for a word; one that is no number as a whole is refused, as is
    // an update bit of that kind.
    double init;
    const int irc = tail.size() > 3 ? iWordNumber(tail[3].c_str(), &init) : 0;
    if (irc == 1) sig->InitValue = storeRaw(sig, init);
    int ub;
    if (irc < 0 || !optional(tail, 4, "update bit", -1, &ub)) {
        if (irc < 0) Why = rbs_whyNumber("initial value", tail[3]);
        FreeRBS_Signal(&sig);
        return nullptr;
    }
    sig->UpdateBit = ub;
    // Behind the update bit only "NoDict" is a field: any other word there is one behind the
    // line's last field.
    const bool noDict = tail.size() > 5 && tail[5] == "NoDict";
    if (noDict) sig->DictFlags &= ~1u;
    Extra = iWordsFrom(tail, noDict ? 6 : 5);
    sig->Owner = owner;
    if (!fitsOwner(sig, ownerBytes(owner, inPDU))) {
        Why = "its bits or update bit lie outside the " + std::to_string(ownerBytes(owner, inPDU)) +
              " bytes of its " + (inPDU ? "PDU" : "frame");
        FreeRBS_Signal(&sig);
        return nullptr;
    }
    readCodings(inf, sp, sig);
    readConstraints(inf, sp, sig);
    const std::vector<std::string> mux = rbs_tokens(rbs_value(inf, sp + "Multiplexed").c_str());
    if (!mux.empty()) {
        rbs_wordsBehind(inf, sp + "Multiplexed", mux, 2);
        // The value that selects the signal: 0 for a word, "0x1" is 1; one that is no whole
        // number would select it by its leading digits.
        sig->MuxRole = RBS_Multiplexed;
        sig->MuxName = strdup(mux[0].c_str());
        if (!optional(mux, 1, "multiplexer value", 0, &sig->MuxValue)) {
            Why = "key '" + sp + "Multiplexed': " + Why;
            FreeRBS_Signal(&sig);
            return nullptr;
        }
    }
    RBS_GetHookFuncSignal(rbs, sig, owner, 0, 1);
    return sig;
}

tRBS_Sig *iReadRBS_MPlexer(tInfo *inf, tRBS *rbs, const char *prefix, const char *line, int inPDU,
                           void *owner)
{
    const std::vector<std::string> t = rbs_tokens(iTextUncommented(line).c_str());
    Extra = iWordsFrom(t, t.size() > 4 && t[4] == "NoDict" ? 5 : 4); // "NoDict" the one field behind the byte order
    int len = -1, start = -1;
    Why = "fields: name, bits, start bit, byte order";
    if (t.size() < 4 || !required(t[1], "bits", &len) || !required(t[2], "start bit", &start) || len <= 0 ||
        start < 0 || !knownByteOrder(t[3])) {
        if (t.size() >= 4 && !knownByteOrder(t[3])) Why = "unknown byte order '" + t[3] + "' (LSB, MSB or OPAQUE)";
        else if (t.size() >= 4 && len == 0) Why = "a multiplexer of 0 bits";
        return nullptr;
    }
    tRBS_Sig *sig = newSignal();
    if (sig == nullptr) return nullptr;
    sig->Name = strdup(t[0].c_str());
    sig->Length = len;
    sig->StartBit = start;
    sig->ByteOrder = Str2ByteOrder(t[3].c_str());
    if (t.size() > 4 && t[4] == "NoDict") sig->DictFlags &= ~1u;
    sig->Unit = strdup("");
    sig->MuxRole = RBS_Multiplexer;
    sig->Type = RBS_BYTEFIELD;
    sig->Encoding = RBS_IDENTICAL;
    sig->Owner = owner;
    if (!fitsOwner(sig, ownerBytes(owner, inPDU))) {
        FreeRBS_Signal(&sig);
        return nullptr;
    }
    readConstraints(inf, prefix, sig);
    RBS_GetHookFuncSignal(rbs, sig, owner, 0, 1);
    return sig;
}

// ---- PDUs ----

namespace {

tRBS_PDU *newPDU(tRBS_ECU *ecu)
{
    auto *p = static_cast<tRBS_PDU *>(calloc(1, sizeof(tRBS_PDU)));
    if (p == nullptr) return nullptr;
    p->E2E = -1;
    p->SelectorValue = -1;
    p->UpdateBit = -1;
    p->CycleTime = -1;
    p->PosInCont = -1;
    p->ECU = ecu;
    return p;
}

// Appends the PDU to the ECU's list, with its gateway copy (or NULL) at the same index.
int ecuAddPDU(tRBS *rbs, tRBS_ECU *ecu, tRBS_PDU *pdu)
{
    const int n = ecu->nPDUs;
    if (rbs->Flags & RBS_GatewayMode) {
        int m = n;
        if (rbs_add(&ecu->GwPDUs, &m, static_cast<tRBS_PDU *>(nullptr)) != 0) return -1;
    }
    return rbs_add(&ecu->PDUs, &ecu->nPDUs, pdu);
}

tRBS_PDU *ecuFindPDU(tRBS_ECU *ecu, const std::string &name, bool gw)
{
    tRBS_PDU **list = gw ? ecu->GwPDUs : ecu->PDUs;
    for (int i = 0; list != nullptr && i < ecu->nPDUs; ++i)
        if (list[i] != nullptr && list[i]->Name != nullptr && name == list[i]->Name) return list[i];
    return nullptr;
}

// The signal lines of a text key under prefix <K>.Signal.<k>. into the list; a line that gives
// no signal is warned about and skipped. <k> counts the lines that hold a signal: a comment or
// blank line has none (else each signal behind it would take the keys of the one before), a
// refused line keeps its own (so that it moves no other signal's keys). keys (when given): each
// signal taken with its key <K>.Signal.<k>.
void readSignals(tInfo *inf, tRBS *rbs, const std::string &k, void ***list, int *n, int inPDU,
                 void *owner, std::vector<std::pair<tRBS_Sig *, std::string>> *keys = nullptr)
{
    const std::string key = k + ".Signals";
    const std::vector<std::string> ls = rbs_lines(inf, key);
    const int bytes = ownerBytes(owner, inPDU);
    int number = 0;
    for (size_t i = 0; i < ls.size(); ++i) {
        if (ls[i].empty()) continue;
        const std::string sk = k + ".Signal." + std::to_string(number++), sp = sk + ".";
        tRBS_Sig *s = iReadRBS_Signal(inf, rbs, sp.c_str(), ls[i].c_str(), inPDU, owner);
        if (s != nullptr && !Extra.empty()) iExtraWordsWarn(inf, key.c_str(), Extra.c_str());
        if (s == nullptr) {
            rbs_badLine(inf, key.c_str(), ls[i].c_str(), ("Signal line not read (" + Why + ")").c_str());
            const std::vector<std::string> f = rbs_fields(ls[i].c_str());
            if (!f.empty()) rbs_leftOut(rbs, inf, 'S', ownerName(owner, inPDU) + "." + f[0], key);
            continue;
        }
        // A second signal of a name would share the first's quantity; bits of two signals that
        // are in a payload at once would spoil each other.
        std::string clash;
        const std::vector<unsigned char> mine = bitsOf(s, bytes);
        for (int j = 0; j < *n && clash.empty(); ++j) {
            const auto *o = static_cast<const tRBS_Sig *>((*list)[j]);
            if (o == nullptr || o->Name == nullptr) continue;
            if (strcmp(o->Name, s->Name) == 0) {
                clash = "a second signal '" + std::string(s->Name) + "'";
                continue;
            }
            if (!together(o, s)) continue;
            const std::vector<unsigned char> theirs = bitsOf(o, bytes);
            for (size_t b = 0; b < mine.size() && clash.empty(); ++b)
                if (mine[b] & theirs[b]) clash = "its bits overlap those of signal '" + std::string(o->Name) + "'";
        }
        if (!clash.empty()) {
            rbs_badLine(inf, key.c_str(), ls[i].c_str(), ("Signal line not read (" + clash + ")").c_str());
            FreeRBS_Signal(&s);
            continue;
        }
        if (rbs_listAdd(list, n, s) != 0) {
            FreeRBS_Signal(&s);
            continue;
        }
        if (keys != nullptr) keys->emplace_back(s, sk);
    }
}

// The multiplexer of <K>.Multiplexer (its first line) under prefix <K>.Multiplexer.; NULL when
// the key is absent or its line gives none (warned).
tRBS_Sig *readMuxKey(tInfo *inf, tRBS *rbs, const std::string &k, int inPDU, void *owner)
{
    bool found;
    std::vector<std::string> ls = rbs_lines(inf, k + ".Multiplexer", &found);
    // Its first line that holds one: a comment or blank line before it has none.
    ls.erase(ls.begin(), std::find_if(ls.begin(), ls.end(), [](const std::string &l) { return !l.empty(); }));
    if (!found || ls.empty()) return nullptr;
    tRBS_Sig *m = iReadRBS_MPlexer(inf, rbs, (k + ".Multiplexer.").c_str(), ls[0].c_str(), inPDU, owner);
    if (m != nullptr && !Extra.empty()) iExtraWordsWarn(inf, (k + ".Multiplexer").c_str(), Extra.c_str());
    if (m == nullptr) {
        rbs_badLine(inf, (k + ".Multiplexer").c_str(), ls[0].c_str(), ("Multiplexer line not read (" + Why + ")").c_str());
        const std::vector<std::string> t = rbs_tokens(ls[0].c_str());
        if (!t.empty()) rbs_leftOut(rbs, inf, 'S', ownerName(owner, inPDU) + "." + t[0], k + ".Multiplexer");
    }
    return m;
}

int headerBytes(int headerType)
{
    return headerType < 0 ? 0 : headerType == 0 ? 8 : 4;
}

// The authentic PDU named by <K>.AuthenticPDU (found among the ECU's or read) and the PDU's
// secured-PDU record with its freshness, authenticator and message-link signals. 0, -1 when
// the authentic PDU cannot be had.
int readSecured(tInfo *inf, tRBS *rbs, const char *prefix, tRBS_PDU *pdu)
{
    const std::string k = std::string(prefix) + pdu->Name;
    const std::vector<std::string> an = rbs_tokens(rbs_value(inf, k + ".AuthenticPDU").c_str());
    rbs_wordsBehind(inf, k + ".AuthenticPDU", an, 1);
    const char *authName = an.empty() ? nullptr : an[0].c_str();
    if (authName != nullptr && pdu->ECU != nullptr) {
        tRBS_PDU *auth = ecuFindPDU(pdu->ECU, authName, false);
        if (auth == nullptr) {
            auth = newPDU(pdu->ECU);
            if (auth == nullptr || iReadRBS_SigPDU(inf, rbs, prefix, authName, auth) != 0 ||
                ecuAddPDU(rbs, pdu->ECU, auth) != 0) {
                FreeRBS_SigPDU(&auth);
                LogWarnF(EC_Init, "RBS: No authentic PDU found for secured PDU '%s'\n",
                         pdu->Name != nullptr ? pdu->Name : "???");
                Why = std::string("its authentic PDU '") + authName + "' not read";
                return -1;
            }
        }
        pdu->Peer = auth;
        auth->Peer = pdu;
        auth->ByteOrder = RBS_LSB;
    }
    tSecOCPDU *sp = iRead_SecOCPDU(rbs->SecOC, inf, pdu, prefix);
    pdu->SecOCPDU = sp;
    if (sp == nullptr) return 0;
    sp->RBS = rbs;
    for (int i = 0; i < pdu->nChildren; ++i) {
        auto *sig = static_cast<tRBS_Sig *>(pdu->Children[i]);
        if (sig == nullptr || sig->Name == nullptr || sig->Name[0] == '\0') continue;
        if (strcmp(sig->Name, "AuthInfo") == 0 && sp->MACLen >= 1) sp->MACSignal = sig;
        else if (strcmp(sig->Name, "Freshness") == 0 && sp->TruncFVLen != 0) sp->FVSignal = sig;
        else if (strcmp(sig->Name, "MessageLink") == 0 && sp->MsgLinkLen >= 1) sp->MsgLinkSignal = sig;
    }
    return 0;
}

} // namespace

namespace {

// The PDUs being read, outermost first: a PDU read again within its own reading (an authentic
// PDU, a contained PDU or a dynamic part that is the PDU itself, or a cycle of them) would
// recurse without end. Main thread.
std::vector<std::string> PDUsInReading;
int nPartOfItself; // PDUs refused as part of themselves in the instance being read

struct tPDUReading {
    explicit tPDUReading(const char *name) { PDUsInReading.emplace_back(name); }
    ~tPDUReading() { PDUsInReading.pop_back(); }
};

// Whether the PDU is being read already; then says so, naming the chain.
bool readingAlready(tInfo *inf, const char *name)
{
    bool inChain = false;
    for (const std::string &n : PDUsInReading) inChain = inChain || n == name;
    if (!inChain) return false;
    std::string chain;
    bool on = false;
    for (const std::string &n : PDUsInReading) {
        on = on || n == name;
        if (on) chain += "'" + n + "' -> ";
    }
    chain += std::string("'") + name + "'";
    LogErrF(EC_Init, "RBS: PDU '%s' is part of itself (%s), file '%s': refused", name, chain.c_str(),
            fileOf(inf));
    ++nPartOfItself;
    return true;
}

} // namespace

int iReadRBS_SigPDU(tInfo *inf, tRBS *rbs, const char *prefix, const char *name, tRBS_PDU *pdu)
{
    const std::string kp = prefix, k = kp + name;
    if (keyTooLong(inf, k)) return Why = "its key is too long", -1;
    if (readingAlready(inf, name)) return Why = "it is part of itself", -1;
    const tPDUReading reading(name);
    const std::vector<std::string> t = rbs_tokens(rbs_value(inf, k).c_str());
    int len = -1;
    if (t.empty() || rbs_int(t[0], &len) != 1 || len < 0 || len > 0xFFFF) {
        Why = !iEntryExists(inf, k.c_str()) ? "no key '" + k + "' declares it"
                                            : "key '" + k + "' = '" + (t.empty() ? "" : t[0]) +
                                                  "' is no size of 0 to 65535 bytes";
        return -1;
    }
    unsigned init = 0;
    const int irc = t.size() > 1 ? rbs_uint(t[1], &init) : 0;
    if (irc < 0) {
        Why = "key '" + k + "': " + rbs_whyField("fill byte", t[1], irc, INT_MIN, UINT_MAX);
        return -1;
    }
    rbs_wordsBehind(inf, k, t, 2);
    pdu->InitByte = static_cast<unsigned char>(irc == 1 ? init & 0xFF : rbs->InitTxDataValue & 0xFF);
    free(pdu->Name);
    pdu->Name = strdup(name);
    pdu->Length = len;
    pdu->BitLength = 8 * len;
    pdu->Data = static_cast<unsigned char *>(malloc(len > 0 ? len : 1));
    if (pdu->Name == nullptr || pdu->Data == nullptr) return Why = "out of memory", -1;
    memset(pdu->Data, pdu->InitByte, len);
    pdu->E2E = iGetIntOpt(inf, (k + ".E2E").c_str(), -1);
    tRBS_ECU *ecu = pdu->ECU;

    bool isContainer;
    const std::string cv = rbs_value(inf, k + ".Container", &isContainer);
    if (isContainer) {
        pdu->Kind = RBS_PDUContainer;
        const std::vector<std::string> ct = rbs_tokens(cv.c_str());
        // The time and the four values, 0 when absent or no number at all; one that is no number
        // as a whole refuses the container.
        double tm = 0;
        const int trc = ct.empty() ? 0 : iWordNumber(ct[0].c_str(), &tm);
        pdu->Time = trc == 1 ? tm : 0;
        bool ok = trc >= 0;
        if (trc < 0) Why = rbs_whyNumber("time", ct[0]);
        for (int i = 0; i < 4 && ok; ++i) ok = optional(ct, size_t(i + 1), "value", 0, &pdu->ContainerValues[i]);
        if (!ok) {
            Why = "key '" + k + ".Container': " + Why;
            return -1;
        }
        rbs_wordsBehind(inf, k + ".Container", ct, 5);
        const int h = headerBytes(pdu->ContainerValues[1]);
        int smallest = 999999;
        const std::string ckey = k + ".ContainedPdus";
        for (const std::string &l : rbs_lines(inf, ckey)) {
            if (l.empty()) continue;
            const std::vector<std::string> f = rbs_fields(l.c_str());
            int clen, a, b, pos = 0;
            unsigned id = 0;
            double ctm = 0;
            Why.clear();
            if (f.size() < 6 || f[0].empty())
                Why = "fields: PDU, bytes, header identifier, two values, time and optionally the byte position";
            const int idrc = f.size() > 2 ? rbs_uint(f[2], &id) : 0;
            if (idrc < 0) Why = rbs_whyField("header identifier", f[2], idrc, INT_MIN, UINT_MAX);
            const int trc = f.size() > 5 ? iWordNumber(f[5].c_str(), &ctm) : 0;
            if (trc < 0 && Why.empty()) Why = rbs_whyNumber("time", f[5]);
            if (f.size() < 6 || f[0].empty() || !required(f[1], "length", &clen) || idrc != 1 ||
                !required(f[3], "value", &a) || !required(f[4], "value", &b) || trc != 1 ||
                (f.size() > 6 && !f[6].empty() && !required(f[6], "byte position", &pos))) {
                rbs_badLine(inf, ckey.c_str(), l.c_str(), ("Contained PDU line not read (" + Why + ")").c_str());
                rbs_leftOut(rbs, inf, 'P', f.empty() ? "" : f[0], ckey);
                continue;
            }
            rbs_wordsBehind(inf, ckey, f, 7);
            tRBS_PDU *cp = newPDU(ecu);
            if (cp == nullptr) break;
            cp->Kind = RBS_PDUContained;
            cp->Position = static_cast<int>(id);
            cp->ByteOrder = pdu->ByteOrder;
            cp->Time = ctm;
            cp->ContainedPos = pos;
            cp->ContainerValues[0] = b;
            cp->ContainerValues[1] = a;
            cp->Container = pdu;
            Why.clear();
            if (iReadRBS_SigPDU(inf, rbs, prefix, f[0].c_str(), cp) != 0 ||
                (h == 0 && cp->ContainedPos + cp->Length > pdu->Length)) {
                if (Why.empty())
                    Why = "its bytes " + std::to_string(cp->ContainedPos) + " to " +
                          std::to_string(cp->ContainedPos + cp->Length - 1) + " lie outside the " +
                          std::to_string(pdu->Length) + " bytes of its container";
                rbs_badLine(inf, ckey.c_str(), l.c_str(), ("Contained PDU not read (" + Why + ")").c_str());
                rbs_leftOut(rbs, inf, 'P', f[0], ckey);
                FreeRBS_SigPDU(&cp);
                continue;
            }
            if (ecuAddPDU(rbs, ecu, cp) != 0 || rbs_add(&pdu->Children, &pdu->nChildren, static_cast<void *>(cp)) != 0) {
                FreeRBS_SigPDU(&cp);
                break;
            }
            if (cp->Length < smallest) smallest = cp->Length;
        }
        rbs_trim(&pdu->Children, pdu->nChildren);
        pdu->PlacementCap = pdu->Length / (smallest + h > 0 ? smallest + h : 1) + 1;
        pdu->Placements =
            static_cast<tRBS_Placement *>(calloc(pdu->PlacementCap, sizeof(tRBS_Placement)));
    } else {
        const tTxMode tm = readTxMode(inf, k + ".TxMode", "PDU", name);
        if (tm.Given) {
            pdu->Cyclic = tm.Cyclic;
            pdu->CycleTime = pdu->TxModeValues[0] = tm.Cycle;
            pdu->TxModeValues[1] = tm.P2;
            pdu->TxModeValues[2] = tm.P3;
        }
        bool muxFound, partsFound;
        rbs_lines(inf, k + ".Multiplexer", &muxFound);
        const std::string pkey = k + ".PDUs";
        const std::vector<std::string> parts = rbs_lines(inf, pkey, &partsFound);
        if (muxFound && partsFound && InfoKeyKind(inf, pkey.c_str()) == 2) {
            pdu->Kind = RBS_PDUMultiplexed;
            if (tRBS_Sig *m = readMuxKey(inf, rbs, k, 1, pdu))
                if (rbs_add(&pdu->MuxSignals, &pdu->nMuxSignals, m) != 0) FreeRBS_Signal(&m);
            for (const std::string &l : parts) {
                const std::vector<std::string> f = rbs_tokens(l.c_str());
                if (f.empty()) continue;
                rbs_wordsBehind(inf, pkey, f, 5);
                tRBS_PDU *dp = newPDU(ecu);
                if (dp == nullptr) break;
                // A position or selector value that is no number at all takes 0 or -1; one that
                // is none as a whole refuses the line.
                Why.clear();
                const bool numbersOk = optional(f, 1, "start bit", 0, &dp->Position) &&
                                       optional(f, 4, "selector value", -1, &dp->SelectorValue);
                dp->ByteOrder = f.size() > 2 ? Str2ByteOrder(f[2].c_str()) : RBS_LSB;
                dp->PartText = strdup(f.size() > 3 ? f[3].c_str() : "None");
                int lo, hi;
                if (!numbersOk || iReadRBS_SigPDU(inf, rbs, prefix, f[0].c_str(), dp) != 0 ||
                    (dp->BitLength > 0 &&
                     (rbs_bitsExtent(dp->Position, dp->BitLength, dp->ByteOrder, &lo, &hi) != 0 ||
                      lo < 0 || hi >= pdu->Length))) {
                    if (Why.empty())
                        Why = "its bits lie outside the " + std::to_string(pdu->Length) + " bytes of its PDU";
                    rbs_badLine(inf, pkey.c_str(), l.c_str(), ("Dynamic part PDU not read (" + Why + ")").c_str());
                    rbs_leftOut(rbs, inf, 'P', f[0], pkey);
                    FreeRBS_SigPDU(&dp);
                    continue;
                }
                if (ecuAddPDU(rbs, ecu, dp) != 0 || rbs_add(&pdu->Children, &pdu->nChildren, static_cast<void *>(dp)) != 0) {
                    FreeRBS_SigPDU(&dp);
                    break;
                }
            }
            rbs_trim(&pdu->Children, pdu->nChildren);
        } else {
            if (tRBS_Sig *m = readMuxKey(inf, rbs, k, 1, pdu))
                if (rbs_add(&pdu->Children, &pdu->nChildren, static_cast<void *>(m)) != 0) FreeRBS_Signal(&m);
            readSignals(inf, rbs, k, &pdu->Children, &pdu->nChildren, 1, pdu);
            rbs_trim(&pdu->Children, pdu->nChildren);
        }
    }
    RBS_GetHookFuncPDU(rbs, pdu, 0);
    return rbs->SecOC != nullptr ? readSecured(inf, rbs, prefix, pdu) : 0;
}

// ---- gateway copies ----

namespace {

tRBS_Sig *copySignal(tRBS *rbs, const tRBS_Sig *s, void *owner)
{
    auto *c = static_cast<tRBS_Sig *>(malloc(sizeof(tRBS_Sig)));
    if (c == nullptr) return nullptr;
    *c = *s;
    c->Name = rbs_strdup(s->Name);
    c->Unit = rbs_strdup(s->Unit);
    c->MuxName = rbs_strdup(s->MuxName);
    c->QName = c->QNameRaw = c->QNameState = nullptr;
    c->Maps = nullptr;
    c->nMaps = 0;
    c->Value = nullptr;
    c->MuxSignal = nullptr;
    c->Codings = nullptr;
    if (s->nCodings > 0) {
        c->Codings = static_cast<tRBS_Coding *>(malloc(s->nCodings * sizeof(tRBS_Coding)));
        if (c->Codings == nullptr) c->nCodings = 0;
        for (int i = 0; i < c->nCodings; ++i) {
            c->Codings[i] = s->Codings[i];
            if (s->Encoding == RBS_TEXTTABLE || s->Encoding == RBS_FORMULA)
                c->Codings[i].V0.Text = rbs_strdup(s->Codings[i].V0.Text);
        }
    }
    c->Owner = owner;
    c->Init = nullptr;
    c->Decode = c->Encode = c->PreMapping = c->PostMapping = nullptr;
    RBS_GetHookFuncSignal(rbs, c, owner, 2, 1);
    return c;
}

int indexInECU(const tRBS_ECU *ecu, const tRBS_PDU *p)
{
    for (int i = 0; i < ecu->nPDUs; ++i)
        if (ecu->PDUs[i] == p) return i;
    return -1;
}

} // namespace

tRBS_PDU *iReadRBS_GenerateGWPDU(tRBS *rbs, tRBS_ECU *ecu, tRBS_PDU *pdu, int index)
{
    if (index < 0 || index >= ecu->nPDUs || ecu->GwPDUs == nullptr) return nullptr;
    if (ecu->GwPDUs[index] != nullptr) return ecu->GwPDUs[index];
    auto *c = static_cast<tRBS_PDU *>(malloc(sizeof(tRBS_PDU)));
    if (c == nullptr) return nullptr;
    *c = *pdu;
    c->Name = rbs_strdup(pdu->Name);
    c->PartText = rbs_strdup(pdu->PartText);
    c->QNameState = c->QNameCT = nullptr;
    c->Cyclic = 0;
    c->CycleTime = 0;
    c->Trigger = nullptr;
    c->MuxSignals = nullptr;
    c->nMuxSignals = 0;
    c->Children = nullptr;
    c->nChildren = 0;
    c->Frames = nullptr;
    c->nFrames = 0;
    c->Placements = nullptr;
    c->Data = static_cast<unsigned char *>(malloc(pdu->Length > 0 ? pdu->Length : 1));
    if (c->Data != nullptr) memcpy(c->Data, pdu->Data, pdu->Length);
    if (pdu->PlacementCap > 0)
        c->Placements = static_cast<tRBS_Placement *>(calloc(pdu->PlacementCap, sizeof(tRBS_Placement)));
    c->CRC = c->PreDecode = c->PostDecode = c->PreEncode = c->PostEncode = c->PreMapping =
        c->PostMapping = nullptr;
    // A secured PDU's copy gets its own record and the copy of its authentic PDU (below): the
    // original's would mix the forwarding's freshness with the reception's.
    c->SecOCPDU = nullptr;
    c->Peer = nullptr;
    ecu->GwPDUs[index] = c;
    if (pdu->Kind == RBS_PDUMultiplexed || pdu->Kind == RBS_PDUContainer) {
        for (int i = 0; i < pdu->nMuxSignals; ++i)
            if (tRBS_Sig *s = copySignal(rbs, pdu->MuxSignals[i], c))
                if (rbs_add(&c->MuxSignals, &c->nMuxSignals, s) != 0) FreeRBS_Signal(&s);
        for (int i = 0; i < pdu->nChildren; ++i) {
            auto *child = static_cast<tRBS_PDU *>(pdu->Children[i]);
            tRBS_PDU *cc = iReadRBS_GenerateGWPDU(rbs, ecu, child, indexInECU(ecu, child));
            if (cc != nullptr) {
                if (pdu->Kind == RBS_PDUContainer) cc->Container = c;
                rbs_add(&c->Children, &c->nChildren, static_cast<void *>(cc));
            }
        }
    } else {
        for (int i = 0; i < pdu->nChildren; ++i)
            if (tRBS_Sig *s = copySignal(rbs, static_cast<tRBS_Sig *>(pdu->Children[i]), c))
                if (rbs_add(&c->Children, &c->nChildren, static_cast<void *>(s)) != 0) FreeRBS_Signal(&s);
    }
    if (pdu->Kind == RBS_PDUSecured) {
        if (tRBS_PDU *auth = pdu->Peer) {
            tRBS_ECU *ae = auth->ECU != nullptr ? auth->ECU : ecu;
            if (tRBS_PDU *ac = iReadRBS_GenerateGWPDU(rbs, ae, auth, indexInECU(ae, auth))) {
                c->Peer = ac;
                ac->Peer = c;
            }
        }
        if (pdu->SecOCPDU != nullptr) c->SecOCPDU = SecOC_CopyPDU(rbs->SecOC, pdu->SecOCPDU, c);
    } else if (tRBS_PDU *sec = pdu->Peer; sec != nullptr && sec->Kind == RBS_PDUSecured) {
        // An authentic PDU: joined to its secured PDU's copy when that exists (the secured
        // PDU's copy joins them otherwise).
        tRBS_ECU *se = sec->ECU != nullptr ? sec->ECU : ecu;
        const int si = indexInECU(se, sec);
        if (si >= 0 && se->GwPDUs != nullptr && se->GwPDUs[si] != nullptr) {
            c->Peer = se->GwPDUs[si];
            se->GwPDUs[si]->Peer = c;
        }
    }
    RBS_GetHookFuncPDU(rbs, c, 2);
    return c;
}

// ---- frames ----

namespace {

tRBS_ECU *findOrMakeECU(tRBS *rbs, const char *name, int isTx)
{
    for (int i = 0; i < rbs->nECUs; ++i)
        if (strcmp(rbs->ECUs[i]->Name, name) == 0) return rbs->ECUs[i];
    auto *e = static_cast<tRBS_ECU *>(calloc(1, sizeof(tRBS_ECU)));
    if (e == nullptr) return nullptr;
    e->Name = strdup(name);
    e->IsTx = isTx;
    e->State = 1;
    e->LastState = 1;
    if (e->Name == nullptr || rbs_add(&rbs->ECUs, &rbs->nECUs, e) != 0) {
        free(e->Name);
        free(e);
        return nullptr;
    }
    RBS_GetHookFuncECU(rbs, e);
    return e;
}

// Up to four interface numbers of key; those behind the last number given -1. false (Why set)
// for one that is a number with a tail: the frame would go out or come in elsewhere.
bool readIfs(tInfo *inf, const std::string &key, int *ifs)
{
    for (int i = 0; i < 4; ++i) ifs[i] = -1;
    const std::vector<std::string> t = rbs_tokens(rbs_value(inf, key).c_str());
    rbs_wordsBehind(inf, key, t, 4);
    for (size_t i = 0; i < t.size() && i < 4; ++i) {
        const int rc = rbs_int(t[i], &ifs[i]);
        if (rc < 0) {
            ifs[i] = -1;
            Why = "key '" + key + "': " + rbs_whyField("interface", t[i], rc);
            return false;
        }
        if (rc == 0) break;
    }
    return true;
}

// The frame's PDU lines (PDU mode).
void readFramePDUs(tInfo *inf, tRBS *rbs, const std::string &k, tRBS_Frame *f, bool gwFrame)
{
    tRBS_ECU *ecu = f->ECU;
    const std::string key = k + ".PDUs";
    for (const std::string &l : rbs_lines(inf, key)) {
        if (l.empty()) continue;
        const std::vector<std::string> fl = rbs_fields(l.c_str());
        int pos = 0, ub = -1;
        Why.clear();
        if (fl.size() < 3 || fl[0].empty()) Why = "fields: PDU, start bit, byte order and optionally the update bit";
        if (fl.size() < 3 || fl[0].empty() || !required(fl[1], "start bit", &pos) ||
            (fl.size() > 3 && !fl[3].empty() && !required(fl[3], "update bit", &ub))) {
            rbs_badLine(inf, key.c_str(), l.c_str(), ("PDU line not read (" + Why + ")").c_str());
            if (!fl.empty()) leftOutPDU(inf, rbs, fl[0], key, 0);
            continue;
        }
        rbs_wordsBehind(inf, key, fl, 4);
        if (!knownByteOrder(fl[2])) {
            rbs_badLine(inf, key.c_str(), l.c_str(),
                        ("PDU line not read (unknown byte order '" + fl[2] + "': LSB, MSB or OPAQUE)").c_str());
            leftOutPDU(inf, rbs, fl[0], key, 0);
            continue;
        }
        const int order = Str2ByteOrder(fl[2].c_str());
        tRBS_PDU *p = ecuFindPDU(ecu, fl[0], false);
        bool fresh = false;
        if (p == nullptr) {
            p = newPDU(ecu);
            if (p == nullptr) break;
            p->Position = pos;
            p->ByteOrder = order;
            p->UpdateBit = ub;
            Why.clear();
            if (iReadRBS_SigPDU(inf, rbs, "PDU.", fl[0].c_str(), p) != 0) {
                rbs_badLine(inf, key.c_str(), l.c_str(),
                            ("PDU '" + fl[0] + "' not read (" + (Why.empty() ? "its keys could not be read" : Why) + ")")
                                .c_str());
                leftOutPDU(inf, rbs, fl[0], key, 0);
                FreeRBS_SigPDU(&p);
                continue;
            }
            if (ecuAddPDU(rbs, ecu, p) != 0) {
                FreeRBS_SigPDU(&p);
                break;
            }
            fresh = true;
        }
        int lo = 0, hi = -1;
        if (p->BitLength > 0 &&
            (rbs_bitsExtent(pos, p->BitLength, order, &lo, &hi) != 0 || lo < 0 || hi >= f->Length)) {
            rbs_badLine(inf, key.c_str(), l.c_str(), "PDU lies outside its frame");
            continue;
        }
        if (ub >= 8 * f->Length) {
            rbs_badLine(inf, key.c_str(), l.c_str(), "Update bit lies outside the frame");
            continue;
        }
        p->Position = pos;
        p->ByteOrder = order;
        p->UpdateBit = ub;
        bool carried = false;
        for (int i = 0; i < p->nFrames; ++i) carried = carried || p->Frames[i] == f;
        if (!carried) rbs_add(&p->Frames, &p->nFrames, f);
        rbs_add(&f->Items, &f->nItems, static_cast<void *>(p));
        if (gwFrame) {
            tRBS_PDU *gp = ecuFindPDU(ecu, fl[0], true);
            if (gp == nullptr && fresh) gp = iReadRBS_GenerateGWPDU(rbs, ecu, p, indexInECU(ecu, p));
            // The copy is mapped and sent with the frame it forwards: without the frame it
            // would count as a PDU of no frame, never mapped.
            bool gpCarried = gp == nullptr;
            for (int i = 0; gp != nullptr && i < gp->nFrames; ++i)
                gpCarried = gpCarried || gp->Frames[i] == f;
            if (!gpCarried) rbs_add(&gp->Frames, &gp->nFrames, f);
            int m = f->nItems - 1;
            rbs_add(&f->GwItems, &m, static_cast<void *>(gp));
            if (fresh) RBS_GetHookFuncFrame(rbs, f, RBS_DirGw, 1);
        }
    }
}

// The bytes a frame of len bytes goes out with: the length of the smallest data length code that
// holds it (0 to 8 as they are, then 12, 16, 20, 24, 32, 48, 64 on CAN FD), -1 beyond the last.
int frameBytesSent(int len, bool fd)
{
    if (len > (fd ? 64 : 8)) return -1;
    return static_cast<int>(CAN_DLC2Len(CAN_Len2DLC(static_cast<unsigned>(len < 0 ? 0 : len))));
}

} // namespace

tRBS_Frame *iReadRBS_SigFrame(tInfo *inf, tRBS *rbs, const char *key, int received)
{
    const std::string k = key;
    bool found;
    const std::string text = rbs_value(inf, k, &found);
    if (!found) return nullptr;
    const char *line = text.c_str();
    const std::vector<std::string> t = rbs_tokens(line);
    int id, ide = 0, len = -1, edl = 0, brs = 0;
    Why = "fields: name, identifier, IDE, bytes, EDL, BRS, sender";
    unsigned uid = 0;
    if (t.size() < 6) return nullptr;
    const int idrc = rbs_uint(t[1], &uid);
    if (idrc < 0) Why = rbs_whyField("identifier", t[1], idrc, INT_MIN, UINT_MAX);
    if (idrc != 1 || !required(t[2], "IDE", &ide) || !required(t[3], "bytes", &len) ||
        !required(t[4], "EDL", &edl) || !required(t[5], "BRS", &brs) || len < 0)
        return nullptr;
    id = static_cast<int>(uid);
    // Identifiers of 11 or 29 bits; a classic frame of 8 bytes at most, a CAN FD frame of 64.
    const int sent = frameBytesSent(len, edl != 0);
    char why[200] = "";
    if (uid > (ide ? 0x1FFFFFFFu : 0x7FFu) || t[1][0] == '-')
        snprintf(why, sizeof why, "identifier %s beyond the %d bits of %s frame", t[1].c_str(), ide ? 29 : 11,
                 ide ? "an extended" : "a standard");
    else if (sent < 0)
        snprintf(why, sizeof why, "frame '%.60s' of %d bytes on %s: %d at most", t[0].c_str(), len,
                 edl ? "CAN FD" : "classic CAN (EDL 0)", edl ? 64 : 8);
    if (why[0] != '\0') {
        Why = why;
        return nullptr;
    }
    rbs_wordsBehind(inf, k, t, 7);
    // A CAN FD length between two of the lengths its data length codes give goes out with the
    // next of them, the bytes beyond the frame's own the fill byte: its receivers see bytes that
    // the description does not name, so the line is taken and said.
    if (sent != len)
        LogWarnF(EC_General,
                 "RBS: Frame '%s' of %d bytes: no length of a CAN FD frame (0 to 8, 12, 16, 20, 24, 32, 48 or 64); "
                 "it goes out as %d bytes, the last %d of them fill bytes, key '%s', file '%s':\n\t\t%s",
                 t[0].c_str(), len, sent, sent - len, key, fileOf(inf), line);
    // A second frame of one identifier and format would take the first one's frames.
    if (!(rbs->Flags & RBS_GatewayMode)) {
        tRBS_Frame **list = received ? rbs->RxFrames : rbs->TxFrames;
        const int n = received ? rbs->nRxFrames : rbs->nTxFrames;
        // One identifier names one frame on a bus, whether it goes as CAN FD or not.
        for (int i = 0; i < n; ++i)
            if (list[i]->Id == uid && ((list[i]->IdFlags & RBS_IDE) != 0) == (ide != 0)) {
                Why = "identifier " + t[1] + " is that of frame '" + list[i]->Name + "' already";
                return nullptr;
            }
    }
    auto *f = static_cast<tRBS_Frame *>(calloc(1, sizeof(tRBS_Frame)));
    if (f == nullptr) return nullptr;
    f->Kind = 1;
    f->Name = strdup(t[0].c_str());
    f->Id = static_cast<uint32_t>(id);
    f->IdFlags = static_cast<unsigned char>((ide ? RBS_IDE : 0) | (edl ? RBS_EDL : 0) | (brs ? RBS_BRS : 0));
    f->Length = len;
    f->ECUName = strdup(t.size() > 6 ? t[6].c_str() : "");
    f->Receivers = rbs_strdup(iGetStrOpt(inf, (k + ".Receiver").c_str(), nullptr));
    memset(f->Data, rbs->InitTxDataValue & 0xFF, sizeof f->Data);

    f->Cyclic = 0;
    f->CycleTimeCfg = -1;
    f->CycleOffset = -1;
    const tTxMode tm = readTxMode(inf, k + ".TxMode", "Frame", f->Name);
    if (tm.Given) {
        f->Cyclic = tm.Cyclic;
        const int cyc = tm.Cycle, p2 = tm.P2, p3 = tm.P3;
        int off = tm.Offset;
        if (f->Cyclic && cyc > 0 && off >= cyc) off %= cyc;
        auto ms = [](int us) { return us == -1 ? -1 : us / 1000; };
        f->CycleTimeCfg = ms(cyc);
        f->Period2 = ms(p2);
        f->Period3 = ms(p3);
        f->CycleOffset = off;
    }
    bool rx = received != 0;
    if (rbs->Flags & RBS_GatewayMode) {
        if (!readIfs(inf, k + ".SendIf", f->SendIf) || !readIfs(inf, k + ".RecvIf", f->RecvIf)) {
            FreeRBS_SigFrame(&f, rbs->Flags & RBS_PDUMode, rbs->BusType);
            return nullptr;
        }
        rx = f->RecvIf[0] != -1;
        if (rx) {
            f->Cyclic = 0;
            f->CycleTimeCfg = -1;
            f->IfIndex = f->RecvIf[0];
        } else if (f->SendIf[0] != -1) {
            f->IfIndex = f->SendIf[0];
        }
    }
    f->CycleTime = f->CycleTimeCfg;
    const bool gwFrame = (rbs->Flags & RBS_GatewayMode) && f->RecvIf[0] != -1 && f->SendIf[0] != -1;

    f->ECU = findOrMakeECU(rbs, f->ECUName, rx ? 0 : 1);
    if (f->Name == nullptr || f->ECUName == nullptr || f->ECU == nullptr) {
        FreeRBS_SigFrame(&f, rbs->Flags & RBS_PDUMode, rbs->BusType);
        return nullptr;
    }
    if (!rx) rbs_add(&f->ECU->TxFrames, &f->ECU->nTxFrames, f);

    std::vector<std::pair<tRBS_Sig *, std::string>> signalKeys; // frame mode: each signal's key
    if (rbs->Flags & RBS_PDUMode) {
        f->ItemsArePDUs = 1;
        readFramePDUs(inf, rbs, k, f, gwFrame);
    } else {
        // Numbered as the signal lines are: a comment or blank line has no number.
        const std::string mkey = k + ".Multiplexers";
        const std::vector<std::string> ms = rbs_lines(inf, mkey);
        int number = 0;
        for (size_t i = 0; i < ms.size(); ++i) {
            if (ms[i].empty()) continue;
            const std::string mp = k + ".Multiplexer." + std::to_string(number++) + ".";
            tRBS_Sig *m = iReadRBS_MPlexer(inf, rbs, mp.c_str(), ms[i].c_str(), 0, f);
            if (m != nullptr && !Extra.empty()) iExtraWordsWarn(inf, mkey.c_str(), Extra.c_str());
            if (m == nullptr) {
                rbs_badLine(inf, mkey.c_str(), ms[i].c_str(), ("Multiplexer line not read (" + Why + ")").c_str());
                const std::vector<std::string> t = rbs_tokens(ms[i].c_str());
                if (!t.empty()) rbs_leftOut(rbs, inf, 'S', std::string(f->Name) + "." + t[0], mkey);
                continue;
            }
            if (rbs_add(&f->Items, &f->nItems, static_cast<void *>(m)) != 0) FreeRBS_Signal(&m);
        }
        readSignals(inf, rbs, k, &f->Items, &f->nItems, 0, f, &signalKeys);
        if (gwFrame && f->nItems > 0) {
            RBS_GetHookFuncFrame(rbs, f, RBS_DirGw, 1);
            f->GwItems = static_cast<void **>(calloc(f->nItems, sizeof(void *)));
            for (int i = 0; f->GwItems != nullptr && i < f->nItems; ++i)
                f->GwItems[i] = copySignal(rbs, static_cast<tRBS_Sig *>(f->Items[i]), f);
        }
    }
    rbs_trim(&f->Items, f->nItems);
    if (f->GwItems != nullptr && f->nItems > 0)
        if (auto **g = static_cast<void **>(realloc(f->GwItems, f->nItems * sizeof(void *)))) f->GwItems = g;

    // Registry functions of the frame: a sent frame's signal-level CRCFunc wins over its own.
    if (rx) {
        iReadRBS_HookFunc(inf, rbs, key, "FrameFunc", RBS_RegCAN, RBS_HookFrame, &f->CANHookFunc,
                          &f->CANHookArgs, nullptr, nullptr);
    } else if (!(rbs->Flags & RBS_PDUMode)) {
        iReadRBS_HookFunc(inf, rbs, key, "CRCFunc", RBS_RegCAN, RBS_HookCRC, &f->CANHookFunc,
                          &f->CANHookArgs, nullptr, nullptr);
        // Each signal's by its own key (the items begin with the multiplexers).
        for (const auto &[sig, sk] : signalKeys)
            iReadRBS_HookFunc(inf, rbs, sk.c_str(), "CRCFunc", RBS_RegCAN, RBS_HookCRC,
                              &f->CANHookFunc, &f->CANHookArgs, nullptr, sig);
    }
    RBS_GetHookFuncFrame(rbs, f, rx ? RBS_DirRx : RBS_DirTx, 1);
    return f;
}

int iReadRBS_SigFrames(tInfo *inf, tRBS *rbs, const char *prefix)
{
    const std::string p = prefix != nullptr ? prefix : "";
    ZeroCycle.clear();
    rbs_leftOutClear(rbs);
    auto readList = [&](const char *base, int received, bool byIf) {
        for (int k = 0;; ++k) {
            const std::string key = p + base + std::to_string(k);
            if (!iEntryExists(inf, key.c_str())) break;
            Why.clear();
            tRBS_Frame *f = iReadRBS_SigFrame(inf, rbs, key.c_str(), received);
            if (f == nullptr) {
                rbs_badLine(inf, key.c_str(), iGetStrOpt(inf, key.c_str(), ""),
                            ("Frame line not read (" + (Why.empty() ? std::string("out of memory") : Why) + ")").c_str());
                leftOutFrame(inf, rbs, key);
                continue;
            }
            const bool rx = byIf ? f->RecvIf[0] != -1 : received != 0;
            if (rx) rbs_add(&rbs->RxFrames, &rbs->nRxFrames, f);
            else rbs_add(&rbs->TxFrames, &rbs->nTxFrames, f);
        }
    };
    if (rbs->Flags & RBS_GatewayMode) {
        readList("Frame.", 0, true);
    } else {
        readList("RxFrame.", 1, false);
        readList("TxFrame.", 0, false);
    }
    rbs_trim(&rbs->RxFrames, rbs->nRxFrames);
    rbs_trim(&rbs->TxFrames, rbs->nTxFrames);
    for (int i = 0; i < rbs->nECUs; ++i) {
        tRBS_ECU *e = rbs->ECUs[i];
        rbs_trim(&e->TxFrames, e->nTxFrames);
    }
    tellZeroCycles(rbs, inf);
    return 0;
}

// ---- an instance ----

namespace {

struct tFlagKey {
    const char *Key;
    uint32_t Bit;
    bool DefaultSet;
};

const tFlagKey FlagKeys[] = {
    {"DictDefMapped", RBS_DictDefMapped, true},
    {"DictDefUnMapped", RBS_DictDefUnMapped, true},
    {"DictDefTx", RBS_DictDefTx, true},
    {"DictDefRx", RBS_DictDefRx, true},
    {"DictDefTxRaw", RBS_DictDefTxRaw, false},
    {"DictDefRxRaw", RBS_DictDefRxRaw, false},
    {"DictDefTxState", RBS_DictDefTxState, false},
    {"DictDefRxState", RBS_DictDefRxState, false},
    {"DictDefPrefixFrameId", RBS_DictDefPrefixFrameId, false},
    {"DictHexIds", RBS_DictHexIds, false},
    {"DictDefPrefixECU", RBS_DictDefPrefixECU, true},
    {"DictDefPrefixTx", RBS_DictDefPrefixTx, false},
    {"DictDefPrefixRx", RBS_DictDefPrefixRx, false},
    {"DictDefPrefixGw", RBS_DictDefPrefixGw, false},
    {"DictDefGw", RBS_DictDefGw, true},
    {"DictDefGwRaw", RBS_DictDefGwRaw, false},
    {"DictDefGwState", RBS_DictDefGwState, false},
    {"WarnDictErrors", RBS_WarnDictErrors, true},
    {"AutoStart", RBS_AutoStart, false},
    {"AutoConfig", RBS_AutoConfig, true},
    {"GwRouteUnknown", RBS_GwRouteUnknown, false},
    {"SupportECUDeactivation", RBS_SupportECUDeactivation, false},
    {"ExportVarInfo", RBS_ExportVarInfo, false},
};

const char *const SigStateKeys[RBS_nSigStates] = {"None",      "Valid", "Invalid", "Unavailable",
                                                  "Undefined", "Error", "NoUpdate"};

// A bus type text: 0 .. 3, or -1 for a text that names none.
int busTypeOf(const char *t)
{
    if (t == nullptr) return RBS_BusFlexRay;
    if (strcasecmp(t, "CAN") == 0) return RBS_BusCAN;
    if (strcasecmp(t, "CANFD") == 0) return RBS_BusCANFD;
    if (strcasecmp(t, "FlexRay") == 0) return RBS_BusFlexRay;
    if (strcasecmp(t, "Ethernet") == 0) return RBS_BusEthernet;
    return -1;
}

// The bus description's kind and versions by bus type.
void descriptionKind(int busType, const char **kind, int *lo, int *hi)
{
    switch (busType) {
    case RBS_BusCAN:
    case RBS_BusCANFD: *kind = "CANParameters", *lo = 1, *hi = 2; break;
    case RBS_BusEthernet: *kind = "EthParameters", *lo = 1, *hi = 2; break;
    default: *kind = "FlexRayParameters", *lo = 3, *hi = 4; break;
    }
}

// Whether the build of a container can ever add this contained PDU: it is due by a cyclic TxMode
// or when its trigger fires, and never else.
bool canBeDue(const tRBS_PDU *p)
{
    return (p->Cyclic && p->CycleTime >= 0) || p->Trigger != nullptr;
}

// A container of a sent frame none of whose PDUs can ever be due is never filled, so never goes
// out: said once for each, naming its key and the bus description, once the triggers of the map
// lines are known.
void warnContainersNeverDue(const tRBS *rbs)
{
    std::unordered_set<const tRBS_PDU *> told;
    for (int i = 0; i < rbs->nTxFrames; ++i) {
        const tRBS_Frame *f = rbs->TxFrames[i];
        // A gateway frame forwards what it receives, its containers as they came.
        if (!(rbs->Flags & RBS_PDUMode) || f->GwItems != nullptr) continue;
        for (int k = 0; k < f->nItems; ++k) {
            const auto *c = static_cast<const tRBS_PDU *>(f->Items[k]);
            if (c == nullptr || c->Kind != RBS_PDUContainer || !told.insert(c).second) continue;
            std::string names;
            bool any = false;
            for (int j = 0; j < c->nChildren && !any; ++j) {
                const auto *p = static_cast<const tRBS_PDU *>(c->Children[j]);
                if (p == nullptr) continue;
                any = canBeDue(p);
                names += (names.empty() ? "" : ", ") + std::string(p->Name != nullptr ? p->Name : "");
            }
            if (any) continue;
            const std::string name = c->Name != nullptr ? c->Name : "", key = "PDU." + name + ".ContainedPdus";
            const std::string why = names.empty() ? "it holds no PDU"
                                                  : "none of its PDUs (" + names +
                                                        ") can ever be due: none has a cyclic TxMode or a trigger";
            LogWarnF(EC_General, "RBS %d: Container PDU '%s' of frame '%s' never goes out: %s, key '%s', file '%s'",
                     rbs->Index, name.c_str(), f->Name, why.c_str(), key.c_str(), fileOf(rbs->ConfigInf));
        }
    }
}

} // namespace

int Import_RBS(tInfo *inf, int n, const char *prefix)
{
    tRBS *rbs = &RBS[n];
    const std::string p = prefix;
    if (p.size() + 32 >= RBS_KeyMax) {
        LogErrF(EC_Init, "RBS %d: Key prefix '%.60s...' is longer than %d characters, file '%s'", n,
                p.c_str(), RBS_KeyMax - 33, fileOf(inf));
        return -2;
    }
    const char *cfg = iGetStrOpt(inf, (p + "ConfigFile").c_str(), nullptr);
    if (cfg == nullptr) return -1;
    const char *bt = iGetStrOpt(inf, (p + "BusType").c_str(), nullptr);
    const int busType = busTypeOf(bt);
    if (busType < 0) {
        LogErrF(EC_Init,
                "RBS %d: Unknown BusType '%s' (CAN, CANFD, FlexRay or Ethernet), key '%sBusType', "
                "file '%s'",
                n, bt, p.c_str(), fileOf(inf));
        return -2;
    }
    if (rbs->nECUs > 0 || rbs->nTxFrames > 0 || rbs->nRxFrames > 0 || rbs->ConfigInf != nullptr)
        RBS_Delete(rbs);
    rbs->BusType = busType;
    rbs->Index = n;

    if (strlen(cfg) >= RBS_KeyMax) {
        LogErrF(EC_Init, "RBS %d: Config file name is longer than %d characters, key '%sConfigFile'",
                n, RBS_KeyMax - 1, p.c_str());
        return -2;
    }
    char *found = RBS_FindFile(cfg, 4, nullptr);
    if (found == nullptr) {
        LogErrF(EC_Init, "RBS %d: Config file '%s' not found", n, cfg);
        Log("RBS %d: %s (%s)\n", n, cfg, rbs_busName(busType));
        return -2;
    }
    if (strlen(found) >= RBS_KeyMax) {
        LogErrF(EC_Init, "RBS %d: Path of the config file is longer than %d characters: '%.60s...'",
                n, RBS_KeyMax - 1, found);
        free(found);
        return -2;
    }
    Log("RBS %d: %s (%s)\n", n, cfg, rbs_busName(busType));
    free(rbs->ConfigFile);
    rbs->ConfigFile = found;
    if (rbs->ConfigInf != nullptr) InfoDelete(rbs->ConfigInf);
    rbs->ConfigInf = InfoNew();
    const char *kind;
    int lo, hi, version = 0;
    descriptionKind(busType, &kind, &lo, &hi);
    if (rbs->ConfigInf == nullptr ||
        iReadRBSParameters(rbs->ConfigInf, found, kind, lo, hi, &version) < 0) {
        if (rbs->ConfigInf != nullptr) InfoDelete(rbs->ConfigInf);
        rbs->ConfigInf = nullptr;
        free(rbs->ConfigFile);
        rbs->ConfigFile = nullptr;
        return -2;
    }
    std::string vi = found;
    const size_t dot = vi.find_last_of('.');
    const size_t slash = vi.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) vi.resize(dot);
    rbs_replace(&rbs->VarInfoFile, (vi + ".varinfo").c_str());

    iReadRBS_HookFunc(inf, rbs, prefix, "RxHook", RBS_RegGeneric, RBS_HookRx, &rbs->RxHook,
                      &rbs->RxHookArgs, nullptr, nullptr);
    iReadRBS_HookFunc(inf, rbs, prefix, "TxHook", RBS_RegGeneric, RBS_HookTx, &rbs->TxHook,
                      &rbs->TxHookArgs, nullptr, nullptr);
    rbs_replace(&rbs->Prefix, iGetStrOpt(inf, (p + "Prefix").c_str(), nullptr));
    rbs_replace(&rbs->GwPrefix, iGetStrOpt(inf, (p + "GwPrefix").c_str(), nullptr));

    uint32_t flags = RBS_FlagsDefault;
    for (const tFlagKey &fk : FlagKeys) {
        const std::string key = p + fk.Key;
        if (!iEntryExists(inf, key.c_str())) continue;
        const int v = iGetIntOpt(inf, key.c_str(), fk.DefaultSet ? 1 : 0);
        if (fk.DefaultSet && v < 1) flags &= ~fk.Bit;
        if (!fk.DefaultSet && v != 0) flags |= fk.Bit;
    }
    flags |= RBS_FlagBit24;
    rbs->Flags = flags;
    rbs->InitTxDataValue = iGetIntOpt(inf, (p + "InitTxDataValue").c_str(), 0);

    if (RBS_Load_SharedLibrary(inf, (p + "LibPath").c_str(), &rbs->Lib) == 0 &&
        RBS_AttachFunc(rbs) == 1) {
        RBS_GetHookFunc(rbs);
        if (rbs->Init_First != nullptr) rbs->Init_First();
    }
    for (int i = 0; i < RBS_nSigStates; ++i)
        rbs->SigState[i] = iGetIntOpt(inf, (p + "SigState." + SigStateKeys[i]).c_str(), i);
    SecOC_Delete(rbs->SecOC);
    rbs->SecOC = SecOC_New(inf, p.c_str(), n);
    // A SecOC configuration that cannot be read would leave its secured PDUs unprotected: the
    // instance fails (SecOC_New named the fault).
    if (rbs->SecOC == nullptr && InfoKeyKind(inf, (p + "SecOC").c_str()) != 0) return -2;
    RBS_GetHookFuncSecOC(rbs, rbs->SecOC);

    int rc = 0;
    nPartOfItself = 0;
    switch (busType) {
    case RBS_BusCAN:
    case RBS_BusCANFD: rc = RBS_Param_GetCAN(rbs, inf, prefix, version); break;
    case RBS_BusEthernet: rc = RBS_Param_GetEth(rbs, inf, prefix, version); break;
    default: rc = RBS_Param_GetFR(rbs, inf, prefix, version); break;
    }
    if (rc != 0) return -2;
    // A PDU that is part of itself cannot be sent or received: the description is refused.
    if (nPartOfItself > 0) return -2;
    if (rbs->SecOC != nullptr) {
        SecOC_Init(rbs->SecOC);
        // A secured PDU without key or manager would go out unprotected: the instance fails.
        if (rbs->SecOC->nConfigErrors > 0) return -2;
    }

    rbs_readMaps(inf, rbs, prefix);
    warnContainersNeverDue(rbs);
    char **ecus = (rbs->Flags & RBS_DictDefPrefixECU) ? InfoListKeys(inf, (p + "Tx").c_str(), 1) : nullptr;
    iReadRBS_SigHooks(inf, (p + "Tx").c_str(), ecus, rbs, 1);
    InfoFreeTxt(ecus);
    ecus = (rbs->Flags & RBS_DictDefPrefixECU) ? InfoListKeys(inf, (p + "Rx").c_str(), 1) : nullptr;
    iReadRBS_SigHooks(inf, (p + "Rx").c_str(), ecus, rbs, 0);
    InfoFreeTxt(ecus);
    const std::string jobPrefix = p.empty() || p.back() != '.' ? p : p.substr(0, p.size() - 1);
    if (RBSJob_Create(rbs, inf, jobPrefix.c_str()) < 0)
        LogErrF(EC_Init, "RBS %d: Failed to initialize parallelization", n);
    return 0;
}
