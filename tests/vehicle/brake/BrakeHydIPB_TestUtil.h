// The integrated power brake of a four-wheel car for the tests: a tandem master cylinder of
// 4 cm^2 with a soft pedal-feel emulator, a 5 cm^2 plunger at 1000 rad/m driven by a DC motor
// (20 bar per Nm at the plunger) under a pressure-to-torque controller, the wheel cylinders and
// valve pipes of the ESP set.
#pragma once

#include <string>

// Each call builds a new std::string, so a test can erase or append entries in its own copy
// without touching another test's set. The adjacent literals join with nothing between them: each
// entry has to carry its own newline, or it would run into the next key. The last entry ends in
// one too, so appended text starts on a fresh line.
inline std::string hydIPBParams()
{
    // Plunger gain: 1 Nm at 1000 rad/m gives 1000 N, and over 5 cm^2 that is 2e6 Pa or 20 bar, so
    // Area and Ratio have to change together to keep it. The stiffest volume, a rear cylinder at
    // 60 bar/ml, behind a 2 ml/(s bar) pipe settles at 120 per second, 0.12 per 1 ms step; larger
    // pipe coefficients eat into that margin. Keys stand only for FL, RL, chamber 1 and booster 1,
    // with the Symmetric switches covering their partners. The three valves with Active = 0 have
    // no flow coefficients here, so a test that enables one should supply them.
    return "Brake.System.Kind = HydIPB\n"
           "MasterCyl.Area = 4\nMasterCyl.PosCompBore_1 = 1\nMasterCyl.PosCompBore_2 = 1\n"
           "MasterCyl.Spring_1 = 5000\nMasterCyl.Spring_2 = 5000\nMasterCyl.Preload = 20\n"
           "Pedal.Ratio = 4\nPedal2PedalFrc = 300\n"
           "Park.Torque_max:\n\t0\n\t0\n\t1000\n\t1000\n"
           "PresBooster.Mode = PresBuildCyl\nPresBooster.Area = 5\nPresBooster.Cyl2Motor.Ratio = 1000\n"
           "PresBooster.Motor.Mode = DCMotor\nPresBooster.Motor.Kt = 0.05\n"
           "PresBooster.Motor.Inertia = 1e-5\nPresBooster.Motor.ViscFric = 1e-5\n"
           "PresBooster.Motor.CurrentCtrl.P = 10\nPresBooster.Motor.CurrentCtrl.I = 2000\n"
           "PresBooster.Ctrl.Mode = PresBuildCyl_Ctrl\nPresBooster.Ctrl.ConvertPres2Trq = 1\n"
           "PresBooster.Ctrl.Amplify = 1\n"
           "BrakeCyl.Front.Symmetric = 1\nBrakeCyl.Rear.Symmetric = 1\n"
           "BrakeCyl.FL.Area = 20\nBrakeCyl.FL.Radius = 0.13\nBrakeCyl.FL.PreloadPressure = 0.5\n"
           "BrakeCyl.RL.Area = 10\nBrakeCyl.RL.Radius = 0.12\nBrakeCyl.RL.PreloadPressure = 0.5\n"
           "BrakeCyl.FL.VolPres.Mode = Coeff\nBrakeCyl.FL.Vol2Pres = 30\n"
           "BrakeCyl.RL.VolPres.Mode = Coeff\nBrakeCyl.RL.Vol2Pres = 60\n"
           "DamperChambers.Symmetric = 1\nDamperChamber1.VolPres.Mode = Coeff\n"
           "DamperChamber1.Vol2Pres = 50\nEmulator.VolPres.Mode = Coeff\nEmulator.Vol2Pres = 2\n"
           "BrakeCyl.Inlet.FrontValves.Symmetric = 1\nBrakeCyl.Inlet.RearValves.Symmetric = 1\n"
           "BrakeCyl.Outlet.FrontValves.Symmetric = 1\nBrakeCyl.Outlet.RearValves.Symmetric = 1\n"
           "ChamberValves.Symmetric = 1\nPresBoosterValves.Symmetric = 1\n"
           "BrakeCyl.Inlet.FL.SolV.Orifice.FlowCoeff = 20\nBrakeCyl.Inlet.FL.SolV.Pipe.FlowCoeff = 2\n"
           "BrakeCyl.Inlet.RL.SolV.Orifice.FlowCoeff = 20\nBrakeCyl.Inlet.RL.SolV.Pipe.FlowCoeff = 2\n"
           "BrakeCyl.Outlet.FL.SolV.Orifice.FlowCoeff = 10\nBrakeCyl.Outlet.FL.SolV.Pipe.FlowCoeff = 2\n"
           "BrakeCyl.Outlet.RL.SolV.Orifice.FlowCoeff = 10\nBrakeCyl.Outlet.RL.SolV.Pipe.FlowCoeff = 2\n"
           "Chamber1.SolV.Orifice.FlowCoeff = 30\nChamber1.SolV.Pipe.FlowCoeff = 2\n"
           "PresBooster1.SolV.Orifice.FlowCoeff = 30\nPresBooster1.SolV.Pipe.FlowCoeff = 2\n"
           "Emulator.SolV.Orifice.FlowCoeff = 30\nEmulator.SolV.Pipe.FlowCoeff = 2\n"
           "Reservoir.SolV.Orifice.FlowCoeff = 30\nReservoir.SolV.Pipe.FlowCoeff = 2\n"
           "PresBooster1.PresLimV.Active = 0\nChamber1.CheckV.Active = 0\n"
           "PresBooster1.CheckV.Active = 0\n"
           "BrakeCyl.Inlet.FL.CheckV.Orifice.FlowCoeff = 10\nBrakeCyl.Inlet.FL.CheckV.Pipe.FlowCoeff = 2\n"
           "BrakeCyl.Inlet.RL.CheckV.Orifice.FlowCoeff = 10\nBrakeCyl.Inlet.RL.CheckV.Pipe.FlowCoeff = 2\n"
           "PresBooster.CheckV.Orifice.FlowCoeff = 10\nPresBooster.CheckV.Pipe.FlowCoeff = 2\n"
           "Emulator.CheckV.Orifice.FlowCoeff = 10\nEmulator.CheckV.Pipe.FlowCoeff = 2\n"
           "Reservoir.CheckV.Orifice.FlowCoeff = 10\nReservoir.CheckV.Pipe.FlowCoeff = 2\n";
}
