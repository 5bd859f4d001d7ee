#pragma once

#include "zo/room/description.hpp"

namespace zo::room {

// The generator's payload at `now` seconds since the room started.
bt::Bytes generate(const Generator &generator, double now);

}  // namespace zo::room
