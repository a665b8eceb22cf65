// Signal links of the power train: each component's inputs copied from other components'
// outputs right before its Calc, the add/sub blocks that sum torque signals, and the link
// tables of the fixed power-train kinds. Lists are built at creation (main thread), each link
// resolved as it is made into the flat list of its type that the sub-steps copy; the copy runs
// every sub-step (a kind may leave links its sub-steps do not change to the cycle's first)
// and allocates nothing.
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include "core/rt/Log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// A flat list grown with the records (to their capacity); false without memory.
template <class T>
bool grow(tPTLinkCopy<T> *&flat, int capacity)
{
    auto *grown = static_cast<tPTLinkCopy<T> *>(std::realloc(flat, capacity * sizeof *flat));
    if (grown == nullptr) return false;
    flat = grown;
    return true;
}

// Whether link c and the links [b, e) can be copied in either order: none writes what another
// reads or writes.
template <class T>
bool apart(const tPTLinkCopy<T> &c, const tPTLinkCopy<T> *b, const tPTLinkCopy<T> *e)
{
    for (; b != e; b++)
        if (b->Dst == c.Dst || b->Src == c.Dst || b->Dst == c.Src) return false;
    return true;
}

// Appends c to the flat list of n links whose first nStep are copied in every sub-step. The
// links after those are apart from all others, so c goes in front of them unless it touches
// one of them; then they are all copied in every sub-step again, c last as it came.
template <class T> void append(tPTLinkCopy<T> *flat, int &n, int &nStep, const tPTLinkCopy<T> &c)
{
    flat[n++] = c;
    if (nStep == n - 1) {
        nStep = n;
    } else if (apart(c, flat + nStep, flat + n - 1)) {
        std::swap(flat[nStep], flat[n - 1]);
        nStep++;
    } else {
        nStep = n;
    }
}

// Moves the link dst <- src among the first nStep of the flat list behind them, the others'
// order kept, where it is apart from every other link.
template <class T> bool takeOnce(tPTLinkCopy<T> *flat, int n, int &nStep, const void *dst, const void *src)
{
    for (int i = 0; i < nStep; i++) {
        if (flat[i].Dst != dst || flat[i].Src != src) continue;
        const tPTLinkCopy<T> c = flat[i];
        if (!apart(c, flat, flat + i) || !apart(c, flat + i + 1, flat + n)) return false;
        std::copy(flat + i + 1, flat + nStep, flat + i);
        flat[--nStep] = c;
        return true;
    }
    return false;
}

} // namespace

void AddLinkEntry(tPTLinkList *list, void *dst, const char *dstName, const void *src,
                  const char *srcName, int fmt)
{
    if (list->Count >= list->Capacity) {
        const int cap = list->Capacity == 0 ? 2 : 2 * list->Capacity;
        auto *grown = static_cast<tPTLink *>(std::realloc(list->Links, cap * sizeof(tPTLink)));
        if (grown == nullptr) {
            LogErrF(EC_Init, "%s: Out of memory.", "PowerTrain links");
            return;
        }
        list->Links = grown;
        list->Capacity = cap;
        if (!list->Records && !(grow(list->Dbl, cap) && grow(list->Int, cap)))
            pt_LinksToRecords(list);
    }
    tPTLink &l = list->Links[list->Count++];
    l = tPTLink{};
    l.DstName = strdup(dstName != nullptr ? dstName : "");
    l.SrcName = strdup(srcName != nullptr ? srcName : "");
    l.DstFmt = l.SrcFmt = fmt;
    if (fmt != PTLinkFmt_Double && fmt != PTLinkFmt_Int) {
        LogWarnF(EC_Init, "Unsupported DDict format");
        return;
    }
    l.Dst = dst;
    l.Src = src;
    if (dst == nullptr || src == nullptr) return;
    l.Size = fmt == PTLinkFmt_Double ? 8 : 4;
    if (list->Records) return;
    if (l.Size == sizeof(double))
        append<double>(list->Dbl, list->nDbl, list->nStepDbl,
                       {static_cast<double *>(dst), static_cast<const double *>(src)});
    else
        append<int>(list->Int, list->nInt, list->nStepInt, {static_cast<int *>(dst), static_cast<const int *>(src)});
}

void SetInputViaLinks(const tPTLinkList *list)
{
    if (list == nullptr) {
        LogErrF(EC_Sim, "No powertrain link");
        return;
    }
    if (list->Records) {
        SetInputViaLinkRecords(list);
        return;
    }
    for (const tPTLinkCopy<double> *c = list->Dbl, *e = c + list->nDbl; c != e; c++) *c->Dst = *c->Src;
    for (const tPTLinkCopy<int> *c = list->Int, *e = c + list->nInt; c != e; c++) *c->Dst = *c->Src;
}

void SetInputViaLinksOfSubStep(const tPTLinkList *list, int i)
{
    if (i == 0 || list == nullptr || list->Records) {
        SetInputViaLinks(list);
        return;
    }
    for (const tPTLinkCopy<double> *c = list->Dbl, *e = c + list->nStepDbl; c != e; c++) *c->Dst = *c->Src;
    for (const tPTLinkCopy<int> *c = list->Int, *e = c + list->nStepInt; c != e; c++) *c->Dst = *c->Src;
}

int pt_LinkOncePerCycle(tPTLinkList *list, const void *dst, const void *src)
{
    if (list->Records) return 0;
    return takeOnce(list->Dbl, list->nDbl, list->nStepDbl, dst, src) ||
           takeOnce(list->Int, list->nInt, list->nStepInt, dst, src);
}

void SetInputViaLinkRecords(const tPTLinkList *list)
{
    // Each value copied as what it is, a double or an int: a copy of a size known to the
    // compiler is one load and one store, where one of the size read from the link is a call.
    for (int i = 0; i < list->Count; i++) {
        const tPTLink &l = list->Links[i];
        if (l.Size == sizeof(double))
            std::memcpy(l.Dst, l.Src, sizeof(double));
        else if (l.Size == sizeof(int))
            std::memcpy(l.Dst, l.Src, sizeof(int));
    }
}

void pt_LinksToRecords(tPTLinkList *list)
{
    std::free(list->Dbl);
    std::free(list->Int);
    list->Dbl = nullptr;
    list->Int = nullptr;
    list->nDbl = list->nInt = list->nStepDbl = list->nStepInt = 0;
    list->Records = 1;
}

void Delete_Links(tPTLinkList *list)
{
    for (int i = 0; i < list->Count; i++) {
        std::free(list->Links[i].DstName);
        std::free(list->Links[i].SrcName);
    }
    std::free(list->Links);
    std::free(list->Dbl);
    std::free(list->Int);
    *list = tPTLinkList{};
}

// ---- add/sub blocks ----

int SetupAddSubBlock(tPTAddSubBlock *b, const double *const *add, int n, const double *const *sub,
                     int m)
{
    if (n < 0 || m < 0 || n > PT_nAddSubMax || m > PT_nAddSubMax) {
        LogErrF(EC_Init, "PowerTrain: add/sub block with %d added and %d subtracted inputs (at "
                         "most %d each)",
                n, m, PT_nAddSubMax);
        return -1;
    }
    b->nAdd = n;
    b->nSub = m;
    for (int i = 0; i < n; i++) AddLinkEntry(&b->Links, &b->Add[i], "Add", add[i], "AddInput", 0);
    for (int i = 0; i < m; i++) AddLinkEntry(&b->Links, &b->Sub[i], "Sub", sub[i], "SubInput", 0);
    return 0;
}

int AddSubBlock_Calc(double, int k)
{
    tPTAddSubBlock &b = powerTrain.AddSub[k];
    double t = 0;
    for (int i = 0; i < b.nAdd; i++) t += b.Add[i];
    for (int i = 0; i < b.nSub; i++) t -= b.Sub[i];
    b.Trq_out = t;
    return 0;
}

int AddSubBlock_Step(double dt, int k)
{
    SetInputViaLinks(&powerTrain.AddSub[k].Links);
    return AddSubBlock_Calc(dt, k);
}

namespace {

// P3's two sums, each block with its terms: gear box 0's output and clutch 0's, the torque in
// block 0, the inertia in block 1.
template <class F> void p3Sums(F &&f)
{
    f(powerTrain.AddSub[0], powerTrain.GearBox[0].Trq_out, PowerTrain.Clutch[0].Trq_out);
    f(powerTrain.AddSub[1], powerTrain.GearBox[0].Inert_out, PowerTrain.Clutch[0].Inert_out);
}

} // namespace

void AddSubBlock_Delete(int k)
{
    Delete_Links(&powerTrain.AddSub[k].Links);
}

// ---- link tables of the fixed kinds ----
//
// Each table is one function of the links it makes, run at creation with a callable f(dst,
// dstName, src, srcName) that appends them to the component's list.

namespace {

struct tAppend {
    tPTLinkList *L;
    template <class T> void operator()(T &dst, const char *dn, const T &src, const char *sn) const
    {
        static_assert(sizeof(T) == 8 || sizeof(T) == 4);
        AddLinkEntry(L, &dst, dn, &src, sn, sizeof(T) == 8 ? PTLinkFmt_Double : PTLinkFmt_Int);
    }
};

// Appends the table's links to l.
template <class Table> void setupList(tPTLinkList *l, const tPTLinkArgs &a)
{
    Table::run(a, tAppend{l});
}

template <class T> T &at(const tPTLinkArgs &a, int i)
{
    return *static_cast<T *>(const_cast<void *>(a.P[i]));
}

struct tEngineTable {
    template <class F> static void run(const tPTLinkArgs &a, F &&f)
    {
        const int k = a.Kind;
        tPTEngineIF &e = PowerTrain.Engine;
        const tPTEngineCUIF &ecu = PowerTrain.EngineCU;
        f(e.Ignition, "EngineIF.Ignition", ecu.Ignition, "EngineCUIF.Ignition");
        f(e.Load, "EngineIF.Load", ecu.Load, "EngineCUIF.Load");
        f(e.FuelCutOff, "EngineIF.FuelCutOff", ecu.FuelCutOff, "EngineCUIF.FuelCutOff");
        f(e.FuelLevel, "EngineIF.FuelLevel", PowerTrain.FuelLevel, "Engine.Fuel.Level");
        if (k == 0 || k == 1 || k == 2 || k == 4 || k == 5) {
            f(e.rot, "EngineIF.rot", PowerTrain.Clutch[0].rot_in, "Clutch.rot_in");
            f(e.rotv, "EngineIF.rotv", PowerTrain.Clutch[0].rotv_in, "Clutch.rotv_in");
        } else if (k == 3) {
            f(e.rot, "EngineIF.rot", PowerTrain.GearBox.IF[0].rot_in, "Gearbox.rot_in");
            f(e.rotv, "EngineIF.rotv", PowerTrain.GearBox.IF[0].rotv_in, "GearboxClutch.rotv_in");
        } else {
            f(e.rot, "EngineIF.rot", PowerTrain.FreeEnd[0].rot, "FreeEnd.rot");
            f(e.rotv, "EngineIF.rotv", PowerTrain.FreeEnd[0].rotv, "FreeEnd.rotv");
        }
    }
};

struct tClutchTable {
    template <class F> static void run(const tPTLinkArgs &a, F &&f)
    {
        const int k = a.Kind, n = a.Index;
        tPTClutchIF &c = PowerTrain.Clutch[n];
        const tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
        f(c.Pos, "ClutchIF.Pos", PowerTrain.TransmCU.ClutchOut[n].Pos, "TCU.Clutch.Pos");
        if (k == 3) {
            f(c.Inert_in, "ClutchIF.Inert", powerTrain.Motor[0].Inert_out, "Motor0.Inert_out");
            f(c.rot_out, "ClutchIF.rot_out", gb.rot_out, "GearboxIF.rot_out");
            f(c.rotv_out, "ClutchIF.rotv_out", gb.rotv_out, "GearboxIF.rotv_out");
            f(c.Trq_in, "ClutchIF.Trq_in", powerTrain.Motor[0].Trq_out, "Motor0.Trq_out");
        } else {
            f(c.Inert_in, "ClutchIF.Inert", powerTrain.ISG.Inert_out, "ISG.Inert_out");
            f(c.rot_out, "ClutchIF.rot_out", gb.rot_in, "GearboxIF.rot_in");
            f(c.rotv_out, "ClutchIF.rotv_out", gb.rotv_in, "GearboxIF.rotv_in");
            f(c.Trq_in, "ClutchIF.Trq_in", powerTrain.ISG.Trq_out, "ISG.Trq_out");
        }
    }
};

// Where a gear box's input torque and inertia come from, settled by the power-train kind (and
// whether a motor drives the box) at set-up, so that each compiled copy has its pairs alone.
enum { GBSrc_Clutch0, GBSrc_Motor0, GBSrc_ISG, GBSrc_Motor, GBSrc_None };

constexpr int gearBoxSource(int k, const tPTMotorIF *motor)
{
    if (k == 0 || k == 1 || (k == 4 && motor == nullptr)) return GBSrc_Clutch0;
    if (k == 2) return GBSrc_Motor0;
    if (k == 3) return GBSrc_ISG;
    return motor != nullptr ? GBSrc_Motor : GBSrc_None;
}

// P: the gear box, the driveline's drive output, the control's gear-box output, the motor
// driving it (or NULL); Src: where its torque and inertia come from (GBSrc_*).
template <int Src> struct tGearBoxTable {
    template <class F> static void run(const tPTLinkArgs &a, F &&f)
    {
        tPTGearBoxIF &gb = at<tPTGearBoxIF>(a, 0);
        const auto &drv = at<const std::remove_reference_t<decltype(PowerTrain.DriveLine.DriveOut[0])>>(a, 1);
        const auto &out = at<const std::remove_reference_t<decltype(PowerTrain.TransmCU.GearboxOut[0])>>(a, 2);
        f(gb.GearNoTrg, "GearboxIF.GearNoTrg", out.GearNoTrg, "TCU.GBOut.GearNoTrg");
        f(gb.GearNoTrg_dis, "GearboxIF.GearNoTrg_dis", out.GearNoTrg_dis, "TCU.GBOut.GearNoTrg_dis");
        f(gb.i_trg, "GearboxIF.i_trg", out.i_trg, "TCU.GBOut.i_trg");
        f(gb.set_parkBrake, "GearboxIF.set_ParkBrake", out.set_ParkBrake, "TCU.GBOut.set_ParkBrake");
        if constexpr (Src == GBSrc_Clutch0) {
            const tPTClutchIF &c = PowerTrain.Clutch[0];
            f(gb.Inert_in, "GearboxIF.Inert_in", c.Inert_out, "ClutchIF.Inert_out");
            f(gb.Trq_in, "GearboxIF.Trq_in", c.Trq_out, "ClutchIF.Trq_out");
        } else if constexpr (Src == GBSrc_Motor0 || Src == GBSrc_ISG) {
            const tPTMotorSlot &m = Src == GBSrc_Motor0 ? powerTrain.Motor[0] : powerTrain.ISG;
            f(gb.Inert_in, "GearboxIF.Inert_in", m.Inert_out, "Motor.Inert_out");
            f(gb.Trq_in, "GearboxIF.Trq_in", m.Trq_out, "Motor.Trq_out");
        } else if constexpr (Src == GBSrc_Motor) {
            const auto &motor = at<const tPTMotorIF>(a, 3);
            f(gb.Inert_in, "GearboxIF.Inert_in", motor.Inert, "Motor.Inert_out");
            f(gb.Trq_in, "GearboxIF.Trq_in", motor.Trq, "MotorIF.Trq_out");
        }
        f(gb.ClutchIn.Pos, "GearboxIF.ClutchPos", out.Clutch.Pos, "TCU.GBOut.ClutchPos");
        f(gb.Clutch_dis_In.Pos, "GearboxIF.ClutchDisPos", out.Clutch_dis.Pos, "TCU.GBOut.ClutchDisPos");
        f(gb.rot_out, "Gearbox.rot_out", drv.rot_in, "DriveOut.rot_in");
        f(gb.rotv_out, "Gearbox.rotv_out", drv.rotv_in, "DriveOut.rotv_in");
    }
};

// P: the driveline; Index: how many drive inputs the hybrids link.
struct tDriveLineTable {
    template <class F> static void run(const tPTLinkArgs &a, F &&f)
    {
        const int k = a.Kind;
        tPTDriveLineIF &dl = at<tPTDriveLineIF>(a, 0);
        if (k >= 0 && k <= 2) {
            f(dl.DriveIn[0].Trq_in, "Driveline.TrqIn", powerTrain.GearBox[0].Trq_out, "Gearbox.Trq_out");
            f(dl.DriveIn[0].Inert_in, "Driveline.InertIn", powerTrain.GearBox[0].Inert_out, "Gearbox.Inert_out");
        } else if (k == 3) {
            f(dl.DriveIn[0].Trq_in, "Driveline.TrqIn", powerTrain.AddSub[0].Trq_out, "AddSubBlock.Trq_out");
            f(dl.DriveIn[0].Inert_in, "Driveline.InertIn", powerTrain.AddSub[1].Trq_out,
              "AddSubBlock.Inert_out");
        } else if (k == 4 || k == 6 || k == 8) {
            for (int i = 0; i < a.Index; i++) {
                f(dl.DriveIn[i].Trq_in, "Driveline.TrqIn", powerTrain.GearBox[i].Trq_out, "Gearbox.Trq_out");
                f(dl.DriveIn[i].Inert_in, "Driveline.InertIn", powerTrain.GearBox[i].Inert_out,
                  "Gearbox.Inert_out");
            }
        }
    }
};

// The links a machine takes from its inverter (the pairs every kind's table starts with),
// named by names: destination and source of each in turn.
template <class F> void fromInverter(tPTMotorIF &m, const tPTInverterIF &inv, const char *const (&names)[14], F &&f)
{
    int i = 0;
    pt_MotorInverterLinks(m, inv, [&](auto &dst, const auto &src) {
        f(dst, names[i], src, names[i + 1]);
        i += 2;
    });
}

// P: the machine's slot and the machine.
struct tISGTable {
    template <class F> static void run(const tPTLinkArgs &a, F &&f)
    {
        const int k = a.Kind;
        tPTMotorSlot &slot = at<tPTMotorSlot>(a, 0);
        tPTMotorIF &isg = at<tPTMotorIF>(a, 1);
        const tPTInverterIF &inv = PowerTrain.ISGInverter;
        static const char *const names[] = {
            "ISG.Load",      "Inv_ISG.Load",      "ISG.VoltBatt",  "Inv_ISG.VoltBatt",  "ISG.Voltage_d",
            "Inv_ISG.Voltage_d", "ISG.Voltage_q", "Inv_ISG.Voltage_q", "ISG.Voltage_u", "Inv_ISG.Voltage_u",
            "ISG.Voltage_v", "Inv_ISG.Voltage_v", "ISG.Voltage_w", "Inv_ISG.Voltage_w"};
        fromInverter(isg, inv, names, f);
        if ((k >= 0 && k <= 4) || k == 6) {
            f(slot.Trq_in, "ISG.Trq_in", powerTrain.Engine.TrqShaft_out, "Engine.Trq_out");
            f(slot.Inert_in, "ISG.Inert_in", PowerTrain.Engine.Inert, "EngineIF.Inert");
        }
        if (k == 0 || k == 1 || k == 2 || k == 4) {
            f(isg.rot, "ISG.rot", PowerTrain.Clutch[0].rot_in, "ClutchIF.rot_in");
            f(isg.rotv, "ISG.rotv", PowerTrain.Clutch[0].rotv_in, "ClutchIF.rotv_in");
        } else if (k == 3) {
            f(isg.rot, "ISG.rot", PowerTrain.GearBox.IF[0].rot_in, "Gearbox.rot_in");
            f(isg.rotv, "ISG.rotv", PowerTrain.GearBox.IF[0].rotv_in, "Gearbox.rotv_in");
        } else if (k == 6) {
            f(isg.rot, "ISG.rot", PowerTrain.FreeEnd[0].rot, "FreeEnd.rot");
            f(isg.rotv, "ISG.rotv", PowerTrain.FreeEnd[0].rotv, "FreeEnd.rotv");
        }
    }
};

// P: the motor's slot, the motor, its gear box, its inverter.
struct tMotorTable {
    template <class F> static void run(const tPTLinkArgs &a, F &&f)
    {
        const int k = a.Kind;
        tPTMotorSlot &slot = at<tPTMotorSlot>(a, 0);
        tPTMotorIF &m = at<tPTMotorIF>(a, 1);
        const tPTGearBoxIF &gb = at<const tPTGearBoxIF>(a, 2);
        const tPTInverterIF &inv = at<const tPTInverterIF>(a, 3);
        static const char *const names[] = {
            "Motor.Load",      "Inverter.Load_out",  "Motor.VoltBatt",  "InverterIF.Volt_Batt", "Motor.Voltage_d",
            "Inverter.Voltage_d", "Motor.Voltage_q", "Inverter.Voltage_q", "Motor.Voltage_u", "Inverter.Voltage_u",
            "Motor.Voltage_v", "Inverter.Voltage_v", "Motor.Voltage_w", "Inverter.Voltage_w"};
        fromInverter(m, inv, names, f);
        if (k == 2) {
            f(slot.Trq_in, "Motor.Trq_in", PowerTrain.Clutch[0].Trq_out, "ClutchIF.Trq_out");
            f(slot.Inert_in, "Motor.Inert_in", PowerTrain.Clutch[0].Inert_out, "ClutchIF.Inert_out");
            f(m.rot, "Motor.rot", gb.rot_in, "Gearbox.rot_in");
            f(m.rotv, "Motor.rotv", gb.rotv_in, "Gearbox.rotv_in");
        } else if (k == 3) {
            f(m.rot, "Motor.rot", PowerTrain.Clutch[0].rot_in, "Clutch.rot_in");
            f(m.rotv, "Motor.rotv", PowerTrain.Clutch[0].rotv_in, "Clutch.rotv_in");
        } else if (k == 4 || k == 6 || k == 8) {
            f(m.rot, "Motor.rot", gb.rot_in, "GearBox.rot_in");
            f(m.rotv, "Motor.rotv", gb.rotv_in, "Gearbox.rotv_in");
        }
    }
};

// P: the inverter, the motor control's output to it, the machine, its supply element's voltage;
// Elm: whether the inverter has a supply element (settled at set-up).
template <bool Elm> struct tInverterLinks {
    template <class F> static void run(const tPTLinkArgs &a, F &&f)
    {
        tPTInverterIF &inv = at<tPTInverterIF>(a, 0);
        const tPTMotorCUOut &mcu = at<const tPTMotorCUOut>(a, 1);
        const tPTMotorIF &m = at<const tPTMotorIF>(a, 2);
        f(inv.Load_in, "Inv.Load_in", mcu.Load, "MCU.Load");
        if constexpr (Elm) f(inv.Volt_Batt, "Inverter.VoltBatt", at<const double>(a, 3), "Inverter_PwrElm.Voltage");
        f(inv.Motor_Trq, "Inv.MotorTrq", m.Trq, "Motor.Trq");
        f(inv.Motor_rotv, "Inv.MotorRotv", m.rotv, "Motor.rotv");
        f(inv.Motor_rot, "Inv.MotorRot", m.rot, "Motor.rot");
        f(inv.PwrElec, "Inv.PwrElec", m.PwrElec, "Motor.PwrElec");
        f(inv.GateSignal_uvw[0], "Inv.GateSignal_u", mcu.Voltage_u, "MCU.Volt_u");
        f(inv.GateSignal_uvw[1], "Inv.GateSignal_v", mcu.Voltage_v, "MCU.Volt_v");
        f(inv.GateSignal_uvw[2], "Inv.GateSignal_w", mcu.Voltage_w, "MCU.Volt_w");
        f(inv.Current.d, "Inv.Current_d", m.Current_d, "Motor.Current_d");
        f(inv.Current.q, "Inv.Current_q", m.Current_q, "Motor.Current_q");
        f(inv.Current.u, "Inv.Current_u", m.Current_u, "Motor.Current_u");
        f(inv.Current.v, "Inv.Current_v", m.Current_v, "Motor.Current_v");
        f(inv.Current.w, "Inv.Current_w", m.Current_w, "Motor.Current_w");
    }
};

struct tFreeEndTable {
    template <class F> static void run(const tPTLinkArgs &a, F &&f)
    {
        tPTFreeEndIF &fe = PowerTrain.FreeEnd[a.Index];
        f(fe.Inert_in, "FreeEnd.Inert_in", powerTrain.ISG.Inert_out, "ISG.Inert_out");
        f(fe.Trq_in, "FreeEnd.Trq_in", powerTrain.ISG.Trq_out, "ISG.Trq_out");
    }
};

} // namespace

void SetupEngineLinks(tPTEngineSlot *slot, int k)
{
    if (k < 0 || k > 6) return;
    setupList<tEngineTable>(&slot->K.Links, {{}, k, 0});
}

void SetupClutchLinks(tPTClutchSlot *slot, int k)
{
    if (k == 5 || k == 7 || k == 8 || k < 0 || k > 8) return;
    setupList<tClutchTable>(&slot->K.Links, {{}, k, static_cast<int>(slot - powerTrain.Clutch)});
}

void SetupGearBoxLinks(tPTGearBoxSlot *slot, tPTGearBoxIF *gb, void *dlDriveOut, void *tcuGBOut,
                       tPTMotorIF *motor, int k, int n)
{
    if (k == 5 || k == 7 || k < 0 || k > 8) return;
    const tPTLinkArgs a{{gb, dlDriveOut, tcuGBOut, motor}, k, n};
    tPTLinkList *l = &slot->K.Links;
    switch (gearBoxSource(k, motor)) {
    case GBSrc_Clutch0: setupList<tGearBoxTable<GBSrc_Clutch0>>(l, a); break;
    case GBSrc_Motor0: setupList<tGearBoxTable<GBSrc_Motor0>>(l, a); break;
    case GBSrc_ISG: setupList<tGearBoxTable<GBSrc_ISG>>(l, a); break;
    case GBSrc_Motor: setupList<tGearBoxTable<GBSrc_Motor>>(l, a); break;
    default: setupList<tGearBoxTable<GBSrc_None>>(l, a); break;
    }
}

void SetupDrivelineLinks(tPTDriveLineSlot *slot, tPTDriveLineIF *dl, int k)
{
    // The hybrids link only the inputs the driveline has (it reads no other, and they are its
    // only drive-source quantities); the battery-electric kind, which steps its resting inputs
    // itself, all of them, as its table of fixed links has it.
    const int n = k == 8 ? PT_nCompMax : std::clamp<int>(slot->CfgIF.nDriveSrc, 1, PT_nCompMax);
    setupList<tDriveLineTable>(&slot->K.Links, {{dl}, k, n});
}

void SetupISGLinks(tPTMotorSlot *slot, tPTMotorIF *isg, int k)
{
    setupList<tISGTable>(&slot->Links, {{slot, isg}, k, 0});
}

void SetupMotorLinks(tPTMotorSlot *slot, tPTMotorIF *m, tPTGearBoxIF *gb, tPTInverterIF *inv,
                     int k, int idx)
{
    setupList<tMotorTable>(&slot->Links, {{slot, m, gb, inv}, k, idx});
}

void SetupInverterLinks(tPTInverterSlot *slot, tPTInverterIF *inv, tPTMotorCUOut *mcu,
                        tPTMotorIF *m, int k)
{
    if (k < 0 || k > 8 || k == 7) return;
    const double *volt = slot->PwrElm != nullptr ? &slot->PwrElm->Voltage : nullptr;
    const tPTLinkArgs a{{inv, mcu, m, volt}, k, 0};
    if (volt != nullptr)
        setupList<tInverterLinks<true>>(&slot->Links, a);
    else
        setupList<tInverterLinks<false>>(&slot->Links, a);
    // An inverter without a kind passes the load and the machine's electric power on and reads
    // nothing else; of its inputs, the machine's links read the battery voltage. The others
    // need not follow the sub-steps: the first copies them.
    if (slot->Desc.Calc != nullptr) return;
    for (int i = 0; i < slot->Links.Count; i++) {
        const tPTLink &l = slot->Links.Links[i];
        if (l.Dst != &inv->Load_in && l.Dst != &inv->PwrElec && l.Dst != &inv->Volt_Batt)
            pt_LinkOncePerCycle(&slot->Links, l.Dst, l.Src);
    }
}

void SetupFreeEndLinks(tPTFreeEndSlot *slot, int n, int k)
{
    if (k != 6) {
        LogErrF(EC_Init, "No linking function for the FreeEnd defined for PTKind: %d", k);
        return;
    }
    setupList<tFreeEndTable>(&slot->Links, {{}, k, n});
}

int SetupP3Sums(void)
{
    int rc = 0;
    p3Sums([&](tPTAddSubBlock &b, const double &x, const double &y) {
        const double *add[2] = {&x, &y};
        if (rc == 0) rc = SetupAddSubBlock(&b, add, 2, nullptr, 0);
    });
    return rc;
}
