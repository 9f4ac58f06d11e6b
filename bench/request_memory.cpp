// Peak memory of one large request, measured from outside:
//
//   /usr/bin/time -f %M build/bench/request_memory [--host-only] [paths] [path length]
//
// builds a MakeZip request of `paths` paths (default 1,000,000) of `path length` bytes each
// (default 190, about 193 MB in all) as the host holds it (16-bit units, no other copy), and
// sends it through the host simulator. The archive's folder does not exist, so the call fails
// once the request is parsed and checked, before any file is read. It prints the request's size
// in bytes; %M is the peak resident size in KiB. With --host-only the request is built but not
// sent: that peak is the host's own share (its 16-bit copy, 2 bytes per request byte), and the
// difference between the two runs is what the add-in adds.

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <string>

#include "HostSimulator.h"

namespace {

std::u16string buildRequest(std::size_t paths, std::size_t pathLength) {
    const std::u16string head = u"{\"PathFileZip\":\"/missing-folder/request-memory.zip\",";
    const std::u16string list = u"\"FilePaths\":[";
    std::u16string request;
    request.reserve(head.size() + list.size() + paths * (pathLength + 3) + 2);
    request += head;
    request += list;
    for (std::size_t i = 0; i < paths; ++i) {
        request += i == 0 ? u"\"" : u",\"";
        // "/missing/" then the index in decimal, padded with 'f' to the path length.
        std::u16string path = u"/missing/";
        for (const char c : std::to_string(i)) {
            path.push_back(static_cast<char16_t>(c));
        }
        if (path.size() < pathLength) {
            path.append(pathLength - path.size(), u'f');
        }
        request += path;
        request += u'"';
    }
    request += u"]}";
    return request;
}

}  // namespace

int main(int argc, char** argv) {
    int next = 1;
    const bool hostOnly = argc > next && std::string(argv[next]) == "--host-only";
    next += hostOnly ? 1 : 0;
    const std::size_t paths = argc > next ? std::strtoul(argv[next], nullptr, 10) : 1000000;
    const std::size_t pathLength =
        argc > next + 1 ? std::strtoul(argv[next + 1], nullptr, 10) : 190;

    hostsim::Host host;
    std::u16string request = buildRequest(paths, pathLength);
    // Every unit is ASCII, so the request has as many UTF-8 bytes as units.
    std::cout << "request bytes: " << request.size() << "\n";
    if (hostOnly) {
        return 0;
    }
    const hostsim::CallResult outcome =
        host.component.call(u"MakeZip", {hostsim::textValue(request)});
    const bool answer = outcome.called && outcome.result.typeCode == VariantBool &&
                        outcome.result.value.bytes[0] == 1;
    std::cout << "MakeZip: " << (answer ? "true" : "false") << "\n";
    std::cout << "GetLastError: \"" << host.component.lastError() << "\"\n";
    return 0;
}
