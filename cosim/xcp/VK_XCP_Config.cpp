// XCP master, configuration files: finding and reading XCPParameters (the ECU table and every
// ECU's settings: A2L files and filters, error handling, transport layer, storage and DAQ
// settings, parallel job), the ECUs' ASAP2Parameters files, and the DAQ list descriptions and
// bypasses of their DAQParameters files. Test-run start thread; every message names the ECU and
// the file or key.
#include "cosim/xcp/VK_XCP_Internal.h"
#include "cosim/xcp/XCP_Internal.h"

#include "core/cycle/VKJob.h"
#include "core/dict/DataDict.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "infofile/Info.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tWords = std::vector<std::string>;

// A word of the key's value as a whole number; def when it is none (warned of by key and file).
long numOr(tInfo *inf, const char *key, const std::string &s, long def)
{
    long v;
    return xcp_KeyLong(inf, key, s, &v) ? v : def;
}

bool readable(const std::string &p)
{
    return !p.empty() && access(p.c_str(), R_OK) == 0;
}

char **copyLines(tInfo *inf, const char *key)
{
    const char **t = iGetTxtOpt(inf, key);
    if (t == nullptr) return nullptr;
    int n = 0;
    while (t[n] != nullptr) n++;
    auto **c = (char **)calloc((size_t)n + 1, sizeof(char *));
    for (int i = 0; c != nullptr && i < n; i++) c[i] = strdup(t[i]);
    free(t);
    return c;
}

void freeLines(char **l)
{
    for (int i = 0; l != nullptr && l[i] != nullptr; i++) free(l[i]);
    free(l);
}

bool sameLines(char *const *a, char *const *b)
{
    if (a == nullptr || b == nullptr) return a == b;
    int i = 0;
    for (; a[i] != nullptr && b[i] != nullptr; i++)
        if (strcmp(a[i], b[i]) != 0) return false;
    return a[i] == nullptr && b[i] == nullptr;
}

bool same(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr) return a == b;
    return strcmp(a, b) == 0;
}

void setText(char **field, const char *v)
{
    free(*field);
    *field = v != nullptr ? strdup(v) : nullptr;
}

// Reads a parameter file of kind into a new handle: 0, or the code of its failure after the
// message (-3 unreadable, -4 read with errors, -5 wrong FileIdent).
int readEcuFile(int ecu, const char *given, const char *path, const char *kind, int minVer, int maxVer,
                tInfo **out, int *version)
{
    const tVK_XCP_Ecu &e = VK_XCP[ecu];
    tInfo *h = InfoNew();
    if (h == nullptr) return -2;
    tInfoError *errs = nullptr;
    const int rc = iRead2(&errs, h, path, kind);
    if (rc < 0) {
        LogErrF(EC_Init, "XCP ECU #%d (%s): Could not read %s: %s", ecu, e.Name, given,
                errs != nullptr && errs->Msg != nullptr ? errs->Msg : "");
        InfoDelete(h);
        return -3;
    }
    if (rc == 1) {
        int n = 0;
        for (const tInfoError *x = errs; x != nullptr; x = x->Next) n++;
        LogWarnF(EC_General, "XCP ECU #%d (%s): %d Errors while reading %s:", ecu, e.Name, n, given);
        LogPErrors(errs);
        InfoDelete(h);
        return -4;
    }
    if (SimCore_ParseFileIdent(h, kind, minVer, maxVer, version) < 0) {
        LogErrF(EC_Init, "XCP ECU #%d (%s): Illegal %s file '%s'", ecu, e.Name, kind, given);
        InfoDelete(h);
        return -5;
    }
    *out = h;
    return 0;
}

// Reads the text lines of an ODT's entries or variables into the arrays; fills through
// find_a2l_Variable what names an A2L variable. False when a line fails or the count differs.
struct tODTRow {
    uint32_t Addr;
    int Ext, Size, Index, Id;
    uint8_t Char;
};

bool parseId(tInfo *inf, const char *key, const std::string &w, int *id, uint8_t *isChar)
{
    std::string s = w;
    *isChar = 0;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, "_c") == 0) {
        *isChar = 1;
        s.resize(s.size() - 2);
    }
    *id = (int)numOr(inf, key, s, -1);
    return true;
}

bool fillFromA2L(tVK_XCP_Ecu *e, tODTRow *r, int granularity)
{
    if (r->Index < 0 || r->Id < 0) return true; // names no A2L variable
    int size = r->Size, ext = r->Ext;
    uint32_t addr = r->Addr;
    if (find_a2l_Variable(e, r->Index, r->Id, &size, &addr, &ext, granularity, r->Char) != 0) return false;
    r->Addr = addr;
    r->Ext = ext;
    r->Size = size;
    return true;
}

// Rows of 3 (address, extension, size) or 5 words (and A2L index and id).
bool readRows(tVK_XCP_Ecu *e, tInfo *inf, const char *key, int nWords, int expected, int granularity,
              std::vector<tODTRow> *rows)
{
    if (InfoKeyKind(inf, key) == 0) return false;
    for (const std::string &l : a2linfo_TextLines(inf, key)) {
        const tWords w = a2linfo_Words(l.c_str());
        if ((int)w.size() < nWords) return false;
        a2linfo_ExtraWords(inf, key, w, (size_t)nWords);
        tODTRow r{};
        r.Addr = (uint32_t)numOr(inf, key, w[0], 0);
        r.Ext = (int)numOr(inf, key, w[1], 0);
        r.Size = (int)numOr(inf, key, w[2], 0);
        r.Index = nWords >= 5 ? (int)numOr(inf, key, w[3], -1) : -1;
        r.Id = -1;
        if (nWords >= 5) parseId(inf, key, w[4], &r.Id, &r.Char);
        if (!fillFromA2L(e, &r, granularity)) return false;
        rows->push_back(r);
        if ((int)rows->size() > expected) return false;
    }
    return (int)rows->size() == expected;
}

// "combined": address, extension and size, then "index:id,id,..." groups per line.
bool readCombined(tVK_XCP_Ecu *e, tInfo *inf, const char *key, int expected, int granularity,
                  std::vector<tODTRow> *entries, std::vector<tODTRow> *vars)
{
    if (InfoKeyKind(inf, key) == 0) return false;
    for (const std::string &l : a2linfo_TextLines(inf, key)) {
        const tWords w = a2linfo_Words(l.c_str());
        if (w.size() < 3) return false;
        tODTRow r{};
        r.Addr = (uint32_t)numOr(inf, key, w[0], 0);
        r.Ext = (int)numOr(inf, key, w[1], 0);
        r.Size = (int)numOr(inf, key, w[2], 0);
        r.Index = r.Id = -1;
        entries->push_back(r);
        if ((int)entries->size() > expected) return false;
        for (size_t g = 3; g < w.size(); g++) {
            const size_t colon = w[g].find(':');
            if (colon == std::string::npos) return false;
            const int index = (int)numOr(inf, key, w[g].substr(0, colon), -1);
            for (const std::string &id : a2linfo_Words(w[g].substr(colon + 1).c_str(), ",")) {
                tODTRow v{};
                v.Index = index;
                parseId(inf, key, id, &v.Id, &v.Char);
                if (!fillFromA2L(e, &v, granularity)) return false;
                vars->push_back(v);
            }
        }
    }
    return (int)entries->size() == expected;
}

template <typename T>
T *arrayOf(const std::vector<tODTRow> &rows, T tODTRow::*field)
{
    if (rows.empty()) return nullptr;
    auto *a = (T *)calloc(rows.size(), sizeof(T));
    for (size_t i = 0; a != nullptr && i < rows.size(); i++) a[i] = rows[i].*field;
    return a;
}

void fillODT(tA2l_ODT *o, const std::vector<tODTRow> &ent, const std::vector<tODTRow> &var)
{
    o->EAddr = arrayOf(ent, &tODTRow::Addr);
    o->EExt = arrayOf(ent, &tODTRow::Ext);
    o->ESize = arrayOf(ent, &tODTRow::Size);
    o->EIndex = arrayOf(ent, &tODTRow::Index);
    o->EId = arrayOf(ent, &tODTRow::Id);
    o->EChar = arrayOf(ent, &tODTRow::Char);
    o->VAddr = arrayOf(var, &tODTRow::Addr);
    o->VExt = arrayOf(var, &tODTRow::Ext);
    o->VSize = arrayOf(var, &tODTRow::Size);
    o->VIndex = arrayOf(var, &tODTRow::Index);
    o->VId = arrayOf(var, &tODTRow::Id);
    o->VChar = arrayOf(var, &tODTRow::Char);
}

} // namespace

// ---- file look-up ----

char *findfile(const char *name)
{
    if (name == nullptr) return nullptr;
    char host[256] = "";
    if (gethostname(host, sizeof host) != 0) host[0] = '\0';
    host[sizeof host - 1] = '\0';
    const std::string base = access("Data", R_OK) != 0 ? ".." : ".";
    const std::string tries[] = {base + "/Data/Config/" + name, base + "/Data/Config/" + host + "/" + name,
                                 base + "/Data/Misc/" + name, base + "/Data/Misc/" + host + "/" + name};
    for (const std::string &t : tries)
        if (readable(t)) return strdup(t.c_str());
    return nullptr;
}

char *vkXcp_FindFile(const char *name)
{
    if (name == nullptr || name[0] == '\0') return nullptr;
    if (readable(name)) return strdup(name);
    const std::string up = std::string("../") + name;
    if (name[0] != '/' && readable(up)) return strdup(up.c_str());
    if (VK_XCP_SimCore.GetConfigPath != nullptr && name[0] != '/') {
        char *p = VK_XCP_SimCore.GetConfigPath(name);
        if (p != nullptr && readable(p)) return p;
        free(p);
    }
    return findfile(name);
}

// ---- XCPParameters ----

int VK_XCP_Param_Get(tInfo *ecuParam, const char *section)
{
    const std::string key = section != nullptr && section[0] != '\0' ? std::string(section) + ".XCPParameters"
                                                                     : std::string("XCPParameters");
    const char *given = ecuParam != nullptr ? iGetStrOpt(ecuParam, key.c_str(), nullptr) : nullptr;
    if (given == nullptr || given[0] == '\0') return 0;
    const std::string name = given;
    char *path = vkXcp_FindFile(name.c_str());
    if (path == nullptr) {
        LogErrF(EC_Init, "Unable to find XCPParameters file %s", name.c_str());
        return -1;
    }
    if (!SimCore_Option_Check("xcp")) SimCore_Option_Add("xcp");
    const std::string host = std::string(path) + "." + (SimCore.HostName != nullptr ? SimCore.HostName : "");
    int rc = 0;
    VK_XCP_ParamUpdReq = VK_XCP_CheckXCPParameters(name.c_str(), path, host.c_str());
    if (VK_XCP_ParamUpdReq) {
        if (VK_XCP_ParamInf != nullptr) InfoDelete(VK_XCP_ParamInf);
        VK_XCP_ParamInf = VK_XCP_ReadXCPParameters(path, host.c_str());
        if (VK_XCP_ParamInf == nullptr) rc = -1;
    }
    setText(&VK_XCP_ParamFName, name.c_str());
    setText(&VK_XCP_ParamFPath, path);
    setText(&VK_XCP_ParamHostFPath, host.c_str());
    VK_XCP_ParamTStamp = PathModTime(path);
    VK_XCP_ParamHostTStamp = PathModTime(host.c_str());
    free(path);
    return rc;
}

int VK_XCP_CheckXCPParameters(const char *fname, const char *fpath, const char *hostPath)
{
    if (fname == nullptr) fname = VK_XCP_ParamFName;
    if (fpath == nullptr) fpath = VK_XCP_ParamFPath;
    if (hostPath == nullptr) hostPath = VK_XCP_ParamHostFPath;
    int changed = 0;
    const int64_t t = fpath != nullptr ? PathModTime(fpath) : 0;
    if (!same(fname, VK_XCP_ParamFName) || !same(fpath, VK_XCP_ParamFPath) || VK_XCP_ParamTStamp < t) {
        VK_XCP_ParamTStamp = t;
        changed = 1;
    }
    const int64_t th = hostPath != nullptr ? PathModTime(hostPath) : 0;
    if (th != 0 && (!same(hostPath, VK_XCP_ParamHostFPath) || VK_XCP_ParamHostTStamp < th)) {
        VK_XCP_ParamHostTStamp = th;
        changed = 1;
    }
    return changed ? 1 : VK_XCP_ParamUpdReq ? 1 : 0;
}

tInfo *VK_XCP_ReadXCPParameters(const char *path, const char *hostPath)
{
    if (path == nullptr) return nullptr;
    tInfo *h = InfoNew();
    if (h == nullptr) return nullptr;
    if (iRead2(nullptr, h, path, "XCPParameters") != 0 ||
        (hostPath != nullptr && iRead2Extensions(nullptr, h, hostPath, "XCPParameters") < 0)) {
        InfoDelete(h);
        return nullptr;
    }
    int version;
    if (SimCore_ParseFileIdent(h, "XCPParameters", 1, 2, &version) < 0) {
        LogErrF(EC_Init, "XCPParameters: Illegal XCPParameters file '%s'", path);
        InfoDelete(h);
        return nullptr;
    }
    return h;
}

namespace {

// The file of a parameter handle, for messages.
const char *infoName(tInfo *inf)
{
    const char *f = inf != nullptr ? InfoGetFilename(inf) : nullptr;
    return f != nullptr ? f : "(memory)";
}

} // namespace

int iReadXCPParameters(tInfo *inf)
{
    int n = iGetIntOpt(inf, "nECU", 0);
    if (n < 0) {
        LogWarnF(EC_Init, "XCP: '%s', key 'nECU': %d ECUs, taken as none", infoName(inf), n);
        n = 0;
    }
    const bool tooMany = n > VK_XCP_MaxEcu;
    if (tooMany) {
        LogErrF(EC_Init, "XCP: '%s', key 'nECU': %d ECUs, at most %d are served, no ECU set up", infoName(inf), n,
                (int)VK_XCP_MaxEcu);
        n = 0;
    }
    // the table may move and its settings are read anew: no set-up of the DAQ control thread
    // may still be reading them
    for (int i = 0; i < VK_XCP_Num; i++) vkXcp_StorageSetupWait(i);
    for (int i = VK_XCP_Num - 1; i >= n; i--) VK_XCP_Delete(i);
    if (n < 1) {
        free(VK_XCP);
        VK_XCP = nullptr;
        VK_XCP_Num = 0;
        return tooMany ? -1 : 0;
    }
    auto *t = (tVK_XCP_Ecu *)realloc(VK_XCP, sizeof(tVK_XCP_Ecu) * (size_t)n);
    if (t == nullptr) {
        LogErrF(EC_Init, "XCP: Cannot allocate the table of %d ECUs", n);
        return -1;
    }
    if (n > VK_XCP_Num) memset(t + (VK_XCP_Num > 0 ? VK_XCP_Num : 0), 0,
                               sizeof(tVK_XCP_Ecu) * (size_t)(n - (VK_XCP_Num > 0 ? VK_XCP_Num : 0)));
    const int old = VK_XCP_Num < n ? VK_XCP_Num : n;
    VK_XCP = t;
    VK_XCP_Num = n;
    for (int i = 0; i < old; i++) vkXcp_RebindQuants(i); // the table moved
    for (int i = 0; i < n; i++) {
        char prefix[32];
        snprintf(prefix, sizeof prefix, "ECU.%d.", i);
        iReadXCPParametersSM(i, inf, prefix);
    }
    return n;
}

void iReadXCPParametersSM(int ecu, tInfo *inf, const char *prefix)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    const std::string p = prefix;
    if (e.ErrWait == nullptr) e.ErrWait = (tXCPErrWait *)calloc(1, sizeof(tXCPErrWait));
    if (e.Storage == nullptr) e.Storage = (tVK_XCP_Storage *)calloc(1, sizeof(tVK_XCP_Storage));
    if (e.Dto == nullptr) e.Dto = new (std::nothrow) tXCP_DTO();
    if (e.Dto == nullptr || e.ErrWait == nullptr || e.Storage == nullptr) {
        LogErrF(EC_Init, "XCP ECU #%d: out of memory", ecu);
        return;
    }
    if (e.PgmDAQ == nullptr) e.TimeOffset = e.TimeOffsetWC = INFINITY;
    setText(&e.Name, iGetStrOpt(inf, (p + "Name").c_str(), "(null)"));
    // the name makes the ECU's quantity names and its job's name: a slash would put them on
    // another level of the quantities' tree
    if (e.Name != nullptr && strchr(e.Name, '/') != nullptr) {
        const std::string given = e.Name;
        for (char *c = e.Name; *c != '\0'; c++)
            if (*c == '/') *c = '_';
        LogWarnF(EC_Init, "XCP ECU #%d: '%s', key '%sName': the name '%s' holds a '/', taken as '%s'", ecu,
                 infoName(inf), p.c_str(), given.c_str(), e.Name);
    }
    const char *a2lFile = iGetStr(inf, (p + "ASAP2_File").c_str());
    const std::string a2lGiven = a2lFile != nullptr ? a2lFile : "";
    char *a2lFound = a2lFile != nullptr ? vkXcp_FindFile(a2lFile) : nullptr;
    const char *filter = iGetStrOpt(inf, (p + "ASAP2_Filter").c_str(), "ddict");
    const int a2lFilter = filter != nullptr && strcmp(filter, "ddict") != 0;
    char **keys = copyLines(inf, (p + "ASAP2_Keys").c_str());
    char **charKeys = copyLines(inf, (p + "ASAP2_CharKeys").c_str());
    if (VK_XCP_ReadASAP2Parameters(ecu, inf, (p + "ASAP2Parameters").c_str()) < 0) {
        free(a2lFound);
        freeLines(keys);
        freeLines(charKeys);
        return;
    }
    if (!e.A2lUpdate && (!sameLines(keys, e.A2lKeys) || !sameLines(charKeys, e.A2lCharKeys))) e.A2lUpdate = 1;
    if (e.Xcp != nullptr) {
        XCP_Close(e.Xcp);
        XCP_FreeDAQInfo(e.Xcp);
        XCP_Delete(e.Xcp);
        e.Xcp = nullptr;
        vkXcp_RebindQuants(ecu);
    }
    if (e.A2lUpdate) {
        VK_XCP_FreeA2lData(ecu);
        e.A2lFName = a2lFile != nullptr ? strdup(a2lGiven.c_str()) : nullptr;
        e.A2lFPath = a2lFound != nullptr ? a2lFound : a2lFile != nullptr ? strdup(a2lGiven.c_str()) : nullptr;
        a2lFound = nullptr;
        e.A2lKeys = keys;
        e.A2lCharKeys = charKeys;
        keys = charKeys = nullptr;
    }
    e.A2lFilter = a2lFilter;
    free(a2lFound);
    freeLines(keys);
    freeLines(charKeys);
    iReadXCPParametersEH(ecu, inf, prefix);
    if (iReadXCPParametersTPL(ecu, inf, prefix) != 0) return;
    vkXcp_RebindQuants(ecu);
    tVK_XCP_Storage &s = *e.Storage;
    const char *mode = iGetStrOpt(inf, (p + "SaveMode").c_str(), "off");
    const std::string m = mode != nullptr ? mode : "off";
    if (m == "off")
        s.SaveMode = 0;
    else if (m.find("zip") != std::string::npos && m.find("unzip") == std::string::npos)
        s.SaveMode = m.find("transpose") != std::string::npos ? 3 : 2;
    else
        s.SaveMode = 1;
    if (s.SaveMode == 1 && m != "plain" && m.find("zip") == std::string::npos && m.find("transpose") == std::string::npos)
        LogWarnF(EC_Init, "XCP ECU #%d (%s): '%s', key '%sSaveMode': '%s' is none of off, plain, zip, unzip and "
                          "transpose, plain files are written",
                 ecu, e.Name, infoName(inf), p.c_str(), m.c_str());
    setText(&s.SaveFile, iGetStrOpt(inf, (p + "SaveFile").c_str(), nullptr));
    const char *ctrl = iGetStrOpt(inf, (p + "SaveCtrl").c_str(), "auto");
    s.SaveCtrl = same(ctrl, "manual") ? 1 : same(ctrl, "dstore") ? 2 : 0;
    if (s.SaveMode != 0) {
        e.TimeChannelDouble = same(iGetStrOpt(inf, (p + "TimeChannel_DT").c_str(), "uint32"), "double");
        e.TimestampSim = same(iGetStrOpt(inf, (p + "TimestampSource").c_str(), "VK"), "VK");
    }
    iReadXCPParametersDAQSettings(ecu, inf, prefix);

    VK_XCP_DestroyJob(&e);
    const std::string jobPrefix = p.substr(0, p.size() - 1);
    if (VKJob_IsEnabled(inf, jobPrefix.c_str()) && VK_RT_active) {
        const std::string name = std::string("XCP.") + e.Name;
        e.Job = VKJob_New(inf, SimCore.DeltaT, name.c_str(), jobPrefix.c_str());
        auto add = [&](int kind, int (*step)(int, uint64_t)) -> tVKJobCallback * {
            auto *a = (tVKXCPJobArgs *)calloc(1, sizeof(tVKXCPJobArgs));
            if (a == nullptr) return nullptr;
            a->Step = step;
            a->Ecu = ecu;
            tVKJobCallback *cb = VKJob_AddCallback(e.Job, kind, nullptr, VK_XCP_JobFunc, a);
            if (cb == nullptr) free(a);
            return cb;
        };
        if (e.Job != nullptr) {
            e.JobCalc = add(VKJob_Calc, VK_XCP_Calc_SM);
            e.JobSend = add(VKJob_Send, VK_XCP_Out_SM);
            e.JobRecv = add(VKJob_Receive, VK_XCP_In_SM);
        }
        if (e.Job == nullptr || e.JobCalc == nullptr || e.JobSend == nullptr || e.JobRecv == nullptr) {
            VK_XCP_DestroyJob(&e);
            LogWarnF(EC_Init, "XCP ECU #%d (%s): Failed to initialize parallelization", ecu, e.Name);
        }
    }
}

void iReadXCPParametersEH(int ecu, tInfo *inf, const char *prefix)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    const std::string p = std::string(prefix) + "ErrorHandling.";
    e.Repeat2xMax = iGetIntOpt(inf, (p + "Repeat2xMax").c_str(), 2);
    e.RepeatNxMax = iGetIntOpt(inf, (p + "RepeatNxMax").c_str(), -1);
    if (a2l_DaqTimeoutFactor(inf, (p + "DAQ_Timeout").c_str(), &e.DAQTimeoutFactor) < 0)
        LogWarnF(EC_Init, "XCP ECU #%d (%s): '%s', key '%sDAQ_Timeout': '%s' is none of enabled, disabled and a "
                          "factor of 1 to 1000, taken as enabled (3)",
                 ecu, e.Name, infoName(inf), p.c_str(), iValueText(inf, (p + "DAQ_Timeout").c_str()));
    e.Timeout = iGetDblOpt(inf, (p + "Timeout").c_str(), 5.0);
}

namespace {

// The transport layers by their names in XCPParameters.
struct tTransportName {
    const char *Name;
    int Type; // tXCP_TPLType
};
const tTransportName TransportNames[] = {{"CAN", XCP_TPL_CAN},
                                         {"Ethernet", XCP_TPL_Ethernet},
                                         {"FlexRay", XCP_TPL_FlexRay},
                                         {"SxI", XCP_TPL_SxI},
                                         {"USB", XCP_TPL_USB}};

// The names of the transport layers registered, as "CAN, Ethernet".
std::string servedTransports()
{
    std::string names;
    for (const tTransportName &n : TransportNames)
        for (const tXCP_TPL &t : TransportLayers)
            if (t.Type == n.Type) {
                names += (names.empty() ? "" : ", ") + std::string(n.Name);
                break;
            }
    return names;
}

} // namespace

int iReadXCPParametersTPL(int ecu, tInfo *inf, const char *prefix)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    const std::string p = prefix;
    const char *t = iGetStrOpt(inf, (p + "TransportLayer").c_str(), nullptr);
    const tTransportName *kind = nullptr;
    for (const tTransportName &n : TransportNames)
        if (t != nullptr && strcmp(t, n.Name) == 0) kind = &n;
    if (kind == nullptr) { // the ECU cannot be reached: nothing of it is set up further
        e.TPLKind = XCP_TPL_None;
        if (t == nullptr || t[0] == '\0')
            LogErrF(EC_Init, "XCP ECU #%d (%s): '%s', key '%sTransportLayer' missing: no transport layer (%s), the ECU is "
                             "not set up",
                    ecu, e.Name, infoName(inf), prefix, servedTransports().c_str());
        else
            LogErrF(EC_Init, "XCP ECU #%d (%s): '%s', key '%sTransportLayer': '%s' is no transport layer of this master "
                             "(%s), the ECU is not set up",
                    ecu, e.Name, infoName(inf), prefix, t, servedTransports().c_str());
        return -1;
    }
    e.TPLKind = kind->Type;
    if (kind->Type == XCP_TPL_SxI) LogErrF(EC_General, "XCP on SxI n.y.i. (ECU #%d)", ecu);
    const char *name = kind->Name;
    e.TPLAutoReset = iGetIntOpt(inf, (p + "TransportLayer.AutoReset").c_str(), 0);
    if (e.Xcp != nullptr) {
        if (e.A2lUpdate) {
            XCP_Config(e.Xcp, inf, prefix, name);
            XCP_Close(e.Xcp);
            XCP_Open(e.Xcp);
            e.TPLState = XCPTPL_Open;
        }
        return 0;
    }
    e.Xcp = XCP_New(e.TPLKind);
    if (e.Xcp == nullptr) {
        LogErrF(EC_General, "XCP: Init failed for ECU #%d (Name=%s)", ecu, e.Name);
        return -1;
    }
    XCP_Config(e.Xcp, inf, prefix, name);
    XCP_Open(e.Xcp);
    e.TPLState = XCPTPL_Open;
    e.SessionStatus = e.SessionStatusSent = e.ProtocolStatus = 0;
    return 0;
}

void iReadXCPParametersDAQSettings(int ecu, tInfo *inf, const char *prefix)
{
    tVK_XCP_Storage &s = *VK_XCP[ecu].Storage;
    const std::string p = prefix;
    const char *mode = iGetStrOpt(inf, (p + "DAQ_Mode").c_str(), "normal");
    s.DAQMode = same(mode, "single") ? XCPDAQMode_Single : same(mode, "combined") ? XCPDAQMode_Combined
                                                                                   : XCPDAQMode_Normal;
    s.MinAddr = (uint32_t)iGetLongOpt(inf, (p + "DAQ_MinAddr").c_str(), 0);
    s.MaxAddr = (uint32_t)iGetLongOpt(inf, (p + "DAQ_MaxAddr").c_str(), (long)s.MinAddr + 4096);
    s.BufCapacity = iGetIntOpt(inf, (p + "DAQ_BufCapacity").c_str(), 20);
    const uint64_t minBuf = (uint32_t)iGetLongOpt(inf, (p + "DAQ_MinBufSize").c_str(), 1048576);
    auto span = [&s](uint32_t lo, uint32_t hi) {
        return (uint64_t)(uint32_t)(hi - lo) * (uint64_t)(uint32_t)s.BufCapacity;
    };
    uint64_t buf = minBuf > span(s.MinAddr, s.MaxAddr) ? minBuf : span(s.MinAddr, s.MaxAddr);
    for (tXCPAddrRange &r : s.AddrRange) r = {s.MinAddr, s.MaxAddr, -1};
    for (const std::string &l : a2linfo_TextLines(inf, (p + "DAQ_AddrRange").c_str())) {
        const tWords w = a2linfo_Words(l.c_str());
        long ext, lo, hi, third = -1;
        const std::string key = p + "DAQ_AddrRange";
        if (w.size() < 3 || !xcp_KeyLong(inf, key.c_str(), w[0], &ext) || !xcp_KeyLong(inf, key.c_str(), w[1], &lo) ||
            !xcp_KeyLong(inf, key.c_str(), w[2], &hi))
            continue;
        a2linfo_ExtraWords(inf, key.c_str(), w, 4);
        if (ext < 0 || ext > 255) continue;
        if (w.size() > 3) third = numOr(inf, key.c_str(), w[3], -1);
        s.AddrRange[ext] = {(uint32_t)lo, (uint32_t)hi, (int)third};
        if (span((uint32_t)lo, (uint32_t)hi) > buf) buf = span((uint32_t)lo, (uint32_t)hi);
    }
    s.BufSize = buf > UINT32_MAX ? UINT32_MAX : (uint32_t)buf;
}

// ---- ASAP2Parameters ----

int VK_XCP_ReadASAP2Parameters(int ecu, tInfo *inf, const char *key)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    if (inf == nullptr || !iEntryExists(inf, key)) {
        LogWarnF(EC_Init, "XCP ECU #%d (%s): ASAP2Parameters file missing", ecu, e.Name);
        return -1;
    }
    const char *v = InfoKeyKind(inf, key) == 1 ? iGetStrOpt(inf, key, nullptr) : nullptr;
    if (v == nullptr || v[0] == '\0') {
        LogWarnF(EC_Init, "XCP ECU #%d (%s): Unable to find ASAP2Parameters file '%s'", ecu, e.Name,
                 v == nullptr ? "(null)" : v);
        return -1;
    }
    const std::string given = v;
    char *path = vkXcp_FindFile(given.c_str());
    if (path == nullptr) {
        LogWarnF(EC_Init, "XCP ECU #%d (%s): Unable to find ASAP2Parameters file '%s'", ecu, e.Name, given.c_str());
        return -1;
    }
    free(e.A2lParamFPath);
    e.A2lParamFPath = path;
    const int64_t t = PathModTime(path);
    if (t == e.A2lParamTStamp && e.A2lParamInf != nullptr) return 0;
    if (e.A2lParamInf != nullptr) InfoDelete(e.A2lParamInf);
    e.A2lParamInf = nullptr;
    const int rc = readEcuFile(ecu, given.c_str(), path, "ASAP2Parameters", 1, 1, &e.A2lParamInf, &e.A2lParamIdent);
    if (rc < 0) return rc;
    e.A2lUpdate = 1;
    e.A2lParamTStamp = t;
    return 0;
}

int VK_XCP_ReadDAQParameters(int ecu, tInfo *inf)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    char key[64];
    snprintf(key, sizeof key, "ECU.%d.DAQParameters", ecu);
    const char *name = e.DAQParamFName != nullptr && e.DAQParamFName[0] != '\0'
                           ? e.DAQParamFName
                           : iGetStrOpt(inf, key, nullptr);
    if (name == nullptr || name[0] == '\0') return 0;
    const std::string given = name;
    char *path = vkXcp_FindFile(given.c_str());
    if (path == nullptr) {
        LogWarnF(EC_Init, "XCP ECU #%d (%s): Unable to find DAQParameters file '%s'", ecu, e.Name, given.c_str());
        return -1;
    }
    free(e.DAQParamFPath);
    e.DAQParamFPath = path;
    const int64_t t = PathModTime(path);
    if (t == e.DAQParamTStamp && e.DAQParamInf != nullptr) return 0;
    if (e.DAQParamInf != nullptr) InfoDelete(e.DAQParamInf);
    e.DAQParamInf = nullptr;
    if (readEcuFile(ecu, given.c_str(), path, "DAQParameters", 1, 2, &e.DAQParamInf, &e.DAQParamIdent) < 0)
        return -1;
    e.DAQParamTStamp = t;
    e.DAQParamUpdate = 1;
    return 0;
}

// ---- DAQ list descriptions ----

void Free_a2l_odt(tA2l_ODT *o)
{
    if (o == nullptr) return;
    for (void *a : {(void *)o->EAddr, (void *)o->EExt, (void *)o->ESize, (void *)o->EIndex, (void *)o->EId,
                    (void *)o->EChar, (void *)o->VAddr, (void *)o->VExt, (void *)o->VSize, (void *)o->VIndex,
                    (void *)o->VId, (void *)o->VChar})
        free(a);
    o->EAddr = o->VAddr = nullptr;
    o->EExt = o->ESize = o->EIndex = o->EId = nullptr;
    o->VExt = o->VSize = o->VIndex = o->VId = nullptr;
    o->EChar = o->VChar = nullptr;
    o->nEntry = 0;
    o->nVar = 0;
}

static void freeBypass(tA2l_Bypass *b)
{
    if (b == nullptr) return;
    free(b->Src);
    free(b->SrcStamp);
    free(b->SrcEvent);
    free(b);
}

void Free_a2l_daql(tA2l_DAQL *d)
{
    if (d == nullptr) return;
    for (int i = 0; d->ODT != nullptr && i < d->nODTRead; i++) {
        Free_a2l_odt(d->ODT[i]);
        free(d->ODT[i]);
    }
    free(d->ODT);
    d->ODT = nullptr;
    d->nODTRead = 0;
    d->Prescaler = d->EventChannel = d->DataSize = d->nODT = 0;
    d->Kind = 0;
    for (int i = 0; d->Bypass != nullptr && i < d->nBypass; i++) freeBypass(d->Bypass[i]);
    free(d->Bypass);
    d->Bypass = nullptr;
    d->nBypass = 0;
}

void vkXcp_FreeDAQLists(tVK_XCP_Ecu *e)
{
    for (int i = 0; e->A2lDAQL != nullptr && i < e->nA2lDAQL; i++) Free_a2l_daql(&e->A2lDAQL[i]);
    free(e->A2lDAQL);
    e->A2lDAQL = nullptr;
    e->nA2lDAQL = e->nDAQL = e->nDynDAQ = e->nDynSTIM = e->DAQListsPrepared = 0;
}

int iReadDAQPgm(tInfo *inf, int *nDAQL, int *nDynDAQ, int *nDynSTIM)
{
    const tWords w = a2linfo_Words(iValueTextOpt(inf, "nDAQLists"));
    if (w.size() < 3) return -1;
    a2linfo_ExtraWords(inf, "nDAQLists", w, 3);
    // beyond an int the count is still beyond every ECU's, not cut into one that fits
    const auto count = [inf](const std::string &s) {
        const long v = numOr(inf, "nDAQLists", s, 0);
        return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
    };
    *nDAQL = count(w[0]);
    *nDynDAQ = count(w[1]);
    *nDynSTIM = count(w[2]);
    return 0;
}

int iReadDAQList(int ecu, tInfo *inf)
{
    if (!vkXcp_ValidEcu(ecu)) return -1;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    if (e.nDAQL < 1) return 0;
    const int nPre = e.nDAQL - e.nDynDAQ - e.nDynSTIM;
    int rc = 0;
    if (nPre > 0) rc = iReadODTEntries(ecu, inf, "DAQList", nPre, XCPList_Predefined, 0);
    if (rc == 0 && e.nDynDAQ > 0)
        rc = iReadODTEntries(ecu, inf, "DAQList", nPre + e.nDynDAQ, XCPList_DynDAQ, nPre > 0 ? nPre : 0);
    if (rc == 0 && e.nDynSTIM > 0)
        rc = iReadODTEntries(ecu, inf, "DAQList", e.nDAQL, XCPList_DynSTIM, e.nDAQL - e.nDynSTIM);
    if (rc != 0) return -1;
    if (iEntryExists(inf, "Bypassing") && iReadBypassing(ecu, inf, "Bypassing") != 0) return -1;
    return 0;
}

int iReadODTEntries(int ecu, tInfo *inf, const char *prefix, int end, int kind, int start)
{
    if (!vkXcp_ValidEcu(ecu) || inf == nullptr || prefix == nullptr || start < 0) return 9;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    const int mode = e.Storage != nullptr ? e.Storage->DAQMode : XCPDAQMode_Normal;
    const int gran = e.Xcp == nullptr ? 1
                     : kind == XCPList_DynDAQ ? e.Xcp->DAQ.GranOdtEntrySizeDaq
                                              : e.Xcp->DAQ.GranOdtEntrySizeStim;
    auto fail = [&]() {
        vkXcp_FreeDAQLists(&e);
        return -1;
    };
    for (int i = start; i < end; i++) {
        char key[128];
        snprintf(key, sizeof key, "%s.%d", prefix, i);
        if (!iEntryExists(inf, key)) return 0;
        const tWords w = a2linfo_Words(iValueTextOpt(inf, key));
        long pre, ev, nOdt, size;
        // an ODT count or data size beyond what a list can hold would only grow arrays
        if (w.size() < 4 || !xcp_KeyLong(inf, key, w[0], &pre) || !xcp_KeyLong(inf, key, w[1], &ev) ||
            !xcp_KeyLong(inf, key, w[2], &nOdt) || !xcp_KeyLong(inf, key, w[3], &size) || nOdt > 255 || size < 0 ||
            size > 255L * 65535L) {
            LogWarnF(EC_Init, "XCP: Reading DAQ List information #%d failed!\n", i);
            return fail();
        }
        a2linfo_ExtraWords(inf, key, w, 5);
        // an event the ECU's description lacks would be refused only while the lists are programmed
        const int nEvent = e.Xcp != nullptr ? e.Xcp->DAQ.nEvent : 0;
        if (nEvent > 0 && (ev < 0 || ev >= nEvent)) {
            LogWarnF(EC_Init, "XCP ECU #%d (%s): '%s', key '%s': event channel %ld beyond the ECU's %d (0 to %d), "
                              "no DAQ lists",
                     ecu, e.Name, e.DAQParamFPath != nullptr ? e.DAQParamFPath : "DAQParameters", key, ev, nEvent,
                     nEvent - 1);
            return fail();
        }
        tA2l_DAQL d{};
        d.Prescaler = (int)pre;
        d.EventChannel = (int)ev;
        d.Kind = (uint8_t)kind;
        d.DataSize = (int)size;
        d.nODT = (int)nOdt;
        d.ListNo = w.size() > 4 ? (int)numOr(inf, key, w[4], i) : i;
        if (nOdt > 0) d.ODT = (tA2l_ODT **)calloc((size_t)nOdt, sizeof(tA2l_ODT *));
        bool ok = nOdt <= 0 || d.ODT != nullptr;
        for (int j = 0; ok && j < nOdt; j++) {
            snprintf(key, sizeof key, "%s.%d.ODT.%d", prefix, i, j);
            if (!iEntryExists(inf, key)) {
                ok = false;
                break;
            }
            const tWords ow = a2linfo_Words(iValueTextOpt(inf, key));
            a2linfo_ExtraWords(inf, key, ow, 3);
            long nEnt = 0, second = 0, nVar = 0;
            if (ow.size() < 2 || !xcp_KeyLong(inf, key, ow[0], &nEnt) || !xcp_KeyLong(inf, key, ow[1], &second) ||
                nEnt < 1 || nEnt > 255 ||
                (mode == XCPDAQMode_Normal &&
                 (ow.size() < 3 || !xcp_KeyLong(inf, key, ow[2], &nVar) || nVar < 0 || nVar > 65535))) {
                LogWarnF(EC_Init, "XCP: Reading DAQ List information #%d failed!\nNo valid ODT information.\n", i);
                ok = false;
                break;
            }
            std::vector<tODTRow> ent, var;
            snprintf(key, sizeof key, "%s.%d.ODT.%d.Entries", prefix, i, j);
            if (mode == XCPDAQMode_Single) {
                if (!readRows(&e, inf, key, 5, (int)nEnt, gran, &ent)) {
                    LogWarnF(EC_Init, "XCP: Reading DAQ List information #%d failed!\n(No valid ODT Entry information #%d)\n", i, j);
                    ok = false;
                    break;
                }
            } else if (mode == XCPDAQMode_Normal) {
                if (!readRows(&e, inf, key, 3, (int)nEnt, gran, &ent)) {
                    LogWarnF(EC_Init, "XCP: Reading DAQ List information #%d failed!\n(No valid ODT Entry information #%d)\n", i, j);
                    ok = false;
                    break;
                }
                snprintf(key, sizeof key, "%s.%d.ODT.%d.Vars", prefix, i, j);
                if (nVar > 0 && !readRows(&e, inf, key, 5, (int)nVar, gran, &var)) {
                    LogWarnF(EC_Init, "XCP: Reading DAQ List information #%d failed!\nNo valid Variable information (Block Mode)\n", i);
                    ok = false;
                    break;
                }
            } else if (!readCombined(&e, inf, key, (int)nEnt, gran, &ent, &var)) {
                LogWarnF(EC_Init, "XCP: Reading DAQ List information #%d failed!\nNo valid Variable information (Combined Mode)\n", i);
                ok = false;
                break;
            }
            auto *o = (tA2l_ODT *)calloc(1, sizeof(tA2l_ODT));
            if (o == nullptr) {
                ok = false;
                break;
            }
            o->nEntry = (uint8_t)nEnt;
            o->Second = (uint32_t)second;
            if (mode == XCPDAQMode_Single) {
                fillODT(o, ent, ent);
                o->nVar = (int)ent.size();
            } else {
                fillODT(o, ent, var);
                o->nVar = (int)var.size();
            }
            d.ODT[j] = o;
            d.nODTRead = j + 1;
        }
        if (!ok) {
            Free_a2l_daql(&d);
            return fail();
        }
        auto *a = (tA2l_DAQL *)realloc(e.A2lDAQL, sizeof(tA2l_DAQL) * (size_t)(e.nA2lDAQL + 1));
        if (a == nullptr) {
            Free_a2l_daql(&d);
            return fail();
        }
        e.A2lDAQL = a;
        e.A2lDAQL[e.nA2lDAQL++] = d;
    }
    return 0;
}

int iReadBypassing(int ecu, tInfo *inf, const char *key)
{
    if (!vkXcp_ValidEcu(ecu) || inf == nullptr || key == nullptr) return 9;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    for (const std::string &l : a2linfo_TextLines(inf, key)) {
        const tWords w = a2linfo_Words(l.c_str());
        std::vector<long> ev;
        for (const std::string &x : w) {
            long v;
            if (!xcp_KeyLong(inf, key, x, &v)) return -1;
            ev.push_back(v);
        }
        if (ev.size() < 2) return -1;
        int stim = -1;
        for (int i = 0; i < e.nA2lDAQL; i++)
            if (e.A2lDAQL[i].Kind == XCPList_DynSTIM && e.A2lDAQL[i].EventChannel == ev[0]) {
                stim = i;
                break;
            }
        if (stim < 0) continue;
        auto *b = (tA2l_Bypass *)calloc(1, sizeof(tA2l_Bypass));
        if (b == nullptr) return -1;
        b->nSrc = (int)ev.size() - 1;
        b->Src = (int *)calloc((size_t)b->nSrc, sizeof(int));
        b->SrcStamp = (double *)calloc((size_t)b->nSrc, sizeof(double));
        b->SrcEvent = (int *)calloc((size_t)b->nSrc, sizeof(int));
        b->StimEvent = (int)ev[0];
        b->StimIndex = stim;
        bool ok = b->Src != nullptr && b->SrcStamp != nullptr && b->SrcEvent != nullptr;
        for (int k = 0; ok && k < b->nSrc; k++) {
            int src = -1;
            for (int i = 0; i < e.nA2lDAQL; i++)
                if (e.A2lDAQL[i].Kind == XCPList_DynDAQ && e.A2lDAQL[i].EventChannel == ev[(size_t)k + 1]) {
                    src = i;
                    break;
                }
            if (src < 0) ok = false;
            else {
                b->Src[k] = src;
                b->SrcEvent[k] = (int)ev[(size_t)k + 1];
            }
        }
        tA2l_DAQL &s = e.A2lDAQL[stim];
        auto *arr = ok ? (tA2l_Bypass **)realloc(s.Bypass, sizeof(tA2l_Bypass *) * (size_t)(s.nBypass + 1)) : nullptr;
        if (arr == nullptr) {
            freeBypass(b);
            return -1;
        }
        s.Bypass = arr;
        s.Bypass[s.nBypass++] = b;
    }
    return 0;
}

// ---- A2L data ----

void VK_XCP_FreeA2lKeys(int ecu)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    freeLines(e.A2lKeys);
    freeLines(e.A2lCharKeys);
    e.A2lKeys = e.A2lCharKeys = nullptr;
}

void VK_XCP_FreeA2lData(int ecu)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    a2l_FreeVariables(e.A2l);
    e.A2l = nullptr;
    e.A2lGen++;
    free(e.A2lFName);
    free(e.A2lFPath);
    e.A2lFName = e.A2lFPath = nullptr;
    VK_XCP_FreeA2lKeys(ecu);
}
