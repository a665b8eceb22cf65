// The body equations of the semitrailers and drawbar trailers as the trailer model calls them: the three operations
// of each model over the trailer record handed in, and the set-up check of the carriers. The
// selection, TrailerMV_SetFcns, is declared with the record. Cycle thread (the check and the
// selection: test-run start); nothing here allocates.
#pragma once

#include "vehicle/trailer/TrailerData.h"

// ---- the models: kinematics, dynamics, rotation of Fr1 alone ----
// Kinematics: (coordinates, rates, suspension kinematics) => Fr1, coupling points, carriers,
// and the trailer slot's work area. Dynamics: (work area, bodies, forces) => qpp into the
// coordinates' fields, accelerations of Fr1, coupling points and carriers, A and B.
// Semi_1Axle: wheels FL, FR
void Trailer_Semi1Axle_MV_Kin_Calc(tTrailerData *tr);
void Trailer_Semi1Axle_MV_Dyn_Calc(tTrailerData *tr);
void Trailer_Semi1Axle_MV_Fr1_Tr2Fr0_Calc(tTrailerData *tr);
// Semi_2Axle: wheels FL, FR, RL, RR
void Trailer_Semi2Axle_MV_Kin_Calc(tTrailerData *tr);
void Trailer_Semi2Axle_MV_Dyn_Calc(tTrailerData *tr);
void Trailer_Semi2Axle_MV_Fr1_Tr2Fr0_Calc(tTrailerData *tr);
// Semi_3Axle: wheels FL, FR, RL, RR, ML, MR
void Trailer_Semi3Axle_MV_Kin_Calc(tTrailerData *tr);
void Trailer_Semi3Axle_MV_Dyn_Calc(tTrailerData *tr);
void Trailer_Semi3Axle_MV_Fr1_Tr2Fr0_Calc(tTrailerData *tr);
// Drawbar_2Axle: wheels FL, FR on the turntable, RL, RR on the frame; turntable and drawbar
void Trailer_Drawbar2Axle_MV_Kin_Calc(tTrailerData *tr);
void Trailer_Drawbar2Axle_MV_Dyn_Calc(tTrailerData *tr);
void Trailer_Drawbar2Axle_MV_Fr1_Tr2Fr0_Calc(tTrailerData *tr);
// Drawbar_3Axle: wheels FL, FR on the turntable, RL, RR, ML, MR on the frame
void Trailer_Drawbar3Axle_MV_Kin_Calc(tTrailerData *tr);
void Trailer_Drawbar3Axle_MV_Dyn_Calc(tTrailerData *tr);
void Trailer_Drawbar3Axle_MV_Fr1_Tr2Fr0_Calc(tTrailerData *tr);

// A carrier that its travel moves without mass or inertia makes the travel's pivot zero and
// its acceleration infinite. -1 when every carrier of tr's nWheel wheels moves some mass along
// its travel (mass |dCoM_dq0_1|^2 + dOmega_dq0_1 . I dOmega_dq0_1 > 0 for the present
// suspension kinematics), else the number of the first wheel (0 FL .. 5 MR) whose does not.
int TrailerMV_CarrierCheck(const tTrailerData *tr);
