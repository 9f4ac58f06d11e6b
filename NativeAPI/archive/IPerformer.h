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
    // The listing of an archive as JSON text in UTF-8; empty when the answer is false. Added
    // behind the first slots, which keep their places.
    virtual bool ListZip(std::wstring request, std::string& listing) = 0;
};
