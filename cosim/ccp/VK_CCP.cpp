// CCP master: life cycle, the CCPParameters and DAQParameters files, the ECU table, the A2L
// import of each ECU and the mappings of its measurements, the ASAP2 variables of user code,
// the cycle entries. Start-up and test-run start run in the start thread; VK_CCP_In and
// VK_CCP_Calc in the cycle, where nothing allocates.
#include "cosim/ccp/VK_CCP_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "cosim/canif/CANIf.h"
#include "infofile/Info.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// One heap block of VK_CCP_Num entries, indexed by the ECU number of the parameter file. readEcus
// can move the block when the number of ECUs changes, so keep an index, not a reference or
// pointer, across a test-run start. An entry whose setup was refused stays in place with a null
// Ccp, which keeps the numbers of the ECUs after it.
tVK_CCP_Ecu *VK_CCP = nullptr;
int VK_CCP_Num = 0;
int VK_CCP_ZidCh = -1;
// 1 asks VK_CCP_Calc to send the configuration, 2 says it has been sent, 0 holds until an ECU
// table has been read.
int VK_CCP_ConfigUpdInf = 0;
// Index of an ECU whose start is requested, -1 for none. VK_CCP_TestRun_Start turns it into
// CCPWait_Requested and sets it back to -1, so one request serves one start.
int VK_CCP_SStart_SM_Id = -1;

namespace {

tCCP_SendFunc CanSend = nullptr;
char CanIf[64] = ""; // alias of the interface CanSend reaches, "" unknown

char *ParamFName = nullptr, *ParamFPath = nullptr;
int64_t ParamTStamp = 0;
tInfo *ParamInf = nullptr;
// Set when ParamInf holds settings the ECU table does not reflect yet; VK_CCP_TestRun_Start then
// rebuilds the table and clears it.
int ParamUpdReq = 0;

char *DAQParamFPath = nullptr;
int64_t DAQParamTStamp = 0;
tInfo *DAQParamInf = nullptr;
// Set when a new DAQParameters file was read; the mappings are attached to the measurements later,
// once the A2L tables are there.
int DAQParamUpdReq = 0;
uint32_t RunStartNo = 0; // the test-run start whose measurements the cycle last put back

// The quantity "<prefix>Time.DAQ" is bound to an ECU's DaqTime, which moves with the table:
// it is bound again at every start and to Unbound when its ECU goes.
std::string DaqTimeName;
double Unbound = 0;

// Does nothing until an import has supplied the name. Declaring the same name again with another
// address is how the quantity is moved.
void bindDaqTime(double *addr)
{
    if (!DaqTimeName.empty()) DDefDouble(nullptr, DaqTimeName.c_str(), "s", addr, DDictPlace_None);
}

// Pointers to separately allocated entries: growing the array moves the pointers, not the entries,
// so the addresses handed out by VK_CCP_A2lVar_Register stay valid until VK_CCP_Cleanup.
tVK_CCP_VarMap **VarMap = nullptr;
int VarMap_Num = 0, VarMap_NumMax = 0;

int noSend(int, int, tCAN_Msg *)
{
    return -1;
}

// The connections are given this forwarder and not CanSend itself, so they follow a changed
// CanSend and get -1 once VK_CCP_Cleanup has set it to null.
int canSend(int a, int b, tCAN_Msg *m)
{
    return CanSend != nullptr ? CanSend(a, b, m) : -1;
}

// The old text is freed before the new one is copied, so v must not point into *field. A null v
// leaves the field null.
void setText(char **field, const char *v)
{
    free(*field);
    *field = v != nullptr ? strdup(v) : nullptr;
}

// Null equals null but differs from an empty string, so a key that is missing and a key that is
// empty count as a change.
bool same(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr) return a == b;
    return strcmp(a, b) == 0;
}

bool readable(const std::string &p)
{
    return !p.empty() && access(p.c_str(), R_OK) == 0;
}

// As given, under "..", then in the data directories (below ".." without a Data directory
// here); a new string, or NULL.
char *findFile(const char *name)
{
    if (name == nullptr || name[0] == '\0') return nullptr;
    if (readable(name)) return strdup(name);
    // An absolute path is taken as it stands or not at all; prefixing it with a directory would
    // make no sense.
    if (name[0] == '/') return nullptr;
    const std::string up = std::string("../") + name;
    if (readable(up)) return strdup(up.c_str());
    char host[256] = "";
    if (gethostname(host, sizeof host) != 0) host[0] = '\0';
    // gethostname need not terminate a name it had to cut off, hence the forced end.
    host[sizeof host - 1] = '\0';
    // For "a.par" in a working directory without Data, the tries are ../Data/Config/a.par,
    // ../Data/Config/<host>/a.par, then the same two under ../Data/Misc. The first readable one
    // wins, so a general file hides a host's own file of the same name in the same directory.
    const std::string base = access("Data", R_OK) != 0 ? ".." : ".";
    const std::string tries[] = {base + "/Data/Config/" + name, base + "/Data/Config/" + host + "/" + name,
                                 base + "/Data/Misc/" + name, base + "/Data/Misc/" + host + "/" + name};
    for (const std::string &t : tries)
        if (readable(t)) return strdup(t.c_str());
    return nullptr;
}

void freeLines(char **l, int n)
{
    for (int i = 0; l != nullptr && i < n; i++) free(l[i]);
    free(l);
}

// Requests and replies share one count, so both arrays of a kind must be released together.
// Pointers and counts are zeroed so that a second call, or a new readFrames, starts from an empty
// state.
void freeFrames(tVK_CCP_Ecu &e)
{
    freeLines(e.InitFrameRequest, e.nInitFrame);
    freeLines(e.InitFrameExpReply, e.nInitFrame);
    freeLines(e.ResetFrameRequest, e.nResetFrame);
    freeLines(e.ResetFrameExpReply, e.nResetFrame);
    e.InitFrameRequest = e.InitFrameExpReply = e.ResetFrameRequest = e.ResetFrameExpReply = nullptr;
    e.nInitFrame = e.nResetFrame = 0;
}

// Reads n frame pairs "<kind>.<j>.Request" / ".ExpReply" under the ECU's prefix.
void readFrames(tInfo *inf, const std::string &p, const char *kind, int *n, char ***req, char ***rep)
{
    // The count drives the keys: with p "ECU.0." and nInitFrame 2, the lines come from
    // ECU.0.InitFrame.0.Request to ECU.0.InitFrame.1.ExpReply. A missing line becomes an empty
    // text, so the pairs keep their positions. One extra element is allocated so that a count of 0
    // still yields an array.
    int cnt = iGetIntOpt(inf, (p + "n" + kind).c_str(), 0);
    if (cnt < 0) cnt = 0;
    *req = (char **)calloc((size_t)cnt + 1, sizeof(char *));
    *rep = (char **)calloc((size_t)cnt + 1, sizeof(char *));
    // If one array could not be allocated the count drops to 0; the other array is still handed to
    // the caller and released by freeFrames.
    if (*req == nullptr || *rep == nullptr) cnt = 0;
    for (int j = 0; j < cnt; j++) {
        const std::string k = p + kind + "." + std::to_string(j) + ".";
        // lines of bytes the GUI splits: without their comment, as every line of the file
        (*req)[j] = strdup(iTextUncommented(iGetStrOpt(inf, (k + "Request").c_str(), "")).c_str());
        (*rep)[j] = strdup(iTextUncommented(iGetStrOpt(inf, (k + "ExpReply").c_str(), "")).c_str());
    }
    *n = cnt;
}

// Gives the caller a new handle to delete, or null with *rc set: -2 when no handle could be made,
// -3 when the file could not be read or its identification was refused. Nothing already loaded is
// touched, so callers can swap in the new handle after success and otherwise keep the old one.
tInfo *readFile(const char *path, const char *kind, int version, const char *given, int *rc)
{
    tInfo *h = InfoNew();
    if (h == nullptr) {
        *rc = -2;
        return nullptr;
    }
    tInfoError *errs = nullptr;
    const int r = iRead2(&errs, h, path, kind);
    if (r < 0) {
        LogErrF(EC_Init, "CCP: Could not read %s: %s", given, errs != nullptr && errs->Msg != nullptr ? errs->Msg : "");
        InfoDelete(h);
        *rc = -3;
        return nullptr;
    }
    // Errors of this degree are counted and logged, but the file is still used if its
    // identification is accepted.
    if (r == 1) {
        int n = 0;
        for (const tInfoError *x = errs; x != nullptr; x = x->Next) n++;
        LogWarnF(EC_General, "CCP: %d Errors while reading %s:", n, given);
        LogPErrors(errs);
    }
    int v = 0;
    if (SimCore_ParseFileIdent(h, kind, version, version, &v) < 0) {
        LogErrF(EC_Init, "%s: Illegal %s file '%s'", kind, kind, given);
        InfoDelete(h);
        *rc = -3;
        return nullptr;
    }
    *rc = 0;
    return h;
}

// The DAQParameters file named by <prefix>DAQParameters, read again when it changed.
void readDAQParameters(tInfo *inf, const std::string &p)
{
    const char *given = iGetStrOpt(inf, (p + "DAQParameters").c_str(), nullptr);
    if (given == nullptr || given[0] == '\0') return;
    char *path = findFile(given);
    if (path == nullptr) {
        LogWarnF(EC_Init, "CCP: Unable to find DAQParameters file '%s'", given);
        return;
    }
    // The time is taken before reading: a file saved during the read then shows a newer time at
    // the next check and is read again.
    const int64_t t = PathModTime(path);
    if (DAQParamInf != nullptr && same(path, DAQParamFPath) && t == DAQParamTStamp) {
        free(path);
        return;
    }
    int rc = 0;
    tInfo *h = readFile(path, "DAQParameters", 1, given, &rc);
    // The loaded file is replaced only after a successful read; after a failure the former one
    // stays in use, with its path and time.
    if (h != nullptr) {
        if (DAQParamInf != nullptr) InfoDelete(DAQParamInf);
        DAQParamInf = h;
        DAQParamTStamp = t;
        setText(&DAQParamFPath, path);
        DAQParamUpdReq = 1;
    }
    free(path);
}

// Empties one entry but leaves it in the table, so VK_CCP_Num and the other indices do not change.
// The Time.DAQ quantity is taken off the entry first, because the caller may go on to shrink or
// free the block it points into.
void releaseEcu(tVK_CCP_Ecu &e)
{
    if (e.A2l != nullptr) bindDaqTime(&Unbound);
    if (e.A2l != nullptr) a2l_FreeVariables(e.A2l);
    e.A2l = nullptr;
    free(e.A2lFName);
    free(e.A2lFPath);
    e.A2lFName = e.A2lFPath = nullptr;
    e.A2lTStamp = 0;
    e.A2lUpdInfo = 1;
    CCP_Delete(e.Ccp);
    e.Ccp = nullptr;
    free(e.Name);
    e.Name = nullptr;
    freeFrames(e);
}

// Steps 3 to 5 of the start: the ECU table from the settings under p.
int readEcus(tInfo *inf, const std::string &p)
{
    readDAQParameters(inf, p);
    const char *file = InfoGetFilename(inf) != nullptr ? InfoGetFilename(inf) : "(memory)";
    int n = iGetIntOpt(inf, (p + "nECU").c_str(), 0);
    if (n < 0) {
        LogWarnF(EC_Init, "CCP: '%s', key '%snECU': %d ECUs, taken as none", file, p.c_str(), n);
        n = 0;
    }
    // A count above 4096 is refused as a whole, not cut down: n becomes 0 and the ECUs set up so
    // far are released below.
    if (n > 4096) {
        LogErrF(EC_Init, "CCP: %s%s %d is too large", p.c_str(), "nECU", n);
        n = 0;
    }
    // Surplus entries must be released before the realloc, which would otherwise cut off the
    // pointers they own.
    for (int i = n; i < VK_CCP_Num; i++) releaseEcu(VK_CCP[i]);
    if (n != VK_CCP_Num) {
        // A size of one entry is kept for n = 0, as realloc with size 0 may return null, which the
        // next line would take for a failure.
        auto *t = (tVK_CCP_Ecu *)realloc(VK_CCP, sizeof(tVK_CCP_Ecu) * (size_t)(n > 0 ? n : 1));
        if (t == nullptr) return -1;
        // New entries start zeroed because setText, freeFrames and the tests for null below rely
        // on it. Going from 2 to 5 ECUs clears entries 2 to 4, while 0 and 1 keep their connection
        // and imported A2L data.
        for (int i = VK_CCP_Num; i < n; i++) memset(&t[i], 0, sizeof t[i]);
        VK_CCP = t;
        VK_CCP_Num = n;
    }
    for (int i = 0; i < n; i++) {
        tVK_CCP_Ecu &e = VK_CCP[i];
        const std::string k = p + "ECU." + std::to_string(i) + ".";
        setText(&e.Name, iGetStrOpt(inf, (k + "Name").c_str(), "(null)"));
        snprintf(e.PeerName, sizeof e.PeerName, "ECU %s", e.Name != nullptr ? e.Name : "(null)");
        e.Addr = iGetIntOpt(inf, (k + "Addr").c_str(), 0);
        const char *a2l = iGetStrOpt(inf, (k + "ASAP2_File").c_str(), nullptr);
        char *path = findFile(a2l);
        // Compared before the fields are overwritten below. A changed name or a changed place
        // drops the old import; a file changed in place is left to importA2l, which looks at its
        // time.
        if (!same(a2l, e.A2lFName) || !same(path, e.A2lFPath)) {
            if (e.A2l != nullptr) a2l_FreeVariables(e.A2l);
            e.A2l = nullptr;
            e.A2lTStamp = 0;
            e.A2lUpdInfo = 1;
        }
        setText(&e.A2lFName, a2l);
        free(e.A2lFPath);
        // The entry takes over the string from findFile, so path is not freed here.
        e.A2lFPath = path;
        const int slot = iGetIntOpt(inf, (k + "CAN_Slot").c_str(), 0);
        const int ch = iGetIntOpt(inf, (k + "CAN_Ch").c_str(), 0);
        const int onlyByte = iGetIntOpt(inf, (k + "OnlyByteODT").c_str(), 0);
        int rateMin = iGetIntOpt(inf, (k + "SampleRateMin").c_str(), 1);
        const int evCh = iGetIntOpt(inf, (k + "EventChannel").c_str(), 1);
        if (a2l_DaqTimeoutFactor(inf, (k + "DAQ_Timeout").c_str(), &e.DaqTimeoutFac) < 0)
            LogWarnF(EC_Init, "CCP ECU %d (%s): '%s', key '%sDAQ_Timeout': '%s' is none of enabled, disabled "
                              "and a factor of 1 to 1000, taken as enabled (3)",
                     i, e.Name, file, k.c_str(), iValueText(inf, (k + "DAQ_Timeout").c_str()));
        if (rateMin < 1) {
            LogWarnF(EC_Init, "CCP ECU %d (%s): '%s', key '%sSampleRateMin': %d ms refused (at least 1), 1 ms taken",
                     i, e.Name, file, k.c_str(), rateMin);
            rateMin = 1;
        }
        // CAN identifiers: 11 bits, or 29 with bit 31 set for an extended frame, whole numbers
        // as every reader takes them ("0x700" hexadecimal, "0700" octal); the master's commands
        // and the ECU's answers need identifiers of their own
        const char *idBad = nullptr;
        bool idNoNumber = false;
        uint32_t cro = 0, dto = 0;
        const struct {
            const char *Key;
            uint32_t *Id;
        } ids[] = {{"CAN_ID_CRO", &cro}, {"CAN_ID_DTO", &dto}};
        for (const auto &x : ids) {
            long v = 0; // (a missing key: 0)
            const int r = iTextWhole(iValueTextOpt(inf, (k + x.Key).c_str()), 0, 0xFFFFFFFFL, &v);
            const auto id = (uint32_t)v;
            // Bit 31 selects the limit: 0x80012345 passes, as its lower 31 bits, 0x12345, are
            // within 0x1FFFFFFF, while 0x800 without bit 31 is refused for exceeding 0x7FF.
            if (r < 0 || ((id & CCP_ExtId) != 0 ? (id & 0x7FFFFFFFu) > 0x1FFFFFFFu : id > 0x7FFu)) {
                idBad = x.Key;
                // A result of -1 is reported as text that is no whole number; other failures get
                // the message about the range.
                idNoNumber = r == -1;
                break;
            }
            *x.Id = id;
        }
        if (idBad != nullptr || cro == dto) {
            if (idBad != nullptr && idNoNumber)
                LogErrF(EC_Init, "CCP ECU %d (%s): '%s', key '%s%s': identifier '%s' is no whole number, ECU not "
                                 "set up",
                        i, e.Name, file, k.c_str(), idBad, iValueText(inf, (k + idBad).c_str()));
            else if (idBad != nullptr)
                LogErrF(EC_Init, "CCP ECU %d (%s): '%s', key '%s%s': identifier '%s' beyond 0x7FF (0x1FFFFFFF with "
                                 "bit 31 for an extended frame), ECU not set up",
                        i, e.Name, file, k.c_str(), idBad, iValueText(inf, (k + idBad).c_str()));
            else
                LogErrF(EC_Init, "CCP ECU %d (%s): '%s': CAN_ID_CRO and CAN_ID_DTO are both 0x%x, ECU not set up", i,
                        e.Name, file, (unsigned)cro);
            // The connection goes but the entry stays, so the cycle skips this ECU and the next
            // ones keep their numbers. A later start with valid identifiers creates a new
            // connection.
            CCP_Delete(e.Ccp);
            e.Ccp = nullptr;
            continue;
        }
        freeFrames(e);
        readFrames(inf, k, "InitFrame", &e.nInitFrame, &e.InitFrameRequest, &e.InitFrameExpReply);
        readFrames(inf, k, "ResetFrame", &e.nResetFrame, &e.ResetFrameRequest, &e.ResetFrameExpReply);
        // An existing connection is kept across starts with its state and retry counts; just its
        // identifiers and send arguments are updated. State and retry limits are set only for a
        // new one.
        if (e.Ccp == nullptr) {
            e.Ccp = CCP_New(cro, dto, 0, canSend, slot, ch);
            if (e.Ccp == nullptr) {
                LogErrF(EC_Init, "CCP: Init failed for ECU %d (Addr=0x%x, Name=%s)", i, e.Addr, e.Name);
                continue;
            }
            e.State = e.LastState = CCPState_Disconnected;
            memset(e.RetryCount, 0, sizeof e.RetryCount);
            e.RetryMax[1] = 2;
            e.RetryMax[0x10] = 2;
            e.RetryMax[0x20] = 1;
        } else {
            e.Ccp->CroId = cro;
            e.Ccp->DtoId = dto;
            e.Ccp->SendArg1 = slot;
            e.Ccp->SendArg2 = ch;
        }
        // Set for new and kept connections alike, so changed settings take effect without a new
        // connection.
        e.Ccp->MasterFlags = onlyByte != 0 ? 1 : 0;
        e.Ccp->SampleRateMin = rateMin;
        e.Ccp->EventChannel = evCh;
    }
    VK_CCP_ConfigUpdInf = 1;
    return 0;
}

// Step 6 for ECU i: the A2L file imported and declared when it changed.
void importA2l(int i)
{
    tVK_CCP_Ecu &e = VK_CCP[i];
    if (e.A2lFPath == nullptr) {
        if (e.A2lFName != nullptr && e.A2lFName[0] != '\0')
            LogErrF(EC_Init, "CCP: ASAP2 file '%s' not found", e.A2lFName);
        else
            LogErrF(EC_Init, "CCP: no ASAP2 file specified");
        return;
    }
    const int64_t t = PathModTime(e.A2lFPath);
    // With an unchanged time the import is kept, along with pointers into it. After a failed
    // import A2l is null, so the next start tries again even if the file is the same.
    if (e.A2l != nullptr && t == e.A2lTStamp) return;
    if (e.A2l != nullptr) a2l_FreeVariables(e.A2l);
    // the ASAP1B twins of this import only: a choice passed to the reader, never left behind
    e.A2l = a2l_ImportVariablesOpt(e.A2lFPath, nullptr, A2LImport_ASAP1B);
    e.A2lUpdInfo = 1;
    if (e.A2l == nullptr) {
        e.A2lTStamp = 0;
        LogErrF(EC_Init, "CCP: Importing ASAP2 file failed");
        return;
    }
    e.A2lTStamp = t;
    // Declares the measurements as quantities. The returned prefix names the Time.DAQ quantity,
    // which VK_CCP_TestRun_Start binds right after this call.
    const char *prefix = a2l_DeclQuants(e.A2l, 0, nullptr);
    if (prefix != nullptr) DaqTimeName = std::string(prefix) + "Time.DAQ";
}

// The tab-separated fields of a mapping line, taken without its comment as every line of a
// parameter file ("#<...>" a marker, dropped; any other "#" ends the line); empty fields left out.
std::vector<std::string> tabFields(const char *text)
{
    const std::string line = iTextUncommented(text);
    std::vector<std::string> w;
    std::string cur;
    for (const char *c = line.c_str();; c++) {
        if (*c == '\t' || *c == '\0') {
            // Runs of tabs count as one separator, so columns may be lined up with several tabs; a
            // field cannot be skipped by leaving it empty.
            if (!cur.empty()) w.push_back(cur);
            cur.clear();
            if (*c == '\0') break;
        } else {
            cur += *c;
        }
    }
    for (std::string &s : w) { // blanks around a field are not part of it
        while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
        while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    }
    return w;
}

void freeMaps(tA2L_Measurement &ms)
{
    for (int k = 0; ms.Map != nullptr && k < ms.nMap; k++) a2l_FreeMapping(ms.Map[k]);
    free(ms.Map);
    ms.Map = nullptr;
    ms.nMap = 0;
}

// Turns one line, "measurement, quantity, up to four numbers" or "measurement, Const, value,
// text", into a mapping owned by the measurement. An unknown measurement or quantity is logged and
// its line dropped, while the other lines still count. The quantity must therefore be declared
// before the test-run start.
void parseMapping(tA2L *a2l, const char *line, const std::string &key)
{
    const std::vector<std::string> w = tabFields(line);
    if (w.empty()) return; // an empty line, or a comment
    tA2LVar var{};
    if (a2l == nullptr || a2l_VarFindByName(a2l, w[0].c_str(), &var, A2LVar_Meas) != 0 || var.Meas == nullptr) {
        Log("CCP: ASAP2 variable %s not found!!!\n", w[0].c_str());
        return;
    }
    if (w.size() < 2) return;
    // the numbers (factor, offset, minimum and maximum, or the constant's value): "2x" is no
    // factor of 2
    std::vector<const char *> words;
    for (const std::string &x : w) words.push_back(x.c_str());
    double num[4] = {};
    const int n = a2l_MappingNumbers("CCP", DAQParamInf, key.c_str(), line, words.data(), (int)words.size(),
                                     w[1] == "Const" ? 1 : 4, num);
    if (n < 0) return;
    const size_t nNum = (size_t)n;
    // the last field: the fourth number, or the constant's text
    const size_t nFields = w[1] == "Const" ? 4 : 2 + nNum;
    if (w.size() > nFields) iExtraWordsWarn(DAQParamInf, key.c_str(), iWordsFrom(w, nFields).c_str());
    auto *m = (tA2lMapping *)calloc(1, sizeof(tA2lMapping));
    if (m == nullptr) return;
    m->VarName = strdup(w[0].c_str());
    m->Var = (tA2LVar *)malloc(sizeof(tA2LVar));
    if (m->Var != nullptr) *m->Var = var;
    if (w[1] == "Const") {
        m->Mode = A2lMap_Const;
        m->Factor = nNum > 0 ? num[0] : 0;
        if (w.size() > 3) m->Quant = strdup(w[3].c_str());
    } else {
        tDDictEntry *q = DDictGetEntry(w[1].c_str());
        if (q == nullptr || q->Var == nullptr) {
            Log("CCP: Failed to map ASAP2 variable %s to quantity %s\n", w[0].c_str(), w[1].c_str());
            a2l_FreeMapping(m);
            return;
        }
        m->Mode = A2lMap_Quant;
        m->Quant = strdup(w[1].c_str());
        m->Entry = q;
        // Address and type are stored here so that the quantity need not be looked up by name
        // again when the mapping is used.
        m->QuantAddr = q->Var;
        m->QuantType = q->Type;
        double *fields[] = {&m->Factor, &m->Offset, &m->Min, &m->Max};
        for (size_t k = 0; k < nNum; k++) {
            *fields[k] = num[k];
            // Bit k says that number k was given, which tells a factor of 0 from a missing one.
            // "3.6" and "0" after the quantity set Factor 3.6, Offset 0 and Flags 3; Min and Max
            // stay unmarked.
            m->Flags |= 1 << k;
        }
    }
    // Several lines may name the same measurement; their mappings are appended in the order of the
    // file.
    auto **a = (tA2lMapping **)realloc(var.Meas->Map, sizeof(tA2lMapping *) * (size_t)(var.Meas->nMap + 1));
    if (a == nullptr) {
        a2l_FreeMapping(m);
        return;
    }
    var.Meas->Map = a;
    var.Meas->Map[var.Meas->nMap++] = m;
}

// Step 7 for ECU i: its mappings from "ECU.<i>.ASAP2_Mapping" of the DAQParameters file.
void readMappings(int i)
{
    tA2L *a2l = VK_CCP[i].A2l;
    for (int mi = 0; a2l != nullptr && mi < a2l->nModule; mi++)
        for (int k = 0; k < a2l->Module[mi].nMeasurement; k++) freeMaps(a2l->Module[mi].Measurement[k]);
    const std::string key = "ECU." + std::to_string(i) + ".ASAP2_Mapping";
    const char **lines = iGetTxtOpt(DAQParamInf, key.c_str());
    if (lines == nullptr) return;
    for (int l = 0; lines[l] != nullptr; l++) parseMapping(a2l, lines[l], key);
    // Only the array of pointers is released here, not the lines it points to.
    free(lines);
}

void resolveVarMap(tVK_CCP_VarMap *m)
{
    // Cleared first because the old result may point into A2L data that this start has replaced;
    // on an invalid ECU the variable stays empty and its accessors do nothing.
    m->Var = {};
    if (!vkCcp_ValidEcu(m->Ecu)) {
        LogErrF(EC_Init, "ASAP2 mapping '%s' refers to invalid ECU", m->Key);
        return;
    }
    a2l_ResolveMapping(VK_CCP[m->Ecu].A2l, ParamInf, m->Key, &m->Var);
}

} // namespace

double vkCcp_Now(void)
{
    return CCP_Now();
}

bool vkCcp_ValidEcu(int ecu)
{
    return ecu >= 0 && ecu < VK_CCP_Num && VK_CCP != nullptr;
}

// Describes the connection for messages, cut to size. Without a connection and an alias it gives
// "CAN slot 0 channel 0, CRO ?, DTO ?".
void vkCcp_Peer(const tVK_CCP_Ecu &e, char *buf, int size)
{
    char cro[32] = "?", dto[32] = "?", where[96];
    if (e.Ccp != nullptr) {
        CANIf_IdText(e.Ccp->CroId, cro, sizeof cro);
        CANIf_IdText(e.Ccp->DtoId, dto, sizeof dto);
    }
    if (CanIf[0] != '\0')
        snprintf(where, sizeof where, "CAN interface '%s'", CanIf);
    else
        snprintf(where, sizeof where, "CAN slot %d channel %d", e.Ccp != nullptr ? e.Ccp->SendArg1 : 0,
                 e.Ccp != nullptr ? e.Ccp->SendArg2 : 0);
    snprintf(buf, (size_t)size, "%s, CRO %s, DTO %s", where, cro, dto);
}

// Adds to the ECU's own fault record, which is reset at the test-run start and reported at its
// end.
void vkCcp_PeerFault(tVK_CCP_Ecu &e, const char *kind, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    LogPeerFaultV(&e.PeerFaults, EC_General, e.PeerName, kind, fmt, ap);
    va_end(ap);
}

const char *vkCcp_CmdName(int cmd)
{
    switch (cmd) {
    case 0x01: return "CONNECT";
    case 0x02: return "SET_MTA";
    case 0x03: return "DNLOAD";
    case 0x04: return "UPLOAD";
    case 0x05: return "TEST";
    case 0x06: return "START_STOP";
    case 0x07: return "DISCONNECT";
    case 0x08: return "START_STOP_ALL";
    case 0x09: return "GET_ACTIVE_CAL_PAGE";
    case 0x0C: return "SET_S_STATUS";
    case 0x0D: return "GET_S_STATUS";
    case 0x0E: return "BUILD_CHKSUM";
    case 0x0F: return "SHORT_UP";
    case 0x10: return "CLEAR_MEMORY";
    case 0x11: return "SELECT_CAL_PAGE";
    case 0x12: return "GET_SEED";
    case 0x13: return "UNLOCK";
    case 0x14: return "GET_DAQ_SIZE";
    case 0x15: return "SET_DAQ_PTR";
    case 0x16: return "WRITE_DAQ";
    case 0x17: return "EXCHANGE_ID";
    case 0x18: return "PROGRAM";
    case 0x19: return "MOVE";
    case 0x1B: return "GET_CCP_VERSION";
    case 0x20: return "DIAG_SERVICE";
    case 0x21: return "ACTION_SERVICE";
    case 0x22: return "PROGRAM_6";
    case 0x23: return "DNLOAD_6";
    default: {
        // The text for an unlisted command lives in one static buffer that the next unlisted
        // command overwrites; use or copy it before calling again.
        static char buf[24];
        snprintf(buf, sizeof buf, "command 0x%02X", (unsigned)cmd & 0xFF);
        return buf;
    }
    }
}

void vkCcp_ClearDaq(tVK_CCP_Ecu &e)
{
    memset(e.DaqList, 0, sizeof e.DaqList);
    memset(e.Odt, 0, sizeof e.Odt);
    // Index 0 is a valid module and measurement, so zeroed elements would point at the first one;
    // -1 marks them as unused.
    for (tVK_CCP_Odt &o : e.Odt)
        for (tVK_CCP_OdtElem &x : o.Elem) x.Module = x.Measurement = -1;
    memset(e.RetryCount, 0, sizeof e.RetryCount);
    e.nDaqList = 0;
    e.CurDaqList = 0;
}

// ---- start-up and shut-down ----

int VK_CCP_Init_First(tCCP_SendFunc send)
{
    // An existing table means the master is already set up: the call changes nothing, not even the
    // send function. VK_CCP_Cleanup must come first to start afresh.
    if (VK_CCP != nullptr) return 0;
    CanSend = send != nullptr ? send : noSend;
    VK_CCP_Num = 0;
    setText(&ParamFName, nullptr);
    setText(&ParamFPath, nullptr);
    ParamTStamp = 0;
    if (ParamInf != nullptr) InfoDelete(ParamInf);
    ParamInf = nullptr;
    ParamUpdReq = 0;
    setText(&DAQParamFPath, nullptr);
    DAQParamTStamp = 0;
    if (DAQParamInf != nullptr) InfoDelete(DAQParamInf);
    DAQParamInf = nullptr;
    DAQParamUpdReq = 0;
    VK_CCP_ConfigUpdInf = 0;
    VK_CCP_SStart_SM_Id = -1;
    VK_CCP_ZidCh = -1;
    vkCcp_GuiFaults_Reset();
    if (CCP_Init() < 0) return -1;
    if (a2l_Init() < 0) return -2;
    return 0;
}

// Stores a copy, cut to 63 characters. Null or an empty alias makes vkCcp_Peer fall back to slot
// and channel.
void VK_CCP_SetCanIf(const char *alias)
{
    snprintf(CanIf, sizeof CanIf, "%s", alias != nullptr ? alias : "");
}

int VK_CCP_Init(void)
{
    return 0;
}

int VK_CCP_DeclQuants(void)
{
    return 0;
}

// Loads the file named by "<section>.CCPParameters", or "CCPParameters" without a section. Returns
// 0 if none is named, -1 if it is not found, otherwise the result of readFile. The ECU table is
// not touched here; ParamUpdReq leaves that to the test-run start.
int VK_CCP_Param_Get(tInfo *ecuParam, const char *section)
{
    const std::string p = section != nullptr && section[0] != '\0' ? std::string(section) + "." : std::string();
    const char *given = ecuParam != nullptr ? iGetStrOpt(ecuParam, (p + "CCPParameters").c_str(), nullptr) : nullptr;
    if (given == nullptr || given[0] == '\0') return 0;
    const std::string name = given;
    char *path = findFile(name.c_str());
    if (path == nullptr) {
        LogErrF(EC_Init, "Unable to find CCPParameters file %s", name.c_str());
        return -1;
    }
    if (!SimCore_Option_Check("ccp")) SimCore_Option_Add("ccp");
    const int64_t t = PathModTime(path);
    int rc = 0;
    if (ParamInf == nullptr || !same(name.c_str(), ParamFName) || !same(path, ParamFPath) || t > ParamTStamp) {
        tInfo *h = readFile(path, "CCPParameters", 1, name.c_str(), &rc);
        if (h != nullptr) {
            if (ParamInf != nullptr) InfoDelete(ParamInf);
            ParamInf = h;
            ParamUpdReq = 1;
            readDAQParameters(ecuParam, p);
        }
    } else {
        ParamUpdReq = 0;
    }
    setText(&ParamFName, name.c_str());
    setText(&ParamFPath, path);
    ParamTStamp = t;
    free(path);
    return rc;
}

int VK_CCP_End(void)
{
    for (int i = 0; i < VK_CCP_Num; i++) VK_CCP_Delete(i);
    return 0;
}

int VK_CCP_Cleanup(void)
{
    // The ECUs are released while the table and its count still exist, and before DaqTimeName is
    // cleared, since unbinding the quantity needs that name.
    VK_CCP_End();
    free(VK_CCP);
    VK_CCP = nullptr;
    VK_CCP_Num = 0;
    for (int i = 0; i < VarMap_Num; i++) free(VarMap[i]);
    free(VarMap);
    VarMap = nullptr;
    VarMap_Num = VarMap_NumMax = 0;
    if (ParamInf != nullptr) InfoDelete(ParamInf);
    if (DAQParamInf != nullptr) InfoDelete(DAQParamInf);
    ParamInf = DAQParamInf = nullptr;
    setText(&ParamFName, nullptr);
    setText(&ParamFPath, nullptr);
    setText(&DAQParamFPath, nullptr);
    ParamTStamp = DAQParamTStamp = 0;
    CanSend = nullptr;
    CanIf[0] = '\0';
    DaqTimeName.clear();
    vkCcp_GuiFaults_Reset();
    VK_CCP_ZidCh = -1;
    VK_CCP_ConfigUpdInf = 0;
    VK_CCP_SStart_SM_Id = -1;
    RunStartNo = 0;
    return 0;
}

// ---- test run ----

int VK_CCP_TestRun_Start(tInfo *inf, const char *prefix)
{
    if (VK_CCP_Num == 0 && ParamInf == nullptr && inf == nullptr) return 0;
    std::string p = prefix != nullptr && prefix[0] != '\0' ? std::string(prefix) + "." : std::string();
    tInfo *src = inf;
    if (src == nullptr) {
        src = ParamInf;
        p.clear();
        // Compared for difference, not for newer, so putting back an older copy of the file is
        // noticed too. If the read fails, the settings already in memory are used.
        if (ParamFPath != nullptr && PathModTime(ParamFPath) != ParamTStamp) {
            int rc = 0;
            tInfo *h = readFile(ParamFPath, "CCPParameters", 1, ParamFName, &rc);
            if (h != nullptr) {
                InfoDelete(ParamInf);
                src = ParamInf = h;
                ParamTStamp = PathModTime(ParamFPath);
                ParamUpdReq = 1;
            }
        }
    } else {
        ParamUpdReq = 1;
    }
    if (src == nullptr) return -2;
    if (ParamUpdReq && readEcus(src, p) < 0) return -1;
    ParamUpdReq = 0;
    for (int i = 0; i < VK_CCP_Num; i++) {
        tVK_CCP_Ecu &e = VK_CCP[i];
        LogPeerFaults_Reset(&e.PeerFaults);
        importA2l(i);
        if (e.A2l != nullptr) bindDaqTime(&e.DaqTime); // the table may have moved
        // A wait left over from an earlier run is marked as carried, so VK_CCP_Calc announces it
        // again. A new request for this ECU, handled next, takes precedence.
        if (e.StartWait != CCPWait_None) e.StartWait = CCPWait_Carried;
        if (i == VK_CCP_SStart_SM_Id) {
            e.StartWait = CCPWait_Requested;
            VK_CCP_SStart_SM_Id = -1;
        }
        // The first module's byte order counts for the whole ECU; without A2L data it is most
        // significant byte first.
        e.ByteOrder = e.A2l != nullptr && e.A2l->nModule > 0 ? e.A2l->Module[0].ModCommon.ByteOrder : A2LOrder_MsbFirst;
    }
    // Must follow the imports above, as parseMapping looks up each measurement in the A2L data.
    if (DAQParamUpdReq && DAQParamInf != nullptr) {
        for (int i = 0; i < VK_CCP_Num; i++) readMappings(i);
        DAQParamUpdReq = 0;
    }
    // Done at each start, even with unchanged files, because variables may have been registered
    // since the last one.
    for (int i = 0; i < VarMap_Num; i++) resolveVarMap(VarMap[i]);
    return 0;
}

int VK_CCP_TestRun_End(void)
{
    for (int i = 0; i < VK_CCP_Num; i++) {
        tVK_CCP_Ecu &e = VK_CCP[i];
        char module[300];
        snprintf(module, sizeof module, "CCP ECU #%d (%s)", i, e.Name != nullptr ? e.Name : "(null)");
        LogPeerFaults_Report(&e.PeerFaults, module);
        if (e.Ccp != nullptr && e.Ccp->nStrayCrm > 0) {
            Log("%s: %d answer%s of no pending command (later than the command's time-out) dropped\n", module,
                e.Ccp->nStrayCrm, e.Ccp->nStrayCrm == 1 ? "" : "s");
            // Cleared after reporting, so the next run counts from zero.
            e.Ccp->nStrayCrm = 0;
        }
    }
    vkCcp_GuiFaults_Report();
    return 0;
}

// ---- cycle ----

int VK_CCP_In(void)
{
    // The measurements go back to their start values in the cycle, at the first cycle of a run's
    // simulation start: the start thread that reads the ECUs runs beside this cycle, which polls
    // and decodes into the same values.
    const bool runStart = SimCore.State == SCState_StartSim && RunStartNo != SimCore.StartNo;
    // Remembering the start number limits the reset to one cycle per run: with StartNo 3 and
    // RunStartNo 2 the first cycle in this state resets, and the following ones find 3 equal to 3.
    if (runStart) RunStartNo = SimCore.StartNo;
    for (int i = 0; i < VK_CCP_Num; i++) {
        // Comes before the test for a connection, so the measurements of an ECU without one are
        // reset as well.
        if (runStart) vkCcp_RunStart(VK_CCP[i]);
        if (VK_CCP[i].Ccp == nullptr) continue;
        // Answer by answer: the data objects the ECU sent before an answer are decoded before
        // it is handled, those it sent after it once it is, so that a measurement holds what
        // the ECU sent from its start's answer to its stop's, whatever poll brings them.
        for (int more = 1; more == 1;) {
            more = CCP_TPL_PollToCRM(VK_CCP[i].Ccp);
            VK_CCP_InDAQ(i);
            VK_CCP_InCRO(i);
        }
        VK_CCP_SendStep(i);
    }
    return 0;
}

// Sends pending news and reports the state of the starts: -1 if an ECU is in error, else 1 while
// one is still waited for, else 0. An error does not end the loop, so the other ECUs are still
// served.
int VK_CCP_Calc(void)
{
    if (VK_CCP_ConfigUpdInf == 1) {
        if (VK_CCP_Num > 0) vkCcp_SendConfig();
        VK_CCP_ConfigUpdInf = 2;
    }
    int rc = 0;
    bool waiting = false;
    for (int i = 0; i < VK_CCP_Num; i++) {
        tVK_CCP_Ecu &e = VK_CCP[i];
        if (e.A2lUpdInfo == 1) {
            vkCcp_SendA2lUpdate(i);
            vkCcp_SendVarInfo(i);
            e.A2lUpdInfo = 2;
        }
        // The wait moves one step per cycle: requested or carried is announced once and becomes
        // told, and told ends when the ECU reaches Running. The comparison with >= relies on the
        // order of the state constants.
        if (e.StartWait == CCPWait_Requested || e.StartWait == CCPWait_Carried) {
            vkCcp_SendSimple(0x4100, i, 0, false);
            e.StartWait = CCPWait_Told;
        } else if (e.StartWait == CCPWait_Told && e.State >= CCPState_Running) {
            e.StartWait = CCPWait_None;
        } else if (e.StartWait == CCPWait_Cancelled) {
            e.StartWait = CCPWait_None;
        }
        if (e.State == CCPState_Error) rc = -1; // warned with the error answer (VK_CCP_InCRO)
        if (e.StartWait != CCPWait_None) waiting = true;
    }
    return rc != 0 ? rc : waiting ? 1 : 0;
}

int VK_CCP_Out(unsigned)
{
    return 0;
}

// ---- for user code ----

int VK_CCP_Dispatch_CAN_Msg(const tCAN_Msg *msg)
{
    // Offers the message to the ECUs in table order; the first to accept it ends the search, and
    // -1 means none did.
    for (int i = 0; i < VK_CCP_Num; i++) {
        const int rc = CCP_Dispatch_CAN_Msg(VK_CCP[i].Ccp, msg);
        if (rc >= 0) return rc;
    }
    return -1;
}

// Returns the non-negative number the transport gave the command, which is also its index in
// RetryCount, or -1. A failure is passed on to the GUI only for commands carrying the GUI's tag,
// with at most 6 parameter bytes; other callers must act on the -1 themselves.
int VK_CCP_SendCRO(int ecu, int tag, int cmd, const uint8_t *params, int nParams, int retries)
{
    if (!vkCcp_ValidEcu(ecu)) return -1;
    tVK_CCP_Ecu &e = VK_CCP[ecu];
    const int rc = CCP_TPL_Send(e.Ccp, tag, cmd, params, nParams);
    if (rc < 0) {
        if (tag == CCPTag_Gui)
            vkCcp_SendCmdStatus(CCPGui_CmdNotSent, ecu, cmd, e.Ccp != nullptr ? e.Ccp->Ctr : 0, rc, params,
                                nParams > 6 ? 6 : nParams);
        return -1;
    }
    e.RetryCount[rc] = retries;
    return rc;
}

int VK_CCP_PollTPL(int ecu)
{
    return vkCcp_ValidEcu(ecu) ? CCP_TPL_Poll(VK_CCP[ecu].Ccp) : -1;
}

// Drops the A2L data but keeps name, frames and connection. With the file name gone too, the next
// reading of the table sees a changed file and looks it up again.
void VK_CCP_FreeA2lData(int ecu)
{
    if (!vkCcp_ValidEcu(ecu)) return;
    tVK_CCP_Ecu &e = VK_CCP[ecu];
    if (e.A2l != nullptr) bindDaqTime(&Unbound);
    if (e.A2l != nullptr) a2l_FreeVariables(e.A2l);
    e.A2l = nullptr;
    free(e.A2lFName);
    free(e.A2lFPath);
    e.A2lFName = e.A2lFPath = nullptr;
    e.A2lTStamp = 0;
    e.A2lUpdInfo = 1;
}

void VK_CCP_Delete(int ecu)
{
    if (!vkCcp_ValidEcu(ecu)) return;
    releaseEcu(VK_CCP[ecu]);
}

const char *VK_CCP_RetCode2Str(int code)
{
    switch (code) {
    case 0x00: return "no error";
    case 0x01: return "DAQ processor overload";
    case 0x10: return "CMD processor busy";
    case 0x11: return "DAQ processor busy";
    case 0x12: return "internal timeout";
    case 0x18: return "key requested";
    case 0x19: return "session status requested";
    case 0x20: return "COLD START requested";
    case 0x21: return "calibration data init requested";
    case 0x22: return "DAQ list initialization requested";
    case 0x23: return "code update requested";
    case 0x30: return "unknown command";
    case 0x31: return "command syntax";
    case 0x32: return "parameter(s) out of range";
    case 0x33: return "access denied";
    case 0x34: return "overload";
    case 0x35: return "access locked";
    case 0x36: return "resource/function not available";
    default: {
        // Shared by the unlisted codes: the text is valid until the next one is asked for.
        static char buf[32];
        snprintf(buf, sizeof buf, "error #%d", code);
        return buf;
    }
    }
}

// Returns a handle owned by this module, or null if the key names no ECU or memory runs out. It is
// unresolved until the next test-run start. The key is kept by pointer, not copied, so its text
// must outlive the handle.
tVK_CCP_VarMap *VK_CCP_A2lVar_Register(const char *key)
{
    const int ecu = a2l_MappingKeyEcu(key);
    if (ecu < 0) return nullptr;
    if (VarMap_Num >= VarMap_NumMax) {
        // Grows in steps of 32: the 33rd registration enlarges the array to 64.
        auto **a = (tVK_CCP_VarMap **)realloc(VarMap, sizeof(tVK_CCP_VarMap *) * (size_t)(VarMap_NumMax + 32));
        if (a == nullptr) return nullptr;
        VarMap = a;
        VarMap_NumMax += 32;
    }
    auto *m = (tVK_CCP_VarMap *)calloc(1, sizeof(tVK_CCP_VarMap));
    if (m == nullptr) return nullptr;
    m->Ecu = ecu;
    m->Key = key;
    VarMap[VarMap_Num++] = m;
    return m;
}

double VK_CCP_A2lVar_In(const tVK_CCP_VarMap *m)
{
    // An unresolved variable reads as 0, which a caller cannot tell from a measured 0.
    if (m == nullptr || m->Var.A2L == nullptr || m->Var.Meas == nullptr || m->Var.Meas->DDValue == nullptr) return 0;
    return a2l_VarGetValue(&m->Var);
}

// Writing to an unresolved variable is silently ignored, so user code may call this before the
// first start.
void VK_CCP_A2lVar_Out(const tVK_CCP_VarMap *m, double value)
{
    if (m == nullptr || m->Var.A2L == nullptr || m->Var.Meas == nullptr || m->Var.Meas->DDValue == nullptr) return;
    a2l_VarSetValue(&m->Var, value);
}
