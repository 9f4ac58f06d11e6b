/*
 * Builds a plain Performer; the host connection is accepted but not used.
 */
#include "ArchiveServiceFactory.h"

#include "Performer.h"

std::unique_ptr<IPerformer> createArchiveService(IAddInDefBaseEx* /*connection*/) {
    return std::make_unique<Performer>();
}
