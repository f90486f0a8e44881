// GDK key values to the virtual key codes of the Windows keyboard, which the portable code
// speaks (F12 is 123).
#pragma once

#include <cstdint>

namespace arbora {

// The key value should be the unshifted one of the key (level 0), so that Shift+1 is still the
// key '1'. 0 for keys without a code.
std::uint32_t VirtualKeyFromKeyval(unsigned int keyval);

}  // namespace arbora
