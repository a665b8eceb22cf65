// ADTF coupling: the record, the parameter file, the set-up of sockets, RPC connection and
// streams, switching off and clean-up, the GUI's commands and the status sent to it, and the
// run level driven through the session's RPC library (loaded at run time). Start-up and
// shut-down, main thread.
#include "cosim/adtf/ADTF.h"

#include "core/dict/DataDict.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "cosim/adtf/ADTF_DDict.h"
#include "cosim/adtf/ADTF_Map.h"
#include "cosim/adtf/ADTF_Net.h"
#include "infofile/Info.h"
#include "zid/Zids.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Zeroed, but with no socket (0 would be the standard input) and no run level known.
tADTF initialRecord(void)
{
    // The memset makes every pointer NULL and every count 0, which is what the free functions
    // below expect of a record that was never set up.
    tADTF a;
    std::memset(&a, 0, sizeof a);
    a.udpRecvSock = a.udpSendSock = a.tcpSock = -1;
    a.runLevelInitial = a.runLevelCurrent = ADTF_RunLevelNone;
    return a;
}

} // namespace

tADTF adtf = initialRecord();
// The first ADTF_Init sets this back to NULL, so a hook has to be installed after it; later calls
// of ADTF_Init leave it alone.
int (*ADTF_TxHookFct)(const char *streamName, uint64_t cycle) = nullptr;
// May be NULL: sendStatus then sends nothing but still counts the status as reported.
void (*ADTF_AppMsgSend)(int channel, const void *data, int len) = ZidsSendAppMsg;
int ADTF_ProgramVersion = 0;

namespace {

// What sendStatus last reported and when it is due again; -1 stands for nothing reported yet.
int oldADTFState = -1;
double nextStatusTime = 0.0;
// True until ADTF_Init has run once. Only that run overwrites the whole record; later runs switch
// off and free what the previous one built.
bool first_call = true;

// The RPC library's entry points.
struct tRPC {
    // These pointers lead into the loaded library, so they may be called only while adtf.rpcLib is
    // set. The ADTF_RPC_ functions and ensureRunLevel test that before each call.
    int (*Init)(const char *url);
    void (*Cleanup)(void);
    int (*GetRunlevel)(void);
    int (*SetRunlevel)(int level);
    int (*SetupConnection)(const char *host, uint16_t port, int tcp);
    const char *(*LastAnswer)(void); // optional: the session's last answer, for the messages
} rpc;

// A text a peer sent, for a message: at most 60 characters, every byte but printable ASCII as
// \xNN.
std::string peerText(const char *s)
{
    std::string out;
    // Read as unsigned char, because a plain char may be negative: 0x80 would then print as
    // ffffff80 instead of two digits.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p != '\0'; ++p) {
        // The length is tested before a byte is added, so 61 printable characters give 60 and
        // "...", while an escape added at length 59 brings the text to 63 before the dots.
        if (out.size() >= 60) return out + "...";
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", *p);
        out += *p >= 0x20 && *p < 0x7f ? std::string(1, static_cast<char>(*p)) : std::string(hex);
    }
    return out;
}

// Whether the text is a decimal integer and nothing else.
bool integerText(const char *s)
{
    char *end = nullptr;
    std::strtol(s, &end, 10);
    // The first test refuses a text without digits, the empty one included; the second refuses a
    // rest, as in "80x". Leading blanks and a sign pass, since strtol accepts them: "-2" is an
    // integer here.
    return end != s && *end == '\0';
}

char *dupText(const char *s)
{
    return s != nullptr ? strdup(s) : nullptr;
}

// Replaces a text the record owns; NULL just frees it. The old text is freed before the new one is
// copied, so s must not point into *field.
void setText(char **field, const char *s)
{
    std::free(*field);
    *field = dupText(s);
}

std::string configPath(const char *name)
{
    std::string p = SimCore.ProjectDir != nullptr ? SimCore.ProjectDir : "";
    const char *data =
        SimCore.DataDir != nullptr && SimCore.DataDir[0] != '\0' ? SimCore.DataDir : "Data";
    // A slash goes only between parts: project "/p" without a DataDir gives "/p/Data/Config/name",
    // and without a project directory the result is the relative "Data/Config/name", not one
    // starting at the root.
    for (const char *part : {data, "Config", name}) {
        if (!p.empty() && p.back() != '/') p += '/';
        p += part;
    }
    return p;
}

// The name in the project's Data/Config, else the name itself; "" when neither is found.
std::string locateConfig(const char *name)
{
    if (name == nullptr || name[0] == '\0') return "";
    std::string p = configPath(name);
    if (PathIsFile(p.c_str())) return p;
    // InfoLocateFile hands over an allocated name; it is copied into p and freed here.
    if (char *l = InfoLocateFile(p.c_str(), 0)) {
        p = l;
        std::free(l);
        return p;
    }
    // Last resort, for a name that is already a usable path, absolute or relative to the working
    // directory. The project's own file therefore wins over one of the same name there.
    if (PathIsFile(name)) return name;
    return "";
}

// Reports a failure in the log only. The caller goes on with inf as InfoRead left it, and entries
// missing from it get the defaults at the iGet...Opt calls.
void readInto(tInfo *inf, const std::string &path)
{
    tInfoError *errors = nullptr;
    int rc = InfoRead(&errors, inf, path.c_str());
    if (rc < 0) {
        LogWarnF(1, "ADTF: Can't read parameter file '%s'", path.c_str());
    } else if (rc > 0) {
        LogErrF(1, "ADTF: Syntax error in parameter file '%s'", path.c_str());
        LogPErrors(errors);
    }
}

// The parameter file name (located as above) read into inf; a warning where it is not found.
void readNamed(tInfo *inf, const char *name)
{
    const std::string path = locateConfig(name);
    if (path.empty())
        LogWarnF(1, "ADTF: Parameter file doesn't exist, file '%s'", name);
    else
        readInto(inf, path);
}

// "http://" host ":" port, port a decimal number 1..65535; the host part into host.
bool parseHostURL(const char *url, std::string &host)
{
    if (url == nullptr || std::strncmp(url, "http://", 7) != 0) return false;
    const char *h = url + 7, *colon = std::strchr(h, ':');
    if (colon == nullptr || colon == h) return false;
    const char *p = colon + 1;
    long port = 0;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        port = port * 10 + (*p - '0');
        // Tested after each digit, so port stays far from overflowing however many digits follow.
        if (port > 65535) return false;
        p++;
    }
    // Only the end of the text or a path may follow the digits: "8000abc" is refused, and so is
    // port 0.
    if ((*p != '\0' && *p != '/') || port == 0) return false;
    host.assign(h, colon);
    return true;
}

void sendStatus(bool force)
{
    const int status = ADTF_GetState();
    const double now = SysGetTime();
    // A changed status goes out at once; an unchanged one is repeated when more than 5 s have
    // passed since the last message, so callers may call this as often as they like.
    if (!force && status == oldADTFState && now <= nextStatusTime) return;
    // Always 16 bytes: the eight letters, the status in byte 8 and zeros for the rest.
    unsigned char msg[16] = {
        'A', 'D', 'T', 'F', 's', 't', 'a', 't', static_cast<unsigned char>(status)};
    if (ADTF_AppMsgSend != nullptr) ADTF_AppMsgSend(2, msg, sizeof msg);
    oldADTFState = status;
    nextStatusTime = now + 5.0;
}

void switchOff(void)
{
    // Makes repeated calls harmless: ADTF_End after a "Stop" command, or a failed set-up followed
    // by a new ADTF_Init, does nothing the second time.
    if (!adtf.active) return;
    // Cleared first, so that ADTF_GetState yields ADTF_StatNotConnected and the sendStatus at the
    // end reports the change. The run level is put back here, while the library may still be
    // loaded; ADTF_Cleanup, which unloads it, has to come later.
    adtf.active = 0;
    ADTF_CloseConnection();
    ADTF_RPC_ResetRunlevel();
    ADTF_StopMapping();
    sendStatus(false);
}

void freeRequests(void)
{
    // Every request is given up through ADTF_DeleteDataRequest before the array goes. ADTF_Cleanup
    // calls this ahead of freeStreams, while the buffers the requests refer to still exist.
    for (uint32_t i = 0; i < adtf.nRequests; i++) ADTF_DeleteDataRequest(i);
    std::free(adtf.requests);
    adtf.requests = nullptr;
    adtf.nRequests = adtf.nRequestsAlloc = 0;
}

void freeStreams(tADTF_Stream *&streams, uint32_t &n)
{
    // n counts the lines taken, not the slots allocated; the slots behind it are zeroed and own
    // nothing. Pointer and count are references and are reset, so a second call does nothing.
    for (uint32_t i = 0; i < n; i++) ADTF_FreeStream(&streams[i]);
    std::free(streams);
    streams = nullptr;
    n = 0;
}

// The stream lines of key, in line order; lines that do not scan are skipped.
int readStreams(const char *key, int withRate, tADTF_Stream *&streams, uint32_t &n)
{
    // Expects n to be 0 and streams to hold nothing, as ADTF_Cleanup leaves them: the pointer is
    // overwritten without a free.
    const char **lines = iGetTxtOpt(adtf.inf, key);
    int count = 0;
    for (const char **l = lines; l != nullptr && *l != nullptr; l++) count++;
    // One zeroed slot per line is enough, since a line yields at most one stream. The array never
    // grows afterwards, so pointers to its elements stay valid until freeStreams.
    streams =
        count > 0
            ? static_cast<tADTF_Stream *>(std::calloc(static_cast<size_t>(count), sizeof *streams))
            : nullptr;
    int rc = 0;
    for (int i = 0; i < count; i++) {
        // Indexed by n, not i, so the streams stay without gaps: if the second of three lines does
        // not scan, the third goes into streams[1] and n ends at 2.
        tADTF_Stream &s = streams[n];
        int r = ADTF_ScanStreamLine(lines[i], key, i + 1, withRate, &s);
        // An overlong name fails the set-up, but the loop goes on, so that all such lines are
        // logged in one run.
        if (r < 0) rc = -1;
        if (r != 1) {
            // Wipes what a partly scanned line may have left, since the next line uses the same
            // slot.
            std::memset(&s, 0, sizeof s);
            continue;
        }
        char k[160];
        std::snprintf(k, sizeof k, "ADTF.%s.showDDict", s.name);
        s.showDDict = iGetLongOpt(adtf.inf, k, 0) != 0;
        n++;
    }
    // Only the array of pointers is freed here, not the lines themselves.
    std::free(lines);
    return rc;
}

// Turns the stream names read earlier into layouts, so readStreams has to run first. The first
// stream that cannot be built ends it with -1. A stream whose description has errors still counts
// as built, but with a layout other than ADTF_LayoutFixed, which getMappings then passes over.
int setupStreams(void)
{
    const std::string path = locateConfig(adtf.ddlFName);
    if (path.empty()) {
        LogWarnF(1, "ADTF: Parameter file doesn't exist, file '%s'", adtf.ddlFName);
        LogWarnF(1, "ADTF IF: Can't find DDL file '%s'", adtf.ddlFName);
        return -1;
    }
    tADTF_DDL *ddl = ADTF_DDL_Load(path.c_str());
    if (ddl == nullptr) return -1;
    const char *vtext = nullptr;
    int v = ADTF_DDL_Version(ddl, &vtext);
    if (v < 0) {
        ADTF_DDL_Free(ddl);
        return -1;
    }
    adtf.ddlVersion = v;
    // Copied, because the description is freed at the end of this function while the version text
    // is kept in the record.
    setText(&adtf.ddlVersionStr, vtext);
    int rc = 0;
    for (uint32_t i = 0; i < adtf.nInStreams && rc == 0; i++)
        rc = ADTF_CreateStream(ddl, &adtf.inStreams[i]);
    for (uint32_t i = 0; i < adtf.nOutStreams && rc == 0; i++)
        rc = ADTF_CreateStream(ddl, &adtf.outStreams[i]);
    ADTF_DDL_Free(ddl);
    return rc;
}

void getMappings(tADTF_Stream &s)
{
    // Mapping lines are read only for streams with a fixed layout; for the others the StreamMap
    // entry is ignored without a message.
    if (s.dynamic != ADTF_LayoutFixed) return;
    char key[160];
    std::snprintf(key, sizeof key, "ADTF.%s.StreamMap", s.name);
    const char **lines = iGetTxtOpt(adtf.inf, key);
    int n = 0;
    for (const char **l = lines; l != nullptr && *l != nullptr; l++) n++;
    if (n > 0) ADTF_GetMappings(&s, lines, n, key);
    std::free(lines);
}

// The streams the synchronisation counts: in modes 2 and 3 "ADTF.Sync.StreamName" names an
// input stream, in mode 3 "ADTF.Sync.StreamNameOut" an output stream too. A name that is none of
// them would never arrive or leave: each cycle would wait out its time-out. False after the
// error naming key, file and value.
bool syncStreamsKnown(void)
{
    // Looks name up in one stream list and, while searching, collects the names for the error, for
    // example "(a, b)", or "(none)" for an empty list. A missing entry arrives here as "" and
    // fails like any unknown name.
    auto known = [](const char *key, const char *name, const tADTF_Stream *streams, uint32_t n,
                    const char *what) {
        std::string names;
        for (uint32_t i = 0; i < n; i++) {
            if (std::strcmp(streams[i].name, name) == 0) return true;
            names += (names.empty() ? "" : ", ") + std::string(streams[i].name);
        }
        iValueError(adtf.inf, key, "ADTF: Sync stream '%s' is none of the %s streams (%s)", name,
                    what, names.empty() ? "none" : names.c_str());
        return false;
    };
    // The other modes do not use these names, so entries left over in the parameter file do no
    // harm there.
    const uint32_t m = adtf.syncMode;
    if (m != ADTF_SyncCycles && m != ADTF_SyncCount) return true;
    if (!known("ADTF.Sync.StreamName", adtf.syncStreamIn, adtf.inStreams, adtf.nInStreams, "input"))
        return false;
    return m != ADTF_SyncCount || known("ADTF.Sync.StreamNameOut", adtf.syncStreamOut,
                                        adtf.outStreams, adtf.nOutStreams, "output");
}

uint32_t *syncSignal(const char *name)
{
    void *p = nullptr;
    // The size is all that is checked before the pointer is taken as uint32_t; the signal's type
    // is not looked at. A name that is not found gives a negative size, which the message shows as
    // 0. The streams must be built before this is called.
    int size = ADTF_GetDataPtr(name, &p);
    if (size != 4) {
        LogErrF(
            1,
            "ADTF: Can't get correct sync-signal '%s', got variable size of '%d' but expected '4'",
            name, size < 0 ? 0 : size);
        return nullptr;
    }
    return static_cast<uint32_t *>(p);
}

void logStreams(void)
{
    Log("ADTF module initialized:\n");
    Log("Input-Streams (%d):\n", static_cast<int>(adtf.nInStreams));
    for (uint32_t i = 0; i < adtf.nInStreams; i++) {
        const tADTF_Stream &s = adtf.inStreams[i];
        // Sizes and element counts are printed only for a fixed layout.
        if (s.dynamic != ADTF_LayoutFixed)
            Log(" * '%s' (dynamic)\n", s.name);
        else
            Log(" * '%s' (%u elements, serialized size = %u B, deserialized size: %u B)\n", s.name,
                s.nElements, s.serSize, s.deserSize);
    }
    Log("Output-Streams (%d):\n", static_cast<int>(adtf.nOutStreams));
    for (uint32_t i = 0; i < adtf.nOutStreams; i++) {
        const tADTF_Stream &s = adtf.outStreams[i];
        if (s.dynamic != ADTF_LayoutFixed)
            Log(" * '%s' (dynamic, update rate: %hu)\n", s.name,
                static_cast<unsigned short>(s.rate));
        else
            Log(" * '%s' (%u elements, update rate: %hu, serialized size = %u B, deserialized "
                "size: %u B)\n",
                s.name, s.nElements, static_cast<unsigned short>(s.rate), s.serSize, s.deserSize);
    }
}

std::string thisHost(void)
{
    char host[257] = "";
    if (gethostname(host, 256) != 0) host[0] = '\0';
    // gethostname need not terminate a name it had to cut; the extra byte, beyond the 256 passed
    // to it, ensures an end. If the call fails, the result is "".
    host[256] = '\0';
    return host;
}

// The level in force, asked of the library when none is known yet, then set to level.
void ensureRunLevel(int level)
{
    if (adtf.rpcLib == nullptr) return;
    // The first valid level seen is kept as the one ADTF_RPC_ResetRunlevel goes back to, so it has
    // to be asked before anything is set. An answer out of range leaves it unknown, and the next
    // call asks again.
    if (adtf.runLevelInitial < 0) {
        int l = rpc.GetRunlevel();
        if (l >= 0 && l <= ADTF_RunLevelMax) adtf.runLevelInitial = adtf.runLevelCurrent = l;
    }
    // Stores what the library returns, not what was wanted. If the level was not reached the two
    // differ, and the next call tries again; once they agree, no further call is made.
    if (adtf.runLevelCurrent != level) adtf.runLevelCurrent = rpc.SetRunlevel(level);
}

} // namespace

// ---- parameter file and set-up ----

tInfo *ADTF_ReadConfig(const char *fname)
{
    // Always returns an Info object, which the caller deletes. Without a file it is empty, so
    // "ADTF.active" takes its default 0 and the coupling stays off.
    tInfo *inf = InfoNew();
    if (fname != nullptr) {
        readNamed(inf, fname);
        return inf;
    }
    const char *name = SimCore.SimParam != nullptr
                           ? iGetStrOpt(SimCore.SimParam, "ADTFParam.FName", nullptr)
                           : nullptr;
    if (name == nullptr || name[0] == '\0') return inf;
    if (SimCore.ConfigExt != nullptr && SimCore.ConfigExt[0] != '\0') {
        // A variant for the present configuration extension comes first: name "adtf" with
        // extension "pc1" looks for "adtf.pc1" in Data/Config. It is used only if it reads without
        // any error.
        const std::string host = configPath((std::string(name) + "." + SimCore.ConfigExt).c_str());
        tInfoError *errors = nullptr;
        if (PathIsFile(host.c_str()) && InfoRead(&errors, inf, host.c_str()) == 0) return inf;
        // The failed read may have left entries behind; a fresh object keeps them from mixing with
        // those of the general file.
        InfoDelete(inf);
        inf = InfoNew();
    }
    readNamed(inf, name);
    return inf;
}

int ADTF_SetupInterface(void)
{
    // Needs adtf.inf read and the previous set-up freed by ADTF_Cleanup. On -1 parts of the set-up
    // may remain, such as texts, streams or the loaded library; ADTF_Init then switches off, and
    // the next ADTF_Cleanup frees them.
    tInfo *inf = adtf.inf;
    const char *url = iGetStrOpt(inf, "ADTF.HostURL", "http://localhost:8000");
    std::string host;
    if (!parseHostURL(url, host)) {
        iValueError(inf, "ADTF.HostURL", "ADTF: Not a valid Host URL: %s", url);
        return -1;
    }
    setText(&adtf.hostURL, url);
    setText(&adtf.udpHost, host.c_str());
    setText(&adtf.tcpHost, host.c_str());
    // Only marks the sockets as not open and closes nothing; ADTF_Cleanup has closed earlier ones.
    adtf.udpRecvSock = adtf.udpSendSock = adtf.tcpSock = -1;
    adtf.udpRecvTimeout = 5.0;
    adtf.runLevelInitial = adtf.runLevelCurrent = ADTF_RunLevelNone;
    adtf.state = ADTF_Unsubscribed;
    adtf.timeOffset = adtf.lastRecvTS = adtf.estimatedTS = 0;
    adtf.nRefused = adtf.nForeign = 0;
    LogPeerFaults_Reset(&adtf.peerFaults);
    adtf.peer[0] = '\0';
    adtf.syncCycleCount = 0;
    adtf.syncCountIn = adtf.syncCountOut = 0;
    adtf.syncTimeDiff = 0.0;

    int port = 5000;
    // Only the UDP branch below uses this port, as the first one to try for receiving.
    if (iGetIntIn(inf, "ADTF.Port", 5000, 1, 65535, &port) < 0) return -1;
    setText(&adtf.syncStreamIn, iGetStrOpt(inf, "ADTF.Sync.StreamName", ""));
    setText(&adtf.syncStreamOut, iGetStrOpt(inf, "ADTF.Sync.StreamNameOut", ""));
    // A negative mode becomes a huge unsigned number (-1 gives 4294967295), so the one upper limit
    // below catches it too.
    adtf.syncMode = static_cast<uint32_t>(iGetLongOpt(inf, "ADTF.Sync.Mode", 0));
    if (adtf.syncMode > ADTF_SyncSignals) {
        LogWarnF(1, "ADTF: Unknown synchronization mode %u, synchronization deactivated",
                 adtf.syncMode);
        adtf.syncMode = ADTF_SyncOff;
    }
    // Stored in 16 bits, so a value above 65535 wraps: 70000 becomes 4464.
    adtf.syncExpUpdCycleCount =
        static_cast<uint16_t>(iGetLongOpt(inf, "ADTF.Sync.ExpUpdCycleCount", 100));
    adtf.syncTimeout = iGetDblOpt(inf, "ADTF.Sync.TimeOut", 1.0);
    setText(&adtf.syncSigIn, iGetStrOpt(inf, "ADTF.Sync.SigNameIn", ""));
    setText(&adtf.syncSigOut, iGetStrOpt(inf, "ADTF.Sync.SigNameOut", ""));
    adtf.syncMaxPermDev = static_cast<uint32_t>(iGetLongOpt(inf, "ADTF.Sync.MaxPermDev", 0));
    adtf.syncStep = static_cast<uint32_t>(iGetLongOpt(inf, "ADTF.Sync.Step", 1));
    // Zero is replaced by the default 1.
    if (adtf.syncStep == 0) adtf.syncStep = 1;
    adtf.versionTimeout = iGetDblOpt(inf, "ADTF.Version.TimeOut", 5.0);
    // Another word would be taken for UDP, and a session speaking TCP would never answer: the
    // start would wait out its 30 s for the subscription.
    const char *proto = iGetStrOpt(inf, "ADTF.Protocol", "TCP");
    adtf.useTCP = std::strcmp(proto, "TCP") == 0;
    if (!adtf.useTCP && std::strcmp(proto, "UDP") != 0) {
        iValueError(inf, "ADTF.Protocol", "ADTF: Protocol '%s' is neither 'TCP' nor 'UDP'", proto);
        return -1;
    }
    adtf.syncRunLevel = iGetBoolOpt(inf, "ADTF.SyncRunLevel", 0) != 0;
    setText(&adtf.bindAddr, iGetStrOpt(inf, "ADTF.BindAddress", ""));
    adtf.useDVA = SimCore.SimParam != nullptr
                      ? static_cast<int>(iGetLongOpt(SimCore.SimParam, "ADTF.useDVA", 1))
                      : 1;

    const char *version = iGetStrOpt(inf, "ADTF.Version", "3");
    if (std::strcmp(version, "3") != 0)
        LogErrF(1, "ADTF: Version '%s' is not supported:", version);
    else
        adtf.adtfVersion = 2;

    const char *ddl = iEntryExists(inf, "ADTF.DDL_filename")
                          ? iGetStrOpt(inf, "ADTF.DDL_filename", "")
                          : iGetStr(inf, "ADTF.DDL_filename");
    if (ddl == nullptr || ddl[0] == '\0') {
        LogErrF(1, "ADTF: No ddl file specified.");
        return -1;
    }
    setText(&adtf.ddlFName, ddl);

    if (!adtf.useTCP) {
        bool ok = false;
        // Takes the first of up to 100 ports that can be opened: 5000 to 5099 by default, or 65500
        // to 65535 when starting at 65500. p is a long, so it cannot wrap round past 65535. This
        // has to precede the RPC set-up, which tells the session the port found.
        for (long p = port; p <= port + 99 && p <= 65535 && !ok; p++) {
            if (ADTF_UDPCreateRecvSocket(adtf.bindAddr, static_cast<uint16_t>(p),
                                         &adtf.udpRecvSock) == 0) {
                adtf.udpRecvPort = static_cast<uint16_t>(p);
                ok = true;
            }
        }
        if (!ok) {
            LogErrF(1, "ADTF: Failed to open UDP socket.");
            return -1;
        }
    }

    // The session's RPC library tells on which port its plug-in listens.
    const char *lib = SimCore.SimParam != nullptr
                          ? iGetStrOpt(SimCore.SimParam, "ADTF.RPC.LibPath", nullptr)
                          : nullptr;
    std::string libPath = lib != nullptr && lib[0] != '\0' ? lib : "lib/libadtf_rpc.so";
    if (ADTF_RPC_LoadLibrary(libPath.c_str()) != 0) {
        ADTF_CloseSockets();
        return -1;
    }
    // What came back is named: a session that was reached and answered nonsense is no
    // session that could not be reached.
    const int init = ADTF_RPC_Init(adtf.hostURL);
    // With TCP there is no receiving port of our own, so 0 is passed. The set-up is not attempted
    // after a failed init; the -1 then leads into the branch below.
    const int portRPC = init == 0 ? ADTF_RPC_SetupConnection(thisHost().c_str(), adtf.useTCP ? 0 : adtf.udpRecvPort,
                                                             adtf.useTCP)
                                  : -1;
    // The order of the messages matters: a failed init first, then a text that is no number, then
    // a negative result, and what is left is 0 or above 65535. An answer "abc" is thus quoted even
    // if the library turned it into 0, while "70000" is reported as a port out of range.
    if (init != 0 || portRPC < 1 || portRPC > 65535) {
        // A library that tells what the session answered: an answer that is no number is named
        // (as a number, 0 or -2, it would name a port or a failure the session never sent).
        const char *said = ADTF_RPC_LastAnswer();
        const std::string answer = said != nullptr ? peerText(said) : "";
        if (init != 0)
            LogErrF(1, "ADTF: RPC connection to %s failed: no session answered (ADTF_RPC_Init returned %d).",
                    adtf.hostURL, init);
        else if (said != nullptr && *said != '\0' && !integerText(said))
            LogErrF(1, "ADTF: The session at %s answered the stream set-up (ADTF_RPC_SetupConnection) with '%s': "
                       "no port number (1 .. 65535).",
                    adtf.hostURL, answer.c_str());
        else if (portRPC < 0)
            LogErrF(1, "ADTF: RPC connection to %s failed: the session gave no answer to the stream set-up "
                       "(ADTF_RPC_SetupConnection returned %d).",
                    adtf.hostURL, portRPC);
        else
            LogErrF(1, "ADTF: The session at %s answered the stream set-up (ADTF_RPC_SetupConnection) with port "
                       "%d: no port its plug-in can listen on (1 .. 65535).",
                    adtf.hostURL, portRPC);
        // Unloaded only after the messages, since the answer's text comes from the library.
        ADTF_RPC_UnloadLibrary();
        ADTF_CloseSockets();
        return -1;
    }
    // The range check above makes the narrowing to 16 bits lossless.
    if (adtf.useTCP)
        adtf.tcpPort = static_cast<uint16_t>(portRPC);
    else
        adtf.udpSendPort = static_cast<uint16_t>(portRPC);
    std::snprintf(adtf.peer, sizeof adtf.peer, "%s:%d", host.c_str(), portRPC);

    if (VK_RT_active && adtf.syncMode != ADTF_SyncOff) {
        LogWarnF(1,
                 "ADTF: Synchronization is not supported in realtime context (Mode = "
                 "%d).\nSynchronization will be "
                 "deactivated",
                 static_cast<int>(adtf.syncMode));
        adtf.syncMode = ADTF_SyncOff;
    }

    // The order counts, and the first failure skips the rest: the synchronisation names can be
    // checked only once both lists are read, and the layouts are built last. The RPC library stays
    // loaded on this path until ADTF_Cleanup.
    if (readStreams("ADTF.Stream.In", 0, adtf.inStreams, adtf.nInStreams) != 0 ||
        readStreams("ADTF.Stream.Out", 1, adtf.outStreams, adtf.nOutStreams) != 0 ||
        !syncStreamsKnown() || setupStreams() != 0) {
        ADTF_CloseSockets();
        return -1;
    }

    // Connecting comes after the streams are built, so a faulty parameter file or description ends
    // the set-up before the session sees a connection.
    if (adtf.useTCP) {
        if (ADTF_TCPConnect(adtf.tcpHost, adtf.tcpPort, 1, 0, &adtf.tcpSock) != 0) {
            LogErrF(1, "Failed to connect to ADTF MessageBus on %s", adtf.hostURL);
            return -1;
        }
    } else if (ADTF_UDPCreateSendSocket(adtf.udpHost, adtf.udpSendPort, &adtf.sendAddr,
                                        &adtf.udpSendSock) != 0) {
        ADTF_CloseSockets();
        return -1;
    }

    // The mappings need the finished layouts, and both lists are done before the quantities are
    // declared and the sync signals looked up.
    for (uint32_t i = 0; i < adtf.nInStreams; i++) getMappings(adtf.inStreams[i]);
    for (uint32_t i = 0; i < adtf.nOutStreams; i++) getMappings(adtf.outStreams[i]);
    ADTF_DeclQuants();

    if (adtf.syncMode == ADTF_SyncSignals) {
        // Trouble with the signals only turns synchronisation off; the set-up itself goes on.
        if (adtf.syncSigIn[0] == '\0' || adtf.syncSigOut[0] == '\0') {
            LogErrF(1, "ADTF: Sync signals are not defined");
            adtf.syncMode = ADTF_SyncOff;
        } else {
            adtf.syncSigInPtr = syncSignal(adtf.syncSigIn);
            adtf.syncSigOutPtr =
                adtf.syncSigInPtr != nullptr ? syncSignal(adtf.syncSigOut) : nullptr;
            // One test covers both signals, because the output pointer stays NULL when the input
            // signal was not found.
            if (adtf.syncSigOutPtr == nullptr) adtf.syncMode = ADTF_SyncOff;
        }
    }

    long sum = 0;
    for (uint32_t i = 0; i < adtf.nOutStreams; i++) {
        const tADTF_Stream &s = adtf.outStreams[i];
        // Also keeps the division below from dividing by zero.
        if (s.rate == 0) continue;
        // Each stream's share is rounded to a whole number: 1000 elements at rate 10 with a DeltaT
        // of 1 ms add 100. A sum of exactly 10000 still passes.
        sum = static_cast<long>(static_cast<double>(sum) +
                                (s.nElements / s.rate) * SimCore.DeltaT / 0.001 + 0.5);
    }
    if (sum > 10000) {
        LogErrF(1, "Too many elements to send per ms(%ld) (Maximum is 10000)", sum);
        return -1;
    }
    logStreams();
    // Set only when everything above has succeeded; ADTF_Cleanup clears it.
    adtf.initialized = 1;
    return 0;
}

int ADTF_Init(void)
{
    // Called at start and again for each "Reinit" command. Later calls must switch off first,
    // while the old sockets, library and streams are still there to end the connection with.
    if (first_call) {
        adtf = initialRecord();
        ADTF_TxHookFct = nullptr;
        first_call = false;
    } else {
        switchOff();
    }
    // A new set-up gives every request up (pointer requests get their pointer set to NULL):
    // they would point into the old buffers.
    ADTF_Cleanup();
    if (adtf.inf != nullptr) InfoDelete(adtf.inf);
    // With no name from a "Reinit" command this is NULL, and the file named in the simulation
    // parameters is read.
    adtf.inf = ADTF_ReadConfig(adtf.reinitFName);
    // Set before the set-up runs, because switchOff does nothing for an inactive coupling and has
    // to take effect when the set-up fails.
    adtf.active = iGetBoolOpt(adtf.inf, "ADTF.active", 0) != 0;
    if (adtf.active) {
        if (ADTF_SetupInterface() != 0) {
            LogErrF(1, "ADTF: Errors in initialization - interface is inactive");
            adtf.initFailed = 1;
            switchOff();
            return -1;
        }
        if (adtf.syncRunLevel) ADTF_RPC_SetRunlevel(ADTF_RunLevelReady);
        // What the session and other senders sent wrong, warned once per sender and kind.
        DDefInt(nullptr, "ADTF.nPeerFaults", "", &adtf.peerFaults.nFault, DDictPlace_None);
    }
    adtf.initFailed = 0;
    return 0;
}

int ADTF_End(void)
{
    // Ends the connection only. Streams, requests and parameters stay in memory until
    // ADTF_Cleanup.
    switchOff();
    return 0;
}

int ADTF_Cleanup(void)
{
    ADTF_CloseSockets();
    freeRequests();
    freeStreams(adtf.inStreams, adtf.nInStreams);
    freeStreams(adtf.outStreams, adtf.nOutStreams);
    for (char **t :
         {&adtf.ddlFName, &adtf.ddlVersionStr, &adtf.udpHost, &adtf.tcpHost, &adtf.syncStreamIn,
          &adtf.syncStreamOut, &adtf.syncSigIn, &adtf.syncSigOut, &adtf.hostURL, &adtf.bindAddr})
        setText(t, nullptr);
    adtf.syncSigInPtr = adtf.syncSigOutPtr = nullptr;
    adtf.initialized = 0;
    // The library's own clean-up has to run before it is unloaded; both calls do nothing when none
    // is loaded.
    ADTF_RPC_Cleanup();
    ADTF_RPC_UnloadLibrary();
    // ADTF_Init calls this function too and needs reinitFName right afterwards, so the name and
    // the parameters are given up only at shut-down.
    if (SimCore.State == SCState_ShutDown) {
        setText(&adtf.reinitFName, nullptr);
        if (adtf.inf != nullptr) InfoDelete(adtf.inf);
        adtf.inf = nullptr;
    }
    return 0;
}

int ADTF_GetState(void)
{
    // Tested first, since adtf.state may still hold the last connection state after switching off.
    if (!adtf.active) return ADTF_StatNotConnected;
    switch (adtf.state) {
    case ADTF_SubscribeSent:
    case ADTF_Subscribed:
        return ADTF_StatSubscribing;
    case ADTF_Connected:
        return ADTF_StatConnected;
    case ADTF_UnsubscribeSent:
        return ADTF_StatUnsubscribing;
    default:
        return ADTF_StatNotConnected;
    }
}

// ---- GUI ----

int ADTF_ZidMsg_Eval(int channel, const char *msg, int len)
{
    // Returns 0 for a command carried out and -1 for a message that is not ours. Lengths are
    // checked before each comparison, as the message is not assumed to be a terminated string.
    if (channel != 2 || msg == nullptr || len < 4 || std::memcmp(msg, "adtf", 4) != 0) return -1;
    const char *cmd = msg + 4;
    const int rest = len - 4;
    if (rest >= 4 && std::memcmp(cmd, "Stop", 4) == 0) {
        switchOff();
        return 0;
    }
    if (rest >= 6 && std::memcmp(cmd, "Reinit", 6) == 0) {
        // The name runs to the message's last byte, its terminator.
        const int nameLen = rest - 6 - 1;
        if (nameLen > 0) {
            std::free(adtf.reinitFName);
            adtf.reinitFName = static_cast<char *>(std::malloc(static_cast<size_t>(nameLen) + 1));
            if (adtf.reinitFName != nullptr) {
                std::memcpy(adtf.reinitFName, cmd + 6, static_cast<size_t>(nameLen));
                // The terminator is written here instead of relying on the message's last byte.
                adtf.reinitFName[nameLen] = '\0';
            }
        }
        // The result is not passed on: the command counts as handled even if the set-up fails,
        // which shows in the log and in adtf.initFailed.
        ADTF_Init();
        return 0;
    }
    return -1;
}

int ADTF_ZidMsg_Send(void)
{
    sendStatus(false);
    return 0;
}

// ---- RPC library ----

int ADTF_RPC_LoadLibrary(const char *path)
{
    ADTF_RPC_UnloadLibrary();
    void *h = VK_LoadLibrary(path);
    if (h == nullptr) {
        LogErrF(1, "ADTF: Failed to load %s", path);
        return -1;
    }
    // Filled locally and copied to rpc only when the five required entry points are found, so rpc
    // never holds an incomplete set.
    tRPC r{};
    r.Init = reinterpret_cast<int (*)(const char *)>(VK_GetSymbol(h, "ADTF_RPC_Init"));
    r.Cleanup = reinterpret_cast<void (*)(void)>(VK_GetSymbol(h, "ADTF_RPC_Cleanup"));
    r.GetRunlevel = reinterpret_cast<int (*)(void)>(VK_GetSymbol(h, "ADTF_RPC_GetRunlevel"));
    r.SetRunlevel = reinterpret_cast<int (*)(int)>(VK_GetSymbol(h, "ADTF_RPC_SetRunlevel"));
    r.SetupConnection = reinterpret_cast<int (*)(const char *, uint16_t, int)>(
        VK_GetSymbol(h, "ADTF_RPC_SetupConnection"));
    if (!r.Init || !r.Cleanup || !r.GetRunlevel || !r.SetRunlevel || !r.SetupConnection) {
        LogErrF(1, "ADTF: Failed to get symbols from %s", path);
        VK_UnloadLibrary(h);
        return -1;
    }
    // Fetched after the check because it may be missing; ADTF_RPC_LastAnswer then returns NULL.
    r.LastAnswer = reinterpret_cast<const char *(*)(void)>(VK_GetSymbol(h, "ADTF_RPC_LastAnswer"));
    rpc = r;
    adtf.rpcLib = h;
    return 0;
}

void ADTF_RPC_UnloadLibrary(void)
{
    if (adtf.rpcLib == nullptr) return;
    VK_UnloadLibrary(adtf.rpcLib);
    adtf.rpcLib = nullptr;
    // The pointers would otherwise lead into code that is no longer mapped.
    rpc = tRPC{};
}

int ADTF_RPC_Init(const char *url)
{
    return adtf.rpcLib != nullptr ? rpc.Init(url) : -1;
}

void ADTF_RPC_Cleanup(void)
{
    if (adtf.rpcLib != nullptr) rpc.Cleanup();
}

int ADTF_RPC_SetupConnection(const char *host, uint16_t port, int tcp)
{
    return adtf.rpcLib != nullptr ? rpc.SetupConnection(host, port, tcp) : -1;
}

const char *ADTF_RPC_LastAnswer(void)
{
    // The text is the library's: use or copy it before the library is unloaded.
    return adtf.rpcLib != nullptr && rpc.LastAnswer != nullptr ? rpc.LastAnswer() : nullptr;
}

int ADTF_RPC_GetRunlevel(void)
{
    int l = adtf.rpcLib != nullptr ? rpc.GetRunlevel() : ADTF_RunLevelNone;
    // Answers out of range become ADTF_RunLevelNone. Only the current level is updated; the
    // initial one, kept for the reset, is left to ensureRunLevel.
    if (l < 0 || l > ADTF_RunLevelMax) l = ADTF_RunLevelNone;
    adtf.runLevelCurrent = l;
    return l;
}

int ADTF_RPC_SetRunlevel(int level)
{
    if (level < 0 || level > ADTF_RunLevelMax || adtf.rpcLib == nullptr) return -1;
    ensureRunLevel(level);
    // This is the level the library reported, which may differ from the one asked for; -1 means
    // the request was not made at all.
    return adtf.runLevelCurrent;
}

void ADTF_RPC_ResetRunlevel(void)
{
    if (adtf.runLevelInitial >= 0) {
        int cur = adtf.rpcLib != nullptr ? rpc.GetRunlevel() : ADTF_RunLevelNone;
        if (cur > ADTF_RunLevelMax) cur = ADTF_RunLevelNone;
        // The level is only ever lowered: a session found at 1 and now at 2 goes back to 1, but
        // one that has meanwhile dropped below its initial level is not raised again. An unknown
        // current level is negative and so changes nothing.
        if (adtf.rpcLib != nullptr && adtf.runLevelInitial < cur)
            adtf.runLevelCurrent = rpc.SetRunlevel(adtf.runLevelInitial);
    }
    // Forgotten even if nothing was set, so that the next ensureRunLevel asks the session afresh.
    adtf.runLevelInitial = ADTF_RunLevelNone;
}

void ADTF_RPC_SyncRunlevel(void)
{
    if (!adtf.syncRunLevel) return;
    const int s = SimCore.State;
    // Relies on the numeric order of the simulation states: everything from SCState_Start to
    // SCState_Simulate counts as running. In states other than these and SCState_Idle the level
    // stays as it is.
    if (s >= SCState_Start && s <= SCState_Simulate)
        ensureRunLevel(ADTF_RunLevelRunning);
    else if (s == SCState_Idle)
        ensureRunLevel(ADTF_RunLevelReady);
}
