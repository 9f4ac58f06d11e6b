#include "ArchiveNames.h"

void ArchiveNames::survey(const StoredName& name) {
    if (needsSurvey() && needsCodePage(name)) {
        surveyed_.emplace_back(name.bytes);
    }
}

std::string ArchiveNames::decode(const StoredName& name) {
    if (!settled_) {
        if (page_ == NameEncoding::Auto) {
            page_ = chooseCodePage(surveyed_);
            std::vector<std::string>().swap(surveyed_);
        }
        settled_ = true;
    }
    return entryName(name, page_);
}
