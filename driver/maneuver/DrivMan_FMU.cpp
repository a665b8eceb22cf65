// FMU proxies of the maneuver layer's model classes: the user driver (class UserDriver, on
// tUserDriverIF: the maneuver's demands in, the driver's commands out), vehicle control (class
// VehicleControl, on the actuator record VehicleControl itself: every field in and out), the
// vehicle operator (class VhclOperator, on tVhclOperator_IF, its configuration as "CfgIF."
// parameters bound to the instance's copy) and the selector mapping (class SelectorCtrlMapping,
// on tSelectorCtrlMapping_IF). New and Delete in the test-run start and end threads; Calc in the
// cycle, on the record handed to it (vehicle control: on VehicleControl); nothing here
// allocates per cycle.
#include "driver/maneuver/DrivMan.h"

#include "core/dict/DataDict.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMUSlave.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/SelectorCtrlMapping.h"
#include "driver/maneuver/VehicleControl.h"
#include "driver/maneuver/VhclOperator.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace {

constexpr int D = DDict_Double, I = DDict_Int, U = DDict_UInt;
constexpr int In = FMU_IFVar_In, Out = FMU_IFVar_Out, Par = FMU_IFVar_Param;

// Offset from the start of the record, nested members included. The tables hold no pointers, so
// one table serves whichever record is handed to the calculation. The type code beside each offset
// must match the member's C type, because nothing here checks it.
#define F(rec, field) (int)offsetof(rec, field)

// The parameter-key prefix of an instance: the kind key without its ".Kind" when the kind is
// named by a key (an FMU in a slot of the chain reads the keys of its slot), else fallback.
std::string keyPrefix(const char *kindKey, const char *fallback)
{
    // An external file given as the kind names no slot, so the fallback applies. Otherwise a key
    // such as "A.B.Kind" gives "A.B"; a key without that ending is returned whole, and so is a
    // bare ".Kind", which keeps the prefix from becoming empty.
    if (SimCore_KindKeyMeansExtFile(kindKey)) return fallback;
    std::string p = kindKey;
    const size_t n = std::strlen(".Kind");
    if (p.size() > n && p.compare(p.size() - n, n, ".Kind") == 0) p.resize(p.size() - n);
    return p;
}

// Each of the n ints of an array row as "<name><i>" at i x 4 bytes.
template <int N>
void addInts(int c, int dir, int n, const tFMUField (&rows)[N])
{
    // The index is appended to the row's name and moves its offset on by one int. With n = 5, the
    // row "UserSignal_" gives UserSignal_0 to UserSignal_4 at 0, 4, 8, 12 and 16 bytes past the
    // member. The member must be an int array of at least n elements, as no bound is checked here.
    for (int i = 0; i < n; ++i)
        FMU_AddFields(c, dir, "", std::to_string(i).c_str(), i * (int)sizeof(int), rows);
}

// ---- class UserDriver ----

using UD = tUserDriverIF;
// The inputs lie in the In part and the outputs in the Out part of one record. Both offsets count
// from the start of the whole record, so a single pointer serves both directions.
const tFMUField UserDriverIn[] = {{"Active", "", I, F(UD, In.Active)},
                                  {"SST", "", I, F(UD, In.SST)},
                                  {"Key", "", U, F(UD, In.Key)},
                                  {"GearNo", "", I, F(UD, In.GearNo)},
                                  {"SelectorCtrl", "", I, F(UD, In.SelectorCtrl)},
                                  {"Brake", "", D, F(UD, In.Brake)},
                                  {"BrakeLever", "", D, F(UD, In.BrakeLever)},
                                  {"BrakePark", "", D, F(UD, In.BrakePark)},
                                  {"Clutch", "", D, F(UD, In.Clutch)},
                                  {"Gas", "", D, F(UD, In.Gas)},
                                  {"Rider_RollAng", "rad", D, F(UD, In.Rider_RollAng)},
                                  {"Rider_RollAngVel", "rad/s", D, F(UD, In.Rider_RollAngVel)}};
// The _out ending keeps these names apart from the inputs of the same quantities, so an FMU can
// have both as separate variables.
const tFMUField UserDriverOut[] = {{"SST_out", "", I, F(UD, Out.SST_out)},
                                   {"Key_out", "", U, F(UD, Out.Key_out)},
                                   {"SelectorCtrl_out", "", I, F(UD, Out.SelectorCtrl_out)},
                                   {"GearNo_out", "", I, F(UD, Out.GearNo_out)},
                                   {"Brake_out", "", D, F(UD, Out.Brake_out)},
                                   {"BrakeLever_out", "", D, F(UD, Out.BrakeLever_out)},
                                   {"BrakePark_out", "", D, F(UD, Out.BrakePark_out)},
                                   {"Clutch_out", "", D, F(UD, Out.Clutch_out)},
                                   {"Gas_out", "", D, F(UD, Out.Gas_out)},
                                   {"Rider_RollAng_out", "rad", D, F(UD, Out.Rider_RollAng_out)},
                                   {"Rider_RollAngVel_out", "rad/s", D, F(UD, Out.Rider_RollAngVel_out)}};

// Returns null without creating an instance when the lookup yields no FMU. The prefix string is a
// temporary that lives until the creating call has returned, so its c_str() is valid for the whole
// call.
void *userDriverNew(tInfo *inf, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_UserDriver, kindKey,
                                      Model_Class2Str(ModelClass_UserDriver));
    if (fmu == nullptr) return nullptr;
    return FMUSlave_New(fmu, nullptr, keyPrefix(kindKey, "Vehicle.UserDriver.Long").c_str(), inf,
                        SimCore.DeltaT);
}

// ---- class VehicleControl ----

using VC = tVehicleControl;
// The record's fields are split over several tables because array members have to go through
// addInts, while scalars are added directly. Registration strings the tables together in the order
// in which they stand here.
const tFMUField VCStart[] = {{"SST", "", I, F(VC, SST)}, {"Key", "", U, F(VC, Key)}};
const tFMUField VCSignal[] = {{"UserSignal_", "", I, F(VC, UserSignal)}};
const tFMUField VCGear[] = {{"GearNo", "", I, F(VC, GearNo)}, {"SelectorCtrl", "", I, F(VC, SelectorCtrl)}};
// Registered as input only, unlike the other tables of this class: an FMU can read these lines but
// has no output to change them.
const tFMUField VCDigital[] = {{"DigitalSelectorCtrl.", "", I, F(VC, DigitalSelectorCtrl)}};
// Used for both directions with the same names and offsets, so an output overwrites the very field
// its input was read from.
const tFMUField VCDrive[] = {{"Brake", "", D, F(VC, Brake)},
                             {"BrakePark", "", D, F(VC, BrakePark)},
                             {"BrakeLever", "", D, F(VC, BrakeLever)},
                             {"Clutch", "", D, F(VC, Clutch)},
                             {"Gas", "", D, F(VC, Gas)},
                             {"Steering.Ang", "rad", D, F(VC, Steering.Ang)},
                             {"Steering.AngVel", "rad/s", D, F(VC, Steering.AngVel)},
                             {"Steering.AngAcc", "rad/s^2", D, F(VC, Steering.AngAcc)},
                             {"Steering.Trq", "Nm", D, F(VC, Steering.Trq)},
                             {"Rider.RollAng", "rad", D, F(VC, Rider.RollAng)},
                             {"Rider.RollAngVel", "rad/s", D, F(VC, Rider.RollAngVel)},
                             {"Lights.LowBeam", "", I, F(VC, Lights.LowBeam)},
                             {"Lights.HighBeam", "", I, F(VC, Lights.HighBeam)},
                             {"Lights.Daytime", "", I, F(VC, Lights.Daytime)},
                             {"Lights.ParkL", "", I, F(VC, Lights.ParkL)},
                             {"Lights.ParkR", "", I, F(VC, Lights.ParkR)},
                             {"Lights.IndL", "", I, F(VC, Lights.IndL)},
                             {"Lights.IndR", "", I, F(VC, Lights.IndR)},
                             {"Lights.FogFrontL", "", I, F(VC, Lights.FogFrontL)},
                             {"Lights.FogFrontR", "", I, F(VC, Lights.FogFrontR)},
                             {"Lights.FogRear", "", I, F(VC, Lights.FogRear)},
                             {"Lights.Brake", "", I, F(VC, Lights.Brake)},
                             {"Lights.Reverse", "", I, F(VC, Lights.Reverse)}};

void *vehicleControlNew(tInfo *inf, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_VehicleControl, kindKey, "VehicleControl");
    if (fmu == nullptr) return nullptr;
    return FMUSlave_New(fmu, nullptr, keyPrefix(kindKey, "VehicleControl").c_str(), inf, SimCore.DeltaT);
}

// The chain's models work on the actuator record itself.
int vehicleControlCalc(void *instance, double dt)
{
    // No record is passed in, so the global one is used for input and output alike. What an FMU
    // writes is therefore what the next reader of VehicleControl finds, and the order of the calls
    // matters.
    return FMUSlave_ProxyCalc(static_cast<tFMUSlave *>(instance), &VehicleControl, dt);
}

// ---- class VhclOperator ----

using OP = tVhclOperator_IF;
// These offsets count from the configuration record, not from tVhclOperator_IF like the tables
// below, so this table may only be used with a pointer to a configuration.
const tFMUField OperatorCfg[] = {{"GearboxKind", "", I, F(tVhclOperator_CfgIF, GearboxKind)},
                                 {"StartEngineWithSST", "", I, F(tVhclOperator_CfgIF, StartEngineWithSST)}};
const tFMUField OperatorState[] = {{"OperationState_trg", "", I, F(OP, OperationState_trg)},
                                   {"OperationState", "", I, F(OP, OperationState)},
                                   {"OperationError", "", I, F(OP, OperationError)},
                                   {"Velocity", "m/s", D, F(OP, Velocity)}};
// A single character field, hence its own type code; entering it as an int would reach beyond the
// member.
const tFMUField OperatorFinished[] = {{"OperatorFinished", "", DDict_Char, F(OP, OperatorFinished)}};
// What the operator works: handed in as the maneuver left it, taken back as the operator sets it.
const tFMUField OperatorControls[] = {{"Key", "", I, F(OP, Key)},
                                      {"SST", "", I, F(OP, SST)},
                                      {"Gas", "", D, F(OP, Gas)},
                                      {"Brake", "", D, F(OP, Brake)},
                                      {"BrakeLever", "", D, F(OP, BrakeLever)},
                                      {"BrakePark", "", D, F(OP, BrakePark)},
                                      {"Clutch", "", D, F(OP, Clutch)},
                                      {"SelectorCtrl", "", I, F(OP, SelectorCtrl)},
                                      {"GearNo", "", I, F(OP, GearNo)},
                                      {"Steering.Ang", "rad", D, F(OP, Steering.Ang)},
                                      {"Steering.AngVel", "rad/s", D, F(OP, Steering.AngVel)},
                                      {"Steering.AngAcc", "rad/s^2", D, F(OP, Steering.AngAcc)},
                                      {"Steering.Trq", "Nm", D, F(OP, Steering.Trq)}};
// With the index appended the names become UserSignal.s0 to UserSignal.s4, unlike the UserSignal_0
// form of vehicle control.
const tFMUField OperatorSignal[] = {{"UserSignal.s", "", I, F(OP, UserSignal)}};

void bindOperator(tFMUSlave *s, void *copy)
{
    // Handed to the creating call as a callback, which gets the instance's copy of the
    // configuration. The prefix "CfgIF." has to be the same as in the registration of the
    // parameters, or the names of the two would differ.
    FMUSlave_BindFields(s, "CfgIF.", "", copy, OperatorCfg);
}

void *operatorNew(tInfo *inf, tVhclOperator_CfgIF *cfg, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_VhclOperator, kindKey, "DrivMan.VhclOperator");
    if (fmu == nullptr) return nullptr;
    // The size passed along is that of the configuration record, which has to be the type
    // OperatorCfg takes its offsets from. The parameter prefix is fixed here and does not depend
    // on the kind key.
    return FMUSlave_NewWithCopy(fmu, "DrivMan.VhclOperator", inf, SimCore.DeltaT, cfg, sizeof *cfg,
                                "DrivMan: Out of memory.", bindOperator);
}

// ---- class SelectorCtrlMapping ----

using SM = tSelectorCtrlMapping_IF;
// The strings are the variable names an FMU sees, so the spelling of each is part of the
// interface; correcting one in the table would change the name that FMUs have to use.
const tFMUField MappingIn[] = {{"VC.SelectorCtrl", "", I, F(SM, VC_SelectorCtrl)},
                               {"SelectotrCtrlAction", "", I, F(SM, SelectotrCtrlAction)}};
const tFMUField MappingLineIn[] = {{"DM.DigitalSelectorCtrl_in.", "", I, F(SM, DM_DigitalSelectorCtrl_in)}};
const tFMUField MappingLineOut[] = {{"DM.DigitalSelectorCtrl_out.", "", I, F(SM, DM_DigitalSelectorCtrl_out)}};
const tFMUField MappingOut[] = {{"DM.SelectorCtrl", "", I, F(SM, DM_SelectorCtrl)}};

void *mappingNew(tInfo *inf, const char *kindKey)
{
    tFMU *fmu =
        FMU_LookupFetchedKind(inf, ModelClass_SelectorCtrlMapping, kindKey, "DrivMan.SelectorCtrlMapping");
    if (fmu == nullptr) return nullptr;
    // Uses a fixed parameter prefix, whether the kind is given by a key or by an external file.
    return FMUSlave_New(fmu, nullptr, "DrivMan.SelectorCtrlMapping", inf, SimCore.DeltaT);
}

// The mapping's kinds are called without the step: the FMU steps by the cycle's.
int mappingCalc(void *instance, tSelectorCtrlMapping_IF *f)
{
    // SimCore.DeltaT is also the step handed over at creation, so the instance is created and
    // calculated with the same value.
    return FMUSlave_ProxyCalc(static_cast<tFMUSlave *>(instance), f, SimCore.DeltaT);
}

void slaveDelete(void *instance)
{
    // Adapts the untyped instance pointer of the model interface. The instance must be one that
    // the matching New function returned, since the cast is unchecked.
    FMUSlave_Delete(static_cast<tFMUSlave *>(instance));
}

} // namespace

int UserDriver_Register_FMU(void)
{
    const int c = ModelClass_UserDriver;
    // A nonzero result ends the registration before any field is announced, yet the function still
    // returns 0, so a caller cannot tell the two cases apart by the result.
    if (FMUSlave_RegisterProxy(c, Model_Op(userDriverNew), Model_Op(FMUSlave_CalcProxy<tUserDriverIF>),
                               Model_Op(slaveDelete)))
        return 0;
    // The lambda captures nothing and gets the class again as its parameter, so it does not depend
    // on the locals of this function when it runs later. The tables it uses have static storage
    // and still exist then.
    FMU_DeferFields(c, [](int c) {
        FMU_AddFields(c, In, "", "", 0, UserDriverIn);
        FMU_AddFields(c, Out, "", "", 0, UserDriverOut);
    });
    return 0;
}

int VehicleControl_Register_FMU(void)
{
    const int c = ModelClass_VehicleControl;
    if (FMUSlave_RegisterProxy(c, Model_Op(vehicleControlNew), Model_Op(vehicleControlCalc), Model_Op(slaveDelete)))
        return 0;
    FMU_DeferFields(c, [](int c) {
        // The same sequence runs once per direction, so an input and its output get the same name
        // and offset. The digital lines are the exception: they add three fields to the input pass
        // alone.
        for (int dir : {In, Out}) {
            FMU_AddFields(c, dir, "", "", 0, VCStart);
            addInts(c, dir, 5, VCSignal);
            FMU_AddFields(c, dir, "", "", 0, VCGear);
            if (dir == In) addInts(c, dir, 3, VCDigital); // the mapping's lines reach the chain only
            FMU_AddFields(c, dir, "", "", 0, VCDrive);
        }
    });
    return 0;
}

int VhclOperator_Register_FMU(void)
{
    const int c = ModelClass_VhclOperator;
    // No delete operation is passed here, unlike for the other three classes; this one creates its
    // instances through FMUSlave_NewWithCopy.
    if (FMUSlave_RegisterProxy(c, Model_Op(operatorNew), Model_Op(FMUSlave_CalcProxy<tVhclOperator_IF>)))
        return 0;
    FMU_DeferFields(c, [](int c) {
        FMU_AddFields(c, Par, "CfgIF.", "", 0, OperatorCfg);
        FMU_AddFields(c, In, "", "", 0, OperatorState);
        // The controls and the user signals are registered twice, once per direction, on the same
        // fields. The operator's state is input only, and OperatorFinished is output only.
        FMU_AddFields(c, In, "", "", 0, OperatorControls);
        addInts(c, In, 5, OperatorSignal);
        FMU_AddFields(c, Out, "", "", 0, OperatorFinished);
        FMU_AddFields(c, Out, "", "", 0, OperatorControls);
        addInts(c, Out, 5, OperatorSignal);
    });
    return 0;
}

int p_SelectorCtrlMapping_Register_FMU(void)
{
    const int c = ModelClass_SelectorCtrlMapping;
    if (FMUSlave_RegisterProxy(c, Model_Op(mappingNew), Model_Op(mappingCalc), Model_Op(slaveDelete)))
        return 0;
    FMU_DeferFields(c, [](int c) {
        FMU_AddFields(c, In, "", "", 0, MappingIn);
        // Input and output lines are separate arrays of the record, so an FMU's output does not
        // overwrite the input lines it was given. Each gets the indices 0 to 2 appended to its
        // name.
        addInts(c, In, 3, MappingLineIn);
        addInts(c, Out, 3, MappingLineOut);
        FMU_AddFields(c, Out, "", "", 0, MappingOut);
    });
    return 0;
}
