// Selector-control mapping (model class 48): turns the selector position the maneuver layer
// wants ("DM.SelectorCtrl") into short signals on three digital selector lines
// ("DM.DigitalSelectorCtrl.<i>"), given the position the vehicle control holds. The built-in
// kind "SelectorCtrlToDGS" maps by tables; user kinds or an FMU may serve the class.
// Simulation thread; nothing allocates per cycle.
#pragma once

struct tInfo;
struct tDrivMan;

extern const char SelectorCtrlMappingGenericStr[]; // "SelectorCtrlToDGS"

// Interface record handed to the kind's Calc (field names are those of the FMU variables).
struct tSelectorCtrlMapping_IF {
    int SelectotrCtrlAction;        // in: action code of the target position (1 N .. 6 M)
    int VC_SelectorCtrl;            // in: the position VehicleControl holds
    int DM_DigitalSelectorCtrl_in[3]; // in
    int DM_SelectorCtrl;            // out: the selector value to pass on
    int DM_DigitalSelectorCtrl_out[3]; // out
};

int p_SelectorCtrlMapping_Register_FMU(void);   // the class's FMU proxy (at DrivMan_Init)
int SelectorCtrlMapping_Register_Generic(void); // the built-in kind (at Vhcl_Register)
// At test-run start, from "DrivMan.SelectorCtrlMapping" of the test run; 0 or -1.
int p_SelectorCtrlMapping_New(tInfo *testRunParams);
// Every cycle after the operator: 0, or -1 when the kind's step failed (dm's selector and
// lines then keep their values).
int p_SelectorCtrlMapping_Calc(tDrivMan *dm, double dt);
void p_SelectorCtrlMapping_Delete(void);
// Selector value of a letter: "N" 0, "P" -9, "D" 1, "R" -1, "S" 3, "M" 2; anything else 0.
int GetSelecCtrlFromStr(const char *word);
