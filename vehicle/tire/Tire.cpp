// Tires: the calc modes, the head of every tire instance, the creation and deletion of one tire
// from its parameter file, and the batches of tires their kinds compute together. Test-run start
// and end threads; of all this only the calc mode of a car phase and the batches' step run in the
// cycle, and nothing allocates there.
#include "vehicle/tire/Tire.h"

#include "core/num/ObjectId.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/eval/RoadEval.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/records/VhclPart.h"
#include "vehicle/tire/TireJob.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

int Tire_SimPhase2CalcMode(int phase)
{
    static constexpr int Mode[8] = {TireCalcInit,         TireCalcPrepModel,       TireCalcPrepModel,
                                    TireCalcPrepWhlPlane, TireCalcPrepOrientation, TireCalcPrepWhlRoad,
                                    TireCalcSim,          TireCalcEnd};
    return phase >= 1 && phase <= 8 ? Mode[phase - 1] : TireCalcIdle;
}

void Tire_Head_Init(tTireHead *head)
{
    if (head == nullptr) return;
    if (head->RoadEval != nullptr) RoadDeleteRoadEval(head->RoadEval);
    *head = tTireHead{};
    head->TireNo = -1;
    head->KinRollRadius = 0.3;
    head->RadialStiffness = 550000.0;
    head->RadialDamping = 8750.0;
    head->FLoadMax = 6000.0;
    head->NomWidth = 0.2;
    head->NomRadius = 0.3;
    head->RimRadius = 0.19;
}

int Tire_SoftNew_Head(tTireHead *head)
{
    if (head == nullptr) return -1;
    // Without a road the tire stands on the flat plane and needs no handle.
    if (head->RoadEval != nullptr || Env.Road == nullptr) return 0;
    const std::string name = "Tire " + std::to_string(head->TireNo);
    // The surface normal with the point, all bumps.
    head->RoadEval = RoadNewRoadEval(Env.Road, ROAD_BUMP_ALL, ROAD_EVAL_NORMAL | ROAD_EVAL_BUMPS, name.c_str());
    if (head->RoadEval == nullptr) {
        LogErrF(EC_Init, "%s: failed to get road handle", name.c_str());
        return -1;
    }
    return 0;
}

void Tire_SoftDelete_Head(tTireHead *head)
{
    if (head == nullptr) return;
    RoadDeleteRoadEval(head->RoadEval);
    head->RoadEval = nullptr;
}

int Tire_New_Head(tTireHead *head, tInfo *inf, int tireNo, int side, int twin)
{
    const int nErr0 = GetInfoErrorCount();
    if (head == nullptr || inf == nullptr) return -1;
    iPreprocess_Entry(inf, "Radial.c", "Radial.Stiffness");
    iPreprocess_Entry(inf, "Radial.k", "Radial.Damping");
    iPreprocess_Entry(inf, "WheelCarrier.mass", "Carrier.mass");
    iPreprocess_Entry(inf, "WheelCarrier.I", "Carrier.I");
    head->TireNo = tireNo;
    head->Side = side;
    head->Twin = twin;

    head->KinRollRadius = iGetDblOpt(inf, "KinRollRadius", head->KinRollRadius);
    head->RadialStiffness = iGetDblOpt(inf, "Radial.Stiffness", head->RadialStiffness);
    head->RadialDamping = iGetDblOpt(inf, "Radial.Damping", head->RadialDamping);
    head->FLoadMax = iGetDblOpt(inf, "FLoadMax", head->FLoadMax);
    head->NomWidth = iGetDblOpt(inf, "NomWidth", head->NomWidth);
    head->NomRadius = iGetDblOpt(inf, "NomRadius", head->NomRadius);
    head->RollResistFactor = 0.0;
    const double aspect = iGetDblOpt(inf, "AspectRatio", -1.0);
    const double rimDefault =
        aspect > 0.0 ? head->NomRadius - aspect * head->NomWidth : head->RimRadius;
    head->RimRadius = iGetDblOpt(inf, "RimRadius", rimDefault);

    // The head's sizes and radial law are taken as the file gives them; one that no tire has
    // leaves the forces meaningless (a radius of 0 carries no load): said with its key.
    const struct {
        const char *key;
        double v;
        bool zeroOk;
    } sizes[] = {{"KinRollRadius", head->KinRollRadius, false},
                 {"Radial.Stiffness", head->RadialStiffness, false},
                 {"Radial.Damping", head->RadialDamping, true},
                 {"FLoadMax", head->FLoadMax, false},
                 {"NomWidth", head->NomWidth, false},
                 {"NomRadius", head->NomRadius, false},
                 {"RimRadius", head->RimRadius, false}};
    for (const auto &z : sizes)
        if (iEntryHasValue(inf, z.key) == 1 && !(z.v > 0 || (z.zeroOk && z.v == 0)))
            iValueWarn(inf, z.key,
                       "Tire %d: value '%s' is %s: taken as it is, the tire's forces mean nothing",
                       tireNo, iValueText(inf, z.key), z.zeroOk ? "below 0" : "not above 0");
    if (head->RimRadius > 0 && head->NomRadius > 0 && head->RimRadius >= head->NomRadius)
        iValueWarn(inf, iEntryHasValue(inf, "RimRadius") == 1 ? "RimRadius" : "NomRadius",
                   "Tire %d: rim radius %g m is not below the nominal radius %g m: taken as it is",
                   tireNo, head->RimRadius, head->NomRadius);

    const char *rr = iGetStrOpt(inf, "RollResist.Kind", "");
    head->RollResistKind = TireRollResist_None;
    if (rr == nullptr || rr[0] == '\0' || strcmp(rr, "none") == 0) {
    } else if (strcmp(rr, "TrqLoad") == 0) {
        head->RollResistKind = TireRollResist_TrqLoad;
        iPreprocess_Entry(inf, "RollResist.TrqLoad", "RollResist.Factor");
    } else if (strcmp(rr, "TrqVelocity") == 0) {
        head->RollResistKind = TireRollResist_TrqVelocity;
        iPreprocess_Entry(inf, "RollResist.TrqVelocity", "RollResist.Factor");
    } else if (strcmp(rr, "TrqLoadVel") == 0) {
        head->RollResistKind = TireRollResist_TrqLoadVel;
    } else if (strcmp(rr, "FLoad") == 0 || strcmp(rr, "FVelocity") == 0) {
        // logged, not counted: the head is made without rolling resistance
        LogErrF(EC_Init,
                "Roll resist kind '%s' not supported anymore, key 'RollResist.Kind', file '%s'", rr,
                iGetFilename(inf));
    } else {
        LogErrF(EC_Init, "Unknown tire roll resist kind '%s' for key 'RollResist.Kind', file '%s'",
                rr, iGetFilename(inf));
    }
    if (head->RollResistKind == TireRollResist_TrqLoad ||
        head->RollResistKind == TireRollResist_TrqVelocity)
        head->RollResistFactor = iGetDbl(inf, "RollResist.Factor");

    head->CPMod = CPMod_New(inf, tireNo, side, twin);
    if (head->RoadEval == nullptr) Tire_SoftNew_Head(head); // its message; no failure here
    return GetInfoErrorCount() != nErr0 ? -1 : 0;
}

void Tire_WriteInf_Head(tInfo *inf, double kinRollRadius, double radialStiffness,
                        double radialDamping, double fLoadMax, double nomWidth, double nomRadius,
                        double aspectRatio, double rimRadius)
{
    if (inf == nullptr) return;
    const struct {
        const char *key;
        double value;
    } positive[] = {{"KinRollRadius", kinRollRadius}, {"Radial.Stiffness", radialStiffness},
                    {"FLoadMax", fLoadMax},           {"NomWidth", nomWidth},
                    {"NomRadius", nomRadius},         {"AspectRatio", aspectRatio},
                    {"RimRadius", rimRadius}};
    for (const auto &p : positive)
        if (p.value > 0.0) InfoSetDbl(inf, p.key, p.value);
    if (radialDamping >= 0.0) InfoSetDbl(inf, "Radial.Damping", radialDamping);
}

int tireno2fileid(int tireNo)
{
    if (tireNo < 0) return -1;
    if (tireNo < 1000) return tireNo <= 11 ? InfoParam_GetFileId(0, 0, 1066 + tireNo) : -1;
    const int pos = tireNo % 1000;
    return pos <= 5 ? InfoParam_GetFileId(1, tireNo / 1000 - 1, 2040 + pos) : -1;
}

void Tire_SetDummy(tInfo *inf)
{
    InfoSetStr(inf, "FileIdent", "Vantorix-Tire-Dummy 1");
    InfoSetStr(inf, "Wheel.mass", "0.001");
    InfoSetStr(inf, "Wheel.I", "0.0\t0.0\t0.0");
    InfoSetStr(inf, "Carrier.mass", "0.0");
    InfoSetStr(inf, "Carrier.I", "0.0\t0.0\t0.0");
    InfoSetStr(inf, "WheelCarrier.mass", "0.0");
    InfoSetStr(inf, "WheelCarrier.I", "0.0\t0.0\t0.0");
}

namespace {
// The file of the previous creation and whether it succeeded: tires sharing a bad file become
// "Dummy" tires without repeating its messages.
std::string LastName;
bool LastOk = true;
} // namespace

void Tire_New_Forget(void)
{
    LastName.clear();
    LastOk = true;
}

int Tire_New(tTire *tire, const char *fname, int tireNo, int side, int twin)
{
    const char *name = fname != nullptr ? fname : "";
    const char *use = name;
    if (tireNo == 0)
        LastOk = true;
    else if (!LastOk && LastName == name)
        use = "";
    const int rv = Tire_New_orig(tire, use, tireNo, side, twin);
    if (rv >= 0) Tire_SetHandle(tireNo, twin, tire->Model);
    LastName = name;
    LastOk = rv == 0;
    return rv;
}

int Tire_New_orig(tTire *tire, const char *fname, int tireNo, int side, int twin)
{
    if (tire == nullptr) return -3;
    const int nError0 = Log_nError;
    const bool named = fname != nullptr && fname[0] != '\0';
    int rv = 0;
    // A job left from an earlier creation of this record would keep its worker to the end.
    TireJob_Destroy(tire->Job);
    tire->Job = nullptr;

    tire->Inf = InfoNew();
    if (tire->Inf == nullptr) return -3;
    if (!named || iRead2(nullptr, tire->Inf, fname, "Tire") != 0) {
        InfoDelete(tire->Inf); // drop what an unreadable file may have left
        tire->Inf = InfoNew();
        if (tire->Inf == nullptr) return -3;
        Tire_SetDummy(tire->Inf);
        rv = -1;
    }

    const char *msg = nullptr;
    int version = 0;
    const char *kind = SimCore_ParseExtFileIdent(tire->Inf, "Tire", -1, -1, &version);
    // A main tire's file takes part in the reload decision of the next test-run start. The
    // binding borrows the handle: Tire_Delete unbinds it before it frees the handle.
    const int fileId = kind != nullptr && twin == 0 ? tireno2fileid(tireNo) : -1;
    if (fileId >= 0) InfoParam_Bind(fileId, tire->Inf);
    const tModelClassDesc *desc = kind != nullptr ? Model_Lookup(ModelClass_Tire, kind) : nullptr;
    if (desc == nullptr) {
        msg = "Unknown tire kind";
        rv = -2;
    } else {
        tire->Desc = *desc;
        VH.VhclPart_MarkEncrypted(VhclPart_Tires, tire->Inf);
        if (tire->Desc.New != nullptr) {
            std::string dir = named ? std::string(fname) : std::string();
            const std::string::size_type slash = dir.find_last_of('/');
            dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
            tire->Model = Model_OpAs<void *(tInfo *, const char *, int, int, int)>(
                tire->Desc.New)(tire->Inf, dir.c_str(), tireNo, side, twin);
        }
        if (tire->Model == nullptr) {
            msg = "Tire initialisation failed";
            rv = -3;
        } else {
            if (fileId >= 0) InfoParam_GetModelDescr(fileId, &tire->Desc, tire->Model);
            if (tire->Desc.DeclQuants != nullptr) tire->Desc.DeclQuants(tire->Model);
        }
    }
    if (msg == nullptr && tire->Parallelization == 1) {
        // The job is named after the owner ("Car", trailer k "Tr<k>") and the wheel position.
        char prefix[ObjId_NameSize], name[ObjId_NameSize + 16];
        if (tireNo < 1000)
            Gen_No2Prefix(prefix, sizeof prefix, ObjIdType_Vehicle, 0, ObjIdPrefix_ShortCap);
        else
            Gen_No2Prefix(prefix, sizeof prefix, ObjIdType_Trailer, tireNo / 1000 - 1,
                          ObjIdPrefix_ShortCap);
        snprintf(name, sizeof name, "%s.Tire.%d", prefix, tireNo % 1000);
        tire->Job = TireJob_Create(tire, tire->Inf, name, tireNo >= 1000, twin);
        // Without its job the tire computes inline; the result stays.
        if (tire->Job == nullptr && Log_nError == nError0 && named)
            LogErrF(EC_Init, "%s, file '%s' (%s)",
                    rv == -1 ? "Can't read tire" : "Tire initialisation failed", fname,
                    Tire_TireNo_StrGen(tireNo, TireNoStyle_WheelLong));
    }
    if (msg != nullptr && Log_nError == nError0 && named)
        LogErrF(EC_Init, "%s, file '%s' (%s)", msg, fname,
                Tire_TireNo_StrGen(tireNo, TireNoStyle_WheelLong));
    return rv;
}

namespace {

// Drops every binding of a tire file that holds inf (the record does not keep its tire number
// once its instance is gone): vehicle positions 0..11, trailer positions 0..5 of each trailer.
void unbind(const tInfo *inf)
{
    auto drop = [inf](int id) {
        if (id < 0 || InfoParam_GetInf(id) != inf) return;
        InfoParam_GetModelDescr(id, nullptr, nullptr);
        InfoParam_Bind(id, nullptr);
    };
    for (int p = 0; p < 12; p++) drop(tireno2fileid(p));
    for (int t = 0; t < InfoParam_nBoundTrailers; t++)
        for (int p = 0; p < 6; p++) drop(tireno2fileid(1000 * (t + 1) + p));
}

} // namespace

int Tire_Delete(tTire *tire)
{
    if (tire == nullptr) return 0;
    // First: a running post step still uses the instance. One left at the program's stop goes
    // on reading the record, its instance, contact-point model, road handle and parameters.
    const int left = TireJob_Destroy(tire->Job);
    tire->Job = nullptr;
    if (left) return 1;
    if (tire->Inf != nullptr) unbind(tire->Inf);
    if (tire->Model != nullptr) {
        auto *head = static_cast<tTireHead *>(tire->Model);
        CPMod_Delete(head->CPMod);
        head->CPMod = nullptr;
        if (head->RoadEval != nullptr) RoadDeleteRoadEval(head->RoadEval);
        head->RoadEval = nullptr;
        // The table must not keep pointing at the freed instance.
        Tire_ClearHandle(tire->Model);
        if (tire->Desc.Delete != nullptr) Model_OpAs<void(void *)>(tire->Desc.Delete)(tire->Model);
    }
    if (tire->Inf != nullptr) InfoDelete(tire->Inf);
    *tire = tTire{};
    return 0;
}

// ---- tires computed together ----

int Tire_Batch_New(tTireBatch *b, tTire *const *tires, int n)
{
    if (b == nullptr || (n > 0 && tires == nullptr)) return -1;
    *b = tTireBatch{};
    n = std::min<int>(n, Tire_BatchMax);
    for (int k = 0; k < n; k++) {
        tTire *t = tires[k];
        if (t == nullptr || t->Model == nullptr || t->Job != nullptr || t->Desc.Tire_Batch == nullptr)
            continue;
        int g = 0;
        while (g < b->nGroup && b->Group[g].Ops != t->Desc.Tire_Batch) g++;
        if (g == b->nGroup) b->Group[b->nGroup++].Ops = t->Desc.Tire_Batch;
        tTireBatchGroup &G = b->Group[g];
        G.Tire[G.n] = t;
        G.Model[G.n] = t->Model;
        G.IF[G.n] = &t->IF;
        G.n++;
    }
    // A group that cannot be made leaves its tires to their own Calc.
    int kept = 0;
    for (int g = 0; g < b->nGroup; g++) {
        tTireBatchGroup &G = b->Group[g];
        G.Group = G.Ops->New != nullptr && G.Ops->Calc != nullptr ? G.Ops->New(G.Model, G.n) : nullptr;
        if (G.Group == nullptr) continue;
        for (int i = 0; i < G.n; i++) G.Tire[i]->Batched = true;
        b->Group[kept++] = G;
    }
    b->nGroup = kept;
    return 0;
}

void Tire_Batch_Delete(tTireBatch *b)
{
    if (b == nullptr) return;
    for (int g = 0; g < b->nGroup; g++) {
        tTireBatchGroup &G = b->Group[g];
        if (G.Ops->Delete != nullptr) G.Ops->Delete(G.Group);
        for (int i = 0; i < G.n; i++) G.Tire[i]->Batched = false;
    }
    *b = tTireBatch{};
}

int Tire_Batch_Calc(tTireBatch *b, double dt)
{
    int rv = 0;
    for (int g = 0; g < b->nGroup; g++) {
        tTireBatchGroup &G = b->Group[g];
        const int r = G.Ops->Calc(G.Group, G.IF, G.n, dt);
        if (rv == 0) rv = r;
    }
    return rv;
}

tTireStateHooks Tire_StateHooks[Tire_nStateHooks];

int Tire_SetStateHooks(int tireNo, tTireStateFunc save, tTireStateFunc load)
{
    if (tireNo < 0 || tireNo >= Tire_nStateHooks) return -1;
    Tire_StateHooks[tireNo].SaveState = save;
    Tire_StateHooks[tireNo].LoadState = load;
    return 0;
}
