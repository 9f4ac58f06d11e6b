/*
 * Passes each call to Boost's string algorithms with a copy of the global locale, taken anew per
 * call.
 */
#include "TextCase.h"

#include <locale>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>

std::string trim(std::string& text) {
    // Edits the caller's string itself, and the return then copies it; trimed() leaves its
    // argument as it was.
    boost::algorithm::trim(text, std::locale());
    return text;
}

std::wstring trim(std::wstring& text) {
    boost::algorithm::trim(text, std::locale());
    return text;
}

std::string trimed(const std::string& text) {
    return boost::algorithm::trim_copy(text, std::locale());
}

std::wstring trimed(const std::wstring& text) {
    return boost::algorithm::trim_copy(text, std::locale());
}

std::string str_tolower(const std::string& text) {
    return boost::algorithm::to_lower_copy(text, std::locale());
}

std::wstring str_tolower(const std::wstring& text) {
    return boost::algorithm::to_lower_copy(text, std::locale());
}
