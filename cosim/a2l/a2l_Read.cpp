// The A2L file reader: turns an ECU description (ASAM MCD-2 MC) into a tA2L project with what
// the calibration masters measure and calibrate: the project and its header, the modules with
// their byte order and system constants, the VALUE characteristics (with their ASAP1B twins),
// the measurements with their XCP event lists, the conversion methods and the record layouts.
// Everything else is passed over. Every import has a reader of its own, so nothing of one file
// reaches the next; only the conflict switches and the conflict list are module-wide. A word
// that cannot stand where it stands (a number that does not read, a data type or a block end
// of another name) is warned about with file and line, and its element is dropped. A block left
// open, which the /end of a block around it (or the file's end) shows, is warned about naming
// the line it began in and what it cost: the element it stood in dropped, what the blocks around
// it keep.
#include "cosim/a2l/a2l.h"
#include "cosim/a2l/a2l_Internal.h"
#include "cosim/a2l/a2l_Words.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace a2lwords;

namespace {

int Scan4Conflicts = 0;
int Fuse = 0;
std::vector<std::string> Conflicts;

void addConflict(const char *name)
{
    const std::string n = name != nullptr ? name : "";
    for (const std::string &c : Conflicts)
        if (c == n) return;
    Conflicts.push_back(n);
}

char *dup(const std::string &s)
{
    return strdup(s.c_str());
}
void setText(char *&dst, const std::string &s)
{
    free(dst);
    dst = dup(s);
}

// A number truncated toward zero into an int, saturated at the int's range.
int truncInt(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= (double)INT_MAX) return INT_MAX;
    if (v <= (double)INT_MIN) return INT_MIN;
    return (int)v;
}

// "1 measurement", "2 measurements".
std::string counted(int n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

class tReader {
  public:
    tReader(tWords &words, tA2L *a2l, const char *path, const char *const *patterns, bool asap1b)
        : W(words), P(a2l), Path(path), Pat(patterns), ASAP1B(asap1b)
    {
    }

    void file()
    {
        std::string w, name;
        while (W.next(w)) {
            if (w != "/begin" || !W.next(name)) continue;
            if (name == "PROJECT")
                project();
            else
                skip(name);
        }
        if (Unclosed.Pending) sayUnclosed();
        if (nValBlk > 1) Log("ASAP2 file %s: %d VAL_BLK characteristics dropped in all\n", Path, nValBlk);
    }

  private:
    // ---- words ----

    // The next word where a keyword may stand, include files followed.
    bool key(std::string &w)
    {
        while (W.next(w)) {
            if (w != "/include") return true;
            std::string name;
            if (!W.next(name)) return false;
            W.include(W.text(name, ' '));
        }
        return false;
    }
    std::string arg()
    {
        std::string w;
        key(w);
        return w;
    }
    void warn(const char *what, const std::string &word)
    {
        LogWarnF(EC_General, "ASAP2 file %s, line %d: %s '%.40s'%s", W.whereName(), W.whereLine(), what,
                 word.c_str(), word.size() > 40 ? "..." : "");
    }

    // ---- blocks left open ----

    // A block being read or passed over, and where it began.
    struct tOpen {
        std::string Name;
        std::string File;
        int Line;
    };
    // The first block found never closed, until it is said: what closed it, and what it cost the
    // readers it ended (the elements dropped, what the blocks around them keep).
    struct tUnclosed {
        bool Pending = false;
        tOpen Block;
        size_t Depth = 0;    // the blocks open around it
        std::string EndName; // the block whose /end closed it, "" at the file's end
        std::string EndFile;
        int EndLine = 0;
        std::string Cost;
    };

    bool isOpen(const std::string &name) const
    {
        for (const tOpen &o : Open)
            if (o.Name == name) return true;
        return false;
    }
    // Block b (inside depth blocks) was never closed: the /end of endName (an open block around
    // it, "" at the file's end) ends it; the readers up to that block end with it.
    void leftOpen(const tOpen &b, size_t depth, const std::string &endName)
    {
        if (!Unclosed.Pending) Unclosed = {true, b, depth, endName, W.whereName(), W.whereLine(), ""};
        Closing = endName;
    }
    // A reader that a block left open ended adds what that cost it (cost; "" for nothing); the
    // reader of the block whose /end closed it says it all, the file's end says the rest.
    void unclosedCost(const std::string &cost)
    {
        if (!Unclosed.Pending) return;
        if (!cost.empty()) Unclosed.Cost += (Unclosed.Cost.empty() ? "" : "; ") + cost;
        if (Closing.empty() && !Unclosed.EndName.empty()) sayUnclosed();
    }
    void sayUnclosed()
    {
        const tUnclosed &u = Unclosed;
        const std::string cost = u.Cost.empty() ? "nothing after it is read" : u.Cost;
        if (u.EndName.empty())
            LogWarnF(EC_General, "ASAP2 file %s ends inside block %s begun in line %d: %s", u.Block.File.c_str(),
                     u.Block.Name.c_str(), u.Block.Line, cost.c_str());
        else
            LogWarnF(EC_General, "ASAP2 file %s, line %d: block %s never closed: /end %s in %sline %d ends it; %s",
                     u.Block.File.c_str(), u.Block.Line, u.Block.Name.c_str(), u.EndName.c_str(),
                     u.EndFile == u.Block.File ? "" : (u.EndFile + ", ").c_str(), u.EndLine, cost.c_str());
        Unclosed = tUnclosed{};
    }
    // At the end of a reader's block (begun at depth, the count of blocks around it) that a block
    // left open ended: what that cost it, the element label dropped, or kept with what it read
    // (held: the count of it, "" for what it read).
    void endOfBlock(size_t depth, const std::string &label, bool dropped, const std::string &held = "")
    {
        if (!Unclosed.Pending) return;
        std::string cost = label;
        if (dropped)
            cost += " dropped";
        else if (Unclosed.Depth == depth)
            cost += held.empty() ? " keeps what it read" : " keeps its " + held;
        else
            cost += (held.empty() ? " keeps what it read" : " keeps the " + held + " read") + " before line " +
                    std::to_string(Unclosed.Block.Line);
        unclosedCost(cost);
    }

    // Passes over a block whose name has been read (begun in line, -1 for the line being read),
    // up to /end and that name; its inner blocks go with it, but one of the same name ends it at
    // its own /end. An /end of a block around it that none of its inner blocks opened shows that
    // it was never closed: it ends there, as at the file's end.
    void skip(const std::string &name, int line = -1)
    {
        const tOpen self{name.substr(0, kMaxString), W.whereName(), line >= 0 ? line : W.whereLine()};
        std::vector<std::string> inner;
        std::string w, n;
        while (W.next(w)) {
            const bool begin = w == "/begin";
            if ((!begin && w != "/end") || !W.next(n)) continue;
            if (n == "/begin" || n == "/end") {
                W.unget(n);
                continue;
            }
            n = n.substr(0, kMaxString);
            if (begin) {
                inner.push_back(n);
            } else if (n == self.Name) {
                return;
            } else if (auto it = std::find(inner.rbegin(), inner.rend(), n); it != inner.rend()) {
                inner.erase(std::next(it).base(), inner.end());
            } else if (isOpen(n)) {
                leftOpen(self, Open.size(), n);
                return;
            }
        }
        leftOpen(self, Open.size(), "");
    }

    // A name: a word of at most 255 characters.
    std::string ident(const std::string &w)
    {
        if (w.size() <= kMaxString) return w;
        warn("word longer than 255 characters cut:", w);
        return w.substr(0, kMaxString);
    }
    // Numbers of the format, each one as a whole, as the parameter readers take one; false
    // (with a warning, the element to be dropped) when the word is none ("12abc" among them)
    // or a whole number beyond its field's lo .. hi. Integers take their base from the prefix
    // (0x, leading 0); an unsigned one is not negative.
    bool wholeNum(const std::string &w, long lo, long hi, long &v)
    {
        const int r = iTextWhole(w.c_str(), lo, hi, &v);
        if (r == 1) return true;
        if (r != -2) return bad(w);
        warn(("number out of range (" + std::to_string(lo) + " .. " + std::to_string(hi) + "):").c_str(), w);
        Drop = true;
        return false;
    }
    bool dNum(const std::string &w, double &v)
    {
        if (iTextNumber(w.c_str(), &v) != 1) return bad(w);
        return true;
    }
    // Where each characteristic of the file stands, for what is found about it later.
    struct tCharWhere {
        const tA2L_Module *Module;
        int Index;
        std::string File;
        int Line;
    };
    std::vector<tCharWhere> CharWhere;
    std::vector<std::pair<std::string, std::string>> UnknownFnc; // record layouts of no known type

    // A characteristic whose record layout gives a type the reader has no quantity for (64-bit
    // integers) is dropped as such a measurement is, with its twin measurements: its record
    // layout may follow it in the file, so this waits for the module's end.
    void dropUnknownTypes(tA2L_Module *m)
    {
        for (int ci = m->nCharacteristic - 1; ci >= 0 && !UnknownFnc.empty(); ci--) {
            tA2L_Characteristic *ch = &m->Characteristic[ci];
            const std::pair<std::string, std::string> *bad = nullptr;
            for (const auto &u : UnknownFnc)
                if (ch->Deposit != nullptr && u.first == ch->Deposit) bad = &u;
            if (bad == nullptr) continue;
            const tCharWhere *at = nullptr;
            for (const tCharWhere &c : CharWhere)
                if (c.Module == m && c.Index == ci) at = &c;
            LogWarnF(EC_General, "ASAP2 file %s, line %d: unknown data type '%.40s' of record layout '%.40s'",
                     at != nullptr ? at->File.c_str() : W.whereName(), at != nullptr ? at->Line : 0, bad->second.c_str(),
                     bad->first.c_str());
            LogWarnF(EC_General, "ASAP2 file %s, line %d: CHARACTERISTIC %s dropped",
                     at != nullptr ? at->File.c_str() : W.whereName(), at != nullptr ? at->Line : 0,
                     ch->Name != nullptr ? ch->Name : "");
            for (int i = m->nMeasurement - 1; i >= 0; i--) { // its twins go with it
                tA2L_Measurement *ms = &m->Measurement[i];
                if (ms->CharIndex == ci) {
                    a2l_FreeMeasurement(ms);
                    memmove((void *)ms, (void *)(ms + 1), (size_t)(m->nMeasurement - 1 - i) * sizeof *ms);
                    m->nMeasurement--;
                    memset((void *)&m->Measurement[m->nMeasurement], 0, sizeof *ms);
                } else if (ms->CharIndex > ci) {
                    ms->CharIndex--;
                }
            }
            a2l_FreeCharacteristic(ch);
            memmove((void *)ch, (void *)(ch + 1), (size_t)(m->nCharacteristic - 1 - ci) * sizeof *ch);
            m->nCharacteristic--;
            memset((void *)&m->Characteristic[m->nCharacteristic], 0, sizeof *ch);
            for (tCharWhere &c : CharWhere)
                if (c.Module == m && c.Index > ci) c.Index--;
        }
    }

    void dropped(const char *block, const char *name)
    {
        LogWarnF(EC_General, "ASAP2 file %s, line %d: %s %s dropped", W.whereName(), W.whereLine(), block,
                 nameOf(name));
    }
    static const char *nameOf(const char *name) { return name != nullptr ? name : ""; }
    bool bad(const std::string &w)
    {
        warn("not a number:", w);
        Drop = true;
        return false;
    }
    // An int field (a number beyond it kept at its bound), one of lo .. hi, an unsigned one of 32
    // bits: 0 when the word is refused.
    int sInt(const std::string &w)
    {
        long v = 0;
        return wholeNum(w, LONG_MIN, LONG_MAX, v) ? (int)std::clamp<long>(v, INT_MIN, INT_MAX) : 0;
    }
    int sIntIn(const std::string &w, long lo, long hi)
    {
        long v = 0;
        return wholeNum(w, lo, hi, v) ? (int)v : 0;
    }
    uint32_t uInt(const std::string &w)
    {
        long v = 0;
        return wholeNum(w, 0, UINT32_MAX, v) ? (uint32_t)v : 0;
    }
    double dbl(const std::string &w)
    {
        double v = 0;
        return dNum(w, v) ? v : 0;
    }

    // Reads a block's words up to its /end: every plain word goes to word(w, pos) with its place
    // among them, /begin X to begin(X) (false: X is skipped). The result: 1 when the /end was
    // followed by the block's own name, 0 when by another one (warned about), -1 at the file's end.
    // An /end of a block around the one being read (not an inner block of its own) shows that
    // this one was never closed: it ends there with every block up to that one, whose reader
    // takes the /end as its own (-2 to the readers in between). So does a block that a block
    // left open inside it made incomplete (0: its element is dropped).
    template <class Word, class Begin> int block(const char *name, Word word, Begin begin)
    {
        Open.push_back({name, W.whereName(), W.whereLine()});
        const bool pendingBefore = Unclosed.Pending;
        std::string w, b;
        int pos = 0;
        int rv = -1;
        while (!Failed && key(w)) {
            if (w == "/begin") {
                if (!W.next(b)) break;
                if (!begin(b)) skip(b);
                if (!Closing.empty()) {
                    rv = Closing == name ? 0 : -2;
                    if (rv == 0) Closing.clear();
                    break;
                }
            } else if (w == "/end") {
                if (!W.next(b)) break;
                if (b == name) {
                    rv = 1;
                } else if (isOpen(b)) {
                    leftOpen(Open.back(), Open.size() - 1, b);
                    rv = -2;
                } else {
                    warn(("block " + std::string(name) + " ends with /end").c_str(), b);
                    rv = 0;
                }
                break;
            } else {
                word(w, pos++);
            }
        }
        if (rv == -1 && !Failed) leftOpen(Open.back(), Open.size() - 1, "");
        if (Failed || (rv == 1 && Unclosed.Pending && !pendingBefore)) rv = 0;
        Open.pop_back();
        return rv;
    }
    template <class Word> int block(const char *name, Word word)
    {
        return block(name, word, [](const std::string &) { return false; });
    }

    // ---- project, header, module ----

    void project()
    {
        const size_t depth = Open.size();
        block(
            "PROJECT",
            [&](const std::string &w, int pos) {
                if (pos == 0)
                    setText(P->Name, ident(w));
                else if (pos == 1)
                    setText(P->LongName, W.text(w, ' '));
            },
            [&](const std::string &b) {
                if (b == "HEADER")
                    header();
                else if (b == "MODULE")
                    module();
                else
                    return false;
                return true;
            });
        const std::string label = "PROJECT " + std::string(P->Name != nullptr ? P->Name : "");
        if (Unclosed.Cost.empty()) // what the modules it ended keep, said by them
            endOfBlock(depth, label, false, counted(P->nModule, "module", "modules"));
        else
            unclosedCost("");
    }

    void header()
    {
        const size_t depth = Open.size();
        block("HEADER", [&](const std::string &w, int pos) {
            if (pos == 0) {
                setText(P->Comment, W.text(w, ' '));
            } else if (w == "VERSION") {
                setText(P->Version, W.text(arg(), ' '));
            } else if (w == "PROJECT_NO") {
                setText(P->ProjectNo, ident(arg()));
            }
        });
        endOfBlock(depth, "HEADER", false);
    }

    struct tCaps {
        int Char = 0, Meas = 0, Compu = 0, Layout = 0, SysConst = 0;
    };

    void module()
    {
        UnknownFnc.clear(); // record layouts are the module's own
        std::string name, w;
        if (!key(name)) return;
        name = ident(name);
        tA2L_Module *m = nullptr;
        int mi = -1;
        if (Fuse != 0) {
            for (int i = 0; i < P->nModule; i++)
                if (P->Module[i].Name != nullptr && name == P->Module[i].Name) mi = i;
            if (mi >= 0 && Scan4Conflicts > 0) addConflict(name.c_str());
        }
        if (mi < 0) {
            auto *p = (tA2L_Module *)realloc((void *)P->Module, (size_t)(P->nModule + 1) * sizeof(tA2L_Module));
            if (p == nullptr) { // the rest of the project is read over
                LogErrF(EC_General, "create ASAP2 module: %s\n", strerror(errno));
                Failed = true;
                return;
            }
            P->Module = p;
            mi = P->nModule++;
            memset((void *)&P->Module[mi], 0, sizeof(tA2L_Module));
            std::string cur = name;
            unsigned counter = 0;
            for (int i = 0; i < mi; i++) {
                if (P->Module[i].Name == nullptr || cur != P->Module[i].Name) continue;
                if (Scan4Conflicts > 0) addConflict(P->Module[i].Name);
                cur = name + "_" + std::to_string(++counter);
            }
            P->Module[mi].Name = dup(cur);
        }
        m = &P->Module[mi];
        tCaps caps;
        caps.Char = m->nCharacteristic;
        caps.Meas = m->nMeasurement;
        caps.Compu = m->nCompuMethod;
        caps.Layout = m->nRecordLayout;
        caps.SysConst = m->ModPar.nSysConst;
        const size_t depth = Open.size();
        const int rv = block(
            "MODULE",
            [&](const std::string &word, int pos) {
                if (pos == 0 && (m->LongId == nullptr || m->LongId[0] == '\0')) setText(m->LongId, W.text(word, ' '));
                else if (pos == 0) W.text(word, ' ');
            },
            [&](const std::string &b) {
                if (b == "MOD_COMMON")
                    modCommon(m);
                else if (b == "MOD_PAR")
                    modPar(m, caps);
                else if (b == "MEASUREMENT")
                    measurement(m, caps);
                else if (b == "CHARACTERISTIC")
                    characteristic(m, caps);
                else if (b == "COMPU_METHOD")
                    compuMethod(m, caps);
                else if (b == "RECORD_LAYOUT")
                    recordLayout(m, caps);
                else
                    return false;
                return true;
            });
        if (Failed) { // an array could not grow: the module ends here
            Failed = false;
            if (rv < 0) W.skip("MODULE");
        }
        dropUnknownTypes(m);
        shrink(m->Characteristic, m->nCharacteristic);
        shrink(m->Measurement, m->nMeasurement);
        shrink(m->CompuMethod, m->nCompuMethod);
        shrink(m->RecordLayout, m->nRecordLayout);
        for (int i = 0; i < m->nMeasurement; i++) {
            tA2L_Measurement *ms = &m->Measurement[i];
            if (ms->CharIndex < 0 || ms->CharIndex >= m->nCharacteristic) continue;
            const tA2L_Characteristic *ch = &m->Characteristic[ms->CharIndex];
            ms->ByteOrder = ch->ByteOrder;
            ms->MaxRefresh = ch->MaxRefresh;
            ms->BitMask = ch->BitMask;
            ms->AddrExt = ch->AddrExt;
        }
        endOfBlock(depth, "MODULE " + std::string(m->Name), false,
                   counted(m->nMeasurement, "measurement", "measurements") + " and " +
                       counted(m->nCharacteristic, "characteristic", "characteristics"));
    }

    void modCommon(tA2L_Module *m)
    {
        const size_t depth = Open.size();
        block("MOD_COMMON", [&](const std::string &w, int pos) {
            if (pos == 0) {
                const std::string c = W.text(w, ' ');
                if (m->ModCommon.Comment == nullptr || m->ModCommon.Comment[0] == '\0') setText(m->ModCommon.Comment, c);
            } else if (w == "BYTE_ORDER") {
                m->ModCommon.ByteOrder = a2l_StrToByteOrder(arg().c_str());
            }
        });
        endOfBlock(depth, "MOD_COMMON", false);
    }

    void modPar(tA2L_Module *m, tCaps &caps)
    {
        tA2L_ModPar &mp = m->ModPar;
        const size_t depth = Open.size();
        block("MOD_PAR", [&](const std::string &w, int pos) {
            if (pos == 0) {
                const std::string c = W.text(w, ' ');
                if (mp.Comment == nullptr || mp.Comment[0] == '\0') setText(mp.Comment, c);
            } else if (w == "SYSTEM_CONSTANT") {
                const std::string name = W.text(arg(), '_');
                const std::string value = W.text(arg(), ' ');
                tA2L_SysConst *sc = grow(mp.SysConst, mp.nSysConst, caps.SysConst, 64);
                if (sc == nullptr) {
                    Failed = true;
                    return;
                }
                sc->Name = dup(name);
                sc->Value = strtod(value.c_str(), nullptr); // the text's leading number ("250.5 km/h")
            }
        });
        shrink(mp.SysConst, mp.nSysConst);
        caps.SysConst = mp.nSysConst;
        endOfBlock(depth, "MOD_PAR", false, counted(mp.nSysConst, "system constant", "system constants"));
    }

    // ---- conversion methods ----

    static void identity(tA2L_CompuMethod *c)
    {
        c->ConvType = A2LCompu_RatFunc;
        const double id[6] = {0, 1, 0, 0, 0, 1};
        memcpy(c->Coeffs, id, sizeof id);
        c->InvFunc = A2LInv_Straight;
        c->InvCoeffs[0] = 1;
        c->InvCoeffs[1] = 0;
    }
    // A new entry of the module's conversion methods, a placeholder until its block fills it.
    int newCompu(tA2L_Module *m, tCaps &caps, const std::string &name)
    {
        tA2L_CompuMethod *c = grow(m->CompuMethod, m->nCompuMethod, caps.Compu, 64);
        if (c == nullptr) {
            Failed = true;
            return -1;
        }
        c->Name = dup(name);
        c->Format = dup("");
        c->Unit = dup("");
        if (Scan4Conflicts > 0)
            c->ConvType = A2LCompu_Undefined;
        else
            identity(c);
        return m->nCompuMethod - 1;
    }
    int findCompu(const tA2L_Module *m, const std::string &name)
    {
        for (int i = 0; i < m->nCompuMethod; i++)
            if (m->CompuMethod[i].Name != nullptr && name == m->CompuMethod[i].Name) return i;
        return -1;
    }
    // The index of the conversion a measurement or characteristic names, a placeholder made
    // when it is not defined yet.
    int compuRef(tA2L_Module *m, tCaps &caps, const std::string &name)
    {
        int i = findCompu(m, name);
        if (i < 0) i = newCompu(m, caps, name);
        if (i >= 0) m->CompuMethod[i].Used = 1;
        return i;
    }

    void compuMethod(tA2L_Module *m, tCaps &caps)
    {
        int ci = -1;
        bool isNew = false;
        Drop = false;
        const size_t depth = Open.size();
        const int rv = block(
            "COMPU_METHOD",
            [&](const std::string &w, int pos) {
                if (pos == 0) {
                    const std::string name = ident(w);
                    ci = findCompu(m, name);
                    if (ci >= 0 && Scan4Conflicts > 0 && m->CompuMethod[ci].ConvType >= 0) ci = -1;
                    if (ci < 0) {
                        isNew = true;
                        ci = newCompu(m, caps, name);
                        if (ci >= 0 && Scan4Conflicts > 0) m->CompuMethod[ci].ConvType = A2LCompu_Undefined;
                    }
                    return;
                }
                if (ci < 0) return;
                tA2L_CompuMethod *c = &m->CompuMethod[ci];
                if (pos == 1) {
                    setText(c->LongId, W.text(w, ' '));
                } else if (pos == 2) {
                    c->ConvType = a2l_StrToConversionType(w.c_str());
                    if (c->ConvType < 0) {
                        warn("unknown conversion type", w);
                        if (isNew) Drop = true;
                    }
                } else if (pos == 3) {
                    setText(c->Format, W.text(w, ' '));
                } else if (pos == 4) {
                    setText(c->Unit, W.text(w, ' '));
                } else if (w == "COEFFS") {
                    for (double &k : c->Coeffs) k = dbl(arg());
                    a2l_RatFuncDeriveInverse(c);
                } else if (w == "COEFFS_LINEAR") {
                    c->Coeffs[0] = dbl(arg());
                    c->Coeffs[1] = dbl(arg());
                }
            },
            [&](const std::string &b) {
                if (b != "FORMULA") return false;
                const int line = W.whereLine();
                const std::string f = W.text(arg(), ' ');
                if (ci >= 0 && (m->CompuMethod[ci].Formula == nullptr || m->CompuMethod[ci].Formula[0] == '\0'))
                    setText(m->CompuMethod[ci].Formula, f);
                skip("FORMULA", line);
                return true;
            });
        if (ci >= 0 && isNew && rv == 1 && Drop) dropped("COMPU_METHOD", m->CompuMethod[ci].Name);
        const bool removed = ci >= 0 && isNew && ci == m->nCompuMethod - 1 && (rv != 1 || Drop);
        endOfBlock(depth, "COMPU_METHOD " + std::string(ci >= 0 ? m->CompuMethod[ci].Name : ""), removed);
        if (removed) {
            a2l_FreeCompuMethod(&m->CompuMethod[ci]);
            memset((void *)&m->CompuMethod[ci], 0, sizeof(tA2L_CompuMethod));
            m->nCompuMethod--;
        }
        Drop = false;
    }

    void recordLayout(tA2L_Module *m, tCaps &caps)
    {
        tA2L_RecordLayout *l = grow(m->RecordLayout, m->nRecordLayout, caps.Layout, 8);
        if (l == nullptr) {
            Failed = true;
            return;
        }
        Drop = false;
        const size_t depth = Open.size();
        const int rv = block("RECORD_LAYOUT", [&](const std::string &w, int pos) {
            if (pos == 0) {
                l->Name = dup(ident(w));
            } else if (w == "FNC_VALUES") {
                l->FncPosition = sInt(arg());
                const std::string type = arg();
                l->FncDataType = a2l_StrToDataType(type.c_str());
                if (l->FncDataType == A2LType_Unknown && l->Name != nullptr) UnknownFnc.emplace_back(l->Name, type);
                const std::string mode = arg();
                l->FncIndexMode = mode == "ROW_DIR" ? A2LIndex_RowDir : A2LIndex_ColumnDir;
                l->FncAddrType = a2l_StrToAddressType(arg().c_str());
            }
        });
        if (rv == 1 && Drop) dropped("RECORD_LAYOUT", l->Name);
        const bool removed = rv != 1 || Drop || l->Name == nullptr;
        endOfBlock(depth, "RECORD_LAYOUT " + std::string(l->Name != nullptr ? l->Name : ""), removed);
        if (removed) {
            a2l_FreeRecordLayout(l);
            memset((void *)l, 0, sizeof *l);
            m->nRecordLayout--;
        }
        Drop = false;
    }

    // ---- measurements ----

    static void appendEvent(int16_t *&list, int &n, int ev)
    {
        auto *p = (int16_t *)realloc((void *)list, (size_t)(n + 1) * sizeof(int16_t));
        if (p == nullptr) return;
        list = p;
        list[n++] = (int16_t)ev;
    }

    // EVENT numbers of an event-list block into one list.
    void eventList(const char *name, int mi, tA2L_Module *m, int which)
    {
        block(name, [&](const std::string &w, int) {
            if (w != "EVENT") return;
            const int ev = sIntIn(arg(), 0, UINT16_MAX);
            tA2L_Measurement *ms = &m->Measurement[mi];
            if (which == 0) appendEvent(ms->FixedEvent, ms->nFixedEvent, ev);
            if (which == 1) appendEvent(ms->AvailEvent, ms->nAvailEvent, ev);
            if (which == 2) appendEvent(ms->DefaultEvent, ms->nDefaultEvent, ev);
        });
    }

    void measIfData(tA2L_Module *m, int mi)
    {
        const int line = W.whereLine();
        std::string iface;
        if (!key(iface)) return;
        if (iface != "XCP" && iface != "XCPplus") {
            skip("IF_DATA", line);
            return;
        }
        bool version = iface == "XCPplus";
        block(
            "IF_DATA", [&](const std::string &, int pos) { (void)pos; version = false; },
            [&](const std::string &b) {
                if (b != "DAQ_EVENT") return false;
                block(
                    "DAQ_EVENT",
                    [&](const std::string &w, int) {
                        if (w == "EVENT") {
                            tA2L_Measurement *ms = &m->Measurement[mi];
                            appendEvent(ms->FixedEvent, ms->nFixedEvent, sIntIn(arg(), 0, UINT16_MAX));
                        }
                    },
                    [&](const std::string &e) {
                        if (e == "FIXED_EVENT_LIST")
                            eventList("FIXED_EVENT_LIST", mi, m, 0);
                        else if (e == "AVAILABLE_EVENT_LIST")
                            eventList("AVAILABLE_EVENT_LIST", mi, m, 1);
                        else if (e == "DEFAULT_EVENT_LIST")
                            eventList("DEFAULT_EVENT_LIST", mi, m, 2);
                        else
                            return false;
                        return true;
                    });
                return true;
            });
        (void)version;
    }

    tA2L_Measurement *newMeasurement(tA2L_Module *m, tCaps &caps)
    {
        tA2L_Measurement *ms = grow(m->Measurement, m->nMeasurement, caps.Meas, 64);
        if (ms == nullptr) {
            Failed = true;
            return nullptr;
        }
        ms->ByteOrder = m->ModCommon.ByteOrder;
        ms->CompuMethod = -1;
        ms->ArraySize = 1;
        ms->MaxRefresh.ScalingUnit = -1;
        ms->MaxRefresh.Rate = 1;
        ms->CharIndex = -1;
        return ms;
    }
    // Drops the measurements from index first on (the last ones of the array).
    static void dropMeasurements(tA2L_Module *m, int first)
    {
        while (m->nMeasurement > first) {
            tA2L_Measurement *ms = &m->Measurement[--m->nMeasurement];
            a2l_FreeMeasurement(ms);
            memset((void *)ms, 0, sizeof *ms);
        }
    }

    void measurement(tA2L_Module *m, tCaps &caps)
    {
        if (newMeasurement(m, caps) == nullptr) return;
        const int mi = m->nMeasurement - 1;
        Drop = false;
        bool filtered = false;
        int fields = 0;
        std::vector<std::string> matrix; // the dimensions of a MATRIX_DIM, which is not read
        tOpen matrixAt{"MATRIX_DIM", "", 0};
        const size_t depth = Open.size();
        const int rv = block(
            "MEASUREMENT",
            [&](const std::string &w, int pos) {
                tA2L_Measurement *ms = &m->Measurement[mi];
                if (pos == 0) {
                    ms->Name = dup(ident(w));
                    filtered = a2l_match(ms->Name, nullptr, Pat) == 0;
                }
                if (pos <= 7) fields = pos + 1;
                if (filtered || pos == 0) {
                    if (pos == 1) W.text(w, ' ');
                    return;
                }
                switch (pos) {
                case 1: setText(ms->LongId, W.text(w, ' ')); return;
                case 2:
                    ms->DataType = a2l_StrToDataType(w.c_str());
                    if (ms->DataType == A2LType_Unknown) {
                        warn("unknown data type", w);
                        Drop = true;
                    }
                    return;
                case 3: ms->CompuMethod = compuRef(m, caps, ident(w)); return;
                case 4: ms->Resolution = sInt(w); return;
                case 5: ms->Accuracy = dbl(w); return;
                case 6: ms->LowerLimit = dbl(w); return;
                case 7: ms->UpperLimit = dbl(w); return;
                default: break;
                }
                if (w == "ARRAY_SIZE") {
                    ms->ArraySize = sInt(arg());
                } else if (w == "BYTE_ORDER") {
                    ms->ByteOrder = a2l_StrToByteOrder(arg().c_str());
                } else if (w == "MAX_REFRESH") {
                    ms->MaxRefresh.ScalingUnit = sInt(arg());
                    ms->MaxRefresh.Rate = sInt(arg());
                } else if (w == "BIT_MASK") {
                    ms->BitMask = uInt(arg());
                } else if (w == "ECU_ADDRESS") {
                    ms->EcuAddress = uInt(arg());
                } else if (w == "ECU_ADDRESS_EXTENSION") {
                    ms->AddrExt = (uint8_t)sInt(arg());
                } else if (w == "MATRIX_DIM") {
                    matrixAt = {w, W.whereName(), W.whereLine()};
                    matrix = dimensions(false);
                }
            },
            [&](const std::string &b) {
                if (b != "IF_DATA" || filtered) return false;
                measIfData(m, mi);
                return true;
            });
        if (rv == 1 && !filtered && !Drop && fields < 8) {
            warn("too few fields before", "/end");
            Drop = true;
        }
        tA2L_Measurement *ms = &m->Measurement[mi];
        if (rv == 1 && !filtered && Drop) dropped("MEASUREMENT", ms->Name);
        if (rv == 1 && !filtered && !Drop) matrixNotRead(ms, matrix, matrixAt);
        endOfBlock(depth, "MEASUREMENT " + std::string(nameOf(ms->Name)), rv != 1 || filtered || Drop);
        if (rv != 1 || filtered || Drop) dropMeasurements(m, mi);
        Drop = false;
    }

    // A measurement's MATRIX_DIM is not read: its elements are what ARRAY_SIZE says (one
    // without it), which is said when the dimensions give another count.
    void matrixNotRead(const tA2L_Measurement *ms, const std::vector<std::string> &dims, const tOpen &at)
    {
        if (dims.empty()) return;
        double n = 1;
        std::string text;
        for (const std::string &d : dims) {
            n *= (double)toSigned(d);
            text += " " + d;
        }
        if (n == (double)ms->ArraySize) return;
        LogWarnF(EC_General, "ASAP2 file %s, line %d: MATRIX_DIM%s of MEASUREMENT %s is not read: it is read as %d %s",
                 at.File.c_str(), at.Line, text.c_str(), nameOf(ms->Name), ms->ArraySize,
                 ms->ArraySize == 1 ? "element" : "elements (its ARRAY_SIZE)");
    }

    // The words of a MATRIX_DIM while they are numbers (a number with a tail, "3x", among them:
    // a dimension that does not read, never the next keyword), the first one also when it is
    // none (firstAlways); the first word that holds no number is the next keyword.
    std::vector<std::string> dimensions(bool firstAlways)
    {
        std::vector<std::string> dims;
        std::string d;
        while (key(d)) {
            double x = 0;
            if (iWordNumber(d.c_str(), &x) == 0 && !(firstAlways && dims.empty())) {
                W.unget(d);
                break;
            }
            dims.push_back(d);
        }
        return dims;
    }

    // ---- characteristics ----

    void charIfData(tA2L_Module *m, tCaps &caps, int ci)
    {
        std::string iface;
        const int line = W.whereLine();
        if (!key(iface)) return;
        if (iface != "ASAP1B_ADDRESS") {
            skip("IF_DATA", line);
            return;
        }
        block("IF_DATA", [&](const std::string &w, int) {
            if (w != "KP_BLOB") return;
            const uint32_t blob = uInt(arg());
            if (newMeasurement(m, caps) == nullptr) return;
            tA2L_Measurement *ms = &m->Measurement[m->nMeasurement - 1];
            const tA2L_Characteristic *ch = &m->Characteristic[ci];
            ms->Name = dup(ch->Name != nullptr ? ch->Name : "");
            ms->CharIndex = ci;
            ms->EcuAddress = blob; // the characteristic's own, unless ASAP1B: at its end
        });
    }

    // A twin takes its characteristic's fields once the characteristic is read whole: its
    // IF_DATA may stand before the fields it copies (a conversion still unknown there would be
    // none at all).
    void syncTwin(tA2L_Module *m, int ci, tA2L_Measurement *ms)
    {
        const tA2L_Characteristic *ch = &m->Characteristic[ci];
        if (ms->LongId == nullptr && ch->LongId != nullptr) ms->LongId = dup(ch->LongId);
        if (!ASAP1B) ms->EcuAddress = ch->EcuAddress;
        ms->ArraySize = 1;
        ms->CompuMethod = ch->CompuMethod;
        ms->LowerLimit = ch->LowerLimit;
        ms->UpperLimit = ch->UpperLimit;
        ms->ByteOrder = ch->ByteOrder;
        ms->BitMask = ch->BitMask;
        ms->AddrExt = ch->AddrExt;
        ms->MaxRefresh.ScalingUnit = -1;
        ms->MaxRefresh.Rate = 1;
    }

    void characteristic(tA2L_Module *m, tCaps &caps)
    {
        tA2L_Characteristic *first = grow(m->Characteristic, m->nCharacteristic, caps.Char, 64);
        if (first == nullptr) {
            Failed = true;
            return;
        }
        const int ci = m->nCharacteristic - 1;
        const int measBefore = m->nMeasurement;
        CharWhere.push_back({m, ci, W.whereName(), W.whereLine()});
        first->ByteOrder = m->ModCommon.ByteOrder;
        first->MaxRefresh.ScalingUnit = -1;
        first->MaxRefresh.Rate = 1;
        first->CompuMethod = -1;
        Drop = false;
        bool remove = false; // filtered, not VALUE, dependent or virtual: no warning
        bool valBlk = false; // a block of values, whose layout the reader does not take
        const int line = W.whereLine();
        int fields = 0;
        const size_t depth = Open.size();
        const int rv = block(
            "CHARACTERISTIC",
            [&](const std::string &word, int pos) {
                tA2L_Characteristic *ch = &m->Characteristic[ci];
                std::string w = word;
                if (pos == 0) {
                    ch->Name = dup(ident(w));
                    remove = a2l_match(ch->Name, nullptr, Pat) == 0;
                }
                if (pos <= 8) fields = pos + 1;
                if (pos == 0 || remove) {
                    if (pos == 1) W.text(w, ' ');
                    return;
                }
                switch (pos) {
                case 1: setText(ch->LongId, W.text(w, ' ')); return;
                case 2:
                    if (w == "VALUE") {
                        ch->Type = 0;
                    } else {
                        remove = true;
                        valBlk = w == "VAL_BLK";
                    }
                    return;
                case 3: ch->EcuAddress = uInt(w); return;
                case 4: setText(ch->Deposit, ident(w)); return;
                case 5: ch->MaxDiff = dbl(w); return;
                case 6: ch->CompuMethod = compuRef(m, caps, ident(w)); return;
                case 7: ch->LowerLimit = dbl(w); return;
                case 8: ch->UpperLimit = dbl(w); return;
                default: break;
                }
                keywordOfChar(m, ci, w);
            },
            [&](const std::string &b) {
                if (b == "DEPENDENT_CHARACTERISTIC" || b == "VIRTUAL_CHARACTERISTIC") {
                    remove = true;
                    return false;
                }
                if (b != "IF_DATA" || remove) return false;
                charIfData(m, caps, ci);
                return true;
            });
        if (rv == 1 && !remove && !Drop && fields < 9) {
            warn("too few fields before", "/end");
            Drop = true;
        }
        if (rv == 1 && !remove && Drop) dropped("CHARACTERISTIC", m->Characteristic[ci].Name);
        // a value block looks like the value a measurement or calibration expects: dropped, said
        // once per file (an ECU's file may hold hundreds), the count at the file's end
        if (rv == 1 && valBlk && nValBlk++ == 0)
            LogWarnF(EC_General,
                     "ASAP2 file %s, line %d: CHARACTERISTIC %s of type VAL_BLK dropped: only VALUE characteristics are "
                     "read (further VAL_BLK characteristics of the file are dropped without a warning)",
                     CharWhere.back().File.c_str(), line, m->Characteristic[ci].Name != nullptr ? m->Characteristic[ci].Name : "");
        if (rv == 1 && !remove && !Drop)
            for (int i = measBefore; i < m->nMeasurement; i++)
                if (m->Measurement[i].CharIndex == ci) syncTwin(m, ci, &m->Measurement[i]);
        endOfBlock(depth, "CHARACTERISTIC " + std::string(nameOf(m->Characteristic[ci].Name)), rv != 1 || remove || Drop);
        if (rv != 1 || remove || Drop) {
            dropMeasurements(m, measBefore); // its twins go with it
            tA2L_Characteristic *ch = &m->Characteristic[ci];
            a2l_FreeCharacteristic(ch);
            memset((void *)ch, 0, sizeof *ch);
            m->nCharacteristic--;
        }
        Drop = false;
    }

    void keywordOfChar(tA2L_Module *m, int ci, const std::string &w)
    {
        tA2L_Characteristic *ch = &m->Characteristic[ci];
        if (w == "BYTE_ORDER") {
            ch->ByteOrder = a2l_StrToByteOrder(arg().c_str());
        } else if (w == "NUMBER") {
            ch->Number = sIntIn(arg(), 0, INT_MAX);
        } else if (w == "EXTENDED_LIMITS") {
            ch->ExtLowerLimit = truncInt(dbl(arg()));
            ch->ExtUpperLimit = truncInt(dbl(arg()));
        } else if (w == "SYMBOL_LINK") {
            setText(ch->SymbolLink, W.text(arg(), '_'));
            ch->SymbolOffset = truncInt(dbl(arg()));
        } else if (w == "CALIBRATION_ACCESS") {
            setText(ch->CalibAccess, W.text(arg(), ' '));
        } else if (w == "ENCODING") {
            setText(ch->Encoding, W.text(arg(), ' '));
        } else if (w == "PHYS_UNIT") {
            setText(ch->PhysUnit, W.text(arg(), ' '));
        } else if (w == "READ_ONLY") {
            ch->ReadOnly = 1;
        } else if (w == "MATRIX_DIM") {
            for (const std::string &d : dimensions(true)) {
                auto *p = (int *)realloc((void *)ch->MatrixDim, (size_t)(ch->nMatrixDim + 1) * sizeof(int));
                if (p == nullptr) return;
                ch->MatrixDim = p;
                ch->MatrixDim[ch->nMatrixDim++] = sInt(d);
            }
        } else if (w == "MAX_REFRESH") {
            ch->MaxRefresh.ScalingUnit = sInt(arg());
            ch->MaxRefresh.Rate = sInt(arg());
        } else if (w == "BIT_MASK") {
            ch->BitMask = uInt(arg());
        } else if (w == "ECU_ADDRESS_EXTENSION") {
            ch->AddrExt = (uint8_t)sInt(arg());
        }
    }

    tWords &W;
    tA2L *P;
    const char *Path;
    const char *const *Pat;
    bool ASAP1B;
    bool Failed = false; // an array could not grow
    bool Drop = false;   // the element being read is dropped at its end
    int nValBlk = 0;     // VAL_BLK characteristics dropped
    std::vector<tOpen> Open;       // the blocks being read, innermost last
    tUnclosed Unclosed;
    std::string Closing;           // the /end of an open block met inside an inner one, "" for none
};

} // namespace

void a2l_ClearConflicts(void)
{
    Conflicts.clear();
}

int a2l_setConflictFlag(int flag)
{
    const int old = Scan4Conflicts;
    Scan4Conflicts = flag;
    return old;
}
int a2l_getConflictFlag(void)
{
    return Scan4Conflicts;
}
int a2l_setFuseFlag(int flag)
{
    const int old = Fuse;
    Fuse = flag;
    return old;
}
int a2l_getConflictsNum(void)
{
    return (int)Conflicts.size();
}
void a2l_getConflicts(char *buf)
{
    if (buf == nullptr) return;
    char *p = buf;
    for (size_t i = 0; i < Conflicts.size(); i++) {
        p += sprintf(p, "%s\"%s\"", i > 0 ? " " : "", Conflicts[i].c_str());
    }
}

tA2L *a2l_ImportVariablesOpt(const char *path, const char *const *patterns, int options)
{
    if (path == nullptr) return nullptr;
    FILE *f = a2lwords::openFile(path);
    if (f == nullptr) return nullptr;
    auto *a2l = (tA2L *)calloc(1, sizeof(tA2L));
    if (a2l == nullptr) {
        LogErrF(EC_General, "create ASAP2 project: %s\n", strerror(errno));
        fclose(f);
        return nullptr;
    }
    tWords words{std::string(PathDirName(path))};
    words.push(f, path);
    tReader(words, a2l, path, patterns, (options & A2LImport_ASAP1B) != 0).file();
    return a2l;
}

tA2L *a2l_ImportVariables(const char *path, const char *const *patterns)
{
    return a2l_ImportVariablesOpt(path, patterns, 0);
}
