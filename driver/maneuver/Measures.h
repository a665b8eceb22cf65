// Measures used in maneuver conditions (distances, time to collision, shortest paths): their
// functions in the expression language.
#pragma once

int Measures_AddRTExpr(void); // declares the measure functions; 0
