// velmora-host: calls one method of the add-in the way the host platform would, for trying the
// add-in on a desktop.
//
//   velmora-host [--addin PATH] METHOD [JSON-REQUEST]
//
// ListZip prints the listing's JSON alone when it answers true.
// Exit status: 0 when the method answered true, 1 when it answered false, 2 on misuse.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "HostSimulator.h"

namespace {

constexpr int kAnsweredTrue = 0;
constexpr int kAnsweredFalse = 1;
constexpr int kMisuse = 2;

void printUsage(std::ostream& out) {
    out << "usage: velmora-host [--addin PATH] METHOD [JSON-REQUEST]\n"
           "  METHOD is GetVersion, GetDescription, GetLastError, MakeZip, MakeUnZip or ListZip\n"
           "  (or the Russian name); MakeZip, MakeUnZip and ListZip take the JSON request, e.g.\n"
           "  velmora-host MakeZip '{\"PathFileZip\":\"out.zip\",\"FilePaths\":[\"a.txt\"]}'\n"
           "  velmora-host MakeUnZip '{\"PathFileZip\":\"out.zip\",\"Path\":\"dest/\"}'\n"
           "  velmora-host ListZip '{\"PathFileZip\":\"out.zip\"}'   (prints the listing's JSON)\n";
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

int run(const std::vector<std::string>& args) {
    std::size_t next = 0;
    std::string addInPath = hostsim::AddInLibrary::defaultPath();
    // The option is recognised just in first place; next then moves to the method name, which the
    // checks below and the argument count rely on.
    if (next < args.size() && args[next] == "--addin") {
        if (next + 1 >= args.size()) {
            std::cerr << "velmora-host: --addin needs a path\n";
            return kMisuse;
        }
        addInPath = args[next + 1];
        next += 2;
    }
    if (next >= args.size() || args[next] == "--help" || args[next] == "-h") {
        // Help that was asked for goes to standard output with status 0; a missing method is
        // misuse, so the same text goes to standard error with status 2.
        printUsage(next >= args.size() ? std::cerr : std::cout);
        return next >= args.size() ? kMisuse : kAnsweredTrue;
    }

    hostsim::Host host(addInPath);
    hostsim::Component& component = host.component;
    const std::u16string method = hostsim::toHost(args[next]);
    // Looked up here although call does it again, so that an unknown name prints the usage instead
    // of ending in call's exception.
    const long index = component->FindMethod(method.c_str());
    if (index < 0) {
        std::cerr << "velmora-host: the component has no method " << args[next] << "\n";
        printUsage(std::cerr);
        return kMisuse;
    }
    // Methods are told apart by index so that both languages' names work. The numbers match the
    // order of the names in the usage text, counted from 0, and must change if the add-in reorders
    // its methods.
    const bool lists = index == 5;
    const bool takesRequest = index == 3 || index == 4 || lists;
    // What follows the method name: for "--addin X ListZip {}" there are 4 arguments and next is
    // 2, so 4 - 2 - 1 = 1. The earlier check that next is below the size keeps this from wrapping.
    const std::size_t given = args.size() - next - 1;
    if (given != (takesRequest ? 1u : 0u)) {
        std::cerr << "velmora-host: " << args[next] << " takes "
                  << (takesRequest ? "one JSON request" : "no arguments") << "\n";
        return kMisuse;
    }

    std::vector<tVariant> params;
    // Declared outside the block below because the parameter record points into this string until
    // the call returns.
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

    // Stays true for methods without a request, so a call that went through gives status 0
    // whatever value it returned.
    bool answer = true;
    if (takesRequest) {
        answer = outcome.result.typeCode == VariantBool && outcome.result.value.bytes[0] == 1;
        // Taken even when the answer is false, so that the block is released; parameter 1 is read
        // for ListZip alone, as the other methods may not have one.
        const std::string listing =
            lists ? hostsim::fromHost(component.takeText(outcome.params.at(1))) : std::string();
        if (lists && answer) {
            // The listing alone, so that it can be piped into a JSON reader.
            std::cout << listing << "\n";
        } else {
            std::cout << args[next] << ": " << (answer ? "true" : "false") << "\n";
        }
        if (!answer) {
            std::cout << "GetLastError: \"" << component.lastError() << "\"\n";
        }
    } else {
        // The parameter records follow the result; methods without parameters have none.
        std::cout << args[next] << ": " << describe(component, outcome.result) << "\n";
        // Shows text delivered through a parameter, as GetLastError does. No argument was passed
        // on this path, so text found here was put there by the add-in.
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
