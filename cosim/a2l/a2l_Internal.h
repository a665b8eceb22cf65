// What the files of the A2L module share beside its public header.
#pragma once

// Points every declared element of a variable ("<ddName>" or "<ddName>[i]") at the dummy of its
// quantity type; an element that is not declared is warned about.
void a2l_detachQuants(const char *ddName, int nDDValue);

// Empties the conflict list of the A2L reader (a project is being released).
void a2l_ClearConflicts(void);
