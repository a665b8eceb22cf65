// Fields of a maneuver step's text (a Dyn text, a Manual channel, a step's Reference), word by
// word in the readers' one number grammar, where the steps once took them by sscanf formats. Test-run
// start (main thread); nothing here is on the cycle.
#pragma once

#include "infofile/Info.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

// A single word is told a number, no number or a number with a tail by the parameter access
// layer's iWordNumber and iWordWhole (core/rt/InfoUtils.h), as every reader tells it.

// One field: a number ("%lg"), a whole number ("%d") or a word (buffer of Size bytes, "%Ns",
// cut to Size - 1 characters).
struct tManTextField {
    double *Num = nullptr;
    int *Whole = nullptr;
    char *Word = nullptr;
    size_t Size = 0;
    tManTextField(double *v) : Num(v) {}
    tManTextField(int *v) : Whole(v) {}
    tManTextField(char *w, size_t size) : Word(w), Size(size) {}
};

// The words of a text that a reader splits into fields itself (a step's text, a start position
// with its lane word, a row of a recording), without its comment as the table reader takes a
// line (iTextUncommented: "#<...>" dropped, any other "#" ends it); blanks, tabs, CR and LF part
// them, and the characters of seps too (NULL: none). The one splitter of the maneuver, start
// position and traffic texts, so that one text has the same fields in every reader.
std::vector<std::string> ManText_Words(const char *text, const char *seps = nullptr);

// The fields of text, a position within the value of key in inf, in order, one word each (its
// words as ManText_Words splits them): the count taken, up to the first word that is no number
// at all where a number is due (a word: the fields from there keep what they held, as sscanf
// left them). Words that no field takes (behind the last field, or from the word where a number
// was due) are warned of by key and file (iExtraWordsWarn), unless rest is given: then they are
// handed there, for a reader that tries another form of the text first. -1 refused: a number
// field holds a number with a tail ("3x", "1,5"), a whole-number field a number with a fraction
// or beyond an int ("2.7", "1e10"): "<pre>: '<value>' holds '<word>', which is no number" (or
// "no whole number"), key and file, counted; the fields keep what they held.
int ManText_Fields(tInfo *inf, const char *key, const char *pre, const char *text,
                   std::initializer_list<tManTextField> fields, std::string *rest = nullptr);

// Where a step's text comes from: the handle and key of its value and the prefix of its
// refusals ("Ego vehicle, Man 0, lat. Step 2"), for the fields read from it.
struct tManTextSource {
    tInfo *inf;
    std::string key, pre;
    int fields(const char *text, std::initializer_list<tManTextField> f,
               std::string *rest = nullptr) const
    {
        return ManText_Fields(inf, key.c_str(), pre.c_str(), text, f, rest);
    }
};
