// I/O configurations of the user project and the core's selection over them (set by "-io" at
// start-up, read by the start-up to decide which bus interfaces run), the default I/O hooks
// (with "can": the CAN interfaces started, the virtual buses connected to other programs, a
// heartbeat frame sent), and the calibration helpers for raw hardware values. Main thread;
// the cycle's hooks allocate nothing.
#include "app/IO.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "cosim/canif/CANIf.h"
#include "cosim/ccp/VK_CCP.h"
#include "cosim/vbus/VK_vBUS.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int IO_None = 1;
int IO_CAN_IF;
int IO_FlexRay;
tIO IO;

tIOConfiguration IOConfiguration[] = {{&IO_None, "none", "No I/O"},
                                      {&IO_CAN_IF, "can", "CAN communication"},
                                      {&IO_FlexRay, "flexray", "FlexRay communication"},
                                      {nullptr, nullptr, nullptr}};
tIOConfiguration IOConfigsDefault[] = {{&IO_None, "none", "No I/O"}, {nullptr, nullptr, nullptr}};

namespace {

// The CAN interface of the CCP master, -1 while none is chosen.
int CcpIfNum = -1;

int ccpRecv(int, unsigned, tCAN_Msg *msg, void *)
{
    return VK_CCP_Dispatch_CAN_Msg(msg);
}

tIOConfiguration *IOConfigs = IOConfigsDefault;
char *IODefault;     // owned copy of the default selection, or NULL
int IODefaultActive; // the next IO_Select drops the current selection first
int IOSelectCalled;  // a selection was made
int IOInDefault;     // expanding the default selection ("default" inside it is not expanded)
char StaticNames[256];

// The heartbeat frame of "-io can": an 8-byte standard frame holding the cycle number
// (little-endian), sent on one interface every Period cycles. The period counts from the first
// cycle of each test run's simulation start (and from the program's start before the first), so
// that two runs of one test run send it in the same cycles of their run and store the same
// frame counts and bus load, however long the program idled before.
struct tIOHeartbeat {
    int IfNum = -1; // -1: none
    unsigned Id = 0;
    unsigned Period = 1;
    int64_t StartNo = -1; // the test-run start whose simulation start set Cycle0
    uint64_t Cycle0 = 0;  // CycleCount from which the period counts
};
tIOHeartbeat Heartbeat;

// With "can", from the ECU parameters: every CAN interface started, each virtual bus n with
// "IO.vBUS.<n>.Connect = <host> [<port>]" connected to the program on host (at its port of
// bus n, or at the port given), the heartbeat of
// "IO.CAN.Heartbeat = <alias> <id> [<period in cycles>]". 0, or -1 after the error.
int canInit(tInfo *ecu)
{
    for (int i = 0; i < CANIf_Mgr.nIfs; ++i) CANIf_Start(CANIf_Mgr.Ifs[i]->Alias);
    char key[64];
    for (int bus = 0; bus < vBUS_nBus; ++bus) {
        snprintf(key, sizeof key, "IO.vBUS.%d.Connect", bus);
        // its words without a comment behind them
        const char *value = iValueTextOpt(ecu, key);
        char host[256], portText[32] = "0", more[2];
        const int n = value != nullptr ? sscanf(value, "%255s %31s %1s", host, portText, more) : 0;
        if (n < 1) continue;
        long port = 0; // a whole number as the readers take it
        if (n > 2 || iTextWhole(portText, 0, 65535, &port) <= 0) {
            LogErrF(EC_Init, "IO: Invalid virtual bus '%s', key '%s' (expected '<host> [<port>]')", value, key);
            return -1;
        }
        if (vbus_Open(bus, host, static_cast<int>(port)) < 0) {
            LogErrF(EC_Init, "IO: Cannot connect virtual bus %d to the program on '%s', key '%s'",
                    bus, value, key);
            return -1;
        }
    }
    const char *hb = iValueTextOpt(ecu, "IO.CAN.Heartbeat");
    if (hb == nullptr || hb[0] == '\0') return 0;
    // the identifier and the period whole numbers as the readers take them
    char alias[64], idText[32], periodText[32] = "1", more[2];
    const int n = sscanf(hb, "%63s %31s %31s %1s", alias, idText, periodText, more);
    long id = -1, period = 0;
    const bool numbers = (n == 2 || n == 3) && iTextWhole(idText, 0, 0x7FF, &id) > 0 &&
                         iTextWhole(periodText, 1, UINT_MAX, &period) > 0;
    const int ifNum = numbers ? CANIf_GetIfNum(alias) : -1;
    if (!numbers || ifNum < 0) {
        LogErrF(EC_Init, "IO: Invalid heartbeat '%s', key 'IO.CAN.Heartbeat' (expected "
                         "'<alias> <identifier up to 0x7ff> [<period in cycles>]')", hb);
        return -1;
    }
    Heartbeat = tIOHeartbeat{ifNum, static_cast<unsigned>(id), static_cast<unsigned>(period)};
    return 0;
}

void canOut(unsigned cycle)
{
    if (Heartbeat.IfNum < 0) return;
    if (SimCore.State == SCState_StartSim && Heartbeat.StartNo != int64_t{SimCore.StartNo}) {
        Heartbeat.StartNo = SimCore.StartNo;
        Heartbeat.Cycle0 = SimCore.CycleCount;
    }
    if ((SimCore.CycleCount - Heartbeat.Cycle0) % Heartbeat.Period != 0) return;
    tCAN_Msg m{};
    m.Id = Heartbeat.Id;
    m.DLC = 8;
    const uint64_t c = cycle;
    for (int i = 0; i < 8; ++i) m.Data[i] = static_cast<uint8_t>(c >> (8 * i));
    CANIf_Send(Heartbeat.IfNum, 0, &m);
}

void clearFlags()
{
    for (tIOConfiguration *r = IOConfigs; r->Flag || r->Name; ++r)
        if (r->Flag) *r->Flag = 0;
    IO_None = 1;
}

// Appends name to buf (size bytes), blank-separated; names that do not fit are left out.
void appendName(char *buf, size_t size, const char *name)
{
    size_t len = strlen(buf);
    const size_t need = (len ? 1 : 0) + strlen(name);
    if (len + need + 1 > size) return;
    if (len) buf[len++] = ' ';
    strcpy(buf + len, name);
}

float limit(const tCal *cal, float v)
{
    return v < cal->LimMin ? cal->LimMin : (cal->LimMax < v ? cal->LimMax : v);
}

void observe(tCal *cal, float v)
{
    if (v < cal->ObsMin)
        cal->ObsMin = v;
    else if (v > cal->ObsMax)
        cal->ObsMax = v;
}

} // namespace

void IO_SetConfigurations(tIOConfiguration *table)
{
    IOConfigs = table ? table : IOConfigsDefault;
    clearFlags();
    free(IODefault);
    IODefault = nullptr;
    IODefaultActive = 0;
    IOSelectCalled = 0;
}

tIOConfiguration *IO_GetConfigurations(void)
{
    return IOConfigs;
}

tIOConfiguration *IO_LookupConfig(const char *name)
{
    if (name == nullptr) return nullptr;
    for (tIOConfiguration *r = IOConfigs; r->Flag || r->Name; ++r)
        if (r->Name && strcmp(r->Name, name) == 0) return r;
    return nullptr;
}

int IO_CountSelected(void)
{
    if (IO_None) return 0;
    int n = 0;
    for (tIOConfiguration *r = IOConfigs; r->Flag || r->Name; ++r)
        if (r->Flag && r->Flag != &IO_None && *r->Flag) ++n;
    return n;
}

void IO_SelectNone(void)
{
    clearFlags();
}

int IO_Select(const char *list)
{
    if (IODefaultActive) {
        IODefaultActive = 0;
        clearFlags();
    }
    IOSelectCalled = 1;
    std::string copy = list ? list : "";
    char *save = nullptr;
    for (char *tok = strtok_r(copy.data(), ",", &save); tok; tok = strtok_r(nullptr, ",", &save)) {
        if (strcmp(tok, "default") == 0) {
            if (IODefault && strcmp(IODefault, tok) != 0 && !IOInDefault) {
                const std::string def = IODefault;
                IOInDefault = 1;
                const int rc = IO_Select(def.c_str());
                IOInDefault = 0;
                if (rc != 0) return rc;
            }
            IO_None = 0;
            continue;
        }
        tIOConfiguration *row = IO_LookupConfig(tok);
        if (row == nullptr) {
            StaticNames[0] = '\0';
            for (tIOConfiguration *r = IOConfigs; r->Flag || r->Name; ++r)
                if (r->Name) appendName(StaticNames, sizeof StaticNames, r->Name);
            appendName(StaticNames, sizeof StaticNames, "default"); // taken above
            LogErrF(EC_Init, "Unknown I/O configuration '%s'. Possible values: %s", tok,
                    StaticNames);
            clearFlags();
            return 1;
        }
        if (row->Flag == &IO_None) {
            clearFlags();
        } else {
            if (row->Flag) *row->Flag = 1;
            IO_None = 0;
        }
    }
    return 0;
}

int IO_SelectDefault(const char *list)
{
    char *copy = list ? strdup(list) : nullptr;
    free(IODefault);
    IODefault = copy;
    IODefaultActive = 1;
    if (IOSelectCalled) return 0;
    clearFlags();
    if (IO_Select(list) == 0) return 0;
    clearFlags();
    return 1;
}

const char *IO_GetDefault(void)
{
    return IODefault;
}

char *IO_ListNames(char *buf, int selectedOnly)
{
    const bool own = buf == nullptr;
    char *out = own ? StaticNames : buf;
    const size_t size = own ? sizeof StaticNames : 256;
    out[0] = '\0';
    for (tIOConfiguration *r = IOConfigs; r->Flag || r->Name; ++r) {
        if (r->Name == nullptr) continue;
        if (selectedOnly && !(r->Flag && *r->Flag)) continue;
        appendName(out, size, r->Name);
    }
    if (own && selectedOnly && out[0] == '\0') strcpy(out, "default");
    return out;
}

// ---- hooks ----

int IO_Init_First(void)
{
    memset(&IO, 0, sizeof IO);
    IO_SetConfigurations(IOConfiguration);
    return 0;
}

int IO_Init(void)
{
    Log("I/O Configuration: %s\n", IO_ListNames(nullptr, 1));
    return 0;
}

int IO_Param_Get(void)
{
    static int lastCount = -1;
    const int count = GetInfoErrorCount();
    const int changed = lastCount >= 0 && count != lastCount;
    lastCount = count;
    if (IO_None) return 0;
    return changed ? -1 : 0;
}

int IO_Init_Finalize(void)
{
    return IO_CAN_IF ? canInit(SimCore.ECUParam) : 0;
}

void IO_BeginCycle(void) {}
void IO_In(unsigned) {}
void IO_Out(unsigned cycle)
{
    if (IO_CAN_IF) canOut(cycle);
}
void IO_Cleanup(void)
{
    Heartbeat = tIOHeartbeat{};
    CcpIfNum = -1;
}

int IO_CcpCanSend(int, int channel, tCAN_Msg *msg)
{
    return CcpIfNum >= 0 ? CANIf_Send(CcpIfNum, channel, msg) : -1;
}

int IO_CcpAttach(tInfo *ecu)
{
    const char *alias = ecu != nullptr ? iGetStrOpt(ecu, "CCP.CANIf", nullptr) : nullptr;
    if (alias == nullptr || alias[0] == '\0') return 0;
    const int n = CANIf_GetIfNum(alias);
    if (n < 0) {
        // The interfaces the alias can name, for the message: the layer's, by number.
        std::string known;
        for (int i = 0; const tCANIf *c = CANIf_GetIf(i); ++i)
            known += (i > 0 ? ", " : "") + std::string(c->Alias != nullptr ? c->Alias : "");
        const char *from = CANIf_GetParamFile();
        LogErrF(EC_Init, "CCP: CAN interface '%s' of the key CCP.CANIf, file '%s', not found among the interfaces of %s (%s)",
                alias, iGetFilename(ecu), from != nullptr ? from : "the CAN interface layer",
                known.empty() ? "none" : known.c_str());
        return -1;
    }
    if (n == CcpIfNum) return 0;
    if (CcpIfNum >= 0) CANIf_DeleteCallback(CcpIfNum, ccpRecv, nullptr);
    CcpIfNum = -1;
    if (CANIf_AddCallback(n, ccpRecv, nullptr) < 0) return -1;
    CcpIfNum = n;
    VK_CCP_SetCanIf(alias); // named in the master's messages about its ECUs
    return 0;
}

// ---- calibration ----

int iGetCal(tInfo *inf, const char *key, tCal *cal, int optional)
{
    cal->ObsMin = 1e37f;
    cal->ObsMax = -1e37f;
    cal->LimMin = 1e37f;
    cal->LimMax = -1e37f;
    cal->Factor = 1;
    cal->Offset = 0;
    cal->Inverse = 0;
    const char *value = iValueTextOpt(inf, key);
    if (value != nullptr) {
        // five numbers as the readers take them (the last a whole one), read in order up to the
        // first that is none
        char w[6][64];
        const int nw = sscanf(value, "%63s %63s %63s %63s %63s %63s", w[0], w[1], w[2], w[3], w[4], w[5]);
        float *const fields[4] = {&cal->LimMin, &cal->LimMax, &cal->Factor, &cal->Offset};
        int n = 0;
        double d;
        long l;
        for (; n < 4 && n < nw && iTextNumber(w[n], &d) > 0; n++) *fields[n] = static_cast<float>(d);
        if (n == 4 && nw >= 5 && iTextWhole(w[4], INT_MIN, INT_MAX, &l) > 0) {
            cal->Inverse = static_cast<int>(l);
            n = 5;
        }
        cal->ObsMin = cal->LimMax;
        cal->ObsMax = cal->LimMin;
        if (n == 5 && nw == 5) return 5;
        LogErrF(EC_Init, "Invalid calibration parameter entry '%s'", key);
        return -1;
    }
    if (!optional) {
        LogErrF(EC_Init, "Missing calibration parameter entry '%s'", key);
        return -1;
    }
    cal->LimMin = -1e37f;
    cal->LimMax = 1e37f;
    return 0;
}

float CalInF(tCal *cal, float raw)
{
    float v = (raw - cal->Offset) * cal->Factor;
    if (cal->Inverse) v = 1.0f / v;
    observe(cal, v);
    return limit(cal, v);
}

float CalIn(tCal *cal, int raw)
{
    return CalInF(cal, static_cast<float>(raw));
}

float CalOutF(tCal *cal, float value)
{
    observe(cal, value);
    const float a = limit(cal, value);
    return cal->Inverse ? cal->Offset + 1.0f / (a * cal->Factor) : cal->Offset + a / cal->Factor;
}

int CalOut(tCal *cal, float value)
{
    return static_cast<int>(CalOutF(cal, value));
}

int LimitInt(double x, int lo, int hi)
{
    const int c = static_cast<int>(x);
    return c < lo ? lo : (c > hi ? hi : c);
}
