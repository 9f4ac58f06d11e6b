#pragma once

#include <string>

// The archive service behind the component. None of the operations lets an exception out:
// a failure answers false and leaves its reason for GetLastError.
class IPerformer {
  public:
    virtual ~IPerformer() = default;
    virtual std::wstring GetLastError() = 0;
    virtual bool MakeZip(std::wstring request) = 0;
    virtual bool MakeUnZip(std::wstring request) = 0;
};
