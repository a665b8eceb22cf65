// Map lines of an instance (TxMap, RxMap, GwMap): each ties signals of the bus description to a
// quantity, a constant, a CRC or rolling-counter function or an end-to-end role, or attaches a
// trigger condition to frames or PDUs; and the CAN routing table of gateway mode (GwRoute). A
// line that cannot be used is warned about and skipped; the rest is read. Main thread.
#include "cosim/rbs/RBS_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// A null pointer given to %s is undefined behaviour, and ecu is null whenever the maps are read
// without ECU sub-keys, so messages take the name through here.
const char *ecuText(const char *ecu)
{
    return ecu != nullptr ? ecu : "(null)";
}

// What a map line names that the instance does not have (an ECU, a frame, a PDU, a signal):
// said once for the refused line that left it out (kind and name as rbs_leftOutSaid takes
// them), else warned of on its own.
void notAvailable(const tRBS *rbs, char kind, const std::string &name, const char *key, tInfo *inf,
                  const std::string &line, const char *fmt, ...) __attribute__((format(printf, 7, 8)));
void notAvailable(const tRBS *rbs, char kind, const std::string &name, const char *key, tInfo *inf,
                  const std::string &line, const char *fmt, ...)
{
    // vsnprintf cuts the text at 511 characters and terminates it, so a very long name shortens
    // the message and cannot overrun the buffer.
    char what[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(what, sizeof what, fmt, ap);
    va_end(ap);
    // The finished text goes through "%s" because a name from the map line may itself contain a
    // percent sign.
    if (!rbs_leftOutSaid(rbs, kind, name, what, key, inf, line.c_str())) LogWarnF(EC_General, "%s", what);
}

// The rest of a line behind its first two tokens, leading separators skipped.
std::string restAfterTwo(const std::string &line)
{
    // Each pass steps over the blanks and then over one token. "Msg.Sig  CRC J1850 1" gives "J1850
    // 1"; a line that ends with its second token gives "". The blanks inside the remainder stay as
    // written, which matters for trigger expressions.
    size_t p = 0;
    for (int k = 0; k < 2; ++k) {
        p = line.find_first_not_of(" \t", p);
        if (p == std::string::npos) return "";
        p = line.find_first_of(" \t", p);
        if (p == std::string::npos) return "";
    }
    p = line.find_first_not_of(" \t", p);
    return p == std::string::npos ? "" : line.substr(p);
}

// A whole number of a map line (0x80000000 .. 0xFFFFFFFF as their bits): rbs_uint's 1, 0, -1
// or -2.
int numOf(const std::string &t, int *v)
{
    unsigned x = 0;
    const int rc = rbs_uint(t, &x);
    // *v is written only on success, so a default put there beforehand survives a word or a
    // malformed number. 0xFFFFFFFF arrives as -1.
    if (rc == 1) *v = static_cast<int>(x);
    return rc;
}

// Reading a map line's tokens one after the other. A token where a number may stand that is
// none as a whole ("0x123x") refuses the line (Why): a word there is taken as the format says.
struct tTok {
    // A reference, not a copy: the token vector has to outlive the reader. At is the index of the
    // next unread token and never passes T.size().
    const std::vector<std::string> &T;
    size_t At = 0;
    std::string Why;
    bool more() const { return At < T.size(); }
    // No bounds check here, so callers ask more() first; next() and skip() can be called at the
    // end and then leave At alone.
    const std::string &peek() const { return T[At]; }
    std::string next() { return At < T.size() ? T[At++] : std::string(); }
    void skip() { if (At < T.size()) ++At; }
    // Whether t is a number (into *v); a number with a tail or beyond the range is noted in Why.
    bool isNum(const std::string &t, int *v)
    {
        const int rc = numOf(t, v);
        // A plain word gives 0 and leaves no note, a malformed number gives a negative code. The
        // first note wins, so the message names the leftmost bad number of the line.
        if (rc < 0 && Why.empty()) Why = rbs_whyField("number", t, rc, INT_MIN, UINT_MAX);
        return rc == 1;
    }
    // A number (0 when the token is none); false at the line's end.
    bool num(int *v)
    {
        if (!more()) return false;
        // The token is consumed even when it is a word, which then counts as 0. Fields behind it
        // therefore keep their position.
        if (!isNum(T[At], v)) *v = 0;
        ++At;
        return true;
    }
};

void takeQuantName(tRBS_SigMap *m, tTok &t)
{
    // Without a token left, QuantName stays as it was. The copy is on the heap because the tokens
    // vanish when the parser returns.
    if (t.more()) m->QuantName = strdup(t.next().c_str());
}

// Up to max numbers into v; the first token that is not one stays for the caller.
int numbers(tTok &t, int *v, int max)
{
    int n = 0;
    // A malformed number stops the loop like a word does, but it has also filled Why, so the line
    // is refused later whatever is done with the token. Entries of v that get no number keep their
    // defaults.
    while (n < max && t.more() && t.isNum(t.peek(), &v[n])) {
        ++t.At;
        ++n;
    }
    return n;
}

// Reads the function name, then its numbers, then an optional quantity name. "J1850 5 Qty" gives
// Args {5, -1}, nArgs 2 and QuantName "Qty", since "Qty" ends the numbers and is left for
// takeQuantName.
int parseCRC(tRBS_SigMap *m, tTok &t, const char *object, int pduMode)
{
    if (!t.more()) return t.Why = "no CRC function named", -1;
    const std::string fn = t.next();
    auto &c = m->u.CRC;
    // The comparison covers the first six characters: E2E_P1C selects its own function, and any
    // other name with this beginning gets the P1A one.
    if (fn.compare(0, 6, "E2E_P1") == 0) {
        c.Func = fn == "E2E_P1C" ? RBS_GetCRC_E2E_P1C : RBS_GetCRC_E2E_P1A;
        c.Args[0] = 0, c.Args[1] = 1, c.Args[2] = -1;
        // The count is fixed, however many numbers the line gives, because the defaults fill the
        // remaining places. For a registered function below it is the count actually read.
        c.nArgs = 3;
        numbers(t, c.Args, 3);
    } else if (fn == "J1850") {
        c.Func = RBS_GetCRC_J1850;
        c.Args[0] = 1, c.Args[1] = -1;
        c.nArgs = 2;
        numbers(t, c.Args, 2);
    } else {
        // A function that is not registered is warned about, but the map is kept with a null Func;
        // the return value is still 0.
        c.Func = RBS_Get_MapFunc(fn.c_str(), RBS_MapFuncCRC);
        if (c.Func == nullptr)
            LogWarnF(EC_General, "RBS: CRC function %s for Signal  %s in %s %s not registered",
                     fn.c_str(), m->SigName, pduMode ? "PDU" : "Frame", object);
        c.nArgs = numbers(t, c.Args, 6);
    }
    takeQuantName(m, t);
    return 0;
}

// Cnt[0] is not filled from the line. The numbers start at Cnt[1], and nArgs counts Cnt[0] as
// well: "Std 0 15" gives Cnt[1] = 0, Cnt[2] = 15, Cnt[3] = 1 and nArgs 4.
int parseRollCnt(tRBS_SigMap *m, tTok &t, const char *object, int pduMode)
{
    if (!t.more()) return t.Why = "no rolling-counter function named", -1;
    const std::string fn = t.next();
    auto &r = m->u.RollCnt;
    if (fn == "E2E_P1") {
        r.Func = RBS_CalcRollCnt_Std;
        // These three values are fixed for this name. No numbers are read, so the next token,
        // whatever it looks like, becomes the quantity name.
        r.Cnt[1] = 0, r.Cnt[2] = 14, r.Cnt[3] = 1;
        r.nArgs = 4;
    } else if (fn == "Std") {
        r.Func = RBS_CalcRollCnt_Std;
        r.Cnt[1] = 0, r.Cnt[2] = 0x7FFFFFFF, r.Cnt[3] = 1;
        r.nArgs = 4;
        numbers(t, r.Cnt + 1, 3);
    } else {
        r.Func = RBS_Get_MapFunc(fn.c_str(), RBS_MapFuncRollCnt);
        if (r.Func == nullptr)
            LogWarnF(EC_General,
                     "RBS: Rolling Counter function %s for Signal %s in %s %s not registered",
                     fn.c_str(), m->SigName, pduMode ? "PDU" : "Frame", object);
        // At most five numbers, as they go in behind Cnt[0]; with none given nArgs is 1.
        r.nArgs = 1 + numbers(t, r.Cnt + 1, 5);
    }
    takeQuantName(m, t);
    return 0;
}

// Why the last map line could not be parsed, for the caller's message; the words it held behind
// its last field, for the caller's warning. Main thread.
std::string MapWhy, MapExtra;

// The CRC variant of profiles 1 and 11: 1 to 3, or 0 for a word that names none.
int variantOf(const std::string &v)
{
    // The short forms are compared exactly, the long ones without regard to case: "1a" is refused,
    // "DataID_Both" is accepted.
    if (v == "1A" || strcasecmp(v.c_str(), "dataid_both") == 0) return 1;
    if (v == "1B" || strcasecmp(v.c_str(), "dataid_alt") == 0) return 2;
    if (v == "1C" || strcasecmp(v.c_str(), "dataid_nibble") == 0) return 3;
    return 0;
}

// The cast undoes the one in numOf, so 0xFFFFFFFF comes back unchanged. A word gives 0; a
// malformed number gives 0 too, but its note in Why refuses the line.
unsigned unsignedOf(tTok &t, const std::string &s)
{
    int v;
    return t.isNum(s, &v) ? static_cast<unsigned>(v) : 0u;
}

// The E2E kinds: the role of the signal and the fields of its profile record.
int parseE2E(tRBS_SigMap *m, tTok &t)
{
    // The role word decides which fields follow and in what order. A line may stop early: the
    // parser then returns 0 and the fields not reached keep what the caller put there, zeros when
    // the map comes from iReadRBS_ECUMap. A skipped token is passed over unread, so even a
    // malformed number there does not refuse the line.
    const int kind = m->Kind;
    auto &e = m->u.E2E;
    if (!t.more()) return 0;
    const std::string role = t.next();
    int v;
    switch (kind) {
    case RBS_MapE2E_P1:
    case RBS_MapE2E_P11:
        if (role == "CRC") {
            if (!t.more()) {
                LogWarnF(EC_General, "RBS: E2E Profile %d: CRC variant not specified",
                         kind == RBS_MapE2E_P1 ? 1 : 11);
                return -1;
            }
            // Behind the variant come DataID, DataLength, Aux, one skipped token and the quantity
            // name. "CRC 1C 0x1234 8 0 x Qty" gives Mode 3, DataID 0x234, DataLength 8, Aux 0 and
            // QuantName "Qty".
            const std::string variant = t.next();
            m->u.P1.Mode = variantOf(variant);
            if (m->u.P1.Mode == 0) {
                // Written straight to MapWhy, not to t.Why: refusedIfBad passes the -1 on and
                // leaves this text for the caller's message.
                MapWhy = "CRC variant '" + variant + "' is none of 1A, 1B, 1C";
                return -1;
            }
            if (!t.num(&m->u.P1.DataID)) return 0;
            // Variant 1C keeps the low 12 bits of the ID.
            if (m->u.P1.Mode == 3) m->u.P1.DataID &= 0xFFF;
            if (!t.num(&m->u.P1.DataLength)) return 0;
            if (!t.more()) return 0;
            e.Aux = static_cast<int32_t>(unsignedOf(t, t.next()));
            t.skip();
        } else if (role == "Counter") {
            m->u.P1.Mode = RBS_P1Counter;
            m->u.P1.CRCOffset = 0;
            // A profile 11 counter has one more token before the quantity name than a profile 1
            // counter.
            if (kind == RBS_MapE2E_P11) t.skip();
        } else {
            e.Role = 0;
            if (kind == RBS_MapE2E_P1) {
                // With profile 1 a word that is no role is itself the quantity name, and the
                // return keeps takeQuantName from overwriting it. With profile 11 the word is
                // dropped and the token after it becomes the name.
                m->QuantName = strdup(role.c_str());
                return 0;
            }
        }
        break;
    case RBS_MapE2E_P2:
    case RBS_MapE2E_P22:
        if (role == "CRC") {
            e.Role = RBS_P2CRC;
            // Every ID is followed by one skipped token, so the sixteen IDs span 32 tokens. After
            // one more skipped token come DataLength, Aux, another skipped token and the quantity
            // name. An ID is cut to its low 8 bits: 0x1FF is stored as 0xFF.
            for (int i = 0; i < 16; ++i) {
                if (!t.num(&v)) return 0;
                m->u.P2.DataIDList[i] = static_cast<uint8_t>(v);
                t.skip();
            }
            t.skip();
            if (!t.num(&m->u.P2.DataLength) || !t.more()) return 0;
            e.Aux = static_cast<int32_t>(unsignedOf(t, t.next()));
            t.skip();
        } else if (role == "Counter") {
            e.Role = RBS_P2Counter;
            e.Aux = -1;
            t.skip();
        } else {
            e.Role = 0;
        }
        break;
    case RBS_MapE2E_P4:
    case RBS_MapE2E_P7:
    case RBS_MapE2E_P8:
    case RBS_MapE2E_P44:
        // The four profiles share one set of roles. Id and Length put their number into Param;
        // Length has no token to skip before the quantity name, the other three roles have one.
        if (role == "CRC") {
            e.Role = RBS_P4CRC;
            if (!t.more()) return 0;
            e.Aux = static_cast<int32_t>(unsignedOf(t, t.next()));
            t.skip();
        } else if (role == "Counter") {
            e.Role = RBS_P4Counter;
            t.skip();
        } else if (role == "Id") {
            e.Role = RBS_P4Id;
            if (!t.num(&e.Param)) return 0;
            t.skip();
        } else if (role == "Length") {
            e.Role = RBS_P4Length;
            if (!t.num(&e.Param)) return 0;
        } else {
            e.Role = 0;
        }
        break;
    case RBS_MapE2E_P5:
        if (role == "CRC") {
            e.Role = RBS_P5CRC;
            if (!t.num(&m->u.P5.DataID) || !t.num(&m->u.P5.DataLength) || !t.more()) return 0;
            e.Aux = static_cast<int32_t>(unsignedOf(t, t.next()));
        } else if (role == "Counter") {
            e.Role = RBS_P5Counter;
            m->u.P5.CRCOffset = 0;
            t.skip();
        } else {
            e.Role = 0;
        }
        break;
    case RBS_MapE2E_P6:
        if (role == "CRC") {
            e.Role = RBS_P6CRC;
            // Profile 6 uses the P5 record but reads no DataLength: the number behind DataID is
            // already Aux.
            if (!t.num(&m->u.P5.DataID) || !t.more()) return 0;
            e.Aux = static_cast<int32_t>(unsignedOf(t, t.next()));
            t.skip();
        } else if (role == "Counter") {
            e.Role = RBS_P6Counter;
            m->u.P5.CRCOffset = 0;
            t.skip();
        } else if (role == "Length") {
            e.Role = RBS_P6Length;
            if (!t.num(&e.Param)) return 0;
        } else {
            e.Role = 0;
        }
        break;
    default:
        // Reached only if a kind is added to E2EKinds without a case here; the two have to be
        // extended together.
        return -1;
    }
    // Unknown roles that leave the switch by a break also come here, so the token behind the
    // unknown word is taken as the quantity name.
    takeQuantName(m, t);
    return 0;
}

// Pairs the spelling of a kind in a map line with its constant.
struct tKindName {
    const char *Text;
    int Kind;
};
// Names are compared whole, so E2E_P1 does not catch E2E_P11 and the order is free. It shows only
// in the list of known profiles in the error message.
const tKindName E2EKinds[] = {
    {"E2E_P1", RBS_MapE2E_P1}, {"E2E_P11", RBS_MapE2E_P11}, {"E2E_P2", RBS_MapE2E_P2},
    {"E2E_P22", RBS_MapE2E_P22}, {"E2E_P4", RBS_MapE2E_P4}, {"E2E_P7", RBS_MapE2E_P7},
    {"E2E_P8", RBS_MapE2E_P8}, {"E2E_P44", RBS_MapE2E_P44}, {"E2E_P5", RBS_MapE2E_P5},
    {"E2E_P6", RBS_MapE2E_P6},
};

} // namespace

// Fills map from the words behind the kind; 0 means usable, -1 refused. The map must come zeroed,
// because fields the line does not give are mostly left untouched and CondMask is only added to.
// On refusal the reason may be in MapWhy, which the caller has to clear beforehand. What was
// already allocated stays in the map for the caller to free.
int RBS_Parse_SigMap(tRBS_SigMap *map, const char *object, const char *kind, const char *rest,
                     int pduMode)
{
    if (kind == nullptr || strcmp(kind, "None") == 0) {
        map->Kind = RBS_MapNone;
        return 0;
    }
    const std::vector<std::string> toks = rbs_tokens(rest);
    tTok t{toks, 0, {}};
    MapExtra.clear();
    // A number of the line that is none as a whole refuses it, whatever the kind; words behind
    // the last field it takes are noted for the caller's warning.
    auto refusedIfBad = [&](int rc) {
        // The argument of the lambda, the parser's call, is evaluated first, so t.At already
        // stands behind the last token taken and the rest are surplus words.
        if (rc == 0 && t.Why.empty()) MapExtra = iWordsFrom(toks, t.At);
        if (t.Why.empty()) return rc;
        MapWhy = t.Why;
        return -1;
    };
    if (strcmp(kind, "Const") == 0) {
        map->Kind = RBS_MapConst;
        double v = 0;
        const std::string w = t.next();
        // Only a negative result refuses the line; otherwise v is stored, which starts at 0. The
        // value may be fractional, so the whole-number reader of tTok is not used, and MapExtra is
        // set here instead of by refusedIfBad.
        if (iWordNumber(w.c_str(), &v) < 0) {
            MapWhy = rbs_whyNumber("value", w);
            return -1;
        }
        map->u.Const.Value = v;
        takeQuantName(map, t);
        MapExtra = iWordsFrom(toks, t.At);
        return 0;
    }
    if (strcmp(kind, "CRC") == 0) {
        map->Kind = RBS_MapCRC;
        return refusedIfBad(parseCRC(map, t, object, pduMode));
    }
    if (strcmp(kind, "RollCnt") == 0) {
        map->Kind = RBS_MapRollCnt;
        return refusedIfBad(parseRollCnt(map, t, object, pduMode));
    }
    for (const tKindName &k : E2EKinds)
        if (strcmp(kind, k.Text) == 0) {
            map->Kind = k.Kind;
            return refusedIfBad(parseE2E(map, t));
        }
    // "E2E_P" and a number names a profile, never a quantity: one that is not known is said so.
    if (strncmp(kind, "E2E_P", 5) == 0 && kind[5] != '\0' && strspn(kind + 5, "0123456789") == strlen(kind + 5)) {
        // "E2E_P99" ends here with the list of known names, while "E2E_P" or "E2E_Px" falls
        // through and is read as a quantity name.
        MapWhy = std::string("unknown end-to-end profile '") + kind + "' (known:";
        for (const tKindName &k : E2EKinds) MapWhy += std::string(" ") + k.Text;
        MapWhy += ")";
        return -1;
    }
    // A quantity: its name, then up to four numbers: factor, offset, minimum, maximum.
    map->Kind = RBS_MapQuant;
    // Here the kind word is itself the quantity's name, and rest holds only its numbers.
    map->QuantName = strdup(kind);
    auto &q = map->u.Quant;
    // The one default that is not zero: a line with just a name has factor 1.
    q.Factor = 1.0;
    double *v[4] = {&q.Factor, &q.Offset, &q.Min, &q.Max};
    static const char *const What[4] = {"factor", "offset", "minimum", "maximum"};
    for (int i = 0; i < 4 && t.more(); ++i) {
        const std::string w = t.next();
        // Only a finite number: NaN would reach the signal and its quantity in every cycle.
        if (iWordNumber(w.c_str(), v[i]) != 1 || !std::isfinite(*v[i])) {
            MapWhy = std::string(What[i]) + " '" + w + "' is no finite number";
            return -1;
        }
        // Bit i records that number i was given. "Speed 0.1 0 0 250" ends with 1 + 2 + 4 + 8 = 15,
        // a line with only a factor with 1.
        q.CondMask |= 1 << i;
    }
    // 12 is 4 + 8, so minimum and maximum must both be given. With "Speed 1 0 5" the mask is 7 and
    // Max is still 0; without the test on the mask this line would be refused as 5 above 0.
    if ((q.CondMask & 12) == 12 && q.Min > q.Max) {
        char b[96];
        snprintf(b, sizeof b, "minimum %g above maximum %g", q.Min, q.Max);
        MapWhy = b;
        return -1;
    }
    MapExtra = iWordsFrom(toks, t.At);
    return 0;
}

// Splits off the first word as the type and keeps the rest as one expression, inner blanks
// included: "RisingEdge  a > 1" gives Type 1 and Expr "a > 1". On a blank text or an unknown type
// it returns -1 without touching Expr.
int RBS_Parse_Trigger(tRBS_Trigger *trig, const char *rest)
{
    const std::string r = rest != nullptr ? rest : "";
    const size_t b = r.find_first_not_of(" \t");
    if (b == std::string::npos) return -1;
    const size_t e = r.find_first_of(" \t", b);
    const std::string type = r.substr(b, e == std::string::npos ? std::string::npos : e - b);
    static const char *const Types[] = {"RisingEdge", "FallingEdge", "LevelHigh", "LevelLow"};
    // Types count from 1 in the order of the table, which leaves 0 to mean that no name matched.
    trig->Type = 0;
    for (int i = 0; i < 4; ++i)
        if (type == Types[i]) trig->Type = i + 1;
    if (trig->Type == 0) {
        LogWarnF(EC_General, "RBS: Unknown Trigger type %s", type.c_str());
        return -1;
    }
    std::string expr = e == std::string::npos ? "" : r.substr(e);
    const size_t x = expr.find_first_not_of(" \t");
    expr = x == std::string::npos ? "" : expr.substr(x);
    // A trigger without a condition gets the expression "0", so Expr is not an empty text.
    trig->Expr = strdup(expr.empty() ? "0" : expr.c_str());
    return trig->Expr != nullptr ? 0 : -1;
}

// Removes up to four endings from right to left: a channel letter, then one number for each range.
// "Eng_100_0_1_A" loses "_A", then 1 (0 to 64), 0 (0 to 63) and 100 (1 to 2047), leaving "Eng".
std::string rbs_stripFrameId(const std::string &name)
{
    std::string s = name;
    auto ending = [&](std::string *tail) {
        const size_t u = s.rfind('_');
        if (u == std::string::npos) return false;
        *tail = s.substr(u + 1);
        return true;
    };
    std::string tail;
    if (ending(&tail) && (tail == "A" || tail == "B" || tail == "AB")) s.resize(s.size() - tail.size() - 1);
    const int ranges[3][2] = {{0, 64}, {0, 63}, {1, 2047}};
    // Each range is tried once, and one that does not fit is passed over. "Eng_100" fails the
    // first two and loses its number to the third; "Eng_5000" fits none and stays whole.
    for (const auto &rg : ranges) {
        int v;
        if (ending(&tail) && numOf(tail, &v) == 1 && v >= rg[0] && v <= rg[1])
            s.resize(s.size() - tail.size() - 1);
    }
    return s;
}

namespace {

// Both branches of the caller have turned away an empty object list, so the new trigger has at
// least one holder. pdus must say truly what the void pointers are, since the casts below rely on
// it.
void attachTrigger(tRBS *rbs, const std::string &objName, const std::string &rest,
                   const std::vector<void *> &objects, bool pdus, const char *ecu)
{
    auto *tr = static_cast<tRBS_Trigger *>(calloc(1, sizeof(tRBS_Trigger)));
    if (tr == nullptr) return;
    if (RBS_Parse_Trigger(tr, rest.c_str()) != 0) {
        if (pdus)
            LogWarnF(EC_General, "RBS %d: ECU %s - Parse Error on Trigger for PDU %s", rbs->Index,
                     ecuText(ecu), objName.c_str());
        else
            LogWarnF(EC_General, "RBS %d:  ECU %s - Parse Error on Trigger for Frame %s",
                     rbs->Index, ecuText(ecu), objName.c_str());
        // Expr is still null if the parser failed before setting it; free accepts that. Name and
        // Objects are not set yet at this point.
        free(tr->Expr);
        free(tr);
        return;
    }
    tr->Name = strdup(objName.c_str());
    tr->Objects = rbs_nullTerminated(objects);
    // One block is shared by all objects of the name, and nUsers is the number of slots that point
    // to it.
    tr->nUsers = static_cast<int>(objects.size());
    for (void *o : objects) {
        tRBS_Trigger **slot = pdus ? &static_cast<tRBS_PDU *>(o)->Trigger
                                   : &static_cast<tRBS_Frame *>(o)->Trigger;
        FreeRBS_Trigger(slot); // a later line replaces an earlier trigger of the object
        *slot = tr;
    }
}

} // namespace

// Adds the map lines under key to one of the three lists. A line is resolved to objects and
// signals first, then parsed into a map that is linked with its signals. Returns -1 if the key is
// missing or the list could not grow, otherwise 0, even when lines were skipped.
int iReadRBS_ECUMap(tInfo *inf, const char *key, const char *ecu, tRBS *rbs, int list)
{
    const char **ls = iGetTxtOpt(inf, key);
    if (ls == nullptr) return -1;
    // Pointers to the list and its counter let the same code serve all three directions and let
    // rbs_add replace the array.
    tRBS_SigMap ***maps = list == RBS_ListTx ? &rbs->TxMaps : list == RBS_ListRx ? &rbs->RxMaps : &rbs->GwMaps;
    int *nMaps = list == RBS_ListTx ? &rbs->nTxMaps : list == RBS_ListRx ? &rbs->nRxMaps : &rbs->nGwMaps;
    const bool pduMode = (rbs->Flags & RBS_PDUMode) != 0;
    const bool gw = list == RBS_ListGw;
    int rc = 0;
    for (const char **lp = ls; *lp != nullptr && rc == 0; ++lp) {
        const std::string line = iTextUncommented(*lp);
        if (line.empty()) continue;
        const std::vector<std::string> tk = rbs_tokens(line.c_str());
        if (tk.size() < 2) {
            LogWarnF(EC_General, "RBS %d: Invalid signal mapping for key %s\n\t\t%s", rbs->Index,
                     key, line.c_str());
            continue;
        }
        const std::string &target = tk[0], &kind = tk[1];
        const std::string rest = restAfterTwo(line);
        // The split is at the first dot: "A.B.C" is object "A", signal "B.C". Without a dot, or
        // with nothing behind it, the line concerns the object as a whole.
        const size_t dot = target.find('.');
        std::string obj = target.substr(0, dot);
        const std::string sigName = dot == std::string::npos ? "" : target.substr(dot + 1);
        std::vector<void *> objects;
        std::vector<tRBS_Sig *> sigs;
        if (pduMode) {
            // In PDU mode the PDUs are reached through their ECU, so a line read without an ECU
            // name cannot be resolved and is refused.
            tRBS_ECU *e = ecu != nullptr ? RBS_FindECUByName(rbs->ECUs, rbs->nECUs, ecu) : nullptr;
            if (e == nullptr) {
                notAvailable(rbs, 'E', ecuText(ecu), key, inf, line, "RBS %d: ECU %s not available", rbs->Index,
                             ecuText(ecu));
                continue;
            }
            // GwPDUs runs parallel to PDUs and shares its count nPDUs; either the array or single
            // entries may be null.
            tRBS_PDU **pl = gw ? e->GwPDUs : e->PDUs;
            for (int i = 0; pl != nullptr && i < e->nPDUs; ++i)
                if (pl[i] != nullptr && obj == pl[i]->Name) objects.push_back(pl[i]);
            if (objects.empty()) {
                notAvailable(rbs, 'P', obj, key, inf, line, "RBS %d: ECU %s - PDU %s not available", rbs->Index, ecu,
                             obj.c_str());
                continue;
            }
            if (!sigName.empty()) {
                // Several PDUs may bear the name. The matching signals of all of them are
                // gathered, and a single map then serves them together.
                for (void *o : objects) {
                    auto *p = static_cast<tRBS_PDU *>(o);
                    void **items = p->Kind == RBS_PDUMultiplexed ? reinterpret_cast<void **>(p->MuxSignals) : p->Children;
                    const int n = p->Kind == RBS_PDUMultiplexed ? p->nMuxSignals : p->nChildren;
                    // The children of a container are not read as signals. This test has to stay
                    // ahead of the loop, whose cast would otherwise misread them.
                    if (p->Kind == RBS_PDUContainer) continue;
                    for (int i = 0; i < n; ++i) {
                        auto *s = static_cast<tRBS_Sig *>(items[i]);
                        if (s != nullptr && s->Name != nullptr && sigName == s->Name) sigs.push_back(s);
                    }
                }
            }
        } else {
            if (rbs->Flags & RBS_DictDefPrefixFrameId) obj = rbs_stripFrameId(obj);
            // Gateway lines search the receive frames; what differs for them is the item array,
            // GwItems, which shares the count nItems with Items.
            tRBS_Frame **fl = list == RBS_ListTx ? rbs->TxFrames : rbs->RxFrames;
            const int nf = list == RBS_ListTx ? rbs->nTxFrames : rbs->nRxFrames;
            for (int i = 0; i < nf; ++i) {
                tRBS_Frame *f = fl[i];
                if (obj != f->Name) continue;
                // Without an ECU name frames of any ECU match, and a frame with an empty ECUName
                // matches whichever ECU is asked for.
                if (ecu != nullptr && f->ECUName[0] != '\0' && strcmp(f->ECUName, ecu) != 0) continue;
                objects.push_back(f);
                void **items = gw ? f->GwItems : f->Items;
                // A line for the whole frame has no signal name, so the search through the items
                // is left out.
                for (int j = 0; items != nullptr && j < f->nItems && !sigName.empty(); ++j) {
                    auto *s = static_cast<tRBS_Sig *>(items[j]);
                    if (s != nullptr && s->Name != nullptr && sigName == s->Name) sigs.push_back(s);
                }
            }
            // Only lines for a whole frame are refused here. A signal line without a frame goes on
            // and is reported below, where the empty object list tells a missing frame from a
            // missing signal.
            if (sigName.empty() && objects.empty()) {
                notAvailable(rbs, 'F', obj, key, inf, line, "RBS %d: ECU %s - Frame %s not available", rbs->Index,
                             ecuText(ecu), obj.c_str());
                continue;
            }
        }
        if (sigName.empty()) {
            // Trigger is the one kind a whole object can take; nothing of such a line enters the
            // map lists.
            if (kind == "Trigger") attachTrigger(rbs, obj, rest, objects, pduMode, ecu);
            else if (pduMode)
                LogWarnF(EC_General, "RBS %d: ECU %s - Unknown Mapping %s for PDU %s", rbs->Index,
                         ecuText(ecu), kind.c_str(), obj.c_str());
            else
                LogWarnF(EC_General, "RBS %d:  ECU %s - Unknown Mapping %s for Frame %s",
                         rbs->Index, ecuText(ecu), kind.c_str(), obj.c_str());
            continue;
        }
        if (sigs.empty()) {
            // Of a frame left out (frame mode: none of that name), or a signal line left out.
            notAvailable(rbs, objects.empty() ? 'F' : 'S', objects.empty() ? obj : obj + "." + sigName, key, inf, line,
                         "RBS %d: ECU %s - Signal %s not available", rbs->Index, ecuText(ecu), sigName.c_str());
            continue;
        }
        // The zeroed block is what RBS_Parse_SigMap relies on for its defaults.
        auto *m = static_cast<tRBS_SigMap *>(calloc(1, sizeof(tRBS_SigMap)));
        if (m == nullptr) break;
        m->SigName = strdup(sigName.c_str());
        m->Signals = reinterpret_cast<tRBS_Sig **>(rbs_nullTerminated(std::vector<void *>(sigs.begin(), sigs.end())));
        // The link goes both ways: the map lists its signals and each signal lists the map. From
        // here on the map must go through rbs_unlinkMap before it is freed, or its signals would
        // keep a dangling pointer.
        for (tRBS_Sig *s : sigs) rbs_add(&s->Maps, &s->nMaps, m);
        MapWhy.clear();
        MapExtra.clear();
        const int prc = kind == "None" ? 0 : RBS_Parse_SigMap(m, obj.c_str(), kind.c_str(), rest.c_str(), pduMode);
        // An empty MapWhy means the parser gave no reason for this message, as with a missing CRC
        // variant, where it has already logged its own warning.
        if (prc != 0 && MapWhy.empty())
            LogWarnF(EC_General, "RBS %d: ECU %s - Failed to parse mapping for Signal %s\n",
                     rbs->Index, ecuText(ecu), sigName.c_str());
        else if (prc != 0)
            LogWarnF(EC_General, "RBS %d: Map line of signal %s not read (%s), key '%s', file '%s':\n\t\t%s",
                     rbs->Index, sigName.c_str(), MapWhy.c_str(), key,
                     iGetFilename(inf), line.c_str());
        // Surplus words are only warned about; the map is still used.
        if (prc == 0 && !MapExtra.empty()) iExtraWordsWarn(inf, key, MapExtra.c_str());
        if (prc != 0 || m->Kind == RBS_MapNone) {
            rbs_unlinkMap(m);
            FreeRBS_SigMap(&m);
            continue;
        }
        // If the list cannot grow, the whole list is given up, including maps added by earlier
        // calls for other ECUs. All maps are unlinked before any is freed, and rc ends the loop.
        if (rbs_add(maps, nMaps, m) != 0) {
            rbs_unlinkMap(m);
            FreeRBS_SigMap(&m);
            for (int i = 0; i < *nMaps; ++i) rbs_unlinkMap((*maps)[i]);
            FreeRBS_SigMaps(*maps, *nMaps);
            *maps = nullptr;
            *nMaps = 0;
            rc = -1;
        }
    }
    // Only the array of line pointers is freed; ls still holds its start because the loop moved
    // lp. This also runs after the failure above, with the list null and its count 0.
    free(ls);
    rbs_trim(maps, *nMaps);
    return rc;
}

// Reads all three lists anew under the given key prefix. Existing maps are dropped first, so a
// second call replaces the maps and does not add to them.
void rbs_readMaps(tInfo *inf, tRBS *rbs, const char *prefix)
{
    const std::string p = prefix;
    struct {
        const char *Key;
        int List;
        tRBS_SigMap ***Maps;
        int *n;
    } keys[] = {{"TxMap", RBS_ListTx, &rbs->TxMaps, &rbs->nTxMaps},
                {"RxMap", RBS_ListRx, &rbs->RxMaps, &rbs->nRxMaps},
                {"GwMap", RBS_ListGw, &rbs->GwMaps, &rbs->nGwMaps}};
    for (auto &k : keys) {
        // Signals outlive the maps here and still point to them, so every link is removed before
        // the list is freed.
        for (int i = 0; i < *k.n; ++i) rbs_unlinkMap((*k.Maps)[i]);
        FreeRBS_SigMaps(*k.Maps, *k.n);
        *k.Maps = nullptr;
        *k.n = 0;
        const std::string key = p + k.Key;
        if (!(rbs->Flags & RBS_DictDefPrefixECU)) {
            // The result is not used: a missing key gives -1 and simply leaves the list empty.
            iReadRBS_ECUMap(inf, key.c_str(), nullptr, rbs, k.List);
            continue;
        }
        if (InfoKeyKind(inf, key.c_str()) != 0)
            LogWarnF(EC_General,
                     "RBS %d: Key %s holds map lines, but with DictDefPrefixECU the lines of an "
                     "ECU go under %s.<ECU>: they are ignored",
                     rbs->Index, key.c_str(), key.c_str());
        // One sub-key per ECU: prefix, then "TxMap.<ECU>" for instance. The maps of all ECUs end
        // up in the same list.
        char **ecus = InfoListKeys(inf, key.c_str(), 1);
        for (char **e = ecus; e != nullptr && *e != nullptr; ++e)
            iReadRBS_ECUMap(inf, (key + "." + *e).c_str(), *e, rbs, k.List);
        InfoFreeTxt(ecus);
    }
}

// ---- the CAN routing table ----

int iReadRBS_GwRoutingTableCAN(tInfo *inf, const char *key, tRBS *rbs)
{
    // A missing key returns before anything is released, so the existing table stays in force.
    // Once the key is found the old table goes, even if no line of the new one turns out usable.
    const char **ls = iGetTxtOpt(inf, key);
    if (ls == nullptr) return -1;
    FreeRBS_GwRoutingTableCAN(rbs->CAN.GwRoutesCAN, rbs->CAN.nGwRoutesCAN);
    rbs->CAN.GwRoutesCAN = nullptr;
    rbs->CAN.nGwRoutesCAN = 0;
    std::vector<tRBS_GwRouteCAN> routes;
    // Returns a pointer into the CAN.If array, which the routes then keep; the array must not be
    // moved or freed while the table is in use.
    auto entry = [&](const std::string &name) -> tRBS_CANIf * {
        for (int i = 0; i < rbs->CAN.nIf; ++i)
            if (name == rbs->CAN.If[i].Name) return &rbs->CAN.If[i];
        return nullptr;
    };
    // A flag is set by its name or by "1"; any other word counts as not set, without a warning.
    auto flag = [](const std::string &t, const char *name) { return t == name || t == "1"; };
    for (const char **lp = ls; *lp != nullptr; ++lp) {
        const std::string line = iTextUncommented(*lp);
        if (line.empty()) continue;
        const std::vector<std::string> t = rbs_tokens(line.c_str());
        int id;
        // Five tokens are the minimum: ID, the IDE, EDL and BRS flags, and the source interface.
        // "0x100 0 EDL 1 CAN0 CAN1" routes ID 0x100 with EDL and BRS set from CAN0 to CAN1.
        if (t.size() < 5 || numOf(t[0], &id) != 1) {
            LogWarnF(EC_General, "RBS %d: Invalid Route definition in routing table %s:\n\t\t%s",
                     rbs->Index, key, *lp);
            continue;
        }
        tRBS_GwRouteCAN r{};
        r.Id = id;
        r.IdFlags = static_cast<unsigned char>((flag(t[1], "IDE") ? RBS_IDE : 0) |
                                               (flag(t[2], "EDL") ? RBS_EDL : 0) |
                                               (flag(t[3], "BRS") ? RBS_BRS : 0));
        r.Src = entry(t[4]);
        if (r.Src == nullptr) {
            LogWarnF(EC_General, "RBS %d: Invalid Source CANIf %s in routing table %s:\n\t\t%s",
                     rbs->Index, t[4].c_str(), key, *lp);
            continue;
        }
        std::vector<tRBS_CANIf *> dst;
        for (size_t i = 5; i < t.size(); ++i) {
            // An unknown destination is left out on its own and the others stay in the route.
            if (tRBS_CANIf *d = entry(t[i])) dst.push_back(d);
            else
                LogWarnF(EC_General, "RBS %d: Invalid Destination CANIf %s in routing table %s:\n\t\t%s",
                         rbs->Index, t[i].c_str(), key, *lp);
        }
        // Destinations were named but none exists: the route is dropped, so that it does not pass
        // for one without destinations, which goes to every other interface.
        if (t.size() > 5 && dst.empty()) {
            LogWarnF(EC_General, "RBS %d: Invalid Destination CANIf %s in routing table %s:\n\t\t%s",
                     rbs->Index, "", key, *lp);
            continue;
        }
        // No destination named means all interfaces except the source; with a single interface the
        // route is kept with nDst 0.
        if (t.size() == 5)
            for (int i = 0; i < rbs->CAN.nIf; ++i)
                if (&rbs->CAN.If[i] != r.Src) dst.push_back(&rbs->CAN.If[i]);
        r.nDst = static_cast<int>(dst.size());
        // One entry more than needed keeps the size above zero, since malloc(0) may return null
        // and the route would be dropped. That entry is not filled; nDst is the valid count.
        r.Dst = static_cast<tRBS_CANIf **>(malloc((dst.size() + 1) * sizeof(tRBS_CANIf *)));
        if (r.Dst == nullptr) continue;
        for (size_t i = 0; i < dst.size(); ++i) r.Dst[i] = dst[i];
        routes.push_back(r);
    }
    free(ls);
    if (!routes.empty()) {
        rbs->CAN.GwRoutesCAN = static_cast<tRBS_GwRouteCAN *>(malloc(routes.size() * sizeof(tRBS_GwRouteCAN)));
        if (rbs->CAN.GwRoutesCAN == nullptr) {
            // The Dst arrays are plain allocations that the vector does not free, so they are
            // released by hand when the table cannot be built. The table is then empty and the
            // result still 0.
            for (tRBS_GwRouteCAN &r : routes) free(r.Dst);
            return 0;
        }
        // The copy takes over the Dst pointers; the vector goes away without freeing them, so from
        // here they belong to the table.
        memcpy(rbs->CAN.GwRoutesCAN, routes.data(), routes.size() * sizeof(tRBS_GwRouteCAN));
        rbs->CAN.nGwRoutesCAN = static_cast<int>(routes.size());
    }
    return 0;
}
