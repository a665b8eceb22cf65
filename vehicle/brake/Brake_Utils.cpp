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

const char *fileOf(const tInfo *inf)
{
    const char *f = InfoGetFilename(inf);
    return f != nullptr ? f : "";
}

} // namespace

double brake_DblOpt(tInfo *inf, const char *key, double def)
{
    const char *v = iGetStrOpt(inf, key, nullptr);
    if (v == nullptr) return def;
    char *end = nullptr;
    const double x = std::strtod(v, &end);
    while (end != nullptr && (*end == ' ' || *end == '\t')) end++;
    if (end == v || (end != nullptr && *end != '\0')) {
        if (end == v && *v == '\0') return def; // an empty value counts as absent
        LogErrF(EC_Init, "Syntax error '%s', file '%s'", key, fileOf(inf));
        return def;
    }
    return x;
}

int brake_TableOpt(tInfo *inf, const char *key, double *dst, int capacity, int *rows)
{
    const int rc = iGetTableOpt(inf, key, dst, capacity, 1, rows);
    if (rc < 0)
        LogErrF(EC_Init, "Too many points for table '%s', file '%s'", key, fileOf(inf));
    return rc;
}

int brake_IdentifySub(tInfo *inf, int modelClass, const char *prefix, const char *defaultKind,
                      int fileId, tParamIdent &id)
{
    tInfo *h = SimCore_Identify_VhclParams(&id, inf, modelClass, prefix, defaultKind);
    id.inf = nullptr;
    if (h == nullptr) return -1;
    if (id.kind == nullptr) {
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
    if (!trailer) return rest;
    char buf[32];
    Gen_No2Prefix(buf, sizeof buf, ObjIdType_Trailer, vhclNo, ObjIdPrefix_ShortCap);
    return std::string(buf) + "." + rest;
}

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

int brake_SubFileId(bool trailer, int vhclNo, bool controlUnit)
{
    if (trailer)
        return InfoParam_GetFileId(InfoParam_FileType_Trailer, vhclNo, controlUnit ? 2004 : 2003);
    return InfoParam_GetFileId(InfoParam_FileType_Vhcl, 0, controlUnit ? 1005 : 1004);
}

void brake_HydSysForgetMaps(tHydBrakeCfgIF *cfg)
{
    for (tLinMap *&m : cfg->Trq_stat) m = nullptr;
    cfg->Ped2pMC = nullptr;
}
