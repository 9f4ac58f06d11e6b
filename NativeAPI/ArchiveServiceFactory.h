#pragma once

#include <memory>

#include "HostInterfaces.h"
#include "IPerformer.h"

// Creates the archive service for a component that Init connected to the host. The platform
// layer defines it, so the component does not depend on the bridge that implements the service.
std::unique_ptr<IPerformer> createArchiveService(IAddInDefBaseEx* connection);
