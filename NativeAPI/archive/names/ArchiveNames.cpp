#include "ArchiveNames.h"

void ArchiveNames::survey(const StoredName& name) {
    if (!needsSurvey() || !readsAsItsArchive(name)) {
        return;
    }
    needsPage_ = needsPage_ || !readsAsUtf8(name.bytes);
    if (page_ == NameEncoding::Auto) {
        chooser_.add(name.bytes);
    }
}

std::string ArchiveNames::decode(const StoredName& name) {
    return entryName(name, reading());
}

NameEncoding ArchiveNames::reading() {
    if (!settled_) {
        if (!needsPage_ && page_ != NameEncoding::Raw) {
            // Every name that reads as its archive is UTF-8, and Auto takes each such name as
            // it is (entryName).
            page_ = NameEncoding::Auto;
        } else if (page_ == NameEncoding::Auto) {
            page_ = chooser_.choice();
        }
        settled_ = true;
    }
    return page_;
}
