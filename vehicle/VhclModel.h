// External vehicle model (model class 57): a vehicle computed by a registered kind or an FMU
// instead of the car body model. So far nothing is registered for it.
#pragma once

struct tInfo;

int VhclModel_New(tInfo *vhclInf); // 0 on success
int VhclModel_Calc(void);          // negative on failure
int VhclModel_Delete(void);
int VhclModel_DeclQuants(void);
