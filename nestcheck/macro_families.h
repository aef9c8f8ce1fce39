// Macro families: #define bodies that pair only with their uses (see
// macro_families.cpp).
#pragma once

#include "bracket_text.h"

// Where the text does not pair, its macro bodies that do not pair among
// themselves are read at their uses: where, each use expanded (bodies
// used in bodies too), the text pairs, the brackets of the bodies that a
// use or an expansion completes are set aside. Where it does not, only
// the bodies that pair expanded and those they use are, unless the code
// does not pair without the families and those do not pair as they stand:
// then all of them are, as they would only add errors to the code's.
void settle_macro_families(bracket_text& text);
