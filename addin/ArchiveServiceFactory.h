#pragma once

#include <memory>

#include "HostInterfaces.h"
#include "IPerformer.h"

// The add-in's archive service: the Android bridge's, for a component that Init connected to the
// host. Handed to each component the add-in creates.
std::unique_ptr<IPerformer> createArchiveService(IAddInDefBaseEx* connection);
