// Traffic lights of the test run with mode, state and remaining time. So far no light is
// created: a road without traffic lights.
#pragma once

int TrfLight_Init(void);
int TrfLight_DeclQuants(void);
int TrfLight_New(void);  // negative on failure
int TrfLight_Calc(void); // negative on failure
int TrfLight_Delete(void);
int TrfLight_Cleanup(void);
