// Signal links of the power train: each component's inputs copied from other components'
// outputs right before its Calc, the add/sub blocks that sum torque signals, and the link
// tables of the fixed power-train kinds, which also copy their lists as compiled assignments.
// Lists are built at creation (main thread); the copy runs every sub-step and allocates
// nothing.
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include "core/rt/Log.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>

unsigned pt_LinkEdits;

void AddLinkEntry(tPTLinkList *list, void *dst, const char *dstName, const void *src,
                  const char *srcName, int fmt)
{
    pt_LinkEdits++;
    if (list->Count >= list->Capacity) {
        const int cap = list->Capacity == 0 ? 2 : 2 * list->Capacity;
        auto *grown = static_cast<tPTLink *>(std::realloc(list->Links, cap * sizeof(tPTLink)));
        if (grown == nullptr) {
            LogErrF(EC_Init, "%s: Out of memory.", "PowerTrain links");
            return;
        }
        list->Links = grown;
        for (tPTLinkCopy **copy : {&list->Copy8, &list->Copy4}) {
            auto *c = static_cast<tPTLinkCopy *>(std::realloc(*copy, cap * sizeof(tPTLinkCopy)));
            if (c == nullptr) {
                LogErrF(EC_Init, "%s: Out of memory.", "PowerTrain links");
                return;
            }
            *copy = c;
        }
        list->Capacity = cap;
    }
    list->Assign = nullptr; // a list with a link of its own is walked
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
    if (list->Assign != nullptr) {
        list->Assign(list->Args);
        return;
    }
    // The arrays in locals: the copies could alias them as far as the compiler knows. A
    // double and an int are never the same object, so the two kinds go one after the other.
    const tPTLinkCopy *c8 = list->Copy8, *c4 = list->Copy4;
    const int n8 = list->nCopy8, n4 = list->nCopy4;
    for (int i = 0; i < n8; i++) std::memcpy(c8[i].Dst, c8[i].Src, 8);
    for (int i = 0; i < n4; i++) std::memcpy(c4[i].Dst, c4[i].Src, 4);
}

void Delete_Links(tPTLinkList *list)
{
    pt_LinkEdits++;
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
    b->InPlace = !pt_WalkLinkLists && b->Links.Count == n + m && b->Links.nCopy8 == n + m;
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

namespace {

// A block with a link of its own (or set up for the walk): its list copied, then summed.
int addSubCopied(double dt, int k)
{
    SetInputViaLinks(&powerTrain.AddSub[k].Links);
    return AddSubBlock_Calc(dt, k);
}

} // namespace

int AddSubBlock_Step(double dt, int k)
{
    tPTAddSubBlock &b = powerTrain.AddSub[k];
    if (!b.InPlace || b.Links.Count != b.nAdd + b.nSub)
        return addSubCopied(dt, k);
    // The sources in the order of the set-up: the copies' own order, the sum's too.
    const tPTLinkCopy *c = b.Links.Copy8;
    double t = 0;
    for (int i = 0; i < b.nAdd; i++) t += *static_cast<const double *>(c[i].Src);
    for (int i = 0; i < b.nSub; i++) t -= *static_cast<const double *>(c[b.nAdd + i].Src);
    b.Trq_out = t;
    return 0;
}

namespace {

// A block of two added terms read in place, nothing subtracted, no link of its own.
bool twoTermsInPlace(const tPTAddSubBlock &b)
{
    return b.InPlace && b.nAdd == 2 && b.nSub == 0 && b.Links.Count == 2;
}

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
    powerTrain.AddSub[k].InPlace = false;
}

// ---- link tables of the fixed kinds ----
//
// Each table is one function of the links it makes, run with a callable f(dst, dstName, src,
// srcName): at creation to append them to the component's list, and per sub-step, when the
// list holds exactly the table's pairs, to copy them as assignments.

namespace {

struct tAppend {
    tPTLinkList *L;
    template <class T> void operator()(T &dst, const char *dn, const T &src, const char *sn) const
    {
        static_assert(sizeof(T) == 8 || sizeof(T) == 4);
        AddLinkEntry(L, &dst, dn, &src, sn, sizeof(T) == 8 ? PTLinkFmt_Double : PTLinkFmt_Int);
    }
};

struct tAssign {
    template <class T> void operator()(T &dst, const char *, const T &src, const char *) const { dst = src; }
};

template <class Table> void assignAll(const tPTLinkArgs &a)
{
    Table::run(a, tAssign{});
}

// A machine's compiled copy without its inverter's constant voltages.
struct tAssignButVoltages : tAssign {
    static constexpr bool SkipsVoltages = true;
};
template <class F> constexpr bool SkipsVoltages = requires { std::remove_reference_t<F>::SkipsVoltages; };

template <class Table> void assignAllButVoltages(const tPTLinkArgs &a)
{
    Table::run(a, tAssignButVoltages{});
}

// The power-train kinds the tables know. A table that branches on the kind (ByKind) has a
// compiled copy for each: the kind, known when the list is set up, then rides in the copy's
// callable, so its branches are settled at compile time and not taken in every sub-step.
constexpr int nTableKinds = 9;
template <int K, class Copy> struct tForKind : Copy {
    static constexpr int Kind = K;
};
// The kind a table's run branches on: the callable's where it carries one, else the list's.
template <class F> int kindOf(const tPTLinkArgs &a)
{
    using G = std::remove_cvref_t<F>;
    if constexpr (requires { G::Kind; })
        return G::Kind;
    else
        return a.Kind;
}

using tAssignFn = void (*)(const tPTLinkArgs &);
template <class Table, int K, class Copy> void assignForKind(const tPTLinkArgs &a)
{
    Table::run(a, tForKind<K, Copy>{});
}
template <class Table, class Copy, int... K>
constexpr std::array<tAssignFn, sizeof...(K)> copiesByKind(std::integer_sequence<int, K...>)
{
    return {&assignForKind<Table, K, Copy>...};
}

// The compiled copy of a list that holds exactly the table's pairs for kind k: all of them
// (tAssign) or a machine's without its inverter's voltages (tAssignButVoltages).
template <class Table, class Copy = tAssign> tAssignFn compiledCopy(int k)
{
    if constexpr (requires { Table::ByKind; }) {
        static constexpr auto copies = copiesByKind<Table, Copy>(std::make_integer_sequence<int, nTableKinds>{});
        if (k >= 0 && k < nTableKinds) return copies[k];
    }
    if constexpr (SkipsVoltages<Copy>)
        return &assignAllButVoltages<Table>;
    else
        return &assignAll<Table>;
}

// Appends the table's links to l and, where l now holds exactly those pairs (nothing else in
// it, none lost), takes the compiled copy for it; a test's pt_WalkLinkLists keeps the walk.
template <class Table> void setupList(tPTLinkList *l, const tPTLinkArgs &a)
{
    const bool empty = l->Count == 0;
    Table::run(a, tAppend{l});
    const bool same = pt_ListIs(*l, [&](auto &&g) {
        Table::run(a, [&](auto &dst, const char *, const auto &src, const char *) { g(dst, src); });
    });
    if (empty && same && !pt_WalkLinkLists) {
        l->Assign = compiledCopy<Table>(a.Kind);
        l->Args = a;
    }
}

template <class T> T &at(const tPTLinkArgs &a, int i)
{
    return *static_cast<T *>(const_cast<void *>(a.P[i]));
}

struct tEngineTable {
    static constexpr bool ByKind = true;
    template <class F> static void run(const tPTLinkArgs &a, F &&f)
    {
        const int k = kindOf<F>(a);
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
    static constexpr bool ByKind = true;
    template <class F> static void run(const tPTLinkArgs &a, F &&f)
    {
        const int k = kindOf<F>(a), n = a.Index;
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
    static constexpr bool ByKind = true;
    template <class F> static void run(const tPTLinkArgs &a, F &&f)
    {
        const int k = kindOf<F>(a);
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
// named by names: destination and source of each in turn; for a copy that skips them the load
// and the supply voltage alone (the five voltages after them are constant).
template <class F> void fromInverter(tPTMotorIF &m, const tPTInverterIF &inv, const char *const (&names)[14], F &&f)
{
    if constexpr (SkipsVoltages<F>) {
        f(m.Load, names[0], inv.Load_out, names[1]);
        f(m.VoltBatt, names[2], inv.Volt_Batt, names[3]);
    } else {
        int i = 0;
        pt_MotorInverterLinks(m, inv, [&](auto &dst, const auto &src) {
            f(dst, names[i], src, names[i + 1]);
            i += 2;
        });
    }
}

// P: the machine's slot and the machine.
struct tISGTable {
    static constexpr bool ByKind = true;
    template <class F> static void run(const tPTLinkArgs &a, F &&f)
    {
        const int k = kindOf<F>(a);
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
    static constexpr bool ByKind = true;
    template <class F> static void run(const tPTLinkArgs &a, F &&f)
    {
        const int k = kindOf<F>(a);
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

// P: the inverter, the motor control's output to it, the machine, the supply voltage it reads
// (VoltSrc); Elm: whether the inverter has a supply element (settled at set-up). With Few, of
// the links only those the inverter takes without a kind (the load it passes on, the supply
// voltage, the machine's power) or, with Reads, of a kind that reads no more (also the
// machine's torque and speed).
template <bool Elm, bool Few = false, bool Reads = false> struct tInverterLinks {
    template <class F> static void run(const tPTLinkArgs &a, F &&f)
    {
        tPTInverterIF &inv = at<tPTInverterIF>(a, 0);
        const tPTMotorCUOut &mcu = at<const tPTMotorCUOut>(a, 1);
        const tPTMotorIF &m = at<const tPTMotorIF>(a, 2);
        f(inv.Load_in, "Inv.Load_in", mcu.Load, "MCU.Load");
        if constexpr (Elm) f(inv.Volt_Batt, "Inverter.VoltBatt", at<const double>(a, 3), "Inverter_PwrElm.Voltage");
        if constexpr (!Few || Reads) {
            f(inv.Motor_Trq, "Inv.MotorTrq", m.Trq, "Motor.Trq");
            f(inv.Motor_rotv, "Inv.MotorRotv", m.rotv, "Motor.rotv");
        }
        if constexpr (!Few) f(inv.Motor_rot, "Inv.MotorRot", m.rot, "Motor.rot");
        f(inv.PwrElec, "Inv.PwrElec", m.PwrElec, "Motor.PwrElec");
        if constexpr (!Few) {
            f(inv.GateSignal_uvw[0], "Inv.GateSignal_u", mcu.Voltage_u, "MCU.Volt_u");
            f(inv.GateSignal_uvw[1], "Inv.GateSignal_v", mcu.Voltage_v, "MCU.Volt_v");
            f(inv.GateSignal_uvw[2], "Inv.GateSignal_w", mcu.Voltage_w, "MCU.Volt_w");
            f(inv.Current.d, "Inv.Current_d", m.Current_d, "Motor.Current_d");
            f(inv.Current.q, "Inv.Current_q", m.Current_q, "Motor.Current_q");
            f(inv.Current.u, "Inv.Current_u", m.Current_u, "Motor.Current_u");
            f(inv.Current.v, "Inv.Current_v", m.Current_v, "Motor.Current_v");
            f(inv.Current.w, "Inv.Current_w", m.Current_w, "Motor.Current_w");
        }
    }
};

// The compiled copy of an inverter's pass pairs, for a kind (reads: also the machine's torque
// and speed) or none.
template <bool Elm> tAssignFn inverterPassCopy(bool reads)
{
    return reads ? &assignAll<tInverterLinks<Elm, true, true>> : &assignAll<tInverterLinks<Elm, true, false>>;
}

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

// Here beside the inverter links, which are its only caller (at set-up).
const double *PowerSupply_ReadInPlace(tPTPwrElm *e)
{
    if (e == nullptr) return nullptr;
    auto &ps = powerTrain.PowerSupply;
    auto of = [e](const tPTPwrElmAt &x) { return x.Elm == e; };
    const tPTPwrElmAt *at = std::find_if(ps.All, ps.All + ps.nAll, of);
    if (at == ps.All + ps.nAll) return &e->Voltage; // not the supply's: no one else hands it
    // The supply's record holds each level's voltage from its step on, as the hand-out would
    // give it; the record is also where an outside supply's voltages arrive.
    tPTPwrSupplyIF &p = PowerTrain.PowerSupply;
    const double *const volt[3] = {&p.Voltage_LV, &p.Voltage_HV1, &p.Voltage_HV2};
    tPTPwrElmAt *const end = ps.Handed + ps.nHanded;
    tPTPwrElmAt *const h = std::find_if(ps.Handed, end, of);
    if (h != end) {
        std::copy(h + 1, end, h);
        ps.nHanded--;
    }
    return volt[at->Level];
}

void SetupInverterLinks(tPTInverterSlot *slot, tPTInverterIF *inv, tPTMotorCUOut *mcu,
                        tPTMotorIF *m, int k)
{
    slot->nPass = slot->nRead = 0;
    slot->VoltSrc = nullptr;
    if (k < 0 || k > 8 || k == 7) return;
    // These links are the element's only reader: the inverter takes its level's voltage
    // straight from the supply, which then no longer hands it to the element.
    slot->VoltSrc = PowerSupply_ReadInPlace(slot->PwrElm);
    slot->Pass[slot->nPass++] = {&inv->Load_in, &mcu->Load};
    if (slot->VoltSrc != nullptr) slot->Pass[slot->nPass++] = {&inv->Volt_Batt, slot->VoltSrc};
    slot->Pass[slot->nPass++] = {&inv->PwrElec, &m->PwrElec};
    const tPTLinkArgs a{{inv, mcu, m, slot->VoltSrc}, k, 0};
    if (slot->VoltSrc != nullptr)
        setupList<tInverterLinks<true>>(&slot->Links, a);
    else
        setupList<tInverterLinks<false>>(&slot->Links, a);
    slot->Pass[slot->nPass] = {&inv->Motor_Trq, &m->Trq};
    slot->Pass[slot->nPass + 1] = {&inv->Motor_rotv, &m->rotv};
    slot->nRead = slot->ReadsFew ? slot->nPass + 2 : 0;
}

void SetupFreeEndLinks(tPTFreeEndSlot *slot, int n, int k)
{
    if (k != 6) {
        LogErrF(EC_Init, "No linking function for the FreeEnd defined for PTKind: %d", k);
        return;
    }
    setupList<tFreeEndTable>(&slot->Links, {{}, k, n});
}

void pt_MachineVoltagesOnce(tPTMotorSlot *slot, tPTMotorIF *m, tPTInverterSlot *invSlot, tPTInverterIF *inv)
{
    tPTLinkList &l = slot->Links;
    const int k = l.Args.Kind;
    const bool isg = l.Assign == compiledCopy<tISGTable>(k);
    if (!isg && l.Assign != compiledCopy<tMotorTable>(k)) return; // walked: it copies them all
    const bool mapping = invSlot->Desc.Calc != nullptr && invSlot->ReadsFew;
    if (invSlot->Desc.Calc != nullptr && !mapping) return; // a kind that sets them each step
    // "Mapping" sets them to PT_NotSet in every step, an inverter without a kind never.
    if (mapping) inv->Voltage.d = inv->Voltage.q = inv->Voltage.u = inv->Voltage.v = inv->Voltage.w = PT_NotSet;
    pt_MotorInverterLinks(*m, *inv, [](auto &dst, const auto &src) { dst = src; });
    l.Assign = isg ? compiledCopy<tISGTable, tAssignButVoltages>(k) : compiledCopy<tMotorTable, tAssignButVoltages>(k);
}

void pt_InverterPassList(tPTLinkList *l, tPTInverterSlot *s)
{
    *l = tPTLinkList{};
    l->Copy8 = s->Pass;
    l->nCopy8 = s->Desc.Calc != nullptr ? s->nRead : s->nPass;
    // The set-up's pairs (with or without the supply element): compiled, the element and what
    // the kind reads settled now.
    const bool reads = s->Desc.Calc != nullptr;
    if (s->Links.Assign == &assignAll<tInverterLinks<true>>)
        l->Assign = inverterPassCopy<true>(reads);
    else if (s->Links.Assign == &assignAll<tInverterLinks<false>>)
        l->Assign = inverterPassCopy<false>(reads);
    if (l->Assign != nullptr) l->Args = s->Links.Args;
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

bool pt_DriveInSumsSettle(void)
{
    const tPTLinkList &l = powerTrain.DriveLine.K.Links;
    bool same = l.Assign == compiledCopy<tDriveLineTable>(3) && l.Args.Kind == 3;
    p3Sums([&](const tPTAddSubBlock &b, const double &x, const double &y) {
        same = same && twoTermsInPlace(b) && b.Links.Copy8[0].Src == &x && b.Links.Copy8[1].Src == &y;
    });
    return same;
}

bool pt_DriveInFromSums(void)
{
    const tPTLinkList &l = powerTrain.DriveLine.K.Links;
    tPTAddSubBlock &trq = powerTrain.AddSub[0], &inert = powerTrain.AddSub[1];
    // A link added since (a list's compiled copy is dropped then, a block's count grows).
    if (l.Assign == nullptr || trq.Links.Count != 2 || inert.Links.Count != 2)
        return false;
    // Each sum from zero, the terms in the set-up's order, as the block's step gives it.
    auto &in = PowerTrain.DriveLine.DriveIn[0];
    double *const dst[2] = {&in.Trq_in, &in.Inert_in};
    int i = 0;
    p3Sums([&](tPTAddSubBlock &b, const double &x, const double &y) { *dst[i++] = b.Trq_out = 0.0 + x + y; });
    return true;
}

int pt_DriveInTorquesLinked(void)
{
    const tPTLinkList &l = powerTrain.DriveLine.K.Links;
    tPTDriveLineIF &dl = PowerTrain.DriveLine;
    auto linked = [&](int j) {
        for (int i = 0; i < l.Count; i++)
            if (l.Links[i].Size == 8 && l.Links[i].Dst == &dl.DriveIn[j].Trq_in) return true;
        return false;
    };
    int n = 0;
    while (n < PT_nCompMax && linked(n)) n++;
    return n;
}
