#include "ArchiveNames.h"

void ArchiveNames::survey(const StoredName& name) {
    if (needsSurvey() && needsCodePage(name)) {
        chooser_.add(name.bytes);
    }
}

std::string ArchiveNames::decode(const StoredName& name) {
    if (!settled_) {
        if (page_ == NameEncoding::Auto) {
            page_ = chooser_.choice();
        }
        settled_ = true;
    }
    return entryName(name, page_);
}
