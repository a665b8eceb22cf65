// Selector-control mapping: the class-48 instance of the test run, its call each cycle, and the
// built-in kind "SelectorCtrlToDGS", which reads per digital line a table (header row with the
// column "Curr", then one row per current position) and signals the column of the target
// position once per change of the target. Set-up in the start thread; the cycle allocates
// nothing.
#include "driver/maneuver/SelectorCtrlMapping.h"

#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "driver/manctrl/ManText.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "vehicle/records/DriverRecords.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

const char SelectorCtrlMappingGenericStr[] = "SelectorCtrlToDGS";

namespace {

const char *const Prefix = "DrivMan.SelectorCtrlMapping";
constexpr int MaxEntries = 100;

struct tSCMEntry {
    int Trgt;   // target position of the column (-99 for the "Curr" column)
    int Signal; // the column word as an integer
};

struct tSCMRow {
    int Curr; // the current position of the row
    std::vector<tSCMEntry> Entries;
};

struct tSCMLine {
    std::vector<std::string> Header;
    int CurrCol = -1;
    std::vector<tSCMRow> Rows;
};

struct tSCMGeneric {
    int LastTrgt = -100;
    tSCMLine Line[3];
};

// The position of an action code (1 N, 2 P, 3 D, 4 R, 5 S, 6 M; else N).
int codeToPos(int code)
{
    static const int Pos[7] = {0, 0, -9, 1, -1, 3, 2};
    return code >= 1 && code <= 6 ? Pos[code] : 0;
}

int posToCode(int pos)
{
    switch (pos) {
    case -9: return 2;
    case -1: return 4;
    case 0: return 1;
    case 1: return 3;
    case 2: return 6;
    case 3: return 5;
    default: return 0;
    }
}

void *genericNew(tInfo *inf, const char *)
{
    tSCMGeneric *g = new (std::nothrow) tSCMGeneric;
    if (g == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory\n", Prefix);
        return nullptr;
    }
    char key[96];
    for (int i = 0; i < 3; i++) {
        snprintf(key, sizeof key, "%s.Config.%d", Prefix, i);
        const char **lines = inf ? iGetTxtOpt(inf, key) : nullptr;
        if (lines == nullptr) continue;
        tSCMLine &l = g->Line[i];
        bool ok = true;
        bool header = true;
        for (int r = 0; lines[r] && ok; r++) {
            // a line without its comment, as the table reader takes it: a comment line (or a
            // blank one) is neither the header nor a row
            const std::vector<std::string> w = ManText_Words(lines[r]);
            if (w.empty()) continue;
            if (header) {
                header = false;
                l.Header = w;
                for (size_t k = 0; k < w.size(); k++)
                    if (w[k] == "Curr") l.CurrCol = (int)k;
                continue;
            }
            if (w.size() > (size_t)MaxEntries) {
                LogErrF(EC_Init, "SelectorCtrlMapping: %s: Number of max entries reached, cannot be "
                                 "more than %d.",
                        key, MaxEntries);
                ok = false;
                break;
            }
            tSCMRow row{0, {}};
            for (size_t k = 0; k < w.size(); k++) {
                if (k >= l.Header.size()) {
                    LogErrF(EC_Init, "SelectorCtrlMapping: %s: No config for entry %d\n", key,
                            (int)k);
                    ok = false;
                    break;
                }
                if ((int)k == l.CurrCol) {
                    row.Curr = GetSelecCtrlFromStr(w[k].c_str());
                    row.Entries.push_back({-99, 0});
                } else {
                    // the column word read as an integer: a word is 0, a number as a whole
                    long sig = 0;
                    if (iWordWhole(l.Header[k].c_str(), INT_MIN, INT_MAX, &sig) < 0) {
                        iValueError(inf, key, "SelectorCtrlMapping: column word '%s' is no whole number",
                                    l.Header[k].c_str());
                        ok = false;
                        break;
                    }
                    row.Entries.push_back(
                        {GetSelecCtrlFromStr(w[k].c_str()), static_cast<int>(sig)});
                }
            }
            l.Rows.push_back(std::move(row));
        }
        std::free(lines);
        if (!ok) {
            delete g;
            return nullptr;
        }
    }
    return g;
}

int genericCalc(void *h, tSelectorCtrlMapping_IF *f)
{
    tSCMGeneric &g = *static_cast<tSCMGeneric *>(h);
    const int trgt = codeToPos(f->SelectotrCtrlAction);
    if (trgt == g.LastTrgt) {
        for (int &o : f->DM_DigitalSelectorCtrl_out) o = 0;
    } else {
        bool found = false;
        for (int i = 0; i < 3 && !found; i++) {
            for (const tSCMRow &row : g.Line[i].Rows) {
                if (row.Curr != f->VC_SelectorCtrl) continue;
                int v = 0;
                for (const tSCMEntry &e : row.Entries)
                    if (e.Trgt == trgt) {
                        v = e.Signal;
                        break;
                    }
                f->DM_DigitalSelectorCtrl_out[i] = v;
                if (v != 0) {
                    found = true;
                    break;
                }
            }
        }
    }
    g.LastTrgt = trgt;
    f->DM_SelectorCtrl = trgt;
    return 0;
}

void genericDelete(void *h)
{
    delete static_cast<tSCMGeneric *>(h);
}

void clear()
{
    drivMan.Scm.Desc = tModelClassDesc{};
    drivMan.Scm.Handle = nullptr;
}

} // namespace

int GetSelecCtrlFromStr(const char *w)
{
    static const struct {
        const char *l;
        int v;
    } Letters[] = {{"N", 0}, {"P", -9}, {"D", 1}, {"R", -1}, {"S", 3}, {"M", 2}};
    for (const auto &l : Letters)
        if (w && std::strcmp(w, l.l) == 0) return l.v;
    return 0;
}

int SelectorCtrlMapping_Register_Generic(void)
{
    tModelClassDesc d{};
    d.VersionId = 1;
    d.New = Model_Op(genericNew);
    d.Calc = Model_Op(genericCalc);
    d.Delete = Model_Op(genericDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return Model_RegisterQOROnce(ModelClass_SelectorCtrlMapping, SelectorCtrlMappingGenericStr, &d);
}

int p_SelectorCtrlMapping_New(tInfo *tr)
{
    const int rc = dm_ModelInstance_New(
        tr, ModelClass_SelectorCtrlMapping, Prefix, "SelectorCtrlMapping", "null 1", true,
        drivMan.Scm.Desc, drivMan.Scm.Handle,
        [](const tModelClassDesc &d, tInfo *h, const char *key) {
            return Model_OpAs<void *(tInfo *, const char *)>(d.New)(h, key);
        });
    if (rc < 0) drivMan.Scm.Desc.Calc = nullptr; // nothing runs
    return rc < 0 ? -1 : 0;
}

int p_SelectorCtrlMapping_Calc(tDrivMan *dm, double)
{
    auto calc = Model_OpAs<int(void *, tSelectorCtrlMapping_IF *)>(drivMan.Scm.Desc.Calc);
    if (calc == nullptr) return 0;
    tSelectorCtrlMapping_IF f{};
    f.SelectotrCtrlAction = posToCode(dm->SelectorCtrl);
    f.VC_SelectorCtrl = VehicleControl.SelectorCtrl;
    for (int i = 0; i < 3; i++) f.DM_DigitalSelectorCtrl_in[i] = dm->DigitalSelectorCtrl[i];
    // A failed step hands nothing on; the cycle fails, as for a failed vehicle-control kind.
    if (calc(drivMan.Scm.Handle, &f) < 0) return -1;
    dm->SelectorCtrl = f.DM_SelectorCtrl;
    for (int i = 0; i < 3; i++) dm->DigitalSelectorCtrl[i] = f.DM_DigitalSelectorCtrl_out[i];
    return 0;
}

void p_SelectorCtrlMapping_Delete(void)
{
    auto del = Model_OpAs<void(void *)>(drivMan.Scm.Desc.Delete);
    if (del != nullptr && drivMan.Scm.Handle != nullptr) del(drivMan.Scm.Handle);
    clear();
}
