// The library's host entry points.

#include <cstdint>
#include <memory>
#include <new>

#include "AddInEntryPoints.h"
#include "ArchiveServiceFactory.h"
#include "ComponentBase.h"
#include "Export.h"
#include "HostValues.h"
#include "VelmoraNative.h"

namespace {

constexpr const wchar_t* kClassName = L"Velmora";

// Made on first use, lives as long as the library; the host must not release it. Owned, so that a
// host that unloads the library (dlclose) does not lose the block each time.
std::unique_ptr<HostChar[]> gClassNames;

}  // namespace

extern "C" {

VELMORA_EXPORT const HostChar* GetClassNames() {
    if (gClassNames == nullptr) {
        try {
            HostChar* names = nullptr;
            convToShortWchar(&names, kClassName);
            gClassNames.reset(names);
        } catch (...) {
            return nullptr;
        }
    }
    return gClassNames.get();
}

VELMORA_EXPORT std::int64_t GetClassObject(const HostChar* className, IComponentBase** slot) {
    if (slot == nullptr || *slot != nullptr) {
        return 0;
    }
    try {
        if (convFromShortWchar(className) != kClassName) {
            *slot = nullptr;
            return 0;
        }
        *slot = new VelmoraNative(kClassName, createArchiveService);
        return reinterpret_cast<std::intptr_t>(*slot);
    } catch (...) {
        *slot = nullptr;
        return 0;
    }
}

VELMORA_EXPORT std::int64_t DestroyObject(IComponentBase** slot) {
    if (slot == nullptr || *slot == nullptr) {
        return -1;
    }
    delete *slot;
    *slot = nullptr;
    return 0;
}

VELMORA_EXPORT std::int32_t SetPlatformCapabilities(std::int32_t /*capabilities*/) {
    return 1;
}

}  // extern "C"
