#pragma once

// The functions the host looks up by name in the add-in library. The add-in defines them; a host
// takes their types from here (decltype) for the addresses it looks up.

#include <cstdint>

#include "ComponentBase.h"
#include "HostTypes.h"

extern "C" {

// The names of the classes the library can create, as one lasting text; the host must not
// release it.
const HostChar* GetClassNames();
// Creates the class `className` into the empty `slot`; answers the object's address, 0 on failure.
std::int64_t GetClassObject(const HostChar* className, IComponentBase** slot);
// Destroys the object in `slot` and empties it; 0 when done, -1 for an empty slot.
std::int64_t DestroyObject(IComponentBase** slot);
// The host tells its capabilities; answers the ones the add-in uses.
std::int32_t SetPlatformCapabilities(std::int32_t capabilities);

}  // extern "C"
