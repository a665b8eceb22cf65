// Signal links of the power train: each component's inputs copied from other components'
// outputs right before its Calc, the add/sub blocks that sum torque signals, and the link
// tables of the fixed power-train kinds. Lists are built at creation (main thread); the copy
// runs every sub-step and allocates nothing.
#include "vehicle/pt/PowerTrain_Internal.h"

#include "core/rt/Log.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

void AddLinkEntry(tPTLinkList *list, void *dst, const char *dstName, const void *src,
                  const char *srcName, int fmt)
{
    // The list stores addresses, not values, so both ends must stay in place as long as the list
    // is used. Duplicates are not detected; of two links of the same width to one destination, the
    // later one wins.
    if (list->Count >= list->Capacity) {
        // Capacities run 2, 4, 8, 16.
        const int cap = list->Capacity == 0 ? 2 : 2 * list->Capacity;
        auto *grown = static_cast<tPTLink *>(std::realloc(list->Links, cap * sizeof(tPTLink)));
        if (grown == nullptr) {
            LogErrF(EC_Init, "%s: Out of memory.", "PowerTrain links");
            return;
        }
        list->Links = grown;
        // Both copy arrays get the full capacity, since all links of a list may have the same
        // width. That is why the appends at the end of this function need no bounds check of their
        // own.
        for (tPTLinkCopy **copy : {&list->Copy8, &list->Copy4}) {
            auto *c = static_cast<tPTLinkCopy *>(std::realloc(*copy, cap * sizeof(tPTLinkCopy)));
            if (c == nullptr) {
                LogErrF(EC_Init, "%s: Out of memory.", "PowerTrain links");
                return;
            }
            *copy = c;
        }
        // Raised only after all three arrays have grown. If one realloc fails, the old capacity
        // still holds for each of them, the link is dropped and the next call tries again.
        list->Capacity = cap;
    }
    tPTLink &l = list->Links[list->Count++];
    l = tPTLink{};
    // The list owns copies of the names, which Delete_Links frees; a missing name becomes an empty
    // string.
    l.DstName = strdup(dstName != nullptr ? dstName : "");
    l.SrcName = strdup(srcName != nullptr ? srcName : "");
    l.DstFmt = l.SrcFmt = fmt;
    // An entry of another format keeps its place and names in the list but gets no copy pair, so
    // its destination is left untouched.
    if (fmt != PTLinkFmt_Double && fmt != PTLinkFmt_Int) {
        LogWarnF(EC_Init, "Unsupported DDict format");
        return;
    }
    l.Dst = dst;
    l.Src = src;
    // With either address null the size stays unset and the link is listed but not copied, which
    // spares the copy loops a null test per link.
    if (dst != nullptr && src != nullptr) l.Size = fmt == PTLinkFmt_Double ? 8 : 4;
    if (l.Size == 8) list->Copy8[list->nCopy8++] = {dst, src};
    if (l.Size == 4) list->Copy4[list->nCopy4++] = {dst, src};
}

void SetInputViaLinks(const tPTLinkList *list)
{
    if (list == nullptr) {
        LogErrF(EC_Sim, "No powertrain link");
        return;
    }
    // The arrays in locals: the copies could alias them as far as the compiler knows. A
    // double and an int are never the same object, so the two kinds go one after the other.
    const tPTLinkCopy *c8 = list->Copy8, *c4 = list->Copy4;
    // Doubles go first, then ints, each in the order they were added. The order between the two
    // widths is thus not the order of the AddLinkEntry calls.
    const int n8 = list->nCopy8, n4 = list->nCopy4;
    // Unrolled: lists hold a few to a dozen links, and the loop's own count and branch
    // would cost as much as the copy.
#pragma GCC unroll 4
    for (int i = 0; i < n8; i++) std::memcpy(c8[i].Dst, c8[i].Src, 8);
#pragma GCC unroll 4
    for (int i = 0; i < n4; i++) std::memcpy(c4[i].Dst, c4[i].Src, 4);
}

void Delete_Links(tPTLinkList *list)
{
    // Names are freed before the array that holds their pointers. Resetting the list at the end
    // makes a second call harmless and lets the list be filled again.
    for (int i = 0; i < list->Count; i++) {
        std::free(list->Links[i].DstName);
        std::free(list->Links[i].SrcName);
    }
    std::free(list->Links);
    std::free(list->Copy8);
    std::free(list->Copy4);
    *list = tPTLinkList{};
}

// ---- add/sub blocks ----

int SetupAddSubBlock(tPTAddSubBlock *b, const double *const *add, int n, const double *const *sub,
                     int m)
{
    // Checked before anything is written, because Add and Sub are fixed arrays; on -1 the block
    // keeps its former setup.
    if (n < 0 || m < 0 || n > PT_nAddSubMax || m > PT_nAddSubMax) {
        LogErrF(EC_Init, "PowerTrain: add/sub block with %d added and %d subtracted inputs (at "
                         "most %d each)",
                n, m, PT_nAddSubMax);
        return -1;
    }
    b->nAdd = n;
    b->nSub = m;
    // The links target the block's own input arrays, so the block must not move afterwards. They
    // are appended: setting a block up again without AddSubBlock_Delete keeps the old links being
    // copied as well.
    for (int i = 0; i < n; i++) AddLinkEntry(&b->Links, &b->Add[i], "Add", add[i], "AddInput", 0);
    for (int i = 0; i < m; i++) AddLinkEntry(&b->Links, &b->Sub[i], "Sub", sub[i], "SubInput", 0);
    return 0;
}

int AddSubBlock_Calc(double, int k)
{
    tPTAddSubBlock &b = powerTrain.AddSub[k];
    // Works on the values last copied by the block's links: added 120 and 80 with 50 subtracted
    // give 150. A block without inputs yields 0.
    double t = 0;
    for (int i = 0; i < b.nAdd; i++) t += b.Add[i];
    for (int i = 0; i < b.nSub; i++) t -= b.Sub[i];
    b.Trq_out = t;
    return 0;
}

void AddSubBlock_Delete(int k)
{
    Delete_Links(&powerTrain.AddSub[k].Links);
}

// ---- link tables of the fixed kinds ----

namespace {

void dbl(tPTLinkList *l, double *dst, const char *dn, const double *src, const char *sn)
{
    // The typed pointers of this helper and of i32 tie the format to the variable's type, which
    // the void pointers of AddLinkEntry could not check. A wrong format would copy the wrong
    // number of bytes.
    AddLinkEntry(l, dst, dn, src, sn, PTLinkFmt_Double);
}
void i32(tPTLinkList *l, int *dst, const char *dn, const int *src, const char *sn)
{
    AddLinkEntry(l, dst, dn, src, sn, PTLinkFmt_Int);
}

} // namespace

void SetupEngineLinks(tPTEngineSlot *slot, int k)
{
    // The index k is the fixed power-train kind; kinds outside 0 to 6 get no engine links here.
    if (k < 0 || k > 6) return;
    tPTLinkList *l = &slot->K.Links;
    tPTEngineIF &e = PowerTrain.Engine;
    tPTEngineCUIF &ecu = PowerTrain.EngineCU;
    i32(l, &e.Ignition, "EngineIF.Ignition", &ecu.Ignition, "EngineCUIF.Ignition");
    dbl(l, &e.Load, "EngineIF.Load", &ecu.Load, "EngineCUIF.Load");
    i32(l, &e.FuelCutOff, "EngineIF.FuelCutOff", &ecu.FuelCutOff, "EngineCUIF.FuelCutOff");
    dbl(l, &e.FuelLevel, "EngineIF.FuelLevel", &PowerTrain.FuelLevel, "Engine.Fuel.Level");
    // The engine does not integrate its own speed from these links; it takes it from the part
    // behind it. For these kinds that is the input side of clutch 0, for kind 3 the input of gear
    // box 0.
    if (k == 0 || k == 1 || k == 2 || k == 4 || k == 5) {
        dbl(l, &e.rot, "EngineIF.rot", &PowerTrain.Clutch[0].rot_in, "Clutch.rot_in");
        dbl(l, &e.rotv, "EngineIF.rotv", &PowerTrain.Clutch[0].rotv_in, "Clutch.rotv_in");
    } else if (k == 3) {
        dbl(l, &e.rot, "EngineIF.rot", &PowerTrain.GearBox.IF[0].rot_in, "Gearbox.rot_in");
        dbl(l, &e.rotv, "EngineIF.rotv", &PowerTrain.GearBox.IF[0].rotv_in, "GearboxClutch.rotv_in");
    } else {
        // The guard above leaves only kind 6 for this branch, where the engine turns with free end
        // 0, itself loaded by the ISG.
        dbl(l, &e.rot, "EngineIF.rot", &PowerTrain.FreeEnd[0].rot, "FreeEnd.rot");
        dbl(l, &e.rotv, "EngineIF.rotv", &PowerTrain.FreeEnd[0].rotv, "FreeEnd.rotv");
    }
}

void SetupClutchLinks(tPTClutchSlot *slot, int k)
{
    if (k == 5 || k == 7 || k == 8 || k < 0 || k > 8) return;
    tPTLinkList *l = &slot->K.Links;
    // The clutch number comes from the slot's position, so the slot must be an element of
    // powerTrain.Clutch. It selects both the public record and the matching clutch output of the
    // transmission control unit.
    const int n = static_cast<int>(slot - powerTrain.Clutch);
    tPTClutchIF &c = PowerTrain.Clutch[n];
    const tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
    dbl(l, &c.Pos, "ClutchIF.Pos", &PowerTrain.TransmCU.ClutchOut[n].Pos, "TCU.Clutch.Pos");
    // In kind 3 the clutch takes its torque from motor 0 and its output speed from the gear box
    // output. For the remaining kinds it sits between the ISG and the gear box input.
    if (k == 3) {
        dbl(l, &c.Inert_in, "ClutchIF.Inert", &powerTrain.Motor[0].Inert_out, "Motor0.Inert_out");
        dbl(l, &c.rot_out, "ClutchIF.rot_out", &gb.rot_out, "GearboxIF.rot_out");
        dbl(l, &c.rotv_out, "ClutchIF.rotv_out", &gb.rotv_out, "GearboxIF.rotv_out");
        dbl(l, &c.Trq_in, "ClutchIF.Trq_in", &powerTrain.Motor[0].Trq_out, "Motor0.Trq_out");
    } else {
        dbl(l, &c.Inert_in, "ClutchIF.Inert", &powerTrain.ISG.Inert_out, "ISG.Inert_out");
        dbl(l, &c.rot_out, "ClutchIF.rot_out", &gb.rot_in, "GearboxIF.rot_in");
        dbl(l, &c.rotv_out, "ClutchIF.rotv_out", &gb.rotv_in, "GearboxIF.rotv_in");
        dbl(l, &c.Trq_in, "ClutchIF.Trq_in", &powerTrain.ISG.Trq_out, "ISG.Trq_out");
    }
}

void SetupGearBoxLinks(tPTGearBoxSlot *slot, tPTGearBoxIF *gb, void *dlDriveOut, void *tcuGBOut,
                       tPTMotorIF *motor, int k, int n)
{
    if (k == 5 || k == 7 || k < 0 || k > 8) return;
    tPTLinkList *l = &slot->K.Links;
    // The two void pointers are cast without a check: the caller must pass elements of
    // TransmCU.GearboxOut and DriveLine.DriveOut, in that order of meaning, or the links read
    // unrelated memory.
    auto &out = *static_cast<decltype(&PowerTrain.TransmCU.GearboxOut[0])>(tcuGBOut);
    auto &drv = *static_cast<decltype(&PowerTrain.DriveLine.DriveOut[0])>(dlDriveOut);
    i32(l, &gb->GearNoTrg, "GearboxIF.GearNoTrg", &out.GearNoTrg, "TCU.GBOut.GearNoTrg");
    i32(l, &gb->GearNoTrg_dis, "GearboxIF.GearNoTrg_dis", &out.GearNoTrg_dis,
        "TCU.GBOut.GearNoTrg_dis");
    dbl(l, &gb->i_trg, "GearboxIF.i_trg", &out.i_trg, "TCU.GBOut.i_trg");
    i32(l, &gb->set_parkBrake, "GearboxIF.set_ParkBrake", &out.set_ParkBrake,
        "TCU.GBOut.set_ParkBrake");
    // Torque and inertia come from the part in front. In kind 4 a gear box given no motor hangs on
    // clutch 0, while one given a motor falls through to the last branch.
    if (k == 0 || k == 1 || (k == 4 && motor == nullptr)) {
        const tPTClutchIF &c = PowerTrain.Clutch[0];
        dbl(l, &gb->Inert_in, "GearboxIF.Inert_in", &c.Inert_out, "ClutchIF.Inert_out");
        dbl(l, &gb->Trq_in, "GearboxIF.Trq_in", &c.Trq_out, "ClutchIF.Trq_out");
    } else if (k == 2 || k == 3) {
        // These two kinds read the slot's junction output, which contains the torque passed
        // through from the parts before the motor as well as the motor's own.
        tPTMotorSlot &m = k == 2 ? powerTrain.Motor[0] : powerTrain.ISG;
        dbl(l, &gb->Inert_in, "GearboxIF.Inert_in", &m.Inert_out, "Motor.Inert_out");
        dbl(l, &gb->Trq_in, "GearboxIF.Trq_in", &m.Trq_out, "Motor.Trq_out");
    } else if (motor != nullptr) {
        // Here the motor's own torque and inertia are read from its public record, without the
        // slot's pass-through share. Kinds 6 and 8 without a motor get no torque link.
        dbl(l, &gb->Inert_in, "GearboxIF.Inert_in", &motor->Inert, "Motor.Inert_out");
        dbl(l, &gb->Trq_in, "GearboxIF.Trq_in", &motor->Trq, "MotorIF.Trq_out");
    }
    dbl(l, &gb->ClutchIn.Pos, "GearboxIF.ClutchPos", &out.Clutch.Pos, "TCU.GBOut.ClutchPos");
    dbl(l, &gb->Clutch_dis_In.Pos, "GearboxIF.ClutchDisPos", &out.Clutch_dis.Pos,
        "TCU.GBOut.ClutchDisPos");
    // Speeds run against the torque: the gear box output turns with the driveline's input, and the
    // gear box input speed is in turn read by the clutch, motor or engine links.
    dbl(l, &gb->rot_out, "Gearbox.rot_out", &drv.rot_in, "DriveOut.rot_in");
    dbl(l, &gb->rotv_out, "Gearbox.rotv_out", &drv.rotv_in, "DriveOut.rotv_in");
    (void)n;
}

void SetupDrivelineLinks(tPTDriveLineSlot *slot, tPTDriveLineIF *dl, int k)
{
    tPTLinkList *l = &slot->K.Links;
    if (k >= 0 && k <= 2) {
        dbl(l, &dl->DriveIn[0].Trq_in, "Driveline.TrqIn", &powerTrain.GearBox[0].Trq_out,
            "Gearbox.Trq_out");
        dbl(l, &dl->DriveIn[0].Inert_in, "Driveline.InertIn", &powerTrain.GearBox[0].Inert_out,
            "Gearbox.Inert_out");
    } else if (k == 3) {
        // Kind 3 feeds the driveline from two add/sub blocks. Block 0 sums torques and block 1
        // sums inertias, which is why an inertia is read from a field called Trq_out.
        dbl(l, &dl->DriveIn[0].Trq_in, "Driveline.TrqIn", &powerTrain.AddSub[0].Trq_out,
            "AddSubBlock.Trq_out");
        dbl(l, &dl->DriveIn[0].Inert_in, "Driveline.InertIn", &powerTrain.AddSub[1].Trq_out,
            "AddSubBlock.Inert_out");
    } else if (k == 4 || k == 6 || k == 8) {
        // Links each possible drive input to the gear box of the same index, whether or not that
        // box is in use; an unused box contributes whatever its slot holds.
        for (int i = 0; i < PT_nCompMax; i++) {
            dbl(l, &dl->DriveIn[i].Trq_in, "Driveline.TrqIn", &powerTrain.GearBox[i].Trq_out,
                "Gearbox.Trq_out");
            dbl(l, &dl->DriveIn[i].Inert_in, "Driveline.InertIn", &powerTrain.GearBox[i].Inert_out,
                "Gearbox.Inert_out");
        }
    }
}

void SetupISGLinks(tPTMotorSlot *slot, tPTMotorIF *isg, int k)
{
    tPTLinkList *l = &slot->Links;
    tPTInverterIF &inv = PowerTrain.ISGInverter;
    // The electrical side is linked for every kind; the branches below add just the shaft side.
    // For k = 5 these are the only links the ISG gets.
    dbl(l, &isg->Load, "ISG.Load", &inv.Load_out, "Inv_ISG.Load");
    dbl(l, &isg->VoltBatt, "ISG.VoltBatt", &inv.Volt_Batt, "Inv_ISG.VoltBatt");
    dbl(l, &isg->Voltage_d, "ISG.Voltage_d", &inv.Voltage.d, "Inv_ISG.Voltage_d");
    dbl(l, &isg->Voltage_q, "ISG.Voltage_q", &inv.Voltage.q, "Inv_ISG.Voltage_q");
    dbl(l, &isg->Voltage_u, "ISG.Voltage_u", &inv.Voltage.u, "Inv_ISG.Voltage_u");
    dbl(l, &isg->Voltage_v, "ISG.Voltage_v", &inv.Voltage.v, "Inv_ISG.Voltage_v");
    dbl(l, &isg->Voltage_w, "ISG.Voltage_w", &inv.Voltage.w, "Inv_ISG.Voltage_w");
    if ((k >= 0 && k <= 4) || k == 6) {
        // Torque comes from the engine slot and inertia from the public engine record. Motor_Calc
        // adds the ISG's share to both and passes them on to the clutch, gear box or free end.
        dbl(l, &slot->Trq_in, "ISG.Trq_in", &powerTrain.Engine.TrqShaft_out, "Engine.Trq_out");
        dbl(l, &slot->Inert_in, "ISG.Inert_in", &PowerTrain.Engine.Inert, "EngineIF.Inert");
    }
    if (k == 0 || k == 1 || k == 2 || k == 4) {
        dbl(l, &isg->rot, "ISG.rot", &PowerTrain.Clutch[0].rot_in, "ClutchIF.rot_in");
        dbl(l, &isg->rotv, "ISG.rotv", &PowerTrain.Clutch[0].rotv_in, "ClutchIF.rotv_in");
    } else if (k == 3) {
        dbl(l, &isg->rot, "ISG.rot", &PowerTrain.GearBox.IF[0].rot_in, "Gearbox.rot_in");
        dbl(l, &isg->rotv, "ISG.rotv", &PowerTrain.GearBox.IF[0].rotv_in, "Gearbox.rotv_in");
    } else if (k == 6) {
        dbl(l, &isg->rot, "ISG.rot", &PowerTrain.FreeEnd[0].rot, "FreeEnd.rot");
        dbl(l, &isg->rotv, "ISG.rotv", &PowerTrain.FreeEnd[0].rotv, "FreeEnd.rotv");
    }
}

void SetupMotorLinks(tPTMotorSlot *slot, tPTMotorIF *m, tPTGearBoxIF *gb, tPTInverterIF *inv,
                     int k, int idx)
{
    tPTLinkList *l = &slot->Links;
    dbl(l, &m->Load, "Motor.Load", &inv->Load_out, "Inverter.Load_out");
    dbl(l, &m->VoltBatt, "Motor.VoltBatt", &inv->Volt_Batt, "InverterIF.Volt_Batt");
    dbl(l, &m->Voltage_d, "Motor.Voltage_d", &inv->Voltage.d, "Inverter.Voltage_d");
    dbl(l, &m->Voltage_q, "Motor.Voltage_q", &inv->Voltage.q, "Inverter.Voltage_q");
    dbl(l, &m->Voltage_u, "Motor.Voltage_u", &inv->Voltage.u, "Inverter.Voltage_u");
    dbl(l, &m->Voltage_v, "Motor.Voltage_v", &inv->Voltage.v, "Inverter.Voltage_v");
    dbl(l, &m->Voltage_w, "Motor.Voltage_w", &inv->Voltage.w, "Inverter.Voltage_w");
    // In kind 2 the motor sits between clutch 0 and the gear box, so the clutch torque passes
    // through its junction and the gear box reads the sum.
    if (k == 2) {
        dbl(l, &slot->Trq_in, "Motor.Trq_in", &PowerTrain.Clutch[0].Trq_out, "ClutchIF.Trq_out");
        dbl(l, &slot->Inert_in, "Motor.Inert_in", &PowerTrain.Clutch[0].Inert_out,
            "ClutchIF.Inert_out");
        dbl(l, &m->rot, "Motor.rot", &gb->rot_in, "Gearbox.rot_in");
        dbl(l, &m->rotv, "Motor.rotv", &gb->rotv_in, "Gearbox.rotv_in");
    } else if (k == 3) {
        // Kind 3 turns the motor with the clutch input and links no incoming torque, as the motor
        // is the first part on that shaft.
        dbl(l, &m->rot, "Motor.rot", &PowerTrain.Clutch[0].rot_in, "Clutch.rot_in");
        dbl(l, &m->rotv, "Motor.rotv", &PowerTrain.Clutch[0].rotv_in, "Clutch.rotv_in");
    } else if (k == 4 || k == 6 || k == 8) {
        // The speed comes from the gear box record passed in, so each motor follows the box the
        // caller paired it with.
        dbl(l, &m->rot, "Motor.rot", &gb->rot_in, "GearBox.rot_in");
        dbl(l, &m->rotv, "Motor.rotv", &gb->rotv_in, "Gearbox.rotv_in");
    }
    (void)idx;
}

void SetupInverterLinks(tPTInverterSlot *slot, tPTInverterIF *inv, tPTMotorCUOut *mcu,
                        tPTMotorIF *m, int k)
{
    // Pass is a short second list of the pairs needed most; its counts restart here, whereas the
    // full link list is appended to. The full list and Pass must name the same sources, so a
    // changed link needs changing in both.
    slot->nPass = slot->nRead = 0;
    if (k < 0 || k > 8 || k == 7) return;
    tPTLinkList *l = &slot->Links;
    dbl(l, &inv->Load_in, "Inv.Load_in", &mcu->Load, "MCU.Load");
    slot->Pass[slot->nPass++] = {&inv->Load_in, &mcu->Load};
    // Without a power element there is no battery voltage to link, so Inverter_New has to run
    // first. Pass then holds two counted pairs instead of three.
    if (slot->PwrElm != nullptr) {
        dbl(l, &inv->Volt_Batt, "Inverter.VoltBatt", &slot->PwrElm->Voltage,
            "Inverter_PwrElm.Voltage");
        slot->Pass[slot->nPass++] = {&inv->Volt_Batt, &slot->PwrElm->Voltage};
    }
    slot->Pass[slot->nPass++] = {&inv->PwrElec, &m->PwrElec};
    dbl(l, &inv->Motor_Trq, "Inv.MotorTrq", &m->Trq, "Motor.Trq");
    dbl(l, &inv->Motor_rotv, "Inv.MotorRotv", &m->rotv, "Motor.rotv");
    dbl(l, &inv->Motor_rot, "Inv.MotorRot", &m->rot, "Motor.rot");
    dbl(l, &inv->PwrElec, "Inv.PwrElec", &m->PwrElec, "Motor.PwrElec");
    dbl(l, &inv->GateSignal_uvw[0], "Inv.GateSignal_u", &mcu->Voltage_u, "MCU.Volt_u");
    dbl(l, &inv->GateSignal_uvw[1], "Inv.GateSignal_v", &mcu->Voltage_v, "MCU.Volt_v");
    dbl(l, &inv->GateSignal_uvw[2], "Inv.GateSignal_w", &mcu->Voltage_w, "MCU.Volt_w");
    dbl(l, &inv->Current.d, "Inv.Current_d", &m->Current_d, "Motor.Current_d");
    dbl(l, &inv->Current.q, "Inv.Current_q", &m->Current_q, "Motor.Current_q");
    dbl(l, &inv->Current.u, "Inv.Current_u", &m->Current_u, "Motor.Current_u");
    dbl(l, &inv->Current.v, "Inv.Current_v", &m->Current_v, "Motor.Current_v");
    dbl(l, &inv->Current.w, "Inv.Current_w", &m->Current_w, "Motor.Current_w");
    // Two further pairs are stored behind the counted ones without raising nPass. With three
    // counted pairs they land at 3 and 4, and nRead becomes 5 if the slot's kind reads few inputs;
    // otherwise nRead is 0. Pass therefore needs room for five.
    slot->Pass[slot->nPass] = {&inv->Motor_Trq, &m->Trq};
    slot->Pass[slot->nPass + 1] = {&inv->Motor_rotv, &m->rotv};
    slot->nRead = slot->ReadsFew ? slot->nPass + 2 : 0;
}

void SetupFreeEndLinks(tPTFreeEndSlot *slot, int n, int k)
{
    // Kind 6 is the one with a free end; for other kinds the error is logged and the slot stays
    // without links.
    if (k != 6) {
        LogErrF(EC_Init, "No linking function for the FreeEnd defined for PTKind: %d", k);
        return;
    }
    tPTFreeEndIF &fe = PowerTrain.FreeEnd[n];
    // Closes the loop of kind 6: the ISG's junction output loads the free end, whose speed the
    // engine and ISG links read back.
    dbl(&slot->Links, &fe.Inert_in, "FreeEnd.Inert_in", &powerTrain.ISG.Inert_out, "ISG.Inert_out");
    dbl(&slot->Links, &fe.Trq_in, "FreeEnd.Trq_in", &powerTrain.ISG.Trq_out, "ISG.Trq_out");
}
