#pragma once
// Reads back a number that the record, the travellers' markers and the lock
// holder's description wrote with std::to_string: the whole text, in
// decimal, in range for its type, and nothing else. Whether the value is
// plausible is each form's own business.

#include <charconv>
#include <string_view>
#include <system_error>

namespace velmora {

template <typename Number> bool ParseNumber(std::string_view text, Number& value)
{
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && last == end;
}

}  // namespace velmora
