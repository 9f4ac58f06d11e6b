#pragma once

// The three interface bases through which the host drives a component. The host calls them
// through their virtual tables, so the order of the operations below is part of the contract:
// do not reorder, insert or remove anything.

#include "HostTypes.h"

class IInitDoneBase {
  public:
    virtual ~IInitDoneBase() = default;
    virtual bool Init(void* connection) = 0;
    virtual bool setMemManager(void* memoryManager) = 0;
    virtual long GetInfo() = 0;
    virtual void Done() = 0;
};

class ILanguageExtenderBase {
  public:
    virtual ~ILanguageExtenderBase() = default;
    virtual bool RegisterExtensionAs(HostChar** extensionName) = 0;
    virtual long GetNProps() = 0;
    virtual long FindProp(const HostChar* propertyName) = 0;
    virtual const HostChar* GetPropName(long propertyIndex, long languageIndex) = 0;
    virtual bool GetPropVal(const long propertyIndex, tVariant* value) = 0;
    virtual bool SetPropVal(const long propertyIndex, tVariant* value) = 0;
    virtual bool IsPropReadable(const long propertyIndex) = 0;
    virtual bool IsPropWritable(const long propertyIndex) = 0;
    virtual long GetNMethods() = 0;
    virtual long FindMethod(const HostChar* methodName) = 0;
    virtual const HostChar* GetMethodName(const long methodIndex, const long languageIndex) = 0;
    virtual long GetNParams(const long methodIndex) = 0;
    virtual bool GetParamDefValue(const long methodIndex, const long paramIndex,
                                  tVariant* defaultValue) = 0;
    virtual bool HasRetVal(const long methodIndex) = 0;
    virtual bool CallAsProc(const long methodIndex, tVariant* params, const long paramCount) = 0;
    virtual bool CallAsFunc(const long methodIndex, tVariant* result, tVariant* params,
                            const long paramCount) = 0;
};

class LocaleBase {
  public:
    virtual ~LocaleBase() = default;
    virtual void SetLocale(const HostChar* locale) = 0;
};

class IComponentBase : public IInitDoneBase, public ILanguageExtenderBase, public LocaleBase {
  public:
    ~IComponentBase() override = default;
};
