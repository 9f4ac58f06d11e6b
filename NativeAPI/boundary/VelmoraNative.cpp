/*
 * Answers the host's questions about the component and carries out its method calls. The host
 * turns a name into an index with FindMethod, and CallAsFunc uses that index to pick a Meth
 * function, which reads its inputs from the parameter records and writes outputs into them and
 * into the result. Init supplies the archive service and setMemManager the allocator for texts
 * handed to the host, so both must come before calls that need them. Without a service the archive
 * methods give false and GetLastError says why.
 */
#include "VelmoraNative.h"

#include <cstring>
#include <utility>

#include "HostValues.h"
#include "Utf8.h"

// Both come from CMakeLists.txt: the project's version and the VELMORA_DESCRIPTION_URL setting.
#if !defined(VELMORA_VERSION) || !defined(VELMORA_DESCRIPTION_URL)
#error "VELMORA_VERSION and VELMORA_DESCRIPTION_URL come from the build"
#endif

namespace {

// Two steps are needed because ## pastes its argument unexpanded: used directly, it would form
// LVELMORA_VERSION instead of a wide literal of the version text.
#define VELMORA_WIDEN2(text) L##text
#define VELMORA_WIDEN(text) VELMORA_WIDEN2(text)

constexpr const wchar_t* kVersion = VELMORA_WIDEN(VELMORA_VERSION);
constexpr const wchar_t* kNotInitialised = L"The component is not initialised";

constexpr long kInfoVersion = 2004;

// Both name tables and kParamCounts follow the order of the Method enum. One index serves all
// three and the switch in CallAsFunc, so a new method must take the same place in each.
constexpr const wchar_t* kEnglishNames[VelmoraNative::MethodCount] = {
    L"GetVersion", L"GetDescription", L"GetLastError", L"MakeZip", L"MakeUnZip", L"ListZip"};
constexpr const wchar_t* kRussianNames[VelmoraNative::MethodCount] = {
    L"ПолучитьНомерВерсии", L"ПолучитьОписание", L"ПолучитьОшибку",
    L"СоздатьZIP",          L"РаспаковатьZIP",   L"СписокZIP"};
// These counts include output parameters: GetDescription fills all 7, and ListZip takes the
// request in the first and returns the listing in the second.
constexpr long kParamCounts[VelmoraNative::MethodCount] = {0, 7, 1, 1, 1, 2};

constexpr const wchar_t* kDescriptionName =
    L"Orvik: пример мобильного драйвера пожключаемого оборудования";
constexpr const wchar_t* kDescriptionText =
    L"Пример мобильного драйвера пожключаемого оборудования";
constexpr const wchar_t* kDescriptionEquipment = L"СканерШтрихкода,ПринтерЧеков";
constexpr std::int32_t kDescriptionNumber = 1001;
constexpr const wchar_t* kDescriptionUrl = VELMORA_WIDEN(VELMORA_DESCRIPTION_URL);

// Indexes come from the host as signed numbers, so both ends are tested before a table is read.
bool isMethodIndex(long index) {
    return index >= 0 && index < VelmoraNative::MethodCount;
}

// Booleans and integers change only the type code and their value bytes.
void setBoolResult(tVariant* record, bool value) {
    record->typeCode = VariantBool;
    record->value.bytes[0] = value ? 1 : 0;
}

void setInt32Result(tVariant* record, std::int32_t value) {
    record->typeCode = VariantInt32;
    std::memcpy(record->value.bytes, &value, sizeof value);
}

// Runs a host-called operation; nothing may escape into the host.
template <typename Result, typename Operation>
Result guarded(Result onFailure, Operation&& operation) noexcept {
    try {
        return operation();
    } catch (...) {
        return onFailure;
    }
}

}  // namespace

VelmoraNative::VelmoraNative(const std::wstring& className, ArchiveServiceFactory serviceFactory)
    : name(className), makeService(std::move(serviceFactory)) {}

VelmoraNative::~VelmoraNative() = default;

bool VelmoraNative::Init(void* hostConnection) {
    connection = static_cast<IAddInDefBaseEx*>(hostConnection);
    if (connection == nullptr) {
        return false;
    }
    try {
        // An empty factory, or one that returns null, also leaves the component without a service
        // while Init still answers true. A repeated Init replaces the earlier service.
        service = makeService ? makeService(connection) : nullptr;
    } catch (...) {
        // Without a service the archive methods answer "not initialised"; the host still gets
        // its connection acknowledged.
        service.reset();
    }
    return true;
}

bool VelmoraNative::setMemManager(void* hostMemoryManager) {
    // The pointer is stored even when null; text copies then come back null until a manager is
    // set.
    memoryManager = static_cast<IMemoryManager*>(hostMemoryManager);
    return memoryManager != nullptr;
}

long VelmoraNative::GetInfo() {
    return kInfoVersion;
}

// Nothing is released here; the service lives until the component is destroyed or Init replaces
// it.
void VelmoraNative::Done() {}

// The name is copied into host memory, so this answers false until setMemManager has supplied a
// manager.
bool VelmoraNative::RegisterExtensionAs(HostChar** extensionName) {
    return guarded(false, [&] {
        *extensionName = AllocAndConvert(name);
        return *extensionName != nullptr;
    });
}

// The component has no properties, so the lookups below answer -1, null or false for whatever
// index or name they get.
long VelmoraNative::GetNProps() {
    return 0;
}
long VelmoraNative::FindProp(const HostChar*) {
    return -1;
}
const HostChar* VelmoraNative::GetPropName(long, long) {
    return nullptr;
}
bool VelmoraNative::GetPropVal(const long, tVariant*) {
    return false;
}
bool VelmoraNative::SetPropVal(const long, tVariant*) {
    return false;
}
bool VelmoraNative::IsPropReadable(const long) {
    return false;
}
bool VelmoraNative::IsPropWritable(const long) {
    return false;
}

long VelmoraNative::GetNMethods() {
    return MethodCount;
}

long VelmoraNative::findName(const wchar_t* const names[], const std::wstring& wanted, long count) {
    for (long i = 0; i < count; ++i) {
        // The comparison is exact, including case: "getversion" is not found.
        if (wanted == names[i]) {
            return i;
        }
    }
    return -1;
}

long VelmoraNative::FindMethod(const HostChar* methodName) {
    return guarded(-1L, [&] {
        // A null name becomes an empty string, which matches no entry and ends in -1.
        const std::wstring wanted = convFromShortWchar(methodName);
        const long index = findName(kEnglishNames, wanted, MethodCount);
        // Both tables yield the same index for a method, so later calls don't depend on the
        // language used.
        return index != -1 ? index : findName(kRussianNames, wanted, MethodCount);
    });
}

const HostChar* VelmoraNative::GetMethodName(const long methodIndex, const long languageIndex) {
    if (!isMethodIndex(methodIndex)) {
        return nullptr;
    }
    const wchar_t* const* names = nullptr;
    if (languageIndex == 0) {
        names = kEnglishNames;
    } else if (languageIndex == 1) {
        names = kRussianNames;
    } else {
        return nullptr;
    }
    // Each call allocates a new copy in host memory, and the answer is null when that fails.
    return guarded<const HostChar*>(nullptr, [&] { return AllocAndConvert(names[methodIndex]); });
}

long VelmoraNative::GetNParams(const long methodIndex) {
    return isMethodIndex(methodIndex) ? kParamCounts[methodIndex] : 0;
}

// No parameter has a default. The record is still marked empty, so its earlier type code doesn't
// remain.
bool VelmoraNative::GetParamDefValue(const long, const long, tVariant* defaultValue) {
    if (defaultValue != nullptr) {
        defaultValue->typeCode = VariantEmpty;
    }
    return false;
}

// Every method is a function, which is why CallAsProc refuses all calls.
bool VelmoraNative::HasRetVal(const long) {
    return true;
}

bool VelmoraNative::CallAsProc(const long, tVariant*, const long) {
    return false;
}

// False means the call was not carried out. A failed archive operation returns true and puts false
// into the result. The parameter count is not consulted, so `params` must hold at least as many
// records as kParamCounts gives for the method.
bool VelmoraNative::CallAsFunc(const long methodIndex, tVariant* result, tVariant* params,
                               const long /*paramCount*/) {
    if (!isMethodIndex(methodIndex) || result == nullptr) {
        return false;
    }
    // GetVersion takes no parameters, so a null array is accepted for it.
    if (kParamCounts[methodIndex] > 0 && params == nullptr) {
        return false;
    }
    return guarded(false, [&] {
        switch (methodIndex) {
            case MethodGetVersion:
                return MethGetVersion(result);
            case MethodGetDescription:
                return MethGetDescription(result, params);
            case MethodGetLastError:
                return MethGetLastError(result, params);
            case MethodMakeZip:
                return MethMakeZip(result, params);
            case MethodMakeUnZip:
                return MethMakeUnZip(result, params);
            case MethodListZip:
                return MethListZip(result, params);
            default:
                return false;
        }
    });
}

void VelmoraNative::SetLocale(const HostChar*) {}

HostChar* VelmoraNative::AllocAndConvert(const std::wstring& text, std::uint32_t* length) {
    // The global qualifier reaches the free function, which this member's name hides. Passing
    // c_str() means the copy ends at the first zero character in the text.
    return ::AllocAndConvert(memoryManager, text.c_str(), length);
}

tVariant VelmoraNative::AllocAndConvertVariant(const std::wstring& text) {
    return ::AllocAndConvertVariant(memoryManager, text.c_str());
}

bool VelmoraNative::MethGetVersion(tVariant* result) {
    *result = AllocAndConvertVariant(kVersion);
    // A missing host copy makes the whole call fail here.
    return result->value.textValue != nullptr;
}

bool VelmoraNative::MethGetDescription(tVariant* result, tVariant* params) {
    // All seven records are outputs. The texts replace whole records, while the number and the
    // booleans touch only the type code and value bytes.
    params[0] = AllocAndConvertVariant(kDescriptionName);
    params[1] = AllocAndConvertVariant(kDescriptionText);
    params[2] = AllocAndConvertVariant(kDescriptionEquipment);
    setInt32Result(&params[3], kDescriptionNumber);
    setBoolResult(&params[4], false);
    setBoolResult(&params[5], true);
    params[6] = AllocAndConvertVariant(kDescriptionUrl);
    setBoolResult(result, true);
    return true;
}

bool VelmoraNative::MethGetLastError(tVariant* result, tVariant* params) {
    // This stays usable before Init or after a failed factory, when it gives the fixed message.
    const std::wstring message = service ? service->GetLastError() : kNotInitialised;
    // Through UTF-8 as the listing goes, so a character beyond U+FFFF becomes its surrogate pair.
    params[0] = AllocAndConvertUtf8Variant(memoryManager, wstr2str(message));
    // The message travels in the parameter; the return value is 0 in every case.
    setInt32Result(result, 0);
    return true;
}

bool VelmoraNative::MethMakeZip(tVariant* result, tVariant* params) {
    std::wstring request;
    // The reader's answer is not used: a record that is not text leaves the request empty, and the
    // service receives it that way.
    GetString(params[0], &request);
    // The test of the service comes first, so without one the result is false and nothing is
    // called.
    setBoolResult(result, service && service->MakeZip(std::move(request)));
    return true;
}

bool VelmoraNative::MethMakeUnZip(tVariant* result, tVariant* params) {
    std::wstring request;
    GetString(params[0], &request);
    setBoolResult(result, service && service->MakeUnZip(std::move(request)));
    return true;
}

bool VelmoraNative::MethListZip(tVariant* result, tVariant* params) {
    std::wstring request;
    // The request is copied out before the second parameter is written.
    GetString(params[0], &request);
    std::string listing;
    // When listing fails, the second parameter still becomes a text record of length 0, and
    // anything the service had put into `listing` is not passed on.
    const bool listed = service && service->ListZip(std::move(request), listing);
    // The host's copy is made straight from the UTF-8 text, which is dropped right after.
    params[1] = AllocAndConvertUtf8Variant(memoryManager, listed ? listing : std::string());
    // Swapping with a temporary gives the memory back at once; clear() would normally keep the
    // capacity until the function returns.
    std::string().swap(listing);
    setBoolResult(result, listed);
    return true;
}
