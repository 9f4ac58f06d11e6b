/*
 * Builds a PerformerAndroid, whose constructor uses the connection to create the companion.
 */
#include "ArchiveServiceFactory.h"

#include "PerformerAndroid.h"

std::unique_ptr<IPerformer> createArchiveService(IAddInDefBaseEx* connection) {
    return std::make_unique<PerformerAndroid>(connection);
}
