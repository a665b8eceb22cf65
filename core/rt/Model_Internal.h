// What the registry's look-up and the identification of sub-models share: the reading of the
// version that follows a kind name or a file ident's type. Thread of the caller.
#pragma once

// The version word at s: after blanks, the text up to the next blank, as the parameter readers
// take a whole number ("3", "14.0", "0x3"). Text after it is not read. 1 read into *v; 0 when
// no version is there (*v untouched): only blanks, a comment ("# ...") or a word that does not
// begin as a number ("x"); -1 for a number that is no whole one within int ("3x", "1.5").
int model_VersionWord(const char *s, int *v);
