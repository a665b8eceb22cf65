// The CAN and CAN FD part of the rest-bus simulation as far as reading and starting go: the
// instance's CAN interface entries (CAN_If.<i>), the CAN settings of its bus description
// (gateway and PDU mode, the blocks of the interfaces with their CAN hooks, the container
// header byte order) with its frames, the routing table of gateway mode, the start and stop of
// the interfaces, and the print switches of CAN_RBS. Main thread.
#include "cosim/rbs/RBS_Internal.h"

#include "core/rt/Log.h"
#include "cosim/canif/CANIf.h"
#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Frame prints of the CAN part (process-wide): CAN_RBS letters, overridden by the bus
// description.
struct tCANPrint {
    int Verbose;
    int Tx;
    int Rx;
} CANPrint;

} // namespace

int RBS_Init_FirstCAN(void)
{
    CANPrint = tCANPrint{};
    if (const char *e = QOR_U8_getenv("CAN_RBS")) {
        if (strchr(e, 'l') != nullptr) {
            CANPrint.Verbose = 1;
            CANPrint.Tx = strchr(e, 'T') != nullptr;
            CANPrint.Rx = strchr(e, 'R') != nullptr;
        }
    }
    rbs_clearRegistryCAN();
    return 0;
}

namespace {

// The bus description's settings and frames.
int iReadRBS_ConfigCAN(tInfo *d, tRBS *rbs)
{
    if (iGetIntOpt(d, "GatewayMode", 0) != 0) rbs->Flags |= RBS_GatewayMode;
    else rbs->Flags &= ~RBS_GatewayMode;
    if (iGetIntOpt(d, "PDUMode", 1) != 0) rbs->Flags |= RBS_PDUMode;
    else rbs->Flags &= ~RBS_PDUMode;
    CANPrint.Tx = iGetIntOpt(d, "LogFrames.Tx", CANPrint.Tx);
    CANPrint.Rx = iGetIntOpt(d, "LogFrames.Rx", CANPrint.Rx);
    CANPrint.Verbose = iGetIntOpt(d, "LogFrames", CANPrint.Tx || CANPrint.Rx);
    for (int i = 0; i < rbs->CAN.nIf; ++i) {
        tRBS_CANIf &c = rbs->CAN.If[i];
        int n = 0;
        for (;; ++n) {
            const std::string k = "Config.CAN_If." + std::to_string(n) + ".Prefix";
            const char *v = iGetStrOpt(d, k.c_str(), nullptr);
            if (v == nullptr) {
                n = i;
                break;
            }
            if (strcmp(v, c.Name) == 0) break;
        }
        c.CfgIndex = n;
        const std::string pk = "CAN_If." + std::to_string(n) + ".Config.Prefix";
        rbs_replace(&c.CfgPrefix, iGetStrOpt(d, pk.c_str(), nullptr));
        iReadRBS_HookFunc(d, rbs, pk.c_str(), "Config.RxHook", RBS_RegCAN, RBS_HookRx,
                          &rbs->CAN.RxHook, &rbs->CAN.RxHookArgs, nullptr, nullptr);
        iReadRBS_HookFunc(d, rbs, pk.c_str(), "Config.TxHook", RBS_RegCAN, RBS_HookTx,
                          &rbs->CAN.TxHook, &rbs->CAN.TxHookArgs, nullptr, nullptr);
        RBS_GetHookFuncCAN(rbs);
    }
    rbs->ContainerByteOrder = Str2ByteOrder(iGetStrOpt(d, "Config.Container", nullptr));
    return iReadRBS_SigFrames(d, rbs, "");
}

} // namespace

int RBS_Param_GetCAN(tRBS *rbs, tInfo *inf, const char *prefix, int)
{
    const std::string p = prefix != nullptr ? prefix : "";
    rbs->CAN.nIf = 0;
    for (int i = 0; i < RBS_nCANIfMax; ++i) {
        const std::string key = p + "CAN_If." + std::to_string(i);
        const char *v = iGetStrOpt(inf, key.c_str(), nullptr);
        if (v == nullptr) break;
        tRBS_CANIf &c = rbs->CAN.If[i];
        free(c.CfgPrefix);
        c = tRBS_CANIf{};
        c.RBS = rbs;
        c.Third = -1;
        int kind = 0, slot = 0, chan = 0, third = -1;
        const int n = sscanf(v, "%127s M%d %d %d %d", c.Name, &kind, &slot, &chan, &third);
        if (n == 1) {
            c.Slot = CANIf_Open(c.Name);
            c.Kind = rbs->BusType == RBS_BusCANFD ? 1 : 0;
        } else if (n >= 4) {
            c.Kind = kind;
            c.Slot = slot;
            c.Channel = chan;
            c.Third = n == 5 ? third : -1;
        } else {
            break;
        }
        rbs->CAN.nIf = i + 1;
    }
    if (rbs->ConfigInf == nullptr || iReadRBS_ConfigCAN(rbs->ConfigInf, rbs) != 0) return -1;
    if (rbs->Flags & RBS_GatewayMode) iReadRBS_GwRoutingTableCAN(inf, (p + "GwRoute").c_str(), rbs);
    return 0;
}

int RBS_InitCAN(tRBS *)
{
    return 0;
}

namespace {

// Starts or stops the instance's CAN interfaces. A CAN interface layer without any interface
// (a run without the I/O configuration "can") leaves the instance without bus: the program's
// other runs go on with the project's rest bus idle instead of failing at its start.
int eachInterface(tRBS *rbs, int (*fn)(const char *))
{
    if (CANIf_Mgr.nIfs == 0) return 0;
    int rc = 0;
    for (int i = 0; i < rbs->CAN.nIf; ++i) {
        const tRBS_CANIf &c = rbs->CAN.If[i];
        if ((c.Kind == 0 || c.Kind == 1) && fn(c.Name) < 0) rc = -1;
    }
    return rc;
}

} // namespace

int RBS_StartCAN(tRBS *rbs)
{
    if (CANIf_Mgr.nIfs == 0 && rbs->CAN.nIf > 0)
        Log("RBS %d: No CAN interfaces (I/O configuration \"can\" not selected): the instance "
            "runs without its bus\n",
            rbs->Index);
    return eachInterface(rbs, CANIf_Start);
}

int RBS_StopCAN(tRBS *rbs)
{
    return eachInterface(rbs, CANIf_Stop);
}

void RBS_DeleteCAN(tRBS *) {}

void RBS_CleanupCAN(tRBS *rbs)
{
    FreeRBS_GwRoutingTableCAN(rbs->CAN.GwRoutesCAN, rbs->CAN.nGwRoutesCAN);
    rbs->CAN.GwRoutesCAN = nullptr;
    rbs->CAN.nGwRoutesCAN = 0;
    for (int i = 0; i < RBS_nCANIfMax; ++i) {
        free(rbs->CAN.If[i].CfgPrefix);
        rbs->CAN.If[i].CfgPrefix = nullptr;
    }
    rbs->CAN.CAN_Rx = nullptr;
    rbs->CAN.CAN_Tx = nullptr;
}
