// Macro families: #define bodies that pair only with their uses (see
// macro_families.cpp).
#pragma once

#include "bracket_text.h"

// Where the text does not pair, its macro bodies that do not pair among
// themselves are read at their uses: where, each use expanded (bodies
// used in bodies too), the text pairs, or its code pairs with the families
// out while the expanded text does not (the fault is in the code), the
// brackets of the bodies that a use or an expansion completes are set
// aside. A body that nothing uses and that does not pair expanded stays,
// and so do all where only the families hold the fault.
void settle_macro_families(bracket_text& text);
