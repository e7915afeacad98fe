// The maker's in-place editor for one header byte: a four-digit number that
// the arrow keys raise and lower and Enter accepts.
#pragma once

#include <cstdint>

#include "machine.h"

namespace kvt {

// Prints v as four decimal digits with leading zeros, one character at a
// time; the cursor ends after the fourth digit.
void show_value(Machine& machine, std::uint8_t v);

// Edits field in place until Enter. Up and Right raise it, Down and Left
// lower it, wrapping at 0 and 255; the number is drawn again after every
// key and once more at the end, leaving the cursor after it. Returns false
// when input ends first; the field then holds what had been chosen so far.
bool edit_value(Machine& machine, std::uint8_t& field);

}  // namespace kvt
