// The topology of a modular power train: the two component lists read from the parameter file,
// where each component's records lie, the link records that join a destination variable to its
// sources, their transfer, and the reading of every component's connections with messages that
// name the key and suggest the closest names. Main thread at creation; the transfer runs in
// the cycle and allocates nothing.
#include "vehicle/pt/arch/PT_Modular.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/pt/arch/PT_Control.h"
#include "vehicle/pt/electric/PT_Electric.h"
#include "vehicle/pt/driveline/PT_Generic.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"
#include "vehicle/records/VhclNumbers.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Link lists of every component: by class and id + 1 (id -1 the single instance or the ISG).
tModularPTLinkList LinkLists[PTMC_nSlots][PT_nCompMax + 1];

// These four names choose the record in GetPowerTrainIFPointer: for the engine, motor and gearbox
// classes they resolve to the component's slot instead of its interface record. A further shaft
// variable kept in the slot has to be added here, otherwise its offset would be applied to the
// wrong record.
bool isShaftVar(const char *n)
{
    return std::strcmp(n, "TrqShaft_out") == 0 || std::strcmp(n, "TrqShaft_in") == 0 ||
           std::strcmp(n, "InertShaft_out") == 0 || std::strcmp(n, "InertShaft_in") == 0;
}

// ModularPT_IdValid accepts nothing but -1 for these classes. Motor and inverter are missing from
// the list on purpose of the id rule: they take -1 as well as an index.
bool singleInstance(int mc)
{
    switch (mc) {
    case PTMC_Control:
    case PTMC_EngineCU:
    case PTMC_MotorCU:
    case PTMC_TransmCU:
    case PTMC_BatteryCU:
    case PTMC_Powertrain:
    case PTMC_Engine:
    case PTMC_Driveline:
    case PTMC_PowerSupply:
        return true;
    default:
        return false;
    }
}

// The four arrays run in parallel: index k describes one source in all of them. Each result is
// stored before the next realloc, because a successful realloc has already released the old block.
// Capacity is raised after all four have succeeded, so after a partial failure every array still
// holds at least Capacity elements.
bool growSources(tModularPTLink &l, int cap)
{
    auto *v = static_cast<const tModularPTIFVar **>(std::realloc(l.SrcVar, cap * sizeof *l.SrcVar));
    if (v != nullptr) l.SrcVar = v;
    auto *r = static_cast<void **>(std::realloc(l.SrcRec, cap * sizeof *l.SrcRec));
    if (r != nullptr) l.SrcRec = r;
    auto *i = static_cast<int *>(std::realloc(l.SrcId, cap * sizeof *l.SrcId));
    if (i != nullptr) l.SrcId = i;
    auto *c = static_cast<int *>(std::realloc(l.SrcClass, cap * sizeof *l.SrcClass));
    if (c != nullptr) l.SrcClass = c;
    if (v == nullptr || r == nullptr || i == nullptr || c == nullptr) return false;
    l.Capacity = cap;
    return true;
}

} // namespace

// Class numbers start at 1. Examples: an engine takes -1 and refuses 0; a clutch takes 0 to
// PT_nCompMax - 1 and refuses -1; a motor takes -1 to PT_nCompMax - 1.
bool ModularPT_IdValid(int mc, int id)
{
    if (mc <= 0 || mc >= PTMC_nSlots) return false;
    if (singleInstance(mc)) return id == -1;
    if (mc == PTMC_Motor || mc == PTMC_Inverter) return id >= -1 && id < PT_nCompMax;
    return id >= 0 && id < PT_nCompMax;
}

// Checks the array bounds alone, not the rule of the class, so an engine with id 3 still gets an
// address here. The shift by one puts id -1 in column 0 and id PT_nCompMax - 1 in the last column,
// PT_nCompMax.
tModularPTLinkList *GetPointerToLinkFromMC(int mc, int id)
{
    if (mc <= 0 || mc >= PTMC_nSlots || id < -1 || id >= PT_nCompMax) return nullptr;
    return &LinkLists[mc][id + 1];
}

// Gives the base address to which a variable's Offset is added. The name may be null; then the
// plain interface record is returned. PowerTrain and powerTrain are two different objects that
// differ in the case of one letter, and swapping them here would apply an offset to a foreign
// layout.
void *GetPowerTrainIFPointer(int mc, int id, const char *name)
{
    if (mc <= 0 || mc >= PTMC_nSlots) return nullptr;
    if (!ModularPT_IdValid(mc, id)) {
        LogErrF(EC_Init, "ModelClass %s, Id %d invalid (too small or too big)", PTModelClass2Str(mc), id);
        return nullptr;
    }
    const bool shaft = name != nullptr && isShaftVar(name);
    switch (mc) {
    case PTMC_Control: return &PowerTrain.Control;
    case PTMC_EngineCU: return &PowerTrain.EngineCU;
    case PTMC_MotorCU: return &PowerTrain.MotorCU;
    case PTMC_TransmCU: return &PowerTrain.TransmCU;
    case PTMC_BatteryCU: return &PowerTrain.BatteryCU;
    case PTMC_UniversalMC: return &PowerTrain.UniversalMC[id];
    case PTMC_Powertrain: return &PowerTrain.IF;
    // Engine variables are spread over three places: the shaft variables in the engine's slot, the
    // fuel level in a member of its own, and the rest in the engine's interface record.
    case PTMC_Engine:
        if (shaft) return &powerTrain.Engine;
        if (name != nullptr && std::strcmp(name, "Fuel.FuelLevel") == 0) return &PowerTrain.FuelLevel;
        return &PowerTrain.Engine;
    // The cast to void * is needed because the two branches have different pointer types; the
    // gearbox case does the same.
    case PTMC_Motor: return shaft ? static_cast<void *>(pt_MotorSlot(id)) : pt_MotorIF(id);
    case PTMC_Clutch: return &PowerTrain.Clutch[id];
    case PTMC_Gearbox:
        return shaft ? static_cast<void *>(&powerTrain.GearBox[id]) : &PowerTrain.GearBox.IF[id];
    case PTMC_Driveline: return &PowerTrain.DriveLine;
    case PTMC_PowerSupply: return &PowerTrain.PowerSupply;
    case PTMC_FreeEnd: return &PowerTrain.FreeEnd[id];
    case PTMC_Inverter: return pt_InverterIF(id);
    default: return nullptr;
    }
}

// Counterpart of GetPowerTrainIFPointer for parameters. It needs no variable name, since a
// component's parameters share one configuration record.
void *GetPowerTrainCfgIFPointer(int mc, int id)
{
    if (mc <= 0 || mc >= PTMC_nSlots) return nullptr;
    // This test stands before the id check, so a free end yields null without a message about its
    // id.
    if (mc == PTMC_FreeEnd) return nullptr;
    if (!ModularPT_IdValid(mc, id)) {
        LogErrF(EC_Init, "ModelClass %s, Id %d invalid (too small or too big).", PTModelClass2Str(mc), id);
        return nullptr;
    }
    switch (mc) {
    case PTMC_Control: return &powerTrain.Control.CfgIF;
    case PTMC_EngineCU: return &powerTrain.EngineCU.CfgIF;
    case PTMC_MotorCU: return &powerTrain.MotorCU.CfgIF;
    case PTMC_TransmCU: return &powerTrain.TransmCU.CfgIF;
    case PTMC_BatteryCU: return &powerTrain.BatteryCU.CfgIF;
    case PTMC_UniversalMC: return UniversalMC_CfgIF(id);
    case PTMC_Powertrain: return &powerTrain.CfgIF;
    case PTMC_Engine: return &powerTrain.Engine.CfgIF;
    case PTMC_Motor: return &pt_MotorSlot(id)->CfgIF;
    case PTMC_Clutch: return &powerTrain.Clutch[id].CfgIF;
    case PTMC_Gearbox: return &powerTrain.GearBox[id].CfgIF;
    case PTMC_Driveline: return &powerTrain.DriveLine.CfgIF;
    case PTMC_PowerSupply: return &powerTrain.PowerSupply.CfgIF;
    case PTMC_Inverter: return &pt_InverterSlot(id)->CfgIF;
    default: return nullptr;
    }
}

// ---- links ----

void SetValue(tModularPTLink *links, int row)
{
    // Computes one destination from its sources: numbers are added up, a map is handed over by
    // reference. It runs in the cycle, so it works on pointers resolved at creation and looks up
    // no names.
    tModularPTLink &l = links[row];
    const tModularPTIFVar *d = l.DstVar;
    // A row whose source could not be resolved has a destination but no source arrays; it is
    // skipped and the destination keeps its value.
    if (d == nullptr || l.SrcVar == nullptr) return;
    char *dst = static_cast<char *>(l.DstRec) + d->Offset;
    const int n = l.nSrc;
    // Get reads the source in its own type and returns a number usable as double, so sources of
    // different numeric types can be mixed in one sum.
    auto src = [&](int k) {
        return l.SrcVar[k]->Get(static_cast<const char *>(l.SrcRec[k]) + l.SrcVar[k]->Offset);
    };
    // The sum starts from the first source, so that one source passes as it stands (a -0 too).
    if (d->Type == DDict_Double) {
        // Starting from 0 would turn a single -0 into +0, because 0 + -0 gives +0. Without a
        // source the destination is set to 0.
        double sum = n > 0 ? src(0) : 0;
        for (int k = 1; k < n; k++) sum += src(k);
        d->Set(sum, dst);
    } else if (d->Type == DDict_Int) {
        double sum = 0;
        for (int k = 0; k < n; k++) {
            sum += src(k);
            // The fraction is cut after every addition, not once at the end. Two sources of 1.6
            // give 1, then 1 + 1.6 = 2.6, cut to 2; cutting the full sum 3.2 would give 3.
            sum = static_cast<double>(static_cast<long long>(sum));
        }
        d->Set(sum, dst);
    } else if (d->Type == PTVar_Map && n > 0) {
        // Copies the pointer, not the map behind it, so source and destination then refer to the
        // same map. Sources after the first have no effect, as references cannot be added.
        std::memcpy(dst, static_cast<const char *>(l.SrcRec[0]) + l.SrcVar[0]->Offset, sizeof(void *));
    }
}

// The link is reset to zero after the release, so a second call does no harm, and Capacity 0 makes
// SetLinkSrc allocate new arrays if the link is used again.
void ModularPT_FreeLink(tModularPTLink *l)
{
    std::free(l->SrcVar);
    std::free(l->SrcRec);
    std::free(l->SrcId);
    std::free(l->SrcClass);
    *l = tModularPTLink{};
}

namespace {

// The record a variable's offset refers to. Any variable may be named by either kind of entry,
// but a parameter's offset lies in the configuration record and every other variable's in the
// interface (or shaft) record: the record follows the variable, so that an "Input" entry naming
// a parameter (or an "Input.CfgIF" entry naming a signal) never reads or writes at a
// configuration offset inside an interface record, or beyond its end.
void *recordOf(const tModularPTIFVar *v, int mc, int id, int ifFlag)
{
    if (v->Dir == PTDir_Param) return GetPowerTrainCfgIFPointer(mc, id);
    // Parameters have been dealt with above, so this refuses a signal of a free end named in an
    // "Input.CfgIF" entry; in an "Input" entry the same signal is accepted.
    if (ifFlag == 0 && mc == PTMC_FreeEnd) return nullptr; // a free end has no configuration
    return GetPowerTrainIFPointer(mc, id, v->Name);
}

} // namespace

// Runs over the allocated rows, not just those in use. Unused rows are zero from calloc, and free
// does nothing on null.
void ModularPT_FreeLinkList(tModularPTLinkList *ll)
{
    for (int r = 0; r < ll->nInputAlloc; r++) ModularPT_FreeLink(&ll->Input[r]);
    for (int r = 0; r < ll->nCfgAlloc; r++) ModularPT_FreeLink(&ll->Cfg[r]);
    std::free(ll->Input);
    std::free(ll->Cfg);
    *ll = tModularPTLinkList{};
}

// Transfers the input links alone; the configuration links in Cfg are left out. Rows run in the
// order in which their destinations first appeared in the parameter file.
void ModularPT_TransferInputs(tModularPTLinkList *ll)
{
    for (int r = 0; r < ll->nInput; r++) SetValue(ll->Input, r);
}


// Appends one source to a link. After a return of 0 there is room for at least one more: the
// capacity starts at 2 and grows to 3 as soon as the second source is in, then by one per source.
// The store below therefore needs no bounds test of its own.
int SetLinkSrc(const char *srcName, tModularPTLink *l, const tModularPTProxy *srcTable, int srcClass,
               int srcId, int ifFlag)
{
    const tModularPTIFVar *v = ModularPT_LookupVar(srcTable, srcName, 7);
    if (v == nullptr) {
        GetStringSuggestion(srcName, srcTable);
        return -1;
    }
    // The record is resolved before anything is stored, so an unknown name or an invalid id leaves
    // the link's sources as they were.
    void *rec = recordOf(v, srcClass, srcId, ifFlag);
    if (rec == nullptr) return -1;
    if (l->Capacity == 0 && !growSources(*l, 2)) return -1;
    const int k = l->nSrc;
    l->SrcVar[k] = v;
    l->SrcRec[k] = rec;
    l->SrcId[k] = srcId;
    l->SrcClass[k] = srcClass;
    l->nSrc++;
    if (l->nSrc == l->Capacity && !growSources(*l, l->Capacity + 1)) return -1;
    return 0;
}

// Returns 0 on success, -1 if a name, record or memory is missing, -2 for different units and -3
// if a map meets a number. After -2 the new source stays in the link, after -3 it is taken out
// again.
int SetLinkConnection(tModularPTLink *links, const char *dstName, const char *srcName,
                      const tModularPTProxy *dstTable, const tModularPTProxy *srcTable, int dstClass,
                      int srcClass, int dstId, int srcId, int row, int ifFlag)
{
    tModularPTLink &l = links[row];
    const tModularPTIFVar *d = ModularPT_LookupVar(dstTable, dstName, 7);
    if (d == nullptr) {
        GetStringSuggestion(dstName, dstTable);
        return -1;
    }
    void *rec = recordOf(d, dstClass, dstId, ifFlag);
    if (rec == nullptr) return -1;
    // The destination is entered before the source is tried, so it remains set when the source
    // fails. readEntries relies on this to tell whether the row has been taken.
    l.DstVar = d;
    l.DstRec = rec;
    if (SetLinkSrc(srcName, &l, srcTable, srcClass, srcId, ifFlag) != 0) return -1;
    // A map reference is copied, a number read as a double: a map cannot feed a number nor a
    // number a map (there is nothing to read, or the number's bytes would become a pointer).
    const bool dstMap = d->Type == PTVar_Map;
    // Earlier sources passed this test when they were added, so a mismatch can come from the
    // newest one only, and lowering nSrc removes exactly that one.
    for (int k = 0; k < l.nSrc; k++)
        if ((l.SrcVar[k]->Type == PTVar_Map) != dstMap) {
            l.nSrc--; // the link keeps the sources it had
            return -3;
        }
    // Units are compared as text and nothing is converted, so two spellings of the same unit count
    // as different. The comparison is dropped when the destination or the source belongs to
    // PTMC_UniversalMC.
    if (dstClass == PTMC_UniversalMC) return 0;
    for (int k = 0; k < l.nSrc; k++)
        if (l.SrcClass[k] != PTMC_UniversalMC && std::strcmp(l.SrcVar[k]->Unit, d->Unit) != 0) return -2;
    return 0;
}

// ---- component lists ----

namespace {

// The wrappers' operations as the lists call them (class-wise fixed).
int dlNew(tInfo *inf, int) { return DriveLine_New(inf); }
// The adapters give all classes the same signatures, so the lists can call them through one set of
// function pointers. The driveline takes no id; its first-substep flag is read from powerTrain at
// the time of the call.
int dlCalc(double dt, int) { return DriveLine_CalcSubStep(dt, powerTrain.DriveLine.FirstSubStep); }
int dlDelete(int) { return DriveLine_Delete(); }
void dlDeclQuants(int) { DriveLine_DeclQuants(); }
// The cast from void * checks nothing: d has to be the configuration record of the same class,
// here and in the three adapters below.
void dlTransfer(tPowerTrainCfgIF *c, void *d) { DriveLine_TransferToPTCfgIF(c, static_cast<tPTDriveLineCfgIF *>(d)); }
void engTransfer(tPowerTrainCfgIF *c, void *d) { Engine_TransferToPTCfgIF_AddBdy(c, static_cast<tPTEngineCfgIF *>(d)); }
void gbTransfer(tPowerTrainCfgIF *c, void *d) { GearBox_TransferToPTCfgIFAddBdy(c, static_cast<tPTGearBoxCfgIF *>(d)); }
void psTransfer(tPowerTrainCfgIF *c, void *d) { PowerSupply_TransferToPTCfgIF_AddBdy(c, static_cast<tPTPwrSupplyCfgIF *>(d)); }
// Ignores the id and passes the number of gearboxes instead.
int tcuPreSim(const tPTPreSimIF *p, int) { return TransmCU_PreSimSetup(p, MyPTGeneric.nGearbox); }
// GearBox_PreSimSetup_ModularPT takes an array of gears, while the pre-simulation data hold a
// single GearNo, so this one gear is written to all PT_nCompMax places.
int gbPreSim(const tPTPreSimIF *p, int n)
{
    int gear[PT_nCompMax];
    for (int &g : gear) g = p->GearNo;
    return GearBox_PreSimSetup_ModularPT(gear, n);
}
int mcuDelete(int id) { return MotorCU_Delete(id); }

// The braces fill the component by position: calculate, delete, create, declare quantities,
// transfer configuration, pre-simulation setup, then class, substep flag and id. A member inserted
// in the struct shifts all these rows. A null operation means that the class has none, so a caller
// has to test the pointer first.
tModularPTComponent entryOf(int mc, int id)
{
    tModularPTComponent e{};
    e.Class = mc;
    e.Id = id;
    // PTMC_Control is the one class with SubStep 0. The cases below repeat the value; this line
    // counts for a class without a case, such as PTMC_Powertrain, which gets 1.
    e.SubStep = mc == PTMC_Control ? 0 : 1;
    switch (mc) {
    case PTMC_Control: e = {PTControl_Calc_ModularPT, PTControl_Delete, PTControl_New, nullptr, nullptr, nullptr, mc, 0, id}; break;
    case PTMC_EngineCU: e = {EngineCU_Calc_ModularPT, EngineCU_Delete, EngineCU_New, EngineCU_DeclQuants, nullptr, nullptr, mc, 1, id}; break;
    case PTMC_MotorCU: e = {MotorCU_Calc_ModularPT, mcuDelete, MotorCU_New, nullptr, nullptr, nullptr, mc, 1, id}; break;
    case PTMC_TransmCU: e = {TransmCU_Calc_ModularPT, TransmCU_Delete, TransmCU_New, nullptr, nullptr, tcuPreSim, mc, 1, id}; break;
    case PTMC_BatteryCU: e = {BatteryCU_Calc_ModularPT, BatteryCU_Delete, BatteryCU_New, nullptr, nullptr, nullptr, mc, 1, id}; break;
    case PTMC_UniversalMC: e = {UniversalMC_Calc, UniversalMC_Delete, UniversalMC_New, UniversalMC_DeclQuants, nullptr, nullptr, mc, 1, id}; break;
    case PTMC_Engine: e = {Engine_Calc, Engine_Delete, Engine_New, Engine_DeclQuants, engTransfer, nullptr, mc, 1, id}; break;
    case PTMC_Motor: e = {Motor_Calc, Motor_Delete, Motor_New, nullptr, nullptr, nullptr, mc, 1, id}; break;
    case PTMC_Clutch: e = {Clutch_Calc, Clutch_Delete, Clutch_New, Clutch_DeclQuants, nullptr, Clutch_PreSimSetup_ModularPT, mc, 1, id}; break;
    case PTMC_Gearbox: e = {GearBox_Calc, GearBox_Delete, GearBox_New, GearBox_DeclQuants, gbTransfer, gbPreSim, mc, 1, id}; break;
    case PTMC_Driveline: e = {dlCalc, dlDelete, dlNew, dlDeclQuants, dlTransfer, nullptr, mc, 1, id}; break;
    case PTMC_PowerSupply: e = {PowerSupply_Calc_ModularPT, PowerSupply_Delete, PowerSupply_New, nullptr, psTransfer, nullptr, mc, 1, id}; break;
    case PTMC_FreeEnd: e = {FreeEnd_Calc, FreeEnd_Delete, FreeEnd_New, FreeEnd_DeclQuants, nullptr, nullptr, mc, 1, id}; break;
    case PTMC_Inverter: e = {Inverter_Calc, Inverter_Delete, Inverter_New, Inverter_DeclQuants, nullptr, nullptr, mc, 1, id}; break;
    default: break; // PTPowertrain: no operations
    }
    return e;
}

// Capacity goes 10, 15, 20 and so on. realloc may move the array, so a pointer to an entry must
// not be kept across a call. If memory runs out, the old array and its entries stay valid.
bool append(tModularPTSchedule *list, const tModularPTComponent &e)
{
    if (list->Count == list->Capacity) {
        const int cap = list->Capacity == 0 ? 10 : list->Capacity + 5;
        auto *a = static_cast<tModularPTComponent *>(std::realloc(list->Entries, cap * sizeof(tModularPTComponent)));
        if (a == nullptr) return false;
        list->Entries = a;
        list->Capacity = cap;
    }
    list->Entries[list->Count++] = e;
    return true;
}

bool keyExists(tInfo *inf, const char *key)
{
    return iEntryExists(inf, key) != 0;
}

} // namespace

// Splits a value into n words and an optional id. With n = 1, "Motor" returns 1 with id -1, "Motor
// 2" returns 1 with id 2, and "Motor x" returns -1. Fewer than n words return 0 and leave w
// untouched.
int PT_Modular_ValueWords(tInfo *inf, const char *key, int n, std::string *w, int *id, bool warn)
{
    *id = -1;
    const std::vector<std::string> words = Vhcl_ValueWords(inf, key);
    if (static_cast<int>(words.size()) < n) return 0;
    for (int i = 0; i < n; i++) w[i] = words[i];
    // One word more than n is allowed, the id; words beyond it are passed to the warning and do
    // not make the value invalid.
    if (warn) Vhcl_ExtraWordsWarn(inf, key, words, static_cast<size_t>(n) + 1);
    if (static_cast<int>(words.size()) == n) return 1;
    long x = 0;
    // The limits are those of int, so the later cast from long cannot change the value.
    if (iTextWhole(words[n].c_str(), INT_MIN, INT_MAX, &x) != 1) return -1;
    *id = static_cast<int>(x);
    return 1;
}

// Releases the array of entries and nothing else; the components' own delete operations are not
// called here.
void PT_Modular_FreeSchedule(tModularPTSchedule *list)
{
    std::free(list->Entries);
    *list = tModularPTSchedule{};
}

// Reads "<prefix>.0.ModelClass", "<prefix>.1.ModelClass" and so on up to the first missing number,
// so no entry at all gives an empty list and 0. Starting from an empty list, Entries[n] belongs to
// number n in the file, which PT_Modular_ReadModelConnectionsFromInf depends on. After a failure
// the entries read so far stay in the list.
int PT_Modular_CreateSimScheduler(tInfo *inf, tModularPTSchedule *list, const char *prefix)
{
    for (int n = 0;; n++) {
        char key[64];
        snprintf(key, sizeof key, "%s.%d.ModelClass", prefix, n);
        if (!keyExists(inf, key)) return 0;
        std::string word;
        int id = -1;
        const int r = iGetStr(inf, key) != nullptr ? PT_Modular_ValueWords(inf, key, 1, &word, &id, true) : 0;
        if (r <= 0) {
            if (r == 0)
                iValueError(inf, key, "empty value");
            else
                iValueError(inf, key, "Value '%s': the id after the class is no whole number", iValueText(inf, key));
            return -1;
        }
        const char *cls = word.c_str();
        const int mc = GetMCFromString(cls);
        if (mc == PTMC_None) {
            iFileError(inf, "%s: ModelClass: \"%s\", not found.", key, cls);
            return -1;
        }
        // Checked before the entry is stored, because the id later serves as an index into the
        // component arrays and the link table.
        if (!ModularPT_IdValid(mc, id)) {
            iValueError(inf, key, "ModelClass %s, Id %d invalid (too small or too big)", cls, id);
            return -1;
        }
        if (!append(list, entryOf(mc, id))) {
            LogErrF(EC_Init, "%s: Out of memory.", key);
            return -1;
        }
    }
}

namespace {

// Reads the entries "PowerTrain.<list>.<n>.<what>.<k>" of one component into its links (input
// or configuration links); stopOnError ends the entries at the first failure. The index of the
// last entry that exists is left in *last, -1 when there is none; *stopped tells whether a
// failure ended them.
int readEntries(tInfo *inf, const char *listName, int n, const tModularPTComponent &c, const char *what,
                tModularPTLink *links, int *inUse, int nAlloc, int ifFlag, bool stopOnError, int *last,
                bool *stopped)
{
    // Each entry names destination, source, source class and an optional source id. The
    // destination's component is c itself, so its class and id do not appear in the value.
    tModularPTProxy *proxies = MyPTModular.Proxy;
    int result = 0;
    *last = -1;
    *stopped = false;
    for (int k = 0;; k++) {
        char key[96];
        snprintf(key, sizeof key, "PowerTrain.%s.%d.%s.%d", listName, n, what, k);
        if (!keyExists(inf, key)) return result;
        *last = k;
        // Records the failure and tells the caller whether to leave the loop. Without stopOnError
        // reading goes on, so one run reports every faulty entry, but the result stays -1.
        auto fail = [&]() {
            result = -1;
            if (stopOnError) *stopped = true;
            return stopOnError;
        };
        std::string w[3];
        int srcId = -1;
        if (iGetStr(inf, key) == nullptr || PT_Modular_ValueWords(inf, key, 3, w, &srcId, true) <= 0) {
            iValueError(inf, key, "expected: destination source class [id]");
            if (fail()) return result;
            continue;
        }
        const char *dst = w[0].c_str(), *src = w[1].c_str(), *cls = w[2].c_str();
        const int srcClass = GetMCFromString(cls);
        if (srcClass == PTMC_None) {
            iFileError(inf, "%s: ModelClass: %s not found.", key, cls);
            if (fail()) return result;
            continue;
        }
        int row = -1;
        // Entries with the same destination share a row, which is how a sum arises: if Input.0 and
        // Input.1 both name the same destination, one row holds two sources and *inUse is 1.
        for (int r = 0; r < *inUse; r++)
            if (links[r].DstVar != nullptr && std::strcmp(links[r].DstVar->Name, dst) == 0) row = r;
        bool fresh = false;
        if (row < 0) {
            // The limit concerns new destinations only; a further source for a known destination
            // is accepted even when all rows are taken.
            if (*inUse >= nAlloc) {
                iValueError(inf, key, "More Inputs in InfoFile than are defined in the model. %s: Component: %d, Input: %d.",
                            listName, n, k);
                if (fail()) return result;
                continue;
            }
            row = *inUse;
            fresh = true;
        }
        const int rc = SetLinkConnection(links, dst, src, &proxies[c.Class], &proxies[srcClass], c.Class,
                                         srcClass, c.Id, srcId, row, ifFlag);
        // An unknown destination leaves the row empty, and the next entry uses it again. With a
        // known destination but a bad source the row counts, and SetValue passes over it as long
        // as it has no source arrays.
        if (fresh && links[row].DstVar != nullptr) (*inUse)++;
        if (rc == -1) {
            iValueError(inf, key, "PowerTrain.%s.%d.%s.%d: Could not find source variable or interface for variable: %s.",
                        listName, n, what, k, dst);
            if (fail()) return result;
        } else if (rc == -3) {
            iValueError(inf, key, "Type mismatch: PowerTrain.%s.%d.%s.%d: \"%s\" and \"%s\" are not both maps.",
                        listName, n, what, k, src, dst);
            if (fail()) return result;
        } else if (rc == -2) {
            const tModularPTLink &l = links[row];
            // The new source is the default; the loop applies the same test as SetLinkConnection
            // and ends with the last source whose unit differs, so that the message names a real
            // mismatch.
            const tModularPTIFVar *bad = l.SrcVar[l.nSrc - 1];
            for (int s = 0; s < l.nSrc; s++)
                if (l.SrcClass[s] != PTMC_UniversalMC && std::strcmp(l.SrcVar[s]->Unit, l.DstVar->Unit) != 0)
                    bad = l.SrcVar[s];
            iValueError(inf, key,
                        "Unit mismatch: PowerTrain.%s.%d.%s.%d: \"%s\": Unit \"%s\" does not match \"%s\" of Input \"%s\".",
                        listName, n, what, k, bad->Name, bad->Unit, l.DstVar->Unit, l.DstVar->Name);
            if (fail()) return result;
        }
    }
}

// A key beyond a gap in the entries "PowerTrain.<list>.<n>.<what>.<k>": -1 with the message.
int gapCheck(tInfo *inf, const char *listName, int n, const char *what, int last)
{
    // The number right after the last entry is known to be missing, as reading ended there. With
    // entries 0, 1 and 3, last is 1, key 3 is found and the message names 2. With no entry 0 but
    // an entry 1, last is -1 and the message names 0. The search covers 100 numbers.
    const int L = last < 0 ? 0 : last;
    for (int k = L + 1; k <= L + 100; k++) {
        char key[96];
        snprintf(key, sizeof key, "PowerTrain.%s.%d.%s.%d", listName, n, what, k);
        if (keyExists(inf, key)) {
            iValueError(inf, key, "%s chain is split, missing part number is PowerTrain.%s.%d.%s.%d.", what,
                        listName, n, what, k - 1);
            return -1;
        }
    }
    return 0;
}

} // namespace

// MyPTModular's list must have been filled from the same file before this call, since entry n
// supplies the class and id for number n. Any name other than "MechComp" selects the control unit
// list. Errors are collected over all components and returned at the end; running out of memory
// returns at once.
int PT_Modular_ReadModelConnectionsFromInf(tInfo *inf, const char *listName)
{
    const bool mech = std::strcmp(listName, "MechComp") == 0;
    tModularPTSchedule &list = mech ? MyPTModular.MechComp : MyPTModular.CtrlUnit;
    int result = 0;
    int n = 0;
    for (;; n++) {
        char key[64];
        snprintf(key, sizeof key, "PowerTrain.%s.%d.ModelClass", listName, n);
        if (!keyExists(inf, key) || n >= list.Count) break;
        const tModularPTComponent &c = list.Entries[n];
        const tModularPTProxy &table = MyPTModular.Proxy[c.Class];
        tModularPTLinkList *ll = GetPointerToLinkFromMC(c.Class, c.Id);
        ModularPT_FreeLinkList(ll); // a component listed twice reads its connections anew
        int nIn = 0, nCfg = 0;
        // Every input variable may need a row, so the rows are counted from the model's table, not
        // from the file. Variables of direction InOut count as inputs; pure outputs get no row.
        for (int i = 0; i < table.nVars; i++) {
            const int d = table.Vars[i].Dir;
            if (d == PTDir_In || d == PTDir_InOut) nIn++;
            if (d == PTDir_Param) nCfg++;
        }
        ll->nInputAlloc = nIn;
        ll->nCfgAlloc = nCfg;
        // At least one row is requested, because calloc of zero elements may return null, which
        // would look like a lack of memory. The zeroed rows matter too: a null DstVar marks a free
        // row and Capacity 0 an empty link.
        ll->Input = static_cast<tModularPTLink *>(std::calloc(nIn > 0 ? nIn : 1, sizeof(tModularPTLink)));
        ll->Cfg = static_cast<tModularPTLink *>(std::calloc(nCfg > 0 ? nCfg : 1, sizeof(tModularPTLink)));
        if (ll->Input == nullptr || ll->Cfg == nullptr) {
            LogErrF(EC_Init, "%s: Out of memory.", key);
            return -1;
        }
        int last = -1;
        bool stopped = false;
        // Inputs end at the first failure, while the configuration entries below are read to the
        // end.
        if (readEntries(inf, listName, n, c, "Input", ll->Input, &ll->nInput, nIn, 1, true, &last,
                        &stopped) != 0)
            result = -1;
        if (simCore.LogFlags[SCLog_Powertrain]) Log("Component: %s %d, NoInputs: %d\n", PTModelClass2Str(c.Class), c.Id, ll->nInput);
        // After a stop, last is the failed entry and the following ones may well exist; the gap
        // check would then report a missing number that is not missing.
        if (!stopped && gapCheck(inf, listName, n, "Input", last) != 0) result = -1;
        if (readEntries(inf, listName, n, c, "Input.CfgIF", ll->Cfg, &ll->nCfg, nCfg, 0, false, &last,
                        &stopped) != 0)
            result = -1;
        if (simCore.LogFlags[SCLog_Powertrain]) Log("Component: %s %d, NoCfgInputs: %d\n", PTModelClass2Str(c.Class), c.Id, ll->nCfg);
        if (gapCheck(inf, listName, n, "Input.CfgIF", last) != 0) result = -1;
    }
    // With components 0, 1 and 3 the loop above ends at n = 2; key 3 is found here and the message
    // names 2. The search goes three numbers beyond the end.
    for (int k = n + 1; k <= n + 3; k++) {
        char key[64];
        snprintf(key, sizeof key, "PowerTrain.%s.%d.ModelClass", listName, k);
        if (keyExists(inf, key)) {
            iValueError(inf, key, "Component chain is split, missing part number is %d.", k - 1);
            result = -1;
            break;
        }
    }
    return result;
}
