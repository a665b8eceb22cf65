// The ESP hydraulics of a four-wheel car for the tests and the benchmark: a tandem master
// cylinder of 4 cm^2 behind a mechanical booster (5 x, run-out at 120 bar), front cylinders of
// 20 cm^2 at 0.13 m, rear ones of 10 cm^2 at 0.12 m, valve pipes of 2 ml/(s bar) that keep the
// explicit step well inside its stable range at 1 ms, a 10 ml/s return pump.
#pragma once

#include <string>

inline std::string hydESPParams()
{
    return "Brake.System.Kind = HydESP 5\n"
           "MasterCyl.Area = 4\nMasterCyl.PosCompBore = 1\nMasterCyl.Spring = 10000\n"
           "MasterCyl.Preload = 20\nPedal.Ratio = 4\nPedal2PedalFrc = 300\n"
           "PedalBooster.Mode = Mechanical\nPedalBooster.Amplify = 5\nPedalBooster.RunOut = 120\n"
           "Park.Torque_max:\n\t0\n\t0\n\t1000\n\t1000\n"
           "BrakeCyl.Front.Symmetric = 1\nBrakeCyl.Rear.Symmetric = 1\n"
           "BrakeCyl.FL.Area = 20\nBrakeCyl.FL.Radius = 0.13\nBrakeCyl.FL.PreloadPressure = 0.5\n"
           "BrakeCyl.RL.Area = 10\nBrakeCyl.RL.Radius = 0.12\nBrakeCyl.RL.PreloadPressure = 0.5\n"
           "BrakeCyl.FL.VolPres.Mode = Coeff\nBrakeCyl.FL.Vol2Pres = 30\n"
           "BrakeCyl.RL.VolPres.Mode = Coeff\nBrakeCyl.RL.Vol2Pres = 60\n"
           "BrakeCyl.FL.Ratio = 0.8\nBrakeCyl.RL.Ratio = 0.8\n"
           "Att.VolPres.Mode = Coeff\nAtt.Vol2Pres = 50\n"
           "SuppL.VolPres.Mode = Coeff\nSuppL.Vol2Pres = 50\n"
           "Pump.qMax = 10\nPump.cLoss = 0.01\nPump.Full = 0.05\nPump.Zero = 0.1\n"
           "Pump.pEdge = -0.5\nPump.p63Prcnt = 0.5\nPump.GenVmax = 8\n"
           "LowPresAcc.vMax = 3\nLowPresAcc.pMin = 1\nLowPresAcc.pMax = 5\n"
           "BrakeCyl.Inlet.FrontValves.Symmetric = 1\nBrakeCyl.Inlet.RearValves.Symmetric = 1\n"
           "BrakeCyl.Outlet.FrontValves.Symmetric = 1\nBrakeCyl.Outlet.RearValves.Symmetric = 1\n"
           "BrakeCyl.Inlet.FL.SolV.Orifice.FlowCoeff = 20\nBrakeCyl.Inlet.FL.SolV.Pipe.FlowCoeff = 2\n"
           "BrakeCyl.Inlet.RL.SolV.Orifice.FlowCoeff = 20\nBrakeCyl.Inlet.RL.SolV.Pipe.FlowCoeff = 2\n"
           "BrakeCyl.Outlet.FL.SolV.Orifice.FlowCoeff = 10\nBrakeCyl.Outlet.FL.SolV.Pipe.FlowCoeff = 2\n"
           "BrakeCyl.Outlet.RL.SolV.Orifice.FlowCoeff = 10\nBrakeCyl.Outlet.RL.SolV.Pipe.FlowCoeff = 2\n"
           "Pilot.SolV.Orifice.FlowCoeff = 30\nPilot.SolV.Pipe.FlowCoeff = 2\n"
           "Suction.SolV.Orifice.FlowCoeff = 30\nSuction.SolV.Pipe.FlowCoeff = 2\n"
           "Pilot.PresLimV.pOpen = 150\nPilot.PresLimV.Orifice.FlowCoeff = 20\n"
           "Pilot.PresLimV.Pipe.FlowCoeff = 2\n"
           "BrakeCyl.Inlet.FL.CheckV.Orifice.FlowCoeff = 10\nBrakeCyl.Inlet.FL.CheckV.Pipe.FlowCoeff = 2\n"
           "BrakeCyl.Inlet.RL.CheckV.Orifice.FlowCoeff = 10\nBrakeCyl.Inlet.RL.CheckV.Pipe.FlowCoeff = 2\n"
           "Pilot.CheckV.Orifice.FlowCoeff = 10\nPilot.CheckV.Pipe.FlowCoeff = 2\n"
           "LowPresAcc.CheckV.Orifice.FlowCoeff = 10\nLowPresAcc.CheckV.Pipe.FlowCoeff = 2\n";
}
