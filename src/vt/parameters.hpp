#pragma once
// Control-sequence parameters as the parser hands them to its receiver: a list
// of parameters, each one or more 16-bit subparameters (written with colons,
// as in "38:5:1"). An empty parameter reads as one subparameter 0.

#include <cstdint>
#include <span>

namespace ondrel::vt {

using Parameter = std::span<const std::uint16_t>;
using Parameters = std::span<const Parameter>;

// The first subparameter of the first parameter; 1 when there is none or it is 0.
[[nodiscard]] std::uint16_t first_param_or_one(Parameters params);

}  // namespace ondrel::vt
