#pragma once

// The command that runs the command-line host (VELMORA_HOST_TOOL, or $VELMORA_HOST_TOOL), under
// the build's emulator when the suite runs for another architecture (qemu-user for aarch64).

#include <string>

#include "ScratchFiles.h"

namespace testsupport {

inline std::string hostToolCommand() {
    const std::string emulator = VELMORA_HOST_EMULATOR;
    const std::string tool = env("VELMORA_HOST_TOOL", VELMORA_HOST_TOOL);
    return (emulator.empty() ? std::string() : quote(emulator) + " ") + quote(tool);
}

}  // namespace testsupport
