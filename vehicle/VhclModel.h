// External vehicle model (model class 57): a vehicle computed by a registered kind or an FMU
// instead of the car body model. So far nothing is registered for it. Also the choice of the car
// body's equations.
#pragma once

struct tInfo;

int VhclModel_New(tInfo *vhclInf); // 0 on success
int VhclModel_Calc(void);          // negative on failure
int VhclModel_Delete(void);
int VhclModel_DeclQuants(void);

// Points the car body's equations (Vhcl_MV_*) at the variant that fits the build: axles, rigid or
// flexible body, mounted cab, platform or engine, force-coupled axles. Sets Vehicle_AxleCoupling
// (two axles only). A refused combination or a variant without equations is logged (class 1)
// and the pointers keep their variant, so that the build fails through its error count.
void VhclModel_SetFcns(void);
