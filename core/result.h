#pragma once
// The two shapes of an answer that may be "no": Result for something done
// (or the message why not) and Expected<T> for a value (or the message why
// not). A message is written for the user. Neither throws, and neither
// knows where its message will be shown.

#include <optional>
#include <string>
#include <utility>

namespace velmora {

struct Result {
    bool ok = true;
    std::string message;  // on failure: what went wrong and what the user can do

    static Result success() { return {}; }
    static Result failure(std::string why) { return {false, std::move(why)}; }
};

template <class T> class Expected {
public:
    Expected(T value)
        : value_(std::move(value))
    {
    }

    static Expected failure(std::string why)
    {
        Expected expected;
        expected.message_ = std::move(why);
        return expected;
    }

    bool ok() const { return value_.has_value(); }
    // Only when ok().
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    // Only when not ok(): why there is no value.
    const std::string& message() const { return message_; }

private:
    Expected() = default;

    std::optional<T> value_;
    std::string message_;
};

}  // namespace velmora
