#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Export.h"
#include "IPerformer.h"
#include "PByteArray.h"
#include "PError.h"
#include "crypto/SecretBytes.h"

enum class ArchiveError;
struct PackOptions;
struct PackSource;
enum class NameEncoding;
struct RaiseSite;

// The platform-neutral archive service: parses the JSON requests, packs and unpacks archives and
// keeps the record of the last failure.
class Performer : public IPerformer {
  public:
    Performer();
    ~Performer() override;

    // The message of the last error record; empty when the last call succeeded.
    std::wstring GetLastError() override;
    // {"PathFileZip": "...", "FilePaths": ["...", {"Path": "...", "Name": "..."}, ...],
    //  "Level": 0 to 9, optional[, "Threads": 1 to 64 or "auto"]}
    bool MakeZip(std::wstring request) override;
    // {"PathFileZip": "...", "Path": "destination prefix"[, "Encoding": "auto" or a code page]
    //  [, "Entries": ["name", "folder/"]][, "Threads": 1 to 64 or "auto"]}
    bool MakeUnZip(std::wstring request) override;
    // {"PathFileZip": "...", "Encoding": "auto"}: the listing of Listing.h in `listing`, which
    // is left empty when the call answers false.
    bool ListZip(std::wstring request, std::string& listing) override;

    // Both clear lastError first and answer whether it is still clear at the end.
    bool zipPackage(const std::string& archivePath, const std::vector<std::string>& filePaths);
    bool zipPackage(const std::string& archivePath, const std::vector<PackSource>& sources,
                    const PackOptions& options);
    // Every entry, names without the UTF-8 mark read as "auto" decides.
    bool unzPackage(const std::string& archivePath, const std::string& destination);
    // Names without the UTF-8 mark read in `encoding`; `entries`: the names to extract (see
    // unpack()), every entry when absent; encrypted entries read with `password` (none: null).
    bool unzPackage(const std::string& archivePath, const std::string& destination,
                    NameEncoding encoding, const std::optional<std::vector<std::string>>& entries,
                    int threads = 1, const SecretBytes* password = nullptr);

  protected:
    // One line for the platform's log about an input that was refused for a reason its record
    // cannot tell (which entry, which method); the record itself is raised as usual. This
    // service has no log of its own and drops the line.
    virtual void note(const std::string& text);

    PError lastError;

  private:
    // Runs `work`; a record it raises becomes lastError, any other exception the record
    // `unexpected` raised at `site`. Either way the record's line goes to note() and the answer
    // is false.
    template <typename Work>
    bool guarded(ArchiveError unexpected, RaiseSite site, Work&& work);
};
