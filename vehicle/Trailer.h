// Trailers: the chain of trailers a test run attaches to the vehicle. So far no trailer model
// exists; with no trailer attached every call succeeds and does nothing.
#pragma once

struct tInfo;

int Trailer_Init(void);
int Trailer_DeclQuants(void);
int Trailer_New(void);                   // negative on failure
int Trailer_SoftNew(void);               // negative on failure
int Trailer_Calc(double dt);             // negative on failure
int Trailer_StaticCond_Calc(void);       // negative on failure
int CarAndTrailer_StaticCond_Calc(void); // negative on failure
int Trailer_ModelCheck_BeforePre(tInfo *inf);
int Trailer_ModelCheck_AfterPre(tInfo *inf); // negative on failure
int Trailer_Delete(void);
int Trailer_SoftDelete(void);
int Trailer_Cleanup(void);
