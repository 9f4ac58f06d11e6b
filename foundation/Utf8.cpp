#include "Utf8.h"

#include <algorithm>
#include <cstdint>

#include <boost/locale/encoding_utf.hpp>

namespace {

bool isHighSurrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Joins surrogate pairs; lone surrogates stay and are dropped by the conversion.
std::wstring joinSurrogatePairs(const std::wstring& text) {
    std::wstring joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            const auto high = static_cast<std::uint32_t>(c) - 0xD800;
            const auto low = static_cast<std::uint32_t>(text[i + 1]) - 0xDC00;
            joined.push_back(static_cast<wchar_t>(0x10000 + (high << 10) + low));
            ++i;
        } else {
            joined.push_back(c);
        }
    }
    return joined;
}

bool hasSurrogate(const std::wstring& text) {
    return std::any_of(text.begin(), text.end(),
                       [](wchar_t c) { return isHighSurrogate(c) || isLowSurrogate(c); });
}

std::string toUtf8(const std::wstring& text) {
    return boost::locale::conv::utf_to_utf<char>(text.data(), text.data() + text.size(),
                                                 boost::locale::conv::skip);
}

}  // namespace

std::string wstr2str(const std::wstring& text) {
    // Most text holds no surrogate: spare it the copy that joining makes.
    return hasSurrogate(text) ? toUtf8(joinSurrogatePairs(text)) : toUtf8(text);
}

std::string wstrtostr(const std::wstring& text) {
    return wstr2str(text);
}
std::string wba2ba(const std::wstring& text) {
    return wstr2str(text);
}

std::wstring str2wstr(const std::string& text) {
    return boost::locale::conv::utf_to_utf<wchar_t>(text.data(), text.data() + text.size(),
                                                    boost::locale::conv::skip);
}

std::wstring strtowstr(const std::string& text) {
    return str2wstr(text);
}
std::wstring ba2wba(const std::string& text) {
    return str2wstr(text);
}
