#include "EntrySelection.h"

#include "Utf8.h"

EntrySelection::EntrySelection(const std::vector<std::string>& names)
    : names_(names), wanted_(names.begin(), names.end()) {}

bool EntrySelection::choose(std::string_view decoded) {
    // The request's names are host text, UTF-8 always: a name's bytes that are no UTF-8 can
    // only be named as the listing shows them. "/" is never part of what is replaced, so the
    // folders above the entry stay where they were.
    const std::string listed = replaceInvalidUtf8(decoded);
    const std::string_view name = listed;
    bool chosen = false;
    const auto consider = [&](std::string_view candidate) {
        const auto found = wanted_.find(candidate);
        if (found != wanted_.end()) {
            chosen = true;
            held_.insert(*found);
        }
    };
    // Every folder above the entry, then the entry itself ("a/", "a/b/", "a/b/c").
    for (std::string_view::size_type slash = name.find('/'); slash != std::string_view::npos;
         slash = name.find('/', slash + 1)) {
        if (slash + 1 < name.size()) {
            consider(name.substr(0, slash + 1));
        }
    }
    consider(name);
    return chosen;
}

const std::string* EntrySelection::missing() const {
    for (const std::string& name : names_) {
        if (held_.find(name) == held_.end()) {
            return &name;
        }
    }
    return nullptr;
}
