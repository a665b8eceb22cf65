// Compliance kind "SetZero" of class 56: cancels the compliance coordinates it names, so that a
// model placed after others in the compliance list removes their share for this cycle.
// New at test-run start; Calc per cycle allocates nothing.
#include "vehicle/susp/Susp_KnC_Com.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_Internal.h"

#include <cstring>
#include <new>
#include <string>

namespace {

constexpr int WordMax = 63; // a name is cut to this many characters

// Key of the name list. Under a prefix that ends in a dot ("SuspF.Com.") the names stand at
// "SuspF.Com.Data.Names"; the doubled dot a plain "%s.Data.Names" would form is still read
// when the plain key is absent, so files written with it keep working.
std::string namesKey(tInfo *inf, const char *prefix)
{
    const std::string p = prefix != nullptr ? prefix : "";
    const bool dotted = !p.empty() && p.back() == '.';
    const std::string key = dotted ? p + "Data.Names" : p + ".Data.Names";
    if (!dotted || iEntryExists(inf, key.c_str())) return key;
    return p + ".Data.Names";
}

// Index of a coordinate's own name, -1 for any other word.
int kinIndex(const char *word)
{
    for (int i = 0; i < SuspKin_n; i++)
        if (strcmp(word, SuspMod_GetKinName(i)) == 0) return i;
    return -1;
}

void *setZeroNew(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *, const char *prefix)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    char msgPre[128];
    snprintf(msgPre, sizeof msgPre, "%s %s", "Suspension KnC 'SetZero'", SuspMod_Str(cfg->SuspNo));
    const int nErr0 = suspKnCCom_ErrCount();

    auto *m = new (std::nothrow) tSuspKnC_ComSetZero{};
    if (m == nullptr) return nullptr;
    const std::string namesAt = namesKey(inf, prefix);
    const char *s = iGetStrOpt(inf, namesAt.c_str(), "");
    while (*s != '\0') {
        while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') s++;
        if (*s == '\0') break;
        char word[WordMax + 1];
        int n = 0;
        for (; *s != '\0' && *s != ' ' && *s != '\t' && *s != '\n' && *s != '\r'; s++)
            if (n < WordMax) word[n++] = *s;
        word[n] = '\0';

        if (word[0] == '~') continue;
        const int i = kinIndex(word);
        if (i < 0) {
            iValueError(inf, namesAt.c_str(), "%s '%s': Unknown quantity name '%s'", msgPre,
                        "SetZero", word);
            break;
        }
        if (m->nIdx >= SuspKin_n) {
            iValueError(inf, namesAt.c_str(), "%s '%s': Too many quantity defined", msgPre,
                        "SetZero");
            break;
        }
        m->Idx[m->nIdx++] = i;
    }
    if (suspKnCCom_ErrCount() != nErr0) {
        delete m;
        return nullptr;
    }
    return m;
}

int setZeroCalc(void *model, tSuspKnC_IF *own, tSuspKnC_IF *, double)
{
    const auto *m = static_cast<const tSuspKnC_ComSetZero *>(model);
    for (int k = 0; k < m->nIdx; k++) own->Com[m->Idx[k]] = 0.0;
    return 0;
}

void setZeroDelete(void *model)
{
    delete static_cast<tSuspKnC_ComSetZero *>(model);
}

} // namespace

int KnC_Register_Com_SetZero(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(setZeroNew);
    d.Calc = Model_Op(setZeroCalc);
    d.Delete = Model_Op(setZeroDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_SuspKnC_Com, "SetZero", &d);
}
