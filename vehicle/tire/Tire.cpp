// Tires: the calc modes, the head of every tire instance, and the creation and deletion of one
// tire from its parameter file. Test-run start and end threads; nothing here runs per cycle.
#include "vehicle/tire/Tire.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "driver/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/RoadEval.h"
#include "vehicle/tire/TireJob.h"

#include <cstdio>
#include <string>

int Tire_SimPhase2CalcMode(int phase)
{
    static const int Mode[8] = {TireCalcInit,         TireCalcPrepModel,       TireCalcPrepModel,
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
    if (head->RoadEval != nullptr) return 0;
    head->RoadEval = RoadNewRoadEval(Env.Road, 0x81, 1, nullptr);
    if (head->RoadEval == nullptr) {
        LogErrF(EC_Init, "%s: failed to get road handle", ("Tire " + std::to_string(head->TireNo)).c_str());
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

int Tire_New(tTire *tire, const char *fname, int tireNo, int side, int twin)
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
    if (!named || InfoRead(nullptr, tire->Inf, fname) < 0) {
        InfoDelete(tire->Inf); // drop what an unreadable file may have left
        tire->Inf = InfoNew();
        if (tire->Inf == nullptr) return -3;
        Tire_SetDummy(tire->Inf);
        rv = -1;
    }

    const char *msg = nullptr;
    int version = 0;
    const char *kind = SimCore_ParseExtFileIdent(tire->Inf, "Tire", -1, -1, &version);
    const tModelClassDesc *desc = kind != nullptr ? Model_Lookup(ModelClass_Tire, kind) : nullptr;
    if (desc == nullptr) {
        msg = "Unknown tire kind";
        rv = -2;
    } else {
        tire->Desc = *desc;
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
        } else if (tire->Desc.DeclQuants != nullptr) {
            tire->Desc.DeclQuants(tire->Model);
        }
    }
    if (msg == nullptr && tire->Parallelization == 1) {
        // The job is named after the owner ("Car", trailer k "Tr<k>") and the wheel position.
        char name[32];
        if (tireNo < 1000)
            snprintf(name, sizeof name, "Car.Tire.%d", tireNo);
        else
            snprintf(name, sizeof name, "Tr%d.Tire.%d", tireNo / 1000, tireNo % 1000);
        tire->Job = TireJob_Create(tire, tire->Inf, name, tireNo >= 1000, twin);
        // Without its job the tire computes inline; the result stays.
        if (tire->Job == nullptr && Log_nError == nError0 && named)
            LogErrF(EC_Init, "%s, file '%s' (tire %d)",
                    rv == -1 ? "Can't read tire" : "Tire initialisation failed", fname, tireNo);
    }
    if (msg != nullptr && Log_nError == nError0 && named)
        LogErrF(EC_Init, "%s, file '%s' (tire %d)", msg, fname, tireNo);
    return rv;
}

void Tire_Delete(tTire *tire)
{
    if (tire == nullptr) return;
    TireJob_Destroy(tire->Job); // first: a running post step still uses the instance
    tire->Job = nullptr;
    if (tire->Model != nullptr) {
        auto *head = static_cast<tTireHead *>(tire->Model);
        if (head->RoadEval != nullptr) RoadDeleteRoadEval(head->RoadEval);
        head->RoadEval = nullptr;
        if (tire->Desc.Delete != nullptr) Model_OpAs<void(void *)>(tire->Desc.Delete)(tire->Model);
    }
    if (tire->Inf != nullptr) InfoDelete(tire->Inf);
    *tire = tTire{};
}

tTireStateHooks Tire_StateHooks[Tire_nStateHooks];

int Tire_SetStateHooks(int tireNo, tTireStateFunc save, tTireStateFunc load)
{
    if (tireNo < 0 || tireNo >= Tire_nStateHooks) return -1;
    Tire_StateHooks[tireNo].SaveState = save;
    Tire_StateHooks[tireNo].LoadState = load;
    return 0;
}

int Tire_Register_DEVora(void)
{
    return 0;
}
int Tire_Register_TASS_MF(void)
{
    return 0;
}
int Tire_Register_FTire(void)
{
    return 0;
}
int Tire_Register_TameTire(void)
{
    return 0;
}
int Tire_Register_RADOvod(void)
{
    return 0;
}
