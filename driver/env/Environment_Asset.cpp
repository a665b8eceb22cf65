// The quantities of the road's 3D assets: at the test-run start the geometry objects of Env.Road
// whose file is an asset-info file are collected, their declarations read through the reader's
// hook table and one dictionary quantity declared per declared value. Test-run start thread
// only; the values are set by their users, nothing here runs in the cycle.
#include "driver/env/EnvAssetInfo.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/Environment_Internal.h"
#include "infofile/Info.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/objects/RoadSensorObject.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Runs in three stages over the shared state envAssets. p_Env_AssetInfo_New walks the road tree,
// gathers object ids in ObjIds, then turns each object's declarations into records in Quants.
// p_Env_AssetInfo_DeclQuants binds dictionary names to the value fields inside those records, so
// it has to follow New, when the array no longer grows. p_Env_AssetInfo_Delete binds the same
// names to a placeholder before it frees the records, then resets envAssets for the next start.
tEnvAssets envAssets;

namespace {

const char *const Who = "Environment AssetInfo";
tEnvAssetQuant Env_Quant_Dummy; // where the quantities point while no record holds them

// Room for one more element in a growing array: capacity 5, then doubled. 0 or -1.
template <class T> int grow(T **array, int n, int *cap)
{
    if (n < *cap) return 0;
    const int newCap = *cap == 0 ? 5 : 2 * *cap;
    // The result goes into a local first: when realloc fails the old block stays valid, and *array
    // still owns it with its old capacity. Capacities run 0, 5, 10, 20.
    void *p = realloc(*array, (size_t)newCap * sizeof(T));
    if (p == nullptr) return -1;
    *array = static_cast<T *>(p);
    *cap = newCap;
    return 0;
}

bool hasObject(int id)
{
    for (int i = 0; i < envAssets.nObjects; i++)
        if (envAssets.ObjIds[i] == id) return true;
    return false;
}

// The geometry objects on one reference line with an asset-info file into envAssets.
int scanRefLine(tRoadInst *road, int lineId)
{
    int *ids = nullptr;
    // The caller owns the id array; every path out of the loop below, including the breaks,
    // reaches the free at the end.
    const int n = RoadGetAllChildObjIds(road, lineId, &ids);
    if (n < 0) {
        LogErrF(EC_Init, "%s: failed to get all road child objects on reference line %d", Who, lineId);
        return -1;
    }
    int rc = 0;
    for (int i = 0; rc == 0 && i < n; i++) {
        if (RoadGetObjectType(road, ids[i]) != ROAD_OT_GEOMETRY) continue;
        tRoadSensorObj rec{};
        if (RoadGetObject(road, ids[i], ROAD_OT_GEOMETRY, &rec.Geometry) < 0) {
            LogErrF(EC_Init, "%s: failed to get the road geometry object %d", Who, ids[i]);
            rc = -1;
            break;
        }
        // The match is on the text anywhere in the file name. The answer is kept in a bool because
        // fname belongs to the record, whose content is released on the next line.
        const bool asset = rec.Geometry.fname != nullptr && strstr(rec.Geometry.fname, ".assetinfo") != nullptr;
        RoadFreeObjectContent(road, ROAD_OT_GEOMETRY, &rec.Geometry);
        // An id met a second time is skipped, so its file is read once and its quantities are
        // recorded once.
        if (!asset || hasObject(ids[i])) continue;
        if (grow(&envAssets.ObjIds, envAssets.nObjects, &envAssets.ObjectsCap) < 0) {
            LogErrF(EC_Init, "%s: failed to add the road geometry object %d to the dynamic asset list", Who,
                    ids[i]);
            rc = -1;
            break;
        }
        envAssets.ObjIds[envAssets.nObjects++] = ids[i];
    }
    free(ids);
    return rc;
}

int collectObjects(tRoadInst *road)
{
    int *top = nullptr;
    // Parent -1 asks for the road's own children. Reference lines among them are scanned directly,
    // those of links and junctions one level further down; children of other types are passed
    // over.
    const int n = RoadGetAllChildObjIds(road, -1, &top);
    if (n < 0) {
        LogErrF(EC_Init, "%s: failed to get all road child objects", Who);
        return -1;
    }
    int rc = 0;
    for (int i = 0; rc == 0 && i < n; i++) {
        const int type = RoadGetObjectType(road, top[i]);
        if (type == ROAD_OT_REFLINE) {
            rc = scanRefLine(road, top[i]);
        } else if (type == ROAD_OT_LINK || type == ROAD_OT_JUNCTION) {
            int *children = nullptr;
            const int nc = RoadGetAllChildObjIds(road, top[i], &children);
            if (nc < 0) {
                LogErrF(EC_Init, "%s: failed to get all road child objects on parent object %d", Who, top[i]);
                rc = -1;
            }
            // The test of rc also keeps this loop from running when the child list could not be
            // fetched.
            for (int k = 0; rc == 0 && k < nc; k++)
                if (RoadGetObjectType(road, children[k]) == ROAD_OT_REFLINE) rc = scanRefLine(road, children[k]);
            free(children);
        }
    }
    free(top);
    return rc;
}

// A global quantity's dictionary name carries no object id, so two records of the same name would
// claim one entry. The first declaration found keeps it.
bool hasGlobal(const char *name)
{
    for (int i = 0; i < envAssets.nQuants; i++) {
        const tEnvAssetQuant &q = envAssets.Quants[i];
        if (q.Scope == EnvAssetScope_Global && strcmp(q.Name, name) == 0) return true;
    }
    return false;
}

// The records of one object's declarations: 0 or -1 (logged).
int addQuants(int objId, void *info)
{
    tEnvAssetQuantDecl d{};
    // The index counts up until the reader returns something other than 0, which ends the list.
    for (int i = 0; Env_AssetInfo.AssetInfoQuant(info, i, &d) == 0; i++) {
        if (d.Kind != EnvAssetKind_LightSignalMask && d.Kind != EnvAssetKind_Transform) continue;
        // Without a valid scope a quantity has no name to be declared under.
        if (d.Scope != EnvAssetScope_Global && d.Scope != EnvAssetScope_Instance) {
            LogWarnF(EC_Init, "%s: quantity '%s' of the road geometry object %d has an invalid scope and is "
                              "not declared",
                     Who, d.Name, objId);
            continue;
        }
        if (d.Scope == EnvAssetScope_Global && hasGlobal(d.Name)) continue;
        // The record owns this copy of the name until p_Env_AssetInfo_Delete; a missing name
        // becomes an empty one, so later strcmp and formatting never see NULL.
        char *name = strdup(d.Name != nullptr ? d.Name : "");
        if (name == nullptr || grow(&envAssets.Quants, envAssets.nQuants, &envAssets.QuantsCap) < 0) {
            // Covers both failures: name is NULL when strdup failed, and free accepts that;
            // otherwise the copy has no record yet to own it.
            free(name);
            LogErrF(EC_Init, "%s: failed to add element to the quantity array of dynamic assets", Who);
            LogErrF(EC_Init, "%s: failed to evaluate the quantity info using the asset infofile handle", Who);
            return -1;
        }
        // This reference holds only until the next grow, which may move the array.
        tEnvAssetQuant &q = envAssets.Quants[envAssets.nQuants++];
        // Memory from realloc is uninitialised, so the whole record is set to its defaults before
        // single fields are filled.
        q = tEnvAssetQuant{};
        q.ObjId = objId;
        q.Name = name;
        q.Scope = d.Scope;
        q.Kind = d.Kind;
        if (d.Kind == EnvAssetKind_Transform) q.Axes = d.Axes;
    }
    return 0;
}

// The reader's search paths: the data pools made absolute and the test run's mounts.
void handSearchPaths(void)
{
    std::vector<std::string> pools;
    for (char *const *p = InfoGetDataPools(); p != nullptr && *p != nullptr; ++p) pools.emplace_back(*p);
    // A run without a front end has no data pools: its project directory is the one pool.
    if (pools.empty())
        pools.emplace_back(SimCore.ProjectDir != nullptr && SimCore.ProjectDir[0] != '\0' ? SimCore.ProjectDir : ".");
    for (std::string &p : pools) {
        std::error_code ec;
        const std::filesystem::path abs = std::filesystem::absolute(p, ec);
        // With the working directory /work, "data/../pool/" becomes "/work/pool/" here and
        // "/work/pool" after the next line. A path that cannot be made absolute stays as given.
        // The size test keeps the root "/" intact.
        if (!ec) p = abs.lexically_normal().string();
        if (p.size() > 1 && p.back() == '/') p.pop_back();
    }
    std::vector<char *> poolList;
    // The list borrows the strings' buffers, so pools must not change from here until the reader
    // has been called.
    for (std::string &s : pools) poolList.push_back(s.data());
    poolList.push_back(nullptr);
    const char **mounts = nullptr;
    if (SimCore.TestRunInf != nullptr && InfoGetTxt(&mounts, SimCore.TestRunInf, "Lumivista.Mounts") != 0)
        mounts = nullptr;
    std::vector<char *> mountList;
    for (const char **m = mounts; m != nullptr && *m != nullptr; ++m) mountList.push_back(const_cast<char *>(*m));
    mountList.push_back(nullptr);
    Env_AssetInfo.AssetInfoSetDatapools(poolList.data(), mountList.data());
    // mountList holds pointers taken from mounts, so this array goes only after the call.
    free(mounts);
}

int readDeclarations(tRoadInst *road)
{
    // The search paths have to be in place before the first AssetInfoNew below.
    if (Env_AssetInfo.AssetInfoSetDatapools != nullptr) handSearchPaths();
    for (int i = 0; i < envAssets.nObjects; i++) {
        const int id = envAssets.ObjIds[i];
        tRoadSensorObj rec{};
        if (RoadGetObject(road, id, ROAD_OT_GEOMETRY, &rec.Geometry) < 0) {
            LogErrF(EC_Init, "%s: failed to get the road geometry object %d (2)", Who, id);
            LogErrF(EC_Init, "%s: failed to get the asset infofile handle", Who);
            return -1;
        }
        void *info = nullptr;
        const int rc = Env_AssetInfo.AssetInfoNew(rec.Geometry.fname, AssetInfo_LogWarn, AssetInfo_LogErr, &info);
        // Copied before the record's content is released, because the error message below still
        // names the file.
        const std::string fname = rec.Geometry.fname != nullptr ? rec.Geometry.fname : "";
        RoadFreeObjectContent(road, ROAD_OT_GEOMETRY, &rec.Geometry);
        if (rc < 0) {
            // the road's object that names the file, by its key, so that the user finds where
            // it is asked
            LogErrF(EC_Init, "%s: failed to initialize the asset infofile handle of geometry object %d "
                    "('%s'%s, %s)", Who, id, fname.c_str(), roadObjReadKeyFormat(road, id, "").c_str(),
                    env_RoadFrom());
            LogErrF(EC_Init, "%s: failed to get the asset infofile handle", Who);
            return -1;
        }
        // Success without a handle counts as a failure too, since addQuants needs one.
        if (info == nullptr) {
            LogErrF(EC_Init, "%s: failed to get the asset infofile handle", Who);
            return -1;
        }
        const int added = Env_AssetInfo.AssetInfoQuant != nullptr ? addQuants(id, info) : 0;
        // The handle is released before the result is tested, so a failed addQuants does not leave
        // it open.
        if (Env_AssetInfo.AssetInfoDelete != nullptr) Env_AssetInfo.AssetInfoDelete(info);
        if (added < 0) return -1;
    }
    return 0;
}

// The quantities of one record on the values of v (the record itself or the placeholder).
void declQuant(const tEnvAssetQuant &q, tEnvAssetQuant *v)
{
    // For object 12 and the name Lamp this gives "Object.Lamp" with global scope and
    // "Object.12.Lamp" with instance scope. Names too long for the buffer are cut.
    char base[256];
    if (q.Scope == EnvAssetScope_Global)
        snprintf(base, sizeof base, "Object.%s", q.Name);
    else
        snprintf(base, sizeof base, "Object.%d.%s", q.ObjId, q.Name);
    if (q.Kind == EnvAssetKind_LightSignalMask) {
        DDefUInt(nullptr, base, "", &v->Mask, DDictPlace_IO_In);
        return;
    }
    struct tAxis {
        int Flag;
        const char *Text, *Unit;
        double tEnvAssetQuant::*Value;
    };
    static const tAxis Axes[] = {{EnvAssetAxis_tx, "tx", "m", &tEnvAssetQuant::tx},
                                 {EnvAssetAxis_ty, "ty", "m", &tEnvAssetQuant::ty},
                                 {EnvAssetAxis_tz, "tz", "m", &tEnvAssetQuant::tz},
                                 {EnvAssetAxis_rx, "rx", "rad", &tEnvAssetQuant::rx},
                                 {EnvAssetAxis_ry, "ry", "rad", &tEnvAssetQuant::ry},
                                 {EnvAssetAxis_rz, "rz", "rad", &tEnvAssetQuant::rz}};
    for (const tAxis &a : Axes) {
        // Only the axes whose flag is set in the record get a quantity; with tx and rz set,
        // "Object.12.Lamp.tx" and "Object.12.Lamp.rz" are declared.
        if (!(q.Axes & a.Flag)) continue;
        char name[300];
        snprintf(name, sizeof name, "%s.%s", base, a.Text);
        // The name comes from q and the address from v, so a second call with another v binds the
        // same name to different storage.
        DDefDouble(nullptr, name, a.Unit, &(v->*a.Value), DDictPlace_IO_In);
    }
}

} // namespace

// Returns 0 also without a road, asset objects or a reader. On -1 whatever was collected stays in
// envAssets until p_Env_AssetInfo_Delete frees it.
int p_Env_AssetInfo_New(void)
{
    tRoadInst *road = Env.Road;
    if (road == nullptr) return 0;
    if (collectObjects(road) < 0) return -1;
    if (envAssets.nObjects == 0) return 0;
    if (Env_AssetInfo.AssetInfoNew == nullptr) {
        LogWarnF(EC_Init, "%s: no asset-info reader; the %d asset objects declare no quantities", Who,
                 envAssets.nObjects);
        return 0;
    }
    return readDeclarations(road) < 0 ? -1 : 0;
}

// The dictionary receives addresses inside the Quants array, so no record may be added after this
// call.
void p_Env_AssetInfo_DeclQuants(void)
{
    for (int i = 0; i < envAssets.nQuants; i++) declQuant(envAssets.Quants[i], &envAssets.Quants[i]);
}

void p_Env_AssetInfo_Delete(void)
{
    // Cleared first, so that values written to the placeholder since the last run do not show up
    // again.
    Env_Quant_Dummy = tEnvAssetQuant{};
    // Has to come before the frees below: it needs the names, and the dictionary must stop
    // pointing into the records.
    for (int i = 0; i < envAssets.nQuants; i++) declQuant(envAssets.Quants[i], &Env_Quant_Dummy);
    for (int i = 0; i < envAssets.nQuants; i++) free(envAssets.Quants[i].Name);
    free(envAssets.Quants);
    free(envAssets.ObjIds);
    // Null pointers and zero counts make a repeated call harmless and let the next start grow its
    // arrays from nothing.
    envAssets = tEnvAssets{};
    // The reader's search paths belong to this start too: the next one finds them empty.
    if (Env_AssetInfo.AssetInfoSetDatapools != nullptr) {
        // A list holding only its terminator stands for no paths.
        char *none[] = {nullptr};
        Env_AssetInfo.AssetInfoSetDatapools(none, none);
    }
}

// Handed to AssetInfoNew as its warning callback. The text is passed as an argument, not as the
// format, so percent signs in it are printed as they are.
void AssetInfo_LogWarn(const char *text)
{
    LogWarnF(EC_Init, "%s", text);
}

void AssetInfo_LogErr(const char *text)
{
    LogErrF(EC_Init, "%s", text);
}
