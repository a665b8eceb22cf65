// Vehicle reload decision: before a test-run start, whether anything that feeds the vehicle or a
// trailer changed since the last start (bound files, their modification times, parameters
// changed by models, key values and named values reaching them, loads). Keeps the reference
// checksums between starts. Runs in the start thread or inline.
#include "core/sim/SimCore_TestRun.h"
#include "core/sim/SimCore_TestRun_Internal.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/TextUtils.h"
#include "core/sim/SimCore_Main.h"
#include "infofile/Info.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Key-value sums: [a] vehicle-side files and unmatched keys, [b] trailer files, [c] test-run
// key Vehicle, [d] Trailer, [e] Tire.*, [f] VehicleLoad.*, [g] TrailerLoad.*.
enum {
    // The order is free, but KV_N must stay last: it sizes the sum arrays here and in Ref. A sum
    // of 0 is read later as "no such key value in force".
    KV_Vhcl,
    KV_Trailer,
    KV_VhclFName,
    KV_TrailerFName,
    KV_Tire,
    KV_VhclLoad,
    KV_TrailerLoad,
    KV_N
};

// The state that lives from one start to the next. KV and KVChanged are rewritten together by each
// decision that gets a readable test run; NVVhcl and NVTrailer come from
// simCore_Reload_TakeNamedValueSums instead, and the load sums are stored at the end of every
// decision.
struct tReloadRef {
    int32_t KV[KV_N];          // reference sums (wrap on overflow)
    int KVChanged[KV_N];       // the last decision found the sum changed
    int32_t NVVhcl, NVTrailer; // named-value sums taken at the end of the last start
    int NVVhclChanged, NVTrailerChanged;
    int32_t VhclLoad, TrailerLoad; // load sums of the last start
    int ModelCheckRan;             // the previous start was a model check
};
tReloadRef Ref;

// Together with the indices 0 to 3 these give 16 possible keys per prefix, from
// "VehicleLoad.0.mass" to "VehicleLoad.3.mounted".
const char *const LoadWords[] = {"mass", "pos", "I", "mounted"};

// CRC of "<name> = <value>".
int32_t nameValueSum(const char *name, const char *value)
{
    // The CRC is carried on through the three pieces, so name "A" with value "1" gives the CRC of
    // "A = 1" without building that string.
    uint32_t c = VK_ChkSum(name, (unsigned)strlen(name));
    c = VK_ChkSum2(" = ", 3, c);
    c = VK_ChkSum2(value, (unsigned)strlen(value), c);
    return (int32_t)c;
}

int32_t addWrap(int32_t a, int32_t b)
{
    // Adding as unsigned avoids the undefined overflow of signed integers: 2147483647 plus 1
    // becomes -2147483648. As addition does not depend on order, the same entries listed in
    // another order give the same sum.
    return (int32_t)((uint32_t)a + (uint32_t)b);
}

// Sum of the CRCs of the values "<prefix>.<n>.<word>" present in inf.
int32_t loadSum(tInfo *inf, const char *prefix)
{
    // Keys that are absent add nothing, so a test run without loads gives 0.
    int32_t sum = 0;
    for (int n = 0; n < 4; n++)
        for (const char *w : LoadWords) {
            char key[64];
            snprintf(key, sizeof key, "%s.%d.%s", prefix, n, w);
            const char *v = nullptr;
            if (InfoGetStr(&v, inf, key) == 0 && v != nullptr)
                sum = addWrap(sum, (int32_t)VK_ChkSum(v, (unsigned)strlen(v)));
        }
    return sum;
}

std::string fileIdStr(int id)
{
    char buf[InfoParam_FileNameSize];
    InfoParam_FileId2Str(buf, id);
    return buf;
}

bool ignoredForNamedValues(const std::string &name)
{
    // Key values and named values of these files never cause a reload. The test on file times in
    // decide() has its own, shorter list: VehicleExtraData is still checked there.
    return name == "VehicleExtraData" || name == "UserDriver" || name == "VhclOperator";
}

// Key-value sums [a] .. [g] of the key values in force.
void keyValueSums(int32_t sums[KV_N])
{
    for (int i = 0; i < KV_N; i++) sums[i] = 0;
    // Both vectors run in parallel. The colon is part of the stored prefix, so that an id which is
    // the beginning of a longer id does not match the longer one's keys.
    std::vector<std::string> ids;
    std::vector<int> idNums;
    for (int n = 0;; n++) {
        int id = InfoParam_No2FileId(n);
        if (id < 0) break;
        ids.push_back(fileIdStr(id) + ":");
        idNums.push_back(id);
    }
    const int nKV = InfoGetKeyValueCount();
    for (int i = 0; i < nKV; i++) {
        const char *keyName = nullptr, *value = nullptr;
        const char **txt = nullptr;
        // Entries that cannot be read are left out of the sums rather than failing the decision.
        if (InfoGetKeyValueInfo2(i, &keyName, &value, &txt) != 0 || keyName == nullptr) continue;
        std::string v;
        if (txt != nullptr) {
            // A text of several lines is joined to one value, so the lines "a" and "b" count as
            // "a|b". Only the array is freed here, not its lines.
            for (int k = 0; txt[k] != nullptr; k++) v += (k > 0 ? "|" : "") + std::string(txt[k]);
            free(txt);
        } else if (value != nullptr) {
            v = value;
        }
        const int32_t crc = nameValueSum(keyName, v.c_str());

        // -1 means that the key value has no influence on the decision.
        int which = -1;
        size_t j = 0;
        for (; j < ids.size(); j++)
            if (strncmp(keyName, ids[j].c_str(), ids[j].size()) == 0) break;
        // A key that starts with no known file id cannot be assigned, so it counts for the
        // vehicle: better a reload too many than a missed change.
        if (j == ids.size()) {
            which = KV_Vhcl;
        } else {
            const std::string name = ids[j].substr(0, ids[j].size() - 1);
            const int type = InfoParam_FileId2Type(idNums[j]);
            // The rest behind the colon: for "<id>:VehicleLoad.1.mass" this is
            // "VehicleLoad.1.mass", which goes to KV_VhclLoad when the file is neither a vehicle
            // nor a trailer file. The file type is tested first, so a key "Tire.0" inside a
            // vehicle file counts for KV_Vhcl.
            const char *key = keyName + ids[j].size();
            if (name == "SimParameters" || name == "ECUParameters" || ignoredForNamedValues(name)) {
                which = -1;
            } else if (type == InfoParam_FileType_Vhcl) {
                which = KV_Vhcl;
            } else if (type == InfoParam_FileType_Trailer) {
                which = KV_Trailer;
            } else if (strcmp(key, "Vehicle") == 0) {
                which = KV_VhclFName;
            } else if (strcmp(key, "Trailer") == 0) {
                which = KV_TrailerFName;
            } else if (strncmp(key, "Tire.", 5) == 0) {
                which = KV_Tire;
            } else if (strncmp(key, "VehicleLoad.", 12) == 0) {
                which = KV_VhclLoad;
            } else if (strncmp(key, "TrailerLoad.", 12) == 0) {
                which = KV_TrailerLoad;
            }
        }
        if (which >= 0) sums[which] = addWrap(sums[which], crc);
    }
}

// Reads a file of the data directory's folder quietly; true when read without remarks.
bool readQuiet(tInfo *inf, const std::string &path)
{
    // Errors are collected in the list instead of being logged; any result but 0 counts as
    // unreadable, and so does an empty path.
    tInfoError *errs = nullptr;
    return !path.empty() && iRead2(&errs, inf, path.c_str(), nullptr) == 0;
}

// "VhclReload: ..." debug line of the decision.
void dbg(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void dbg(const char *fmt, ...)
{
    // Tested before formatting, so a decision without this log flag costs no text work here.
    // Longer texts are cut to the buffer, and the result goes through "%s" because a file name may
    // contain a percent sign.
    if (!simCore.LogFlags[SCLog_VhclReload]) return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    Log("%s", buf);
}

// Temporary handles of one decision, freed on every exit.
struct tTmpHandles {
    std::vector<tInfo *> h;
    tInfo *make()
    {
        h.push_back(InfoNew());
        return h.back();
    }
    ~tTmpHandles()
    {
        for (tInfo *i : h) InfoDelete(i);
    }
};

// Modification time or model-changed parameters of a bound file: true (logged) when changed.
bool fileChanged(int id)
{
    // Only a result above 0 counts as changed; 0 and negative results are treated as unchanged.
    if (InfoParam_CheckModTime(id) > 0) {
        dbg("VhclReload: FName modified (%d, %s)\n", id, fileIdStr(id).c_str());
        return true;
    }
    if (InfoParam_CheckParamsChanged(id) > 0) {
        dbg("VhclReload: Params changed by model (%d, %s)\n", id, fileIdStr(id).c_str());
        return true;
    }
    return false;
}

// The file bound to id is another file than path, or changed on disk.
bool boundFileDiffers(int id, const char *path)
{
    // The name is compared first, so the modification time matters only when the same file is
    // still bound.
    return InfoParam_CheckModFName(id, path) > 0 || InfoParam_CheckModTime(id) > 0;
}

// The decision after the sums were computed: 1 reload, 0 keep.
int decide(tTmpHandles &tmp, tInfo *tr, int32_t vhclLoad, int32_t trailerLoad, const int32_t *kv)
{
    // Only a real start of a plain vehicle data set with readable parameters can keep it.
    const char *vhclName = iGetStrOpt(tr, "Vehicle", "");
    // Everything that cannot be compared answers 1, because a needless reload costs only time
    // while a wrongly kept vehicle would run with old data.
    if (!SimCore.RealStart || SimCore.VhclReconfig || vhclName[0] == '\0') return 1;
    tInfo *vhcl = tmp.make();
    const std::string vhclPath = simCoreTR_DataFile("Vehicle", vhclName);
    if (!readQuiet(vhcl, vhclPath)) return 1;
    tInfoError *errs = nullptr;
    // Less strict than readQuiet: only a negative result forces the reload, a positive one is
    // accepted.
    if (iRead2Extensions(&errs, vhcl, (vhclPath + "_ext").c_str(), nullptr) < 0) return 1;
    // Without the hook, or with a source other than 1, the vehicle is not the plain data set this
    // comparison is made for.
    if (SimCore_VhclHooks.DetermineSource == nullptr ||
        SimCore_VhclHooks.DetermineSource(vhcl) != 1)
        return 1;
    tInfo *sp = tmp.make();
    // The simulation parameters are only read to see that they are readable; their content is not
    // compared here. A name given in the vehicle file is looked up in the project's Config folder,
    // otherwise the configured default path is taken.
    const char *spName = iGetStrOpt(vhcl, "SimParamFName", "");
    std::string spPath;
    if (spName[0] != '\0') {
        spPath = PathJoin(4, SimCore.ProjectDir ? SimCore.ProjectDir : "",
                          SimCore.DataDir ? SimCore.DataDir : "", "Config", spName);
    } else {
        char *p = SimCore_GetConfigPath("SimParameters");
        spPath = p != nullptr ? p : "";
        free(p);
    }
    if (!readQuiet(sp, spPath)) return 1;

    // Mode 0 reloads at every start. Mode 1 reloads up to start number 2 and keeps the vehicle
    // from number 3 on, without looking at any change. Every other mode goes on to the comparisons
    // below.
    if (simCore.VhclReloadMode == 0) return 1;
    if (simCore.VhclReloadMode == 1) return SimCore.StartNo <= 2 ? 1 : 0;

    // The mark makes the next start that gets this far reload as well. It is cleared there, so the
    // start after that one compares normally again.
    if (AppStartInfo.ModelCheck != 0) {
        Ref.ModelCheckRan = 1;
        dbg("VhclReload: ModelCheck active\n");
        return 1;
    }
    if (Ref.ModelCheckRan) {
        Ref.ModelCheckRan = 0;
        dbg("VhclReload: First Simulation after ModelCheck\n");
        return 1;
    }

    const int vhclId = InfoParam_GetFileId(InfoParam_FileType_Vhcl, 0, InfoParam_VhclKind0);
    // With no key value for the vehicle name, the file named in the test run is compared with the
    // bound one. This also covers a key value that was taken away since the last start: its sum is
    // 0 now, and the file comparison decides.
    if (kv[KV_VhclFName] == 0) {
        if (boundFileDiffers(vhclId, InfoGetFilename(vhcl))) {
            dbg("VhclReload: Vehicle FName modified\n");
            return 1;
        }
    } else if (Ref.KVChanged[KV_VhclFName]) {
        dbg("VhclReload: Vehicle FName as keyvalue in Test Run modified\n");
        return 1;
    }
    // Here the change flags count even when the sum is 0, so removing the last key value of the
    // vehicle also reloads.
    if (Ref.KVChanged[KV_Vhcl] || Ref.NVVhclChanged) {
        dbg("VhclReload: Keyvalues/Namedvalues of vehicle or parts\n");
        return 1;
    }

    if (kv[KV_Tire] == 0) {
        // The tire ids are taken as consecutive from TireFL on: slot 3 is compared with id tire0 +
        // 3.
        const int tire0 = InfoParam_Str2FileId("TireFL");
        for (int slot = 0; slot < 12; slot++) {
            char key[16];
            snprintf(key, sizeof key, "Tire.%d", slot);
            const char *tname = iGetStrOpt(tr, key, nullptr);
            // The test run's entry wins over the vehicle's. An entry that is present but empty
            // does not fall back to the vehicle; the slot is skipped.
            if (tname == nullptr) tname = iGetStrOpt(vhcl, key, nullptr);
            if (tname == nullptr || tname[0] == '\0') continue;
            tInfo *tire = tmp.make();
            if (!readQuiet(tire, simCoreTR_DataFile("Tire", tname))) return 1;
            if (tire0 >= 0 && boundFileDiffers(tire0 + slot, InfoGetFilename(tire))) {
                dbg("VhclReload: Tire FName modified\n");
                return 1;
            }
        }
    } else if (Ref.KVChanged[KV_Tire]) {
        dbg("VhclReload: Tire FName as keyvalue in Test Run modified\n");
        return 1;
    }

    // Key values for the load override the test run's own entries, so the file's sum is compared
    // only when there are none.
    if (kv[KV_VhclLoad] != 0) {
        if (Ref.KVChanged[KV_VhclLoad]) {
            dbg("VhclReload: Vehicle load as keyvalue in Test Run modified\n");
            return 1;
        }
    } else if (vhclLoad != Ref.VhclLoad) {
        dbg("VhclReload: Vehicle load modified\n");
        return 1;
    }

    // Walks the vehicle file and its parts. This finds edits on disk and parameters changed by a
    // model, which leave the names and sums above unchanged.
    for (int kind = InfoParam_VhclKind0; kind < InfoParam_VhclKind0 + InfoParam_nVhclKinds;
         kind++) {
        const int id = InfoParam_GetFileId(InfoParam_FileType_Vhcl, 0, kind);
        const std::string name = fileIdStr(id);
        if (name == "UserDriver" || name == "VhclOperator") continue;
        if (fileChanged(id)) return 1;
    }

    std::vector<std::string> trailerPaths;
    // The keys are "Trailer", "Trailer2", "Trailer3" and so on; the first missing one ends the
    // list, so entries behind a gap are not seen.
    for (int k = 1; k <= SimCore_nTrailerInf; k++) {
        char key[16];
        snprintf(key, sizeof key, k == 1 ? "Trailer" : "Trailer%d", k);
        const char *tname = iGetStrOpt(tr, key, nullptr);
        if (tname == nullptr) break;
        tInfo *t = tmp.make();
        if (!readQuiet(t, simCoreTR_DataFile("Trailer", tname))) return 1;
        trailerPaths.push_back(InfoGetFilename(t));
    }
    // Must come before the loop below, which takes the position in the list as the number of the
    // bound trailer.
    if ((int)trailerPaths.size() != simCoreTR.nTrailer) {
        dbg("VhclReload: Number of trailers has changed\n");
        return 1;
    }
    // With no trailer now and none before, the loop does not run, and changed key values or loads
    // for trailers cause no reload.
    for (int k = 0; k < (int)trailerPaths.size(); k++) {
        const int trId = InfoParam_GetFileId(InfoParam_FileType_Trailer, k, InfoParam_TrailerKind0);
        if (kv[KV_TrailerFName] == 0) {
            if (boundFileDiffers(trId, trailerPaths[k].c_str())) {
                dbg("VhclReload: Trailer FName modified\n");
                return 1;
            }
        } else if (Ref.KVChanged[KV_TrailerFName]) {
            dbg("VhclReload: Trailer FName as keyvalue in Test Run modified\n");
            return 1;
        }
        if (Ref.KVChanged[KV_Trailer] || Ref.NVTrailerChanged) {
            dbg("VhclReload: Keyvalues/Namedvalues of trailer or parts\n");
            return 1;
        }
        if (kv[KV_TrailerLoad] != 0) {
            if (Ref.KVChanged[KV_TrailerLoad]) {
                dbg("VhclReload: Trailer load as keyvalue in Test Run modified\n");
                return 1;
            }
        } else if (trailerLoad != Ref.TrailerLoad) {
            dbg("VhclReload: Trailer load modified\n");
            return 1;
        }
        for (int kind = InfoParam_TrailerKind0;
             kind < InfoParam_TrailerKind0 + InfoParam_nTrailerKinds; kind++)
            if (fileChanged(InfoParam_GetFileId(InfoParam_FileType_Trailer, k, kind))) return 1;
    }
    return 0;
}

} // namespace

void GetCheckSum_NamedValues(int32_t *vhclSum, int32_t *trailerSum)
{
    int32_t vs = 0, ts = 0;
    const int nValues = InfoGetValueCount();
    std::vector<tInfo *> seen;
    // Without any named value the loop is not entered and both sums are 0.
    for (int n = 0; nValues > 0; n++) {
        const int id = InfoParam_No2FileId(n);
        if (id < 0) break;
        tInfo *inf = InfoParam_GetInf(id);
        if (inf == nullptr || ignoredForNamedValues(fileIdStr(id))) continue;
        const char *fname = InfoGetFilename(inf);
        // Only data that came from a file counts; the text in brackets is compared literally as
        // the name of a handle without one.
        if (fname == nullptr || fname[0] == '\0' || strcmp(fname, "(no associated file)") == 0)
            continue;
        bool dup = false;
        // Several ids can share one handle. Counting it once keeps its values from being added
        // repeatedly; the first id found decides between vehicle and trailer.
        for (tInfo *s : seen) dup |= s == inf;
        if (dup) continue;
        seen.push_back(inf);
        char **used = InfoListValueNames(inf);
        if (used == nullptr) continue;
        const bool trailer = InfoParam_FileId2Type(id) == InfoParam_FileType_Trailer;
        for (int i = 0; i < nValues; i++) {
            const char *name = nullptr, *value = nullptr;
            if (InfoGetValueInfo(i, &name, &value) != 0 || name == nullptr) continue;
            // A named value counts only where the file uses its name, so a change to an unused one
            // causes no reload. One used in two files is added once for each.
            if (!InfoTxtContains(used, name)) continue;
            int32_t &sum = trailer ? ts : vs;
            sum = addWrap(sum, nameValueSum(name, value != nullptr ? value : ""));
        }
        InfoFreeTxt(used);
    }
    if (vhclSum != nullptr) *vhclSum = vs;
    if (trailerSum != nullptr) *trailerSum = ts;
}

void simCore_Reload_Reset(void)
{
    // With all references at 0, any key value in force looks changed at the next decision.
    Ref = tReloadRef{};
}

void simCore_Reload_TakeNamedValueSums(void)
{
    // Sets the reference for the next decision. That decision only compares against it and does
    // not renew it, so this has to be called again after each start.
    GetCheckSum_NamedValues(&Ref.NVVhcl, &Ref.NVTrailer);
}

int simCore_CheckIfVhclTrailerModified(void)
{
    tTmpHandles tmp;
    int32_t vhclLoad = 0, trailerLoad = 0;
    // Stays 1 when the test run cannot be found or read; the key-value references then keep their
    // state from an earlier decision.
    int result = 1;

    std::string name = SimCore.TestRunFName != nullptr ? SimCore.TestRunFName : "";
    // Only the first initialisation may run without a test-run name; it then takes the one given
    // in the simulation parameters, if there is one.
    if (name.empty() && SimCore.FirstInit) {
        char *p = SimCore_GetConfigPath("SimParameters");
        tInfo *sp = tmp.make();
        if (p != nullptr && readQuiet(sp, p)) name = iGetStrOpt(sp, "FirstInit.TestRun", "");
        free(p);
    }
    tInfo *tr = tmp.make();
    int err = 0;
    if (name.empty()) {
        dbg("VhclReload: No Test Run file\n");
    } else if (!readQuiet(tr, simCoreTR_LocateTestRun(name.c_str())) ||
               SimCore_ParseFileIdentNoLogErr(tr, "TestRun", 14, 14, nullptr, &err) != 0) {
        dbg("VhclReload: Test Run not readable\n");
    } else {
        vhclLoad = loadSum(tr, "VehicleLoad");
        trailerLoad = loadSum(tr, "TrailerLoad");
        int32_t kv[KV_N];
        keyValueSums(kv);
        for (int i = 0; i < KV_N; i++) {
            // Compare before storing: the other way round no change would ever be found. The flags
            // must also be set before decide(), which reads them.
            Ref.KVChanged[i] = kv[i] != Ref.KV[i];
            Ref.KV[i] = kv[i];
        }
        int32_t nvV = 0, nvT = 0;
        GetCheckSum_NamedValues(&nvV, &nvT);
        Ref.NVVhclChanged = nvV != Ref.NVVhcl;
        Ref.NVTrailerChanged = nvT != Ref.NVTrailer;
        result = decide(tmp, tr, vhclLoad, trailerLoad, kv);
    }
    // Stored only after decide() has compared the old sums. An unreadable test run leaves 0 in
    // both.
    Ref.VhclLoad = vhclLoad;
    Ref.TrailerLoad = trailerLoad;
    return result;
}
