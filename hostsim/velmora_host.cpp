// velmora-host: calls one method of the add-in the way the host platform would, for trying the
// add-in on a desktop.
//
//   velmora-host [--addin PATH] [--verbose] [--table] METHOD [JSON-REQUEST]
//
// A call prints its answer and nothing else: the add-in's lines for the platform log go to
// stderr only with --verbose (or VELMORA_LOG=1). ListZip prints the listing's JSON alone when it
// answers true, or with --table a table of the entries.
// Exit status: 0 when the method answered true, 1 when it answered false, 2 on misuse.

#include <android/log.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HostSimulator.h"

namespace {

constexpr int kAnsweredTrue = 0;
constexpr int kAnsweredFalse = 1;
constexpr int kMisuse = 2;

void printUsage(std::ostream& out) {
    out << "usage: velmora-host [--addin PATH] [--verbose] [--table] METHOD [JSON-REQUEST]\n"
           "\n"
           "Calls one method of the add-in as the host platform would and prints its answer;\n"
           "the exit status is 0 when it answered true, 1 when false, 2 on misuse.\n"
           "\n"
           "Methods (English or Russian name), each with an example:\n"
           "  MakeZip / СоздатьZIP          pack files and folders into an archive\n"
           "      velmora-host MakeZip '{\"PathFileZip\":\"out.zip\",\"FilePaths\":[\"docs/\"]}'\n"
           "  MakeUnZip / РаспаковатьZIP    extract an archive into a folder\n"
           "      velmora-host MakeUnZip '{\"PathFileZip\":\"out.zip\",\"Path\":\"dest/\"}'\n"
           "  ListZip / СписокZIP           list an archive's entries as JSON (or --table)\n"
           "      velmora-host --table ListZip '{\"PathFileZip\":\"out.zip\"}'\n"
           "  GetLastError / ПолучитьОшибку why the last call failed (each run is a new\n"
           "      component, so a failing call prints it itself)\n"
           "      velmora-host GetLastError\n"
           "  GetVersion / ПолучитьНомерВерсии  the add-in's version\n"
           "      velmora-host GetVersion\n"
           "  GetDescription / ПолучитьОписание  the add-in's description\n"
           "      velmora-host GetDescription\n"
           "\n"
           "Options:\n"
           "  --addin PATH  the add-in library to load\n"
           "  --verbose     also print the add-in's log lines on stderr (or VELMORA_LOG=1)\n"
           "  --table       ListZip prints a table of the entries, not JSON\n";
}

// Formats a record for printing. Text is consumed by takeText, so describing the same record twice
// shows an empty string the second time; the block must come from the component's memory manager,
// or release throws.
std::string describe(hostsim::Component& component, tVariant& record) {
    switch (record.typeCode) {
        case VariantText:
            return "\"" + hostsim::fromHost(component.takeText(record)) + "\"";
        case VariantBool:
            return record.value.bytes[0] ? "true" : "false";
        case VariantInt32:
            return std::to_string(record.value.int32Value);
        case VariantEmpty:
            return "(empty)";
        default:
            return "(type " + std::to_string(record.typeCode) + ")";
    }
}

// The listing as a table of sizes, dates and names with their totals, the shape of Info-ZIP's
// `unzip -l`.
std::string listingTable(const std::string& listing) {
    const nlohmann::json entries = nlohmann::json::parse(listing);
    std::ostringstream out;
    out << "  Length      Date    Time    Name\n"
        << "---------  ---------- -----   ----\n";
    std::uint64_t total = 0;
    for (const nlohmann::json& entry : entries) {
        const std::uint64_t size = entry.value("Size", std::uint64_t{0});
        total += size;
        const nlohmann::json& modified = entry["Modified"];
        // "2026-03-14T12:26:53" as date and minutes; an entry without a date gets blanks.
        std::string when(16, ' ');
        if (modified.is_string() && modified.get_ref<const std::string&>().size() >= 16) {
            when = modified.get<std::string>().substr(0, 16);
            when[10] = ' ';
        }
        out << std::setw(9) << size << "  " << when << "   " << entry.value("Name", std::string())
            << "\n";
    }
    out << "---------                     -------\n"
        << std::setw(9) << total << "                     " << entries.size()
        << (entries.size() == 1 ? " file\n" : " files\n");
    return out.str();
}

int run(const std::vector<std::string>& args) {
    std::size_t next = 0;
    std::string addInPath = hostsim::AddInLibrary::defaultPath();
    const char* logSetting = std::getenv("VELMORA_LOG");
    bool verbose = logSetting != nullptr && std::string(logSetting) == "1";
    bool table = false;
    for (; next < args.size() && args[next].rfind("--", 0) == 0 && args[next] != "--help"; ++next) {
        if (args[next] == "--addin") {
            if (next + 1 >= args.size()) {
                std::cerr << "velmora-host: --addin needs a path\n";
                return kMisuse;
            }
            addInPath = args[++next];
        } else if (args[next] == "--verbose") {
            verbose = true;
        } else if (args[next] == "--table") {
            table = true;
        } else {
            std::cerr << "velmora-host: unknown option " << args[next] << "\n";
            printUsage(std::cerr);
            return kMisuse;
        }
    }
    if (next >= args.size() || args[next] == "--help" || args[next] == "-h") {
        printUsage(next >= args.size() ? std::cerr : std::cout);
        return next >= args.size() ? kMisuse : kAnsweredTrue;
    }
    // The add-in and this tool share the process's log library: its lines stay quiet unless
    // asked for.
    if (!verbose) {
        __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    }

    hostsim::Host host(addInPath);
    hostsim::Component& component = host.component;
    const std::u16string method = hostsim::toHost(args[next]);
    const long index = component->FindMethod(method.c_str());
    if (index < 0) {
        std::cerr << "velmora-host: the component has no method " << args[next] << "\n";
        printUsage(std::cerr);
        return kMisuse;
    }
    const bool lists = index == 5;
    const bool takesRequest = index == 3 || index == 4 || lists;
    const std::size_t given = args.size() - next - 1;
    if (given != (takesRequest ? 1u : 0u)) {
        std::cerr << "velmora-host: " << args[next] << " takes "
                  << (takesRequest ? "one JSON request" : "no arguments") << "\n";
        return kMisuse;
    }
    if (table && !lists) {
        std::cerr << "velmora-host: --table is for ListZip\n";
        return kMisuse;
    }

    std::vector<tVariant> params;
    std::u16string request;
    if (takesRequest) {
        request = hostsim::toHost(args[next + 1]);
        params.push_back(hostsim::textValue(request));
    }
    hostsim::CallResult outcome = component.call(method, params);
    if (!outcome.called) {
        std::cout << args[next] << ": the call failed\n";
        return kAnsweredFalse;
    }

    bool answer = true;
    if (takesRequest) {
        answer = outcome.result.typeCode == VariantBool && outcome.result.value.bytes[0] == 1;
        const std::string listing =
            lists ? hostsim::fromHost(component.takeText(outcome.params.at(1))) : std::string();
        if (lists && answer) {
            // The listing alone, so that it can be piped into a JSON reader.
            std::cout << (table ? listingTable(listing) : listing + "\n");
        } else {
            std::cout << args[next] << ": " << (answer ? "true" : "false") << "\n";
        }
        if (!answer) {
            std::cout << "GetLastError: \"" << component.lastError() << "\"\n";
        }
    } else {
        // The parameter records follow the result; methods without parameters have none.
        std::cout << args[next] << ": " << describe(component, outcome.result) << "\n";
        for (std::size_t i = 0; i < outcome.params.size(); ++i) {
            std::cout << "  [" << i << "] " << describe(component, outcome.params[i]) << "\n";
        }
    }
    return answer ? kAnsweredTrue : kAnsweredFalse;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        // A library that cannot be loaded or a refused class arrives here as an exception and
        // counts as misuse, which keeps status 1 for calls that failed or answered false.
        std::cerr << "velmora-host: " << error.what() << "\n";
        return kMisuse;
    }
}
