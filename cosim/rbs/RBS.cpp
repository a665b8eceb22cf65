// Rest-bus instances and their life cycle: the table of up to 16 instances, the RBS parameter
// file that the ECU parameters name (or the ECU parameters themselves), first initialisation,
// reading, initialisation, start and stop, the restart after a parameter change, deletion and
// shut-down; the look-ups and setters that user code calls. Main thread. The cycle's steps are
// in RBS_Rx.cpp (receiving), RBS_Tx.cpp (deciding, mapping, encoding) and CAN_RBS.cpp.
#include "cosim/rbs/RBS_Internal.h"
#include "cosim/rbs/RBS_SecOC.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "cosim/canif/CANIf.h"
#include "cosim/rbs/FC.h"
#include "infofile/Info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// A fixed array, so the address of an instance does not change while the program runs. Entries
// from nRBS on are not instances in use, and RBS_GetHandle refuses their numbers.
tRBS RBS[RBS_nMax];
int nRBS;
// State of the module as a whole. It owns ParamInf, ParamFName and ParamFPath: keepFile replaces
// them and RBS_Cleanup frees them. Path and time stamp together tell locate whether the file has
// changed since it was read.
tRBS_Module rbsMod;

int RBS_Init_First(void)
{
    // Sets the pointers to null without freeing what they held, so this must run before anything
    // is read. It also requires tRBS to stay plain data: a member with a constructor, such as
    // std::string, could not be cleared this way.
    memset(RBS, 0, sizeof RBS);
    nRBS = 0;
    rbsMod.Read = rbsMod.Started = 0;
    rbsMod.RunStartNo = 0;
    rbsMod.RunCycle0 = 0;
    rbs_clearRegistries();
    const int rc = RBS_Init_FirstCAN();
    RBS_Init_FirstEth();
    return rc;
}

namespace {

// CAN and CAN FD share one set of functions. Code that tests this and then Ethernet treats
// whatever is left as FlexRay.
bool isCAN(const tRBS *r)
{
    return r->BusType == RBS_BusCAN || r->BusType == RBS_BusCANFD;
}

// A null and an empty prefix mean the same: "X" gives "X.RBSParameters", no prefix gives
// "RBSParameters".
std::string fileKey(const char *prefix)
{
    return prefix != nullptr && prefix[0] != '\0' ? std::string(prefix) + ".RBSParameters"
                                                  : std::string("RBSParameters");
}

// Ends with a dot so that a key can be appended directly: prefix "X" and n = 2 give "X.RBS.2.", a
// null prefix gives "RBS.2.".
std::string instancePrefix(const char *prefix, int n)
{
    const std::string base = prefix != nullptr && prefix[0] != '\0' ? std::string(prefix) + "." : "";
    return base + "RBS." + std::to_string(n) + ".";
}

enum { Located = 1, Unchanged = 0, InHandle = 2 };

// Steps shared by reading and restart: the file's name, its path found and its time stamp.
// Located, Unchanged (same path and time), InHandle (the key is missing from the handle), or
// -1 after "RBS: Config file '%s' not found".
int locate(tInfo *ecu, const char *prefix, std::string *name, std::string *path, int64_t *mt)
{
    if (ecu != nullptr) {
        // A null default tells a missing key from an empty value. When the key is missing, path
        // and time stay unset and the caller must not use them.
        const char *v = iGetStrOpt(ecu, fileKey(prefix).c_str(), nullptr);
        if (v == nullptr) return InHandle;
        *name = v;
    } else {
        *name = "RBSParameters";
    }
    char *found = RBS_FindFile(name->c_str(), 4, nullptr);
    if (found == nullptr) {
        LogErrF(EC_Init, "RBS: Config file '%s' not found", name->c_str());
        return -1;
    }
    *path = found;
    // RBS_FindFile hands over an allocated string, so it is copied and then freed; the other
    // callers free it as well.
    free(found);
    *mt = PathModTime(path->c_str());
    // Both have to match. The same path with a new time is an edited file, and another path is
    // another file even if the times are equal. A null ParamFPath, as left by a failed restart,
    // makes the file count as new.
    if (rbsMod.ParamFPath != nullptr && *path == rbsMod.ParamFPath && *mt == rbsMod.ParamTStamp)
        return Unchanged;
    return Located;
}

// The file read into a new handle: 0, -2 no handle, -3 unreadable.
int readParamFile(const std::string &path, tInfo **out)
{
    tInfo *inf = InfoNew();
    if (inf == nullptr) return -2;
    // A negative result is a failure. The handle is then deleted here and *out stays untouched, so
    // the caller owns a handle only after a result of 0.
    if (iReadRBSParameters(inf, path.c_str(), "RBSParameters", 1, 2, nullptr) < 0) {
        InfoDelete(inf);
        return -3;
    }
    *out = inf;
    return 0;
}

// Takes over inf and deletes the handle held before, so pointers into the old one are invalid
// afterwards. The time stamp is left to the caller: RBS_Param_Get stores the file's real time,
// RBS_Restart_CleanUp stores -1.
void keepFile(tInfo *inf, const std::string &name, const std::string &path)
{
    free(rbsMod.ParamFName);
    free(rbsMod.ParamFPath);
    if (rbsMod.ParamInf != nullptr) InfoDelete(rbsMod.ParamInf);
    rbsMod.ParamInf = inf;
    rbsMod.ParamFName = strdup(name.c_str());
    rbsMod.ParamFPath = strdup(path.c_str());
}

} // namespace

// Fills the table from the file that locate finds, or from the ECU handle if the key is missing
// there. Returns 0, or -1 for a file not found, -2 or -3 from readParamFile, -4 for an instance
// that was refused or failed.
int RBS_Param_Get(tInfo *ecu, const char *prefix)
{
    std::string name, path;
    int64_t mt = 0;
    const int where = locate(ecu, prefix, &name, &path, &mt);
    if (where < 0) return -1;
    // Set as soon as the parameters are located, even if reading them fails below. From here on
    // RBS_Restart_CleanUp reacts to a changed file.
    rbsMod.Read = 1;
    // The table then already holds what this file describes, and importing it again would
    // overwrite live instances.
    if (where == Unchanged) return 0;
    tInfo *inf = ecu;
    bool inHandle = where == InHandle;
    if (!inHandle) {
        tInfo *fresh = nullptr;
        if (const int rc = readParamFile(path, &fresh); rc != 0) return rc;
        keepFile(fresh, name, path);
        rbsMod.ParamTStamp = mt;
        Log("RBS Configuration: %s\n", name.c_str());
        inf = fresh;
    }
    // Instances must be numbered without a gap, as the first missing one ends the loop: with
    // RBS.0, RBS.1 and RBS.3 present, n stops at 2 and RBS.3 is not read. The prefix applies just
    // to instances in the ECU handle; a file of its own starts at "RBS.0.".
    int n = 0, rc = 0;
    for (; n < RBS_nMax; ++n) {
        const std::string base = inHandle ? instancePrefix(prefix, n) : instancePrefix(nullptr, n);
        const char *sub = iGetStrOpt(inf, (base + "SubParameters").c_str(), "");
        int irc;
        if (sub[0] == '\0') {
            irc = Import_RBS(inf, n, base.c_str());
        } else {
            char *found = RBS_FindFile(sub, 4, nullptr);
            if (found == nullptr) {
                LogErrF(EC_Init, "RBS: Config file '%s' not found", sub);
                rc = -1;
                break;
            }
            // A file that names itself as an instance's own would be read for it once more.
            const char *own = iGetFilename(inf);
            // Resolved paths are compared, so a link or a relative spelling of the same file is
            // recognised too. If either path cannot be resolved, the files count as different.
            char *a = own != nullptr ? realpath(own, nullptr) : nullptr, *b = realpath(found, nullptr);
            const bool itself = a != nullptr && b != nullptr && strcmp(a, b) == 0;
            free(a);
            free(b);
            if (itself) {
                LogErrF(EC_Init, "RBS %d: Key '%sSubParameters' = '%s' names its own file '%s': refused", n,
                        base.c_str(), sub, own);
                free(found);
                rc = -4;
                break;
            }
            tInfo *tmp = nullptr;
            irc = readParamFile(found, &tmp);
            free(found);
            if (irc != 0) {
                rc = irc;
                break;
            }
            // A sub-file describes its one instance as number 0 whatever its place in the table:
            // for n = 3 the keys are still read from "RBS.0." and stored in RBS[3].
            irc = Import_RBS(tmp, n, "RBS.0.");
            InfoDelete(tmp);
        }
        if (irc == -1) break; // no more instances
        if (irc < 0) {
            // The instance named its failure; the start-up must not go on without it. What it
            // read so far goes (it is not counted among the instances, nothing else frees it).
            LogErrF(EC_Init, "RBS %d: Instance not read", n);
            RBS_Delete(&RBS[n]);
            rc = -4;
            break;
        }
    }
    // After an error too, n is the number of instances read completely before it; the one that
    // failed is not counted, so the loops over nRBS pass it by.
    nRBS = n;
    return rc;
}

int RBS_Init(void)
{
    int rc = 0;
    for (int i = 0; i < nRBS; ++i) {
        tRBS *r = &RBS[i];
        if (isCAN(r)) rc = RBS_InitCAN(r);
        else if (r->BusType == RBS_BusEthernet) rc = RBS_InitEth(r);
        else rc = RBS_InitFR(r);
        // The user's hook runs after the bus part, so it finds the instance initialised for its
        // bus. Its result is kept in CCode and does not enter the return value.
        if (r->Init != nullptr) r->CCode = r->Init(r);
    }
    rbsMod.InitOk = 1;
    return rc;
}

namespace {

int startOne(tRBS *r)
{
    if (isCAN(r)) return RBS_StartCAN(r);
    if (r->BusType == RBS_BusEthernet) return RBS_StartEth(r);
    return RBS_StartFR(r);
}

int stopOne(tRBS *r)
{
    if (isCAN(r)) return RBS_StopCAN(r);
    if (r->BusType == RBS_BusEthernet) return RBS_StopEth(r);
    return RBS_StopFR(r);
}

// Covers the bus-specific part of an instance. It has to run before RBS_Delete, which frees the
// frames, maps and ECUs.
int deleteOne(tRBS *r)
{
    if (isCAN(r)) RBS_DeleteCAN(r);
    else if (r->BusType == RBS_BusEthernet) RBS_DeleteEth(r);
    else RBS_DeleteFR(r);
    return 0;
}

// What an instance's senders sent wrong since the last report, into the log.
void reportFaults(tRBS *r)
{
    // The instance's number becomes the module name in the log, for example "RBS 2".
    char module[32];
    snprintf(module, sizeof module, "RBS %d", r->Index);
    LogPeerFaults_Report(&r->PeerFaults, module);
}

} // namespace

// Can be called again: running instances are skipped. A failed start does not end the loop, so the
// others are still started and the result is -1. Afterwards rbs_runKeep is called for each
// instance, including those that ran before.
int RBS_Start(void)
{
    rbsMod.Started = 1;
    int rc = 0;
    for (int i = 0; i < nRBS; ++i) {
        tRBS *r = &RBS[i];
        if (r->RunState == RBS_StateRunning) continue;
        RBSJob_Quiesce(r); // the job's cycle ends before the main thread changes the instance
        r->ReqState = r->RunState = RBS_StateRunning;
        if (startOne(r) < 0) rc = -1;
    }
    // What each test run's start puts back.
    for (int i = 0; i < nRBS; ++i) rbs_runKeep(&RBS[i]);
    return rc;
}

// Goes through the whole table even if one stop fails, and reports that with -1. Instances already
// stopped are left as they are once their job is quiet.
int RBS_Stop(void)
{
    int rc = 0;
    for (int i = 0; i < nRBS; ++i) {
        tRBS *r = &RBS[i];
        RBSJob_Quiesce(r); // the job's cycle ends before the main thread changes the instance
        if (r->RunState == RBS_StateStopped) continue;
        r->ReqState = r->RunState = RBS_StateStopped;
        if (stopOne(r) < 0) rc = -1;
    }
    return rc;
}

// First half of a restart: reads the changed file, stops and deletes the instances, restarts the
// bus interfaces and reads the new instances. RBS_Restart does the second half. A result of 0 can
// also mean that nothing had to be done; rbsMod.Restart tells the two apart.
int RBS_Restart_CleanUp(tInfo *ecu, const char *prefix)
{
    // Restart is 0 with nothing pending, 1 when the old instances are gone and RBS_Restart has
    // work to do, and -1 after a failed stop. With -1 each further call ends here.
    if (rbsMod.Restart < 0) return rbsMod.Restart;
    // Before the start-up has read the rest bus there is nothing to restart: its own read
    // takes the parameters as they are then.
    if (!rbsMod.Read) return 0;
    std::string name, path;
    int64_t mt = 0;
    const int where = locate(ecu, prefix, &name, &path, &mt);
    if (where < 0) return -1;
    // Instances described in the ECU parameters themselves are not restarted; it takes a parameter
    // file with a new path or time.
    if (where == Unchanged || where == InHandle) return 0;
    // The new file is read before anything is stopped, so an unreadable file leaves the running
    // instances and the kept handle as they were.
    tInfo *inf = nullptr;
    if (const int rc = readParamFile(path, &inf); rc != 0) return rc;
    // RBS_Param_Get below must see a change, also when another file was named whose time equals
    // the last one's (files copied within one second): no file's time matches -1.
    keepFile(inf, name, path);
    rbsMod.ParamTStamp = -1;
    Log("RBS: Initializing the restart ...\n");

    // All instances are stopped before the first is deleted. If one stop fails, none is deleted,
    // as that instance may still use its records.
    int failed = 0;
    for (int i = 0; i < nRBS; ++i) {
        tRBS *r = &RBS[i];
        RBSJob_Quiesce(r);
        if (r->RunState == RBS_StateStopped) continue;
        r->ReqState = r->RunState = RBS_StateStopped;
        if (stopOne(r) < 0) failed = 1;
    }
    if (failed) {
        LogErrF(EC_General, "RBS: RBS_Stop() failed! Please restart the executable.\n");
        free(rbsMod.ParamFName);
        free(rbsMod.ParamFPath);
        rbsMod.ParamFName = rbsMod.ParamFPath = nullptr;
        rbsMod.Restart = -1;
        return -4;
    }
    rbsMod.Restart = 1;
    for (int i = 0; i < nRBS; ++i) {
        deleteOne(&RBS[i]);
        RBS_Delete(&RBS[i]);
    }
    rbsMod.InitOk = 0;

    // Each bus interface is restarted once, at the first instance that needs it, however many
    // share it. With the types CAN, CANFD and FlexRay, CANIf_Restart and FC_Restart run once each;
    // Ethernet needs no call here.
    bool canDone = false, frDone = false;
    for (int n = 0; n < RBS_nMax; ++n) {
        const std::string base = "RBS." + std::to_string(n) + ".";
        std::string bt;
        if (const char *v = iGetStrOpt(inf, (base + "BusType").c_str(), nullptr)) {
            bt = v;
        } else {
            // Without a bus type of its own, the instance must name a sub-file. Having neither
            // ends the list, as the first missing instance does in RBS_Param_Get.
            const char *sub = iGetStrOpt(inf, (base + "SubParameters").c_str(), "");
            if (sub[0] == '\0') break;
            char *found = RBS_FindFile(sub, 4, nullptr);
            if (found == nullptr) {
                LogErrF(EC_Init, "RBS: Config file '%s' not found", sub);
                return -1;
            }
            tInfo *tmp = nullptr;
            const int rc = readParamFile(found, &tmp);
            free(found);
            if (rc != 0) return rc;
            // A sub-file without a bus type counts as FlexRay. The text is copied into bt because
            // the handle is deleted on the next line.
            bt = iGetStrOpt(tmp, "RBS.0.BusType", "FlexRay");
            InfoDelete(tmp);
        }
        if (strcasecmp(bt.c_str(), "CAN") == 0 || strcasecmp(bt.c_str(), "CANFD") == 0) {
            if (!canDone) {
                canDone = true;
                if (CANIf_Restart(ecu, prefix) != 0) {
                    // Forgetting the path keeps locate from answering Unchanged next time, so the
                    // same file is taken up again although it was not edited.
                    free(rbsMod.ParamFName);
                    free(rbsMod.ParamFPath);
                    rbsMod.ParamFName = rbsMod.ParamFPath = nullptr;
                    return -5;
                }
                if (CANIf_Param_Get(ecu, nullptr) != 0) return -6;
            }
        } else if (strcasecmp(bt.c_str(), "Ethernet") != 0 && !frDone) {
            frDone = true;
            if (FC_Restart(ecu, prefix) != 0) {
                free(rbsMod.ParamFName);
                free(rbsMod.ParamFPath);
                rbsMod.ParamFName = rbsMod.ParamFPath = nullptr;
                return -5;
            }
            if (FC_Param_Get(ecu, nullptr) != 0) return -6;
        }
    }
    // When this reads the file again, keepFile deletes the handle that inf points to, so inf must
    // not be used after this call.
    return RBS_Param_Get(ecu, nullptr) != 0 ? -7 : 0;
}

// Second half of a restart, which does nothing unless RBS_Restart_CleanUp got as far as setting
// Restart to 1. The order matters: bus interfaces, instances and quantities first, then mapping,
// and the start of the instances last.
int RBS_Restart(void)
{
    if (rbsMod.Restart != 1) return 0;
    Log("RBS: Restarting ...\n");
    // Cleared before the work, so a step that fails below is not repeated by the next call.
    rbsMod.Restart = 0;
    // The buses in use are collected first, so that an interface is initialised and started once,
    // and not at all if no instance needs it.
    bool fr = false, can = false, eth = false;
    for (int i = 0; i < nRBS; ++i) {
        if (isCAN(&RBS[i])) can = true;
        else if (RBS[i].BusType == RBS_BusEthernet) eth = true;
        else fr = true;
    }
    if (nRBS > 0) {
        if (fr && FC_Init() != 0) return -4;
        if (can && CANIf_Init() != 0) return -4;
    }
    if (RBS_Init() != 0) return -5;
    RBS_DeclQuants();
    // A restart at the first test-run start comes before the start-up's own finalisation,
    // mapping and start of the rest bus, which then take the new instances.
    if (!rbsMod.Started) {
        Log("RBS: Restart successfully completed\n");
        return 0;
    }
    if (nRBS > 0) {
        if (fr && FC_Start() != 0) return -6;
        if (can && CANIf_Init_Finalize() < 0) return -6;
        if (fr || can || eth) {
            if (RBS_MapQuants() != 0) return -7;
            for (int i = 0; i < nRBS; ++i) {
                tRBS *r = &RBS[i];
                if (r->RunState == RBS_StateRunning) continue;
                r->ReqState = r->RunState = RBS_StateRunning;
                if (startOne(r) < 0) return -8;
            }
            // The values to put back at a test run's start are taken anew, as in RBS_Start,
            // because the former ones went with the old instances.
            for (int i = 0; i < nRBS; ++i) rbs_runKeep(&RBS[i]);
        }
    }
    Log("RBS: Restart successfully completed\n");
    return 0;
}

// Frees what the instance owns and resets each pointer and count, so a second call, as from
// RBS_Cleanup after a restart's clean-up, finds nothing to free twice. The record itself stays in
// the table.
void RBS_Delete(tRBS *r)
{
    rbs_runForget(r); // no job reads it
    // A running job cycle ends before the records go. One left running at the program's stop
    // works on all of them (frames, maps, signal values, ECUs, its library's hooks): they stay.
    if (RBSJob_Destroy(r)) return;
    // What its senders sent wrong and no run's end reported yet; the next instance counts anew.
    reportFaults(r);
    r->nShortFrames = 0;
    r->nSecOCFailures = 0;
    // The user's hook comes before the frees, so it can still reach frames, signals and ECUs.
    if (r->Delete != nullptr) r->Delete(r);
    free(r->ConfigFile);
    r->ConfigFile = nullptr;
    free(r->VarInfoFile);
    r->VarInfoFile = nullptr;
    if (r->ConfigInf != nullptr) InfoDelete(r->ConfigInf);
    r->ConfigInf = nullptr;
    // Addresses of the fields, not copies, so that one loop can free the three lists and also
    // reset them in the instance.
    struct {
        tRBS_SigMap ***Maps;
        int *n;
    } lists[] = {{&r->TxMaps, &r->nTxMaps}, {&r->RxMaps, &r->nRxMaps}, {&r->GwMaps, &r->nGwMaps}};
    for (auto &l : lists) {
        FreeRBS_SigMaps(*l.Maps, *l.n);
        *l.Maps = nullptr;
        *l.n = 0;
    }
    // The frames' contents are freed according to this mode and the bus type, so both must still
    // be what they were when the frames were built.
    const int pduMode = (r->Flags & RBS_PDUMode) != 0;
    for (int i = 0; i < r->nTxFrames; ++i) FreeRBS_SigFrame(&r->TxFrames[i], pduMode, r->BusType);
    for (int i = 0; i < r->nRxFrames; ++i) FreeRBS_SigFrame(&r->RxFrames[i], pduMode, r->BusType);
    free(r->TxFrames);
    free(r->RxFrames);
    r->TxFrames = r->RxFrames = nullptr;
    r->nTxFrames = r->nRxFrames = 0;
    SecOC_Delete(r->SecOC);
    r->SecOC = nullptr;
    RBS_SigFree(r->SigVals);
    r->SigVals = nullptr;
    r->nSigVals = 0;
    free(r->Prefix);
    free(r->GwPrefix);
    r->Prefix = r->GwPrefix = nullptr;
    for (int i = 0; i < r->nECUs; ++i) FreeRBS_ECU(&r->ECUs[i]);
    free(r->ECUs);
    r->ECUs = nullptr;
    r->nECUs = 0;
    // The hooks may point into the library unloaded below; cleared first, none of them is left
    // pointing at code that is gone.
    r->Init_First = nullptr;
    r->Init = nullptr;
    r->Delete = nullptr;
    r->In_Start = r->In_End = r->OutMap = r->Out_Start = r->Out_End = nullptr;
    r->Frame_Tx = r->Frame_Rx = nullptr;
    r->RxHook = r->TxHook = nullptr;
    if (r->Lib != nullptr) {
        if (r->Lib->Handle != nullptr) VK_UnloadLibrary(r->Lib->Handle);
        free(r->Lib->Path);
        free(r->Lib);
        r->Lib = nullptr;
    }
    RBSJob_Free(r);
}

// Reports what has gathered since the last report. What arrives after the last run's end is
// reported by RBS_Delete.
void RBS_TestRun_End(void)
{
    for (int i = 0; i < nRBS; ++i) reportFaults(&RBS[i]);
}

int RBS_Cleanup(void)
{
    for (int i = 0; i < nRBS; ++i) {
        RBS_Delete(&RBS[i]);
        // Tested after RBS_Delete, so that function must leave BusType alone. An instance whose
        // job was left running is skipped, as the job may still use its CAN part.
        if (isCAN(&RBS[i]) && !RBSJob_IsLeft(&RBS[i])) RBS_CleanupCAN(&RBS[i]);
    }
    rbs_freeRegistries();
    free(rbsMod.ParamFName);
    free(rbsMod.ParamFPath);
    rbsMod.ParamFName = rbsMod.ParamFPath = nullptr;
    if (rbsMod.ParamInf != nullptr) InfoDelete(rbsMod.ParamInf);
    rbsMod.ParamInf = nullptr;
    rbsMod.ParamTStamp = 0;
    rbsMod.InitOk = 0;
    rbsMod.Read = rbsMod.Started = 0;
    rbsMod.RunStartNo = 0;
    rbsMod.RunCycle0 = 0;
    return 0;
}

// ---- look-ups ----

tRBS *RBS_GetHandle(int n)
{
    // Refuses negative numbers and those from nRBS on, so before the first read each number gives
    // null.
    return n >= 0 && n < nRBS ? &RBS[n] : nullptr;
}

// Hands out the addresses of the instance's own fields. A write through them changes the instance,
// and a list replaced by a restart shows up through the same pointers.
int RBS_GetRBSData(tRBS *r, tRBS_Data *d)
{
    if (r == nullptr || d == nullptr) return -1;
    *d = tRBS_Data{r,          &r->BusType,  &r->Index,     &r->ReqState,  &r->RunState,
                   &r->Flags,  &r->InitTxDataValue,        &r->Reserved,  &r->ECUs,
                   &r->nECUs,  &r->TxFrames, &r->nTxFrames, &r->RxFrames,  &r->nRxFrames,
                   &r->SigVals, &r->nSigVals, &r->TxMaps,   &r->nTxMaps,   &r->RxMaps,
                   &r->nRxMaps, &r->GwMaps,  &r->nGwMaps,   &r->CAN,       &r->ContainerByteOrder};
    return 0;
}

tRBS_ECU *RBS_FindECUByName(tRBS_ECU **ecus, int n, const char *name)
{
    if (ecus == nullptr || name == nullptr) return nullptr;
    for (int i = 0; i < n; ++i)
        if (ecus[i] != nullptr && ecus[i]->Name != nullptr && strcmp(ecus[i]->Name, name) == 0)
            return ecus[i];
    return nullptr;
}

namespace {

// A frame without an ECU name matches any sender, and a null sender matches any frame. An empty
// sender text is not a wildcard: it fits just the frames without a name.
bool senderOk(const tRBS_Frame *f, const char *sender)
{
    return sender == nullptr || f->ECUName == nullptr || f->ECUName[0] == '\0' ||
           strcmp(f->ECUName, sender) == 0;
}

// Bits 25 and 26 of the Id are the frame's channel mask, and one common bit is enough. Id
// 0x04000000 gives 2: it matches channels 2 or 3 but not 1. Zero asks for any channel.
bool channelsOk(const tRBS_Frame *f, int channels)
{
    return channels == 0 || (((f->Id >> 25) & 3u) & static_cast<unsigned>(channels)) != 0;
}

} // namespace

// Several frames can share a name, so all matches are returned in table order. A null name matches
// none.
tRBS_Frame **RBS_FindFrameByName(tRBS_Frame **frames, int n, const char *sender, int channels,
                                 const char *name)
{
    if (frames == nullptr) return nullptr;
    std::vector<void *> out;
    for (int i = 0; i < n; ++i) {
        tRBS_Frame *f = frames[i];
        if (f == nullptr || name == nullptr || strcmp(f->Name, name) != 0) continue;
        if (senderOk(f, sender) && channelsOk(f, channels)) out.push_back(f);
    }
    return reinterpret_cast<tRBS_Frame **>(rbs_nullTerminated(out));
}

tRBS_Frame **RBS_GetFramesByName(tRBS *r, const char *sender, int channels, const char *name, char tx)
{
    return tx ? RBS_FindFrameByName(r->TxFrames, r->nTxFrames, sender, channels, name)
              : RBS_FindFrameByName(r->RxFrames, r->nRxFrames, sender, channels, name);
}

void **RBS_FindFrameSignalByName(tRBS_Frame **frames, int n, const char *sender, int channels,
                                 const char *frameName, const char *name, int gw)
{
    if (frames == nullptr) return nullptr;
    std::vector<void *> out;
    for (int i = 0; i < n; ++i) {
        tRBS_Frame *f = frames[i];
        if (f == nullptr || f->Name[0] == '\0' || frameName == nullptr || strcmp(f->Name, frameName) != 0)
            continue;
        if (!senderOk(f, sender) || !channelsOk(f, channels)) continue;
        void **items = gw ? f->GwItems : f->Items;
        // One count, nItems, serves both lists, so GwItems must be as long as Items whenever it
        // exists. Empty places and unnamed signals are skipped without ending the search.
        for (int j = 0; items != nullptr && j < f->nItems; ++j) {
            auto *s = static_cast<tRBS_Sig *>(items[j]);
            if (s != nullptr && s->Name != nullptr && s->Name[0] != '\0' && name != nullptr &&
                strcmp(s->Name, name) == 0)
                out.push_back(s);
        }
    }
    return rbs_nullTerminated(out);
}

tRBS_PDU **RBS_FindPDUByName(tRBS_ECU **ecus, int n, const char *ecuName, const char *name, int gw)
{
    if (ecus == nullptr) return nullptr;
    std::vector<void *> out;
    for (int i = 0; i < n; ++i) {
        tRBS_ECU *e = ecus[i];
        if (e == nullptr || (ecuName != nullptr && strcmp(e->Name, ecuName) != 0)) continue;
        tRBS_PDU **list = gw ? e->GwPDUs : e->PDUs;
        for (int j = 0; list != nullptr && j < e->nPDUs; ++j) {
            // The first empty or unnamed PDU ends this ECU's list, so named ones behind it are not
            // found; the search then goes on with the next ECU.
            if (list[j] == nullptr || list[j]->Name == nullptr || list[j]->Name[0] == '\0') break;
            if (name != nullptr && strcmp(list[j]->Name, name) == 0) out.push_back(list[j]);
        }
    }
    return reinterpret_cast<tRBS_PDU **>(rbs_nullTerminated(out));
}

tRBS_Sig **RBS_FindPDUSignalByName(tRBS_PDU **pdus, int n, const char *pduName, const char *name)
{
    if (pdus == nullptr) return nullptr;
    std::vector<void *> out;
    for (int i = 0; i < n; ++i) {
        tRBS_PDU *p = pdus[i];
        if (p == nullptr || (pduName != nullptr && strcmp(p->Name, pduName) != 0) || name == nullptr)
            continue;
        // For a multiplexed PDU just the first entry of MuxSignals is compared; the signals it
        // selects between are not searched.
        if (p->Kind == RBS_PDUMultiplexed) {
            if (p->nMuxSignals > 0 && strcmp(p->MuxSignals[0]->Name, name) == 0)
                out.push_back(p->MuxSignals[0]);
            continue;
        }
        // The cast below holds only for PDUs whose children are signals, so containers must not
        // reach it.
        if (p->Kind == RBS_PDUContainer) continue;
        for (int j = 0; j < p->nChildren; ++j) {
            auto *s = static_cast<tRBS_Sig *>(p->Children[j]);
            if (s != nullptr && s->Name != nullptr && s->Name[0] != '\0' && strcmp(s->Name, name) == 0)
                out.push_back(s);
        }
    }
    return reinterpret_cast<tRBS_Sig **>(rbs_nullTerminated(out));
}

// ---- setters ----

int RBS_SetCycleTime(tRBS *r, tRBS_Frame *f, int t)
{
    // A negative time ends cyclic sending. CycleTimeCfg keeps its last value, and
    // RBS_SetCycleOffset has no effect until a time of 0 or more is set.
    if (t < 0) {
        f->CycleTime = -1;
        f->Cyclic = 0;
        return 0;
    }
    f->Cyclic = 1;
    // On CAN and Ethernet the time is stored in thousandths of the given value, cut off: 20000
    // gives 20 and 500 gives 0. FlexRay keeps the value as given. The send offset goes back to 0,
    // so an offset has to be set after the time.
    if (isCAN(r)) {
        f->SendOffset = 0;
        t = static_cast<int>(t / 1000.0);
    } else if (r->BusType == RBS_BusEthernet) {
        f->EthSendOffset = 0;
        t = static_cast<int>(t / 1000.0);
    }
    f->CycleTimeCfg = t;
    f->CycleTime = t;
    return 0;
}

int RBS_SetCycleOffset(tRBS *r, tRBS_Frame *f, int o)
{
    if (o < 0 || !f->Cyclic) return 0;
    const bool ms = isCAN(r) || r->BusType == RBS_BusEthernet;
    const long long cycle = ms ? 1000LL * f->CycleTimeCfg : f->CycleTimeCfg;
    // An offset of a full cycle or more is wrapped into it. On CAN with CycleTimeCfg = 10 the
    // cycle is 10000, so 25000 becomes 5000 and the send offset 5; 10000 becomes 0. With a cycle
    // of 0 there is nothing to wrap and the value stays.
    f->CycleOffset = cycle > 0 && cycle <= o ? static_cast<int>(o % cycle) : o;
    const int off = static_cast<int>(f->CycleOffset / 1000.0);
    if (isCAN(r)) f->SendOffset = f->SendOffsetCfg = off;
    else if (r->BusType == RBS_BusEthernet) f->EthSendOffset = f->EthSendOffsetCfg = off;
    return 0;
}

// Sets the state of the first ECU with this name. An unknown instance, an instance without ECUs
// and a null or unknown name all give -1 and change nothing.
int RBS_SetECUState(int n, const char *ecu, int state)
{
    tRBS *r = RBS_GetHandle(n);
    if (r == nullptr || r->nECUs == 0) return -1;
    tRBS_ECU *e = RBS_FindECUByName(r->ECUs, r->nECUs, ecu);
    if (e == nullptr) return -1;
    e->State = state;
    return 0;
}

int RBS_GetECUState(int n, const char *ecu, int *state)
{
    tRBS *r = RBS_GetHandle(n);
    if (r == nullptr || r->nECUs == 0 || state == nullptr) return -1;
    tRBS_ECU *e = RBS_FindECUByName(r->ECUs, r->nECUs, ecu);
    if (e == nullptr) return -1;
    *state = e->State;
    return 0;
}

// Sets the requested state alone; RunState is not touched, and nothing is started or stopped in
// this call.
int RBS_SetRBSState(int n, int state)
{
    tRBS *r = RBS_GetHandle(n);
    if (r == nullptr) return -1;
    r->ReqState = state;
    return 0;
}

int RBS_GetRBSState(int n, int *state)
{
    tRBS *r = RBS_GetHandle(n);
    // Reads the requested state, not RunState, so after RBS_SetRBSState it gives the new value
    // even if the instance has not changed over yet.
    if (r == nullptr || state == nullptr) return -1;
    *state = r->ReqState;
    return 0;
}

int RBS_GetSecOCDataId(tRBS_PDU *pdu)
{
    return SecOC_GetDataId(pdu);
}
