#pragma once

#include <string>

// The folder part of `name`, with its final "/"; empty for a name without one.
inline std::string folderPart(const std::string& name) {
    const std::string::size_type slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The name of a temporary file beside `target`, from `salt`: ".velmora-" and 8 letters or digits
// and ".part". Of fixed length, so that a target whose own name is as long as the file system
// allows still gets a sibling; this is also what a killed process can leave behind.
inline std::string siblingName(const std::string& target, unsigned long salt) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = folderPart(target) + ".velmora-";
    for (int i = 0; i < 8; ++i) {
        name += digits[salt % 36];
        salt /= 36;
    }
    return name + ".part";
}
