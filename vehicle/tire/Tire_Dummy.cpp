// Tire kind "Dummy": a bare head with fixed values that reads no key. It keeps the radial
// force of the contact-point step and produces no longitudinal or lateral force. Its Calc runs
// in the cycle and allocates nothing.
#include "vehicle/tire/Tire.h"

#include <new>

namespace {

void *dummyNew(tInfo *, const char *, int tireNo, int side, int twin)
{
    auto *head = new (std::nothrow) tTireHead{};
    if (head == nullptr) return nullptr;
    Tire_Head_Init(head);
    head->TireNo = tireNo;
    head->Side = side;
    head->Twin = twin;
    head->KinRollRadius = 0.31;
    head->RadialStiffness = 200000.0;
    head->RadialDamping = 2000.0;
    head->FLoadMax = 6000.0;
    head->NomWidth = 0.2;
    head->NomRadius = 0.31;
    head->RimRadius = 0.2;
    return head;
}

int dummyCalc(void *, tTireIF *tif, double)
{
    tif->Frc_W[0] = tif->Frc_W[1] = 0.0;
    tif->Trq_W[0] = tif->Trq_W[1] = tif->Trq_W[2] = 0.0;
    tif->Slp = 0.0;
    tif->Alpha = 0.0;
    return 0;
}

void dummyDelete(void *instance)
{
    delete static_cast<tTireHead *>(instance);
}

} // namespace

int Tire_Register_Dummy(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(dummyNew);
    d.Calc = Model_Op(dummyCalc);
    d.Delete = Model_Op(dummyDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return Model_RegisterQOROnce(ModelClass_Tire, "Dummy", &d);
}
