// Asset-info reader: one description from a file or a text buffer with its parents merged in,
// its lists read from the merged keys, and the bounding box written back into the file. Test-run
// start, one thread at a time; a description owns everything it hands out.
#include "sensors/AssetInfo.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "sensors/AssetInfo_Internal.h"
#include "sensors/SensorParam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void report(tAssetInfoLogFunc cb, const char *text)
{
    // A caller that sets no hook gets silence: the message is dropped and the work goes on, so
    // callers pass the hook without checking it first.
    if (cb != nullptr) cb(text);
}

// An allocation failure inside one list step: reported through the error hook (the step's
// list stays empty).
void allocFailed(const tAssetInfo *info, const char *step)
{
    char msg[128];
    snprintf(msg, sizeof msg, "Error allocating memory in %s\n", step);
    report(info->Priv->Error, msg);
}

// The direct sub-keys below prefix ("Frame" lists "Frame.<f>"'s f); NULL when there are none.
char **subKeys(tInfo *inf, const char *prefix)
{
    char **keys = InfoListKeys(inf, prefix, 1);
    // The library can answer with an array that holds just the closing NULL. That array is still
    // an allocation, so it is freed here, and callers have a single "nothing there" case to
    // handle.
    if (keys != nullptr && keys[0] == nullptr) {
        InfoFreeTxt(keys);
        return nullptr;
    }
    return keys;
}

// "<a>.<b>" into key, cut to AInfo_KeyMax - 1 characters (the library's keys are shorter).
void joinKey(char key[AInfo_KeyMax], const char *a, const char *b)
{
    // snprintf returns the length the whole key would have had, so a result of AInfo_KeyMax or
    // more means the key was cut.
    if (snprintf(key, AInfo_KeyMax, "%s.%s", a, b) >= AInfo_KeyMax) key[AInfo_KeyMax - 1] = '\0';
}

template <class T> T *allocList(int n)
{
    // A count of 0 gives NULL without allocating, which is why callers treat NULL as a failure
    // only together with n > 0. The free functions and the list building rely on the entries
    // starting out zeroed.
    return n > 0 ? static_cast<T *>(aInfo_Calloc(n, sizeof(T))) : nullptr;
}

void freeFrames(tAssetInfo *info)
{
    // Frees the names of the first nFrames entries, so the count must cover each entry that may
    // hold one. The pointer and count are reset afterwards, which makes a second call harmless.
    for (int i = 0; i < info->nFrames; i++) free(info->Frames[i].Name);
    free(info->Frames);
    info->Frames = nullptr;
    info->nFrames = 0;
}

void freeSurfaces(tAssetInfoAsset *a)
{
    // Only Name is the surface's own copy. MaterialFName and ObjectClass come from readString_ and
    // are not freed here.
    for (int i = 0; i < a->nSurfaces; i++) free(a->Surfaces[i].Name);
    free(a->Surfaces);
    a->Surfaces = nullptr;
    a->nSurfaces = 0;
}

void freeAssets(tAssetInfo *info)
{
    for (int i = 0; i < info->nAssets; i++) {
        free(info->Assets[i].Name);
        // The surfaces hang off the asset entries, so they have to go before the Assets array
        // itself.
        freeSurfaces(&info->Assets[i]);
    }
    free(info->Assets);
    info->Assets = nullptr;
    info->nAssets = 0;
}

void freeProjLights(tAssetInfo *info)
{
    for (int i = 0; i < info->nProjLights; i++) free(info->ProjLights[i].Name);
    free(info->ProjLights);
    info->ProjLights = nullptr;
    info->nProjLights = 0;
}

void freeLightSignals(tAssetInfo *info)
{
    for (int i = 0; i < info->nLightSignals; i++) {
        free(info->LightSignals[i].Name);
        // Both texts come from readText_ and are owned by the signal, unlike the readString_
        // values in the other lists.
        free(info->LightSignals[i].ProjectedLights);
        free(info->LightSignals[i].EmissiveSurfaces);
    }
    free(info->LightSignals);
    info->LightSignals = nullptr;
    info->nLightSignals = 0;
}

void freeQuantities(tAssetInfo *info)
{
    for (int i = 0; i < info->nQuantities; i++) {
        tAssetInfoQuantity &q = info->Quantities[i];
        free(q.Name);
        // The first light bit is embedded in the quantity and goes with the array; the ones
        // chained behind it are separate allocations, so the walk starts at Lights.Next. Next is
        // saved before its node is freed. The bits' names belong to the key store and are left
        // alone.
        for (tAssetInfoLightBit *b = q.Lights.Next; b != nullptr;) {
            tAssetInfoLightBit *next = b->Next;
            free(b);
            b = next;
        }
        free(q.Nodes);
    }
    free(info->Quantities);
    info->Quantities = nullptr;
    info->nQuantities = 0;
}

// Each list step: 0, or -1 on an allocation failure (its list freed again).

int readFrames(tAssetInfo *info)
{
    tInfo *inf = info->Priv->Inf;
    char **names = subKeys(inf, "Frame");
    const int n = strCount(names);
    info->Frames = allocList<tAssetInfoFrame>(n);
    // An empty list is a success: with n at 0 the NULL from allocList is expected and rc stays 0.
    int rc = n > 0 && info->Frames == nullptr ? -1 : 0;
    for (int i = 0; rc == 0 && i < n; i++) {
        tAssetInfoFrame &f = info->Frames[i];
        // The count is raised before the entry is filled, so that after a failure freeFrames also
        // reaches the entry in progress. The other list steps keep the same order.
        info->nFrames = i + 1;
        // A failed copy does not leave the loop at once: the rest of this entry is still read,
        // then the rc test in the loop header ends it and the whole list is freed below.
        if ((f.Name = strDup(names[i])) == nullptr) rc = -1;
        char key[AInfo_KeyMax];
        joinKey(key, "Frame", names[i]);
        readVec3_(inf, key, ".Pos", f.Pos);
        readVec3_(inf, key, ".Rot", f.Rot);
    }
    InfoFreeTxt(names);
    if (rc < 0) freeFrames(info);
    return rc;
}

int readSurfaces(tInfo *inf, const char *assetKey, tAssetInfoAsset *a)
{
    char prefix[AInfo_KeyMax];
    // Surfaces sit one level deeper than assets: for an asset key "Asset.Body" the prefix is
    // "Asset.Body.Surface", and a sub-key "Paint" is then read from "Asset.Body.Surface.Paint".
    joinKey(prefix, assetKey, "Surface");
    char **names = subKeys(inf, prefix);
    const int n = strCount(names);
    a->Surfaces = allocList<tAssetInfoSurface>(n);
    int rc = n > 0 && a->Surfaces == nullptr ? -1 : 0;
    for (int i = 0; rc == 0 && i < n; i++) {
        tAssetInfoSurface &s = a->Surfaces[i];
        a->nSurfaces = i + 1;
        if ((s.Name = strDup(names[i])) == nullptr) rc = -1;
        char key[AInfo_KeyMax];
        joinKey(key, prefix, names[i]);
        s.MaterialFName = readString_(inf, key, ".MaterialFName");
        s.ObjectClass = readString_(inf, key, ".ObjectClass");
    }
    InfoFreeTxt(names);
    if (rc < 0) freeSurfaces(a);
    return rc;
}

int readAssetComponents(tAssetInfo *info)
{
    tInfo *inf = info->Priv->Inf;
    char **names = subKeys(inf, "Asset");
    const int n = strCount(names);
    info->Assets = allocList<tAssetInfoAsset>(n);
    int rc = n > 0 && info->Assets == nullptr ? -1 : 0;
    for (int i = 0; rc == 0 && i < n; i++) {
        tAssetInfoAsset &a = info->Assets[i];
        info->nAssets = i + 1;
        if ((a.Name = strDup(names[i])) == nullptr) rc = -1;
        char key[AInfo_KeyMax];
        joinKey(key, "Asset", names[i]);
        a.FName = readString_(inf, key, ".FName");
        a.Frame = readString_(inf, key, ".Frame");
        a.ObjectClass = readString_(inf, key, ".ObjectClass");
        readVec3_(inf, key, ".Pos", a.Pos);
        readVec3_(inf, key, ".Rot", a.Rot);
        // Set before the read so that an asset without a Scale key keeps a factor of 1 on each
        // axis; the zeroed memory would otherwise give it a size of 0. Pos and Rot need no such
        // preset, as 0 is their neutral value.
        a.Scale[0] = a.Scale[1] = a.Scale[2] = 1.0;
        readVec3_(inf, key, ".Scale", a.Scale);
        // Running out of memory for the surfaces costs this asset its surface list and nothing
        // more: the failure is reported here, rc stays 0, and the asset and those after it are
        // kept.
        if (readSurfaces(inf, key, &a) < 0) allocFailed(info, "readSurfaces");
    }
    InfoFreeTxt(names);
    if (rc < 0) freeAssets(info);
    return rc;
}

int readProjectedLights(tAssetInfo *info)
{
    tInfo *inf = info->Priv->Inf;
    char **names = subKeys(inf, "ProjectedLight");
    const int n = strCount(names);
    info->ProjLights = allocList<tAssetInfoProjLight>(n);
    int rc = n > 0 && info->ProjLights == nullptr ? -1 : 0;
    for (int i = 0; rc == 0 && i < n; i++) {
        tAssetInfoProjLight &p = info->ProjLights[i];
        info->nProjLights = i + 1;
        if ((p.Name = strDup(names[i])) == nullptr) rc = -1;
        char key[AInfo_KeyMax];
        joinKey(key, "ProjectedLight", names[i]);
        p.FName = readString_(inf, key, ".FName");
        p.Frame = readString_(inf, key, ".Frame");
        readVec3_(inf, key, ".Pos", p.Pos);
        readVec3_(inf, key, ".Rot", p.Rot);
        // The same preset as for assets: 1 has to be in place before the read.
        p.Scale[0] = p.Scale[1] = p.Scale[2] = 1.0;
        readVec3_(inf, key, ".Scale", p.Scale);
    }
    InfoFreeTxt(names);
    if (rc < 0) freeProjLights(info);
    return rc;
}

int readLightGroups(tAssetInfo *info)
{
    tInfo *inf = info->Priv->Inf;
    char **names = subKeys(inf, "LightSignal");
    const int n = strCount(names);
    info->LightSignals = allocList<tAssetInfoLightSignal>(n);
    int rc = n > 0 && info->LightSignals == nullptr ? -1 : 0;
    for (int i = 0; rc == 0 && i < n; i++) {
        tAssetInfoLightSignal &l = info->LightSignals[i];
        info->nLightSignals = i + 1;
        if ((l.Name = strDup(names[i])) == nullptr) rc = -1;
        char key[AInfo_KeyMax];
        joinKey(key, "LightSignal", names[i]);
        // readText_ hands over allocated text, which freeLightSignals releases with the signal.
        l.EmissiveSurfaces = readText_(inf, key, ".EmissiveSurfaces");
        l.ProjectedLights = readText_(inf, key, ".ProjectedLights");
    }
    InfoFreeTxt(names);
    if (rc < 0) freeLightSignals(info);
    return rc;
}

int readScope(const tAssetInfo *info, const char *key)
{
    const char *v = readString(info->Priv->Inf, key);
    if (strcmp(v, "Global") == 0) return AInfoScope_Global;
    // An absent or empty scope counts as Instance without a warning; any other unknown word is
    // warned about and gives Invalid.
    if (strcmp(v, "Instance") == 0 || v[0] == '\0') return AInfoScope_Instance;
    logKeyValue(info->Priv->Warn, "Invalid quantity scope definition", key, v);
    return AInfoScope_Invalid;
}

int readKind(const tAssetInfo *info, const char *key)
{
    const char *v = readString(info->Priv->Inf, key);
    if (strcmp(v, "LightSignalMask") == 0) return AInfoKind_LightSignalMask;
    if (strcmp(v, "Transform") == 0) return AInfoKind_Transform;
    // Unlike the scope, the kind has no default, so an empty value is warned about too. The
    // quantity stays in the list as Invalid, with neither lights nor axes read.
    logKeyValue(info->Priv->Warn, "Invalid quantity kind definition", key, v);
    return AInfoKind_Invalid;
}

// The axes of the value's words, without its comment (whose words may name axes too).
unsigned char readAxes(tInfo *inf, const char *key)
{
    // The result is a bit mask. Shifting from tx to rz visits every axis only while the enum
    // values are successive single bits in that order. A value "tx rz" gives AInfoAxis_tx |
    // AInfoAxis_rz; words that name no axis are ignored, and repeating a word changes nothing.
    unsigned char axes = 0;
    for (const std::string &w : Sensor_ValueWords(inf, key))
        for (int a = AInfoAxis_tx; a <= AInfoAxis_rz; a <<= 1)
            if (w == AInfoTranformAxisToString(a)) axes |= (unsigned char)a;
    return axes;
}

// The bits of a light-signal mask, in the order of their sub-keys: 0, or -1 out of memory.
int readLightBits(const tAssetInfo *info, const char *qKey, tAssetInfoQuantity *q)
{
    tInfo *inf = info->Priv->Inf;
    char prefix[AInfo_KeyMax];
    joinKey(prefix, qKey, "BitIndex");
    char **bits = subKeys(inf, prefix);
    if (bits == nullptr) {
        // A mask without bits is warned about but is no failure: the quantity stays, with its
        // embedded first entry still zeroed.
        logKeyValue(info->Priv->Warn, "Light mask quantity defines no light signals", prefix, nullptr);
        return 0;
    }
    int rc = 0;
    tAssetInfoLightBit *last = nullptr;
    for (char **b = bits; *b != nullptr; ++b) {
        char key[AInfo_KeyMax];
        joinKey(key, prefix, *b);
        const char *name = readString(inf, key);
        // the sub-key's number as every key reader takes a whole number ("0x1F" 31, "010" 8)
        long bit = -1;
        // Entries outside 0 to 31 or not whole numbers are skipped with a warning and the rest are
        // still read. Two spellings of one number are not merged: sub-keys "8" and "010" give two
        // entries with BitIndex 8.
        if (iWordWhole(*b, 0, 31, &bit) != 1) {
            logKeyValue(info->Priv->Warn, "Invalid light signal bit index", key, name);
            continue;
        }
        if (name[0] == '\0') {
            logKeyValue(info->Priv->Warn, "Invalid LightSignalName", key, name);
            continue;
        }
        // The first accepted bit fills the entry embedded in the quantity, and each later one is
        // allocated and linked behind last. Since last moves only on accepted bits, skipped
        // sub-keys leave no gap: with "40", "3" and "5", bit 3 lands in the embedded entry and bit
        // 5 in its Next.
        tAssetInfoLightBit *e = &q->Lights;
        if (last != nullptr) {
            e = static_cast<tAssetInfoLightBit *>(aInfo_Calloc(1, sizeof(tAssetInfoLightBit)));
            if (e == nullptr) {
                rc = -1;
                break;
            }
            last->Next = e;
        }
        e->BitIndex = (unsigned char)bit;
        // Borrowed from the key store, so the name is valid as long as Priv->Inf holds that value.
        e->Name = name;
        last = e;
    }
    InfoFreeTxt(bits);
    return rc;
}

int readQuantities(tAssetInfo *info)
{
    tInfo *inf = info->Priv->Inf;
    char **names = subKeys(inf, "Quantity");
    const int n = strCount(names);
    info->Quantities = allocList<tAssetInfoQuantity>(n);
    int rc = n > 0 && info->Quantities == nullptr ? -1 : 0;
    for (int i = 0; rc == 0 && i < n; i++) {
        tAssetInfoQuantity &q = info->Quantities[i];
        info->nQuantities = i + 1;
        if ((q.Name = strDup(names[i])) == nullptr) rc = -1;
        char qKey[AInfo_KeyMax], key[AInfo_KeyMax];
        joinKey(qKey, "Quantity", names[i]);
        joinKey(key, qKey, "Scope");
        q.Scope = readScope(info, key);
        joinKey(key, qKey, "Kind");
        q.Kind = readKind(info, key);
        if (q.Kind == AInfoKind_LightSignalMask) {
            // Stricter than the surfaces of an asset: running out of memory for one mask's bits
            // fails the step, and all quantities are freed, including the bits already chained.
            if (readLightBits(info, qKey, &q) < 0) rc = -1;
        } else if (q.Kind == AInfoKind_Transform) {
            joinKey(key, qKey, "Axes");
            q.Axes = readAxes(inf, key);
            joinKey(key, qKey, "Nodes");
            q.Nodes = readText(inf, key);
        }
    }
    InfoFreeTxt(names);
    if (rc < 0) freeQuantities(info);
    return rc;
}

// One list step; an allocation failure is reported under the step's name.
void readStep(tAssetInfo *info, int (*step)(tAssetInfo *), const char *name)
{
    if (step(info) < 0) allocFailed(info, name);
}

void readGeneral(tAssetInfo *info)
{
    tInfo *inf = info->Priv->Inf;
    info->ParentFName = readString(inf, "General.ParentFName");
    info->NodeHierarchy = readString(inf, "General.NodeHierarchy");
    info->ObjectClass = readString(inf, "General.ObjectClass");
    double v[6] = {};
    readVec6(inf, "General.Bbox", v);
    // The file keeps the two values of each axis side by side, while Bbox holds the three first
    // values and then the three second ones. "1 2 3 4 5 6" becomes {1, 3, 5, 2, 4, 6};
    // saveBoundingBox does the reverse.
    const double box[6] = {v[0], v[2], v[4], v[1], v[3], v[5]};
    memcpy(info->Bbox, box, sizeof box);
}

} // namespace

int AssetInfoNew(const tAssetInfoSource *src, tAssetInfo **out)
{
    // Without a source there is no error hook either, so this case alone returns without a
    // message.
    if (src == nullptr) return AssetInfo_ErrSource;
    if (out == nullptr) {
        report(src->Error, "AssetInfo is null.\n");
        return AssetInfo_ErrSource;
    }
    if (src->FName == nullptr && src->Buffer == nullptr) {
        report(src->Error, "No assetInfo source defined.\n");
        return AssetInfo_ErrSource;
    }
    tInfo *inf = InfoNew();
    if (inf == nullptr) {
        report(src->Error, "Error allocating memory in InfoNew.\n");
        return AssetInfo_ErrAlloc;
    }
    char *path = nullptr;
    // When both are given, the file name wins and the buffer is ignored. Only the file branch can
    // set path, so a description from a buffer has none and cannot be saved later.
    int rc = src->FName != nullptr ? infoReadFile(inf, src->FName, src->Error, &path)
                                   : infoReadBuffer(inf, src->Buffer, src->Error);
    if (rc == AssetInfo_ErrNotFound && src->FName != nullptr) {
        char msg[AInfo_PathMax + 64];
        snprintf(msg, sizeof msg, "AssetInfo '%s' not found!", src->FName);
        report(src->Error, msg);
    }
    // Parents are merged before any list is read, because the list steps see nothing but the keys
    // in inf.
    if (rc == AssetInfo_Ok) rc = infoParentsRead(inf, "General.ParentFName", "General.NodeHierarchy", src->Error);
    if (rc < 0) {
        free(path);
        InfoDelete(inf);
        return rc;
    }

    auto *info = static_cast<tAssetInfo *>(aInfo_Calloc(1, sizeof(tAssetInfo)));
    auto *priv = static_cast<tAssetInfoPriv *>(aInfo_Calloc(1, sizeof(tAssetInfoPriv)));
    char *fname = src->FName != nullptr ? strDup(src->FName) : nullptr;
    if (info == nullptr || priv == nullptr || (src->FName != nullptr && fname == nullptr)) {
        report(src->Error, "Error allocating memory in AssetInfoNew.\n");
        // Nothing owns these pieces yet, so each is released by hand; free accepts the ones that
        // are NULL. Once *priv is filled, AssetInfoDelete takes over that duty.
        free(info), free(priv), free(fname), free(path);
        InfoDelete(inf);
        return AssetInfo_ErrAlloc;
    }
    *priv = tAssetInfoPriv{inf, fname, path, src->Error, src->Warn};
    info->Priv = priv;
    // Callers that do not ask for the general part find empty strings here instead of NULL. These
    // are literals, one more reason why these fields must not be freed.
    info->ParentFName = info->NodeHierarchy = info->ObjectClass = "";

    if (src->Flags & AssetInfo_ReadGeneral) readGeneral(info);
    // An exact comparison, not a bit test: a subset of the flags skips this whole block, while the
    // general part and the quantities can each be requested alone.
    if (src->Flags == AssetInfo_ReadAll) {
        readVec3(inf, "DriverPivot.Pos", info->DriverPivotPos);
        readVec3(inf, "DriverPivot.Rot", info->DriverPivotRot);
        // A step that runs out of memory is reported and leaves its own list empty; the later
        // steps still run and the call returns AssetInfo_Ok. A caller can learn of it only through
        // the error hook.
        readStep(info, readFrames, "readFrames");
        readStep(info, readAssetComponents, "readAssetComponents");
        readStep(info, readProjectedLights, "readProjectedLights");
        readStep(info, readLightGroups, "readLightGroups");
        info->SaveNode = readBool(inf, "Debug.SaveNode");
    }
    if (src->Flags & AssetInfo_ReadQuantities) readStep(info, readQuantities, "readQuantities");
    *out = info;
    return AssetInfo_Ok;
}

void AssetInfoDelete(tAssetInfo *info)
{
    // NULL is accepted and does nothing. For any other description, strings taken from it end with
    // this call, the borrowed ones when Inf is deleted.
    if (info == nullptr) return;
    freeFrames(info);
    freeAssets(info);
    freeProjLights(info);
    freeLightSignals(info);
    freeQuantities(info);
    if (info->Priv != nullptr) {
        InfoDelete(info->Priv->Inf);
        free(info->Priv->FName);
        free(info->Priv->Path);
        free(info->Priv);
    }
    free(info);
}

const char *AInfoTranformAxisToString(int axis)
{
    // Takes exactly one axis; a combination such as tx | ty matches no case and gives "". The
    // results are literals, and readAxes compares the file's words with them, so changing one
    // changes what the file may contain.
    switch (axis) {
    case AInfoAxis_tx: return "tx";
    case AInfoAxis_ty: return "ty";
    case AInfoAxis_tz: return "tz";
    case AInfoAxis_rx: return "rx";
    case AInfoAxis_ry: return "ry";
    case AInfoAxis_rz: return "rz";
    default: return "";
    }
}

int saveBoundingBox(tAssetInfo *info, const double box[6])
{
    if (info == nullptr || info->Priv == nullptr) return -1;
    tAssetInfoPriv *p = info->Priv;
    char text[256];
    // Puts the two values of each axis side by side again, the order readGeneral expects. %lf
    // writes six decimals, so 0.1234567 goes into the file as 0.123457, while Bbox keeps the full
    // value.
    snprintf(text, sizeof text, "%lf %lf %lf %lf %lf %lf", box[0], box[3], box[1], box[4], box[2], box[5]);
    if (p->Path == nullptr) {
        report(p->Warn, "No filepath source for the assetinfo!");
        return -1;
    }
    // The file is written from its own keys: the merged handle also holds every key of the
    // parents, which written into the child would hide their later changes from it.
    tInfo *own = InfoNew();
    if (own == nullptr) {
        report(p->Error, "Error allocating memory in InfoNew.\n");
        return -1;
    }
    // Read afresh from disk, so keys changed in the file since the description was loaded are kept
    // when it is written back.
    int rc = InfoRead(nullptr, own, p->Path) < 0 ? -1 : 0;
    if (rc < 0) {
        char msg[AInfo_PathMax + 64];
        snprintf(msg, sizeof msg, "AssetInfo '%s' not found!", p->FName);
        report(p->Error, msg);
    }
    // The merged handle gets the same text as the file's own keys, so that later reads through
    // Priv->Inf agree with the file.
    if (rc == 0 && (InfoSetStr(own, "General.Bbox", text) != 0 || InfoSetStr(p->Inf, "General.Bbox", text) != 0))
        rc = -1;
    if (rc == 0) rc = infoWriteFile(own, p->Path, p->Error);
    InfoDelete(own);
    // Copied last, so a failed read or write leaves the caller's Bbox as it was.
    if (rc == 0) memcpy(info->Bbox, box, sizeof info->Bbox);
    return rc;
}
