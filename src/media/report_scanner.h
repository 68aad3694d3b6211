// A bounded, allocation-safe reader of report text by scanf-style patterns.
// Text fields are read into std::string, so they may be of any length.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace vexa {

using ScanTarget = std::variant<int*, float*, double*, std::string*>;

// Reads `text` by `pattern` as sscanf would and stores each converted item
// in the next target; answers the number of items stored (0, never EOF,
// when the text ends before the first one). Directives:
//   white space  skips any amount (also none) of white space in the text
//   %d           optional sign and decimal digits, into int* (saturating)
//   %f, %lf      a number as strtof/strtod read it in the C locale, into
//                float* / double*
//   %s           a run of non-white-space, into std::string*
//   %[...]       a run of the listed bytes (%[^...] of the others), into
//                std::string*; no ranges
//   %%, others   that byte, literally
// Leading white space is skipped by %d, %f, %lf and %s, not by %[ or
// literals. A target of the wrong kind stops the scan there. When `end` is
// given it receives the offset in `text` where reading stopped.
int scanText(std::string_view text, std::string_view pattern,
             std::initializer_list<ScanTarget> targets, size_t* end = nullptr);

}  // namespace vexa
