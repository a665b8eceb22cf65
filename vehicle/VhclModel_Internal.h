// What the files of the external vehicle model share.
#pragma once

// Forgets every tire record that the tire services keep, and their handles in the tire handle
// table (the records themselves belong to the kind, which may have freed them already).
void vhclModel_Tire_Forget(void);
