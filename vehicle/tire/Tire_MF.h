// Magic Formula tire kinds "MF52" and "MF61": the parameter summary that user code may ask of
// such a tire. The kinds register through Tire_Register_MagicFormula_52/_61 (Tire.h); their
// instance record and equations are internal (Tire_MF_Internal.h).
#pragma once

// Summary of a Magic Formula tire's data, field order fixed for user code.
struct tMagicFormulaParams {
    double UnloadedRadius; // R0 [m]
    double RimRadius;      // [m]
    double RimWidth;       // [m]
    char Text1[128];       // left empty
    char Text2[128];       // left empty
    double Diameter;       // outer diameter 2 R0 [m]
    double AspectRatio;    // (R0 - rim radius) / width [-]
    double Width;          // [m]
    double RollRadius;     // effective rolling radius at nominal load [m]
    double muMean;         // mean of "Scale.LMUX" and "Scale.LMUY" [-]
    double Cz;             // vertical stiffness [N/m]
    double Damping;        // vertical damping [N s/m]
    double KPUMIN, KPUMAX; // longitudinal slip range [-]
    double ALPMIN, ALPMAX; // side slip range [rad]
    double CAMMIN, CAMMAX; // inclination range [rad]
    double FZMIN, FZMAX;   // load range [N]
    double LSGKP, LSGAL;   // relaxation length scales [-]
};

// Fills out from a Magic Formula instance (cleared first); 0, or -1 for a NULL argument.
int Tire_MagicFormula_GetParams_VK(const void *inst, tMagicFormulaParams *out);
