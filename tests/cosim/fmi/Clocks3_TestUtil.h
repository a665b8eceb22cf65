// The model description of the test FMU Clocks3 (tests/cosim/fmi/fmu/Clocks3.c), the stand-in of
// the FMI standard's Clocks model: a Scheduled Execution FMU with a clock of one second, a
// triggered input clock, a countdown clock and the tick counters of its partitions. For the unit
// and end-to-end tests of the clocks.
#pragma once

#include <string>

inline const char *const Clocks3Token = "{5c0c1a3e-7c2b-4d1e-9f10-c10c5000f3a0}";

inline std::string clocks3ModelDescription()
{
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<fmiModelDescription fmiVersion="3.0" modelName="Clocks3" instantiationToken=")") +
           Clocks3Token + R"(">
  <ScheduledExecution modelIdentifier="Clocks3"/>
  <ModelVariables>
    <Float64 name="time" valueReference="0" causality="independent" variability="continuous"/>
    <Clock name="inClock1" valueReference="1001" causality="input" intervalVariability="constant" intervalDecimal="1.0" priority="0"/>
    <Clock name="inClock2" valueReference="1002" causality="input" intervalVariability="triggered" priority="1"/>
    <Clock name="inClock3" valueReference="1003" causality="input" intervalVariability="countdown" priority="2" clocks="1001"/>
    <Int32 name="inClock1Ticks" valueReference="2001" causality="output" clocks="1001"/>
    <Int32 name="inClock2Ticks" valueReference="2002" causality="output" clocks="1002"/>
    <Int32 name="inClock3Ticks" valueReference="2003" causality="output" clocks="1003"/>
    <Int32 name="totalInClockTicks" valueReference="2004" causality="output" clocks="1001 1002 1003"/>
    <Int32 name="result2" valueReference="2005" causality="output" clocks="1002"/>
    <Int32 name="input2" valueReference="2006" causality="input" start="0"/>
    <Int32 name="output3" valueReference="2007" causality="output" clocks="1003"/>
    <Float64 name="partitionTime" valueReference="3001" causality="parameter" variability="fixed" start="0"/>
  </ModelVariables>
  <ModelStructure>
    <Output valueReference="2001"/>
    <Output valueReference="2002"/>
    <Output valueReference="2003"/>
    <Output valueReference="2004"/>
    <Output valueReference="2005"/>
    <Output valueReference="2007"/>
  </ModelStructure>
</fmiModelDescription>
)";
}
