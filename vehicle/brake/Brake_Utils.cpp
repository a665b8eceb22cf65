// Parameter reading shared by the brake modules: optional numbers and tables whose malformed or
// oversized values are reported with their full key and counted, so that the creation that
// reads them fails; the identification of a brake kind's sub-models. Main thread, at creation
// only.
#include "vehicle/brake/Brake_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "vehicle/brake/Brake_SubModel.h"
#include "vehicle/brake/HydBrake.h"
#include "vehicle/records/TireNo.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns a missing file name into an empty string, because the result goes straight into a %s of
// the log message and a null pointer there would be undefined behaviour.
const char *fileOf(const tInfo *inf)
{
    const char *f = InfoGetFilename(inf);
    return f != nullptr ? f : "";
}

} // namespace

double brake_DblOpt(tInfo *inf, const char *key, double def)
{
    // Starts at def, so the result is defined even if the reader stores nothing. The reader's
    // return code is dropped here: a malformed number shows up only in the error count.
    double v = def;
    iGetNumOpt(inf, key, def, &v);
    return v;
}

int brake_TableOpt(tInfo *inf, const char *key, double *dst, int capacity, int *rows)
{
    // The 1 asks for a single column, so capacity counts both rows and doubles in dst. The result
    // code is passed on, and callers must test it before they use rows.
    const int rc = iGetTableOpt(inf, key, dst, capacity, 1, rows);
    if (rc < 0)
        LogErrF(EC_Init, "Too many points for table '%s', file '%s'", key, fileOf(inf));
    return rc;
}

int brake_ParkTorquesChecked(tInfo *inf, const char *key, const double *trq, int rows, const char *cls,
                             const char *kind)
{
    // The finite check has to come first: a NaN compares false with < 0 and would slip through the
    // loop below.
    if (iTableFinite(inf, key, trq, rows, 1) != 0) return -1;
    for (int i = 0; i < rows; i++)
        if (trq[i] < 0)
            return iValueError(inf, key, "%s '%s': park-brake torque %g Nm of row %d must not be negative", cls,
                               kind, trq[i], i + 1);
    return 0;
}

int brake_IdentifySub(tInfo *inf, int modelClass, const char *prefix, const char *defaultKind,
                      int fileId, tParamIdent &id)
{
    tInfo *h = SimCore_Identify_VhclParams(&id, inf, modelClass, prefix, defaultKind);
    // Cleared before the checks, so each failing return leaves id.inf NULL. It is set again only
    // when both a handle and a kind exist.
    id.inf = nullptr;
    if (h == nullptr) return -1;
    if (id.kind == nullptr) {
        // Only the handle of a separate parameter file is freed here. Otherwise the parameters
        // belong to the vehicle file, which the caller goes on using.
        if (id.isExternal) InfoDelete(h);
        return -1;
    }
    id.inf = h;
    InfoParam_Bind(fileId, h);
    return 0;
}

const tModelClassDesc *brake_LookupSub(int modelClass, const char *prefix, const char *kind,
                                       const tParamIdent &id)
{
    const tModelClassDesc *d = Model_Lookup2(modelClass, kind, nullptr);
    // id must come from a successful brake_IdentifySub, since its handle and key are what the
    // message reports. NULL is still returned after logging, so the caller has to stop.
    if (d == nullptr)
        Model_LogUnknownKind(id.inf, Model_KindKey(&id, prefix), prefix, kind, id.version);
    return d;
}

int brake_ControlMode(tInfo *inf)
{
    static const tInfoChoice modes[] = {{"NoRegeneration", BrakeCtrl_NoRegeneration, nullptr},
                                        {"Parallel", BrakeCtrl_Parallel, nullptr},
                                        {"Serial", BrakeCtrl_Serial, nullptr}};
    int mode = BrakeCtrl_NoRegeneration;
    return iGetChoice(inf, "Brake.Control.Mode", modes, BrakeCtrl_NoRegeneration, &mode) < 0 ? -1 : mode;
}

std::string brake_QuantPrefix(bool trailer, int vhclNo, const char *rest)
{
    // vhclNo is ignored for the car, whose names carry no vehicle prefix.
    if (!trailer) return rest;
    char buf[32];
    Gen_No2Prefix(buf, sizeof buf, ObjIdType_Trailer, vhclNo, ObjIdPrefix_ShortCap);
    return std::string(buf) + "." + rest;
}

// Hands the dictionary the addresses of the array elements, not copies. The arrays must therefore
// stay in place, without resizing, until brake_UndefBlendQuants has run.
void brake_DeclBlendQuants(const std::string &pre, int vehicleClassId, int n, double *regCover,
                           double *desiredTrq, double *dTrq)
{
    for (int i = 0; i < n; i++) {
        const std::string w = Vehicle_TireNo_StrC(vehicleClassId, i);
        DDefDouble4(nullptr, (pre + "regCover_" + w).c_str(), "", &regCover[i], DDictPlace_None);
        DDefDouble4(nullptr, (pre + "desiredTrq_" + w).c_str(), "Nm", &desiredTrq[i],
                    DDictPlace_None);
        DDefDouble4(nullptr, (pre + "dTrq_" + w).c_str(), "Nm", &dTrq[i], DDictPlace_None);
    }
}

void brake_UndefBlendQuants(int n, const double *regCover, const double *desiredTrq,
                            const double *dTrq)
{
    for (const double *a : {regCover, desiredTrq, dTrq})
        if (a != nullptr && n > 0) DDictUndefWithin(a, static_cast<size_t>(n) * sizeof *a);
}

int brake_SubFileId(bool trailer, int vhclNo, bool controlUnit)
{
    if (trailer)
        return InfoParam_GetFileId(InfoParam_FileType_Trailer, vhclNo, controlUnit ? 2004 : 2003);
    // The car is always looked up as vehicle 0, whatever vhclNo says.
    return InfoParam_GetFileId(InfoParam_FileType_Vhcl, 0, controlUnit ? 1005 : 1004);
}

void brake_HydSysForgetMaps(tHydBrakeCfgIF *cfg)
{
    // The loop variable is a reference to the pointer, so the entries of cfg itself are cleared.
    // Nothing is freed here.
    for (tLinMap *&m : cfg->Trq_stat) m = nullptr;
    cfg->Ped2pMC = nullptr;
}
