#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ComponentBase.h"
#include "HostInterfaces.h"
#include "IPerformer.h"

// Makes the archive service for a component that Init connected to the host. The add-in hands
// the component its own, so the component does not depend on the layer that implements it.
using ArchiveServiceFactory = std::function<std::unique_ptr<IPerformer>(IAddInDefBaseEx*)>;

// The component "Velmora": six methods, each under an English and a Russian name. The archive
// work goes to the service that Init creates through the factory.
class VelmoraNative final : public IComponentBase {
  public:
    enum Method : long {
        MethodGetVersion = 0,
        MethodGetDescription,
        MethodGetLastError,
        MethodMakeZip,
        MethodMakeUnZip,
        MethodListZip,
        MethodCount
    };

    VelmoraNative(const std::wstring& className, ArchiveServiceFactory serviceFactory);
    ~VelmoraNative() override;

    // IInitDoneBase
    bool Init(void* connection) override;
    bool setMemManager(void* memoryManager) override;
    long GetInfo() override;
    void Done() override;

    // ILanguageExtenderBase
    bool RegisterExtensionAs(HostChar** extensionName) override;
    long GetNProps() override;
    long FindProp(const HostChar* propertyName) override;
    const HostChar* GetPropName(long propertyIndex, long languageIndex) override;
    bool GetPropVal(const long propertyIndex, tVariant* value) override;
    bool SetPropVal(const long propertyIndex, tVariant* value) override;
    bool IsPropReadable(const long propertyIndex) override;
    bool IsPropWritable(const long propertyIndex) override;
    long GetNMethods() override;
    long FindMethod(const HostChar* methodName) override;
    const HostChar* GetMethodName(const long methodIndex, const long languageIndex) override;
    long GetNParams(const long methodIndex) override;
    bool GetParamDefValue(const long methodIndex, const long paramIndex,
                          tVariant* defaultValue) override;
    bool HasRetVal(const long methodIndex) override;
    bool CallAsProc(const long methodIndex, tVariant* params, const long paramCount) override;
    bool CallAsFunc(const long methodIndex, tVariant* result, tVariant* params,
                    const long paramCount) override;

    // LocaleBase
    void SetLocale(const HostChar* locale) override;

  private:
    static long findName(const wchar_t* const names[], const std::wstring& name, long count);
    HostChar* AllocAndConvert(const std::wstring& text, std::uint32_t* length = nullptr);
    tVariant AllocAndConvertVariant(const std::wstring& text);

    bool MethGetVersion(tVariant* result);
    bool MethGetDescription(tVariant* result, tVariant* params);
    bool MethGetLastError(tVariant* result, tVariant* params);
    bool MethMakeZip(tVariant* result, tVariant* params);
    bool MethMakeUnZip(tVariant* result, tVariant* params);
    bool MethListZip(tVariant* result, tVariant* params);

    IAddInDefBaseEx* connection = nullptr;    // the host's; not owned
    IMemoryManager* memoryManager = nullptr;  // the host's; not owned
    std::wstring name;
    ArchiveServiceFactory makeService;
    std::unique_ptr<IPerformer> service;
};
