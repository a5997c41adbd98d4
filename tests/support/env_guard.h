#pragma once
// Environment variables set for the lifetime of a guard and put back as
// they were (or unset) afterwards. TzGuard also calls tzset() both times, so
// that the C library's time-zone conversions follow. Tests that use them
// must not run their cases in parallel threads.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace velmora::test {

class EnvGuard {
public:
    EnvGuard(const char* name, const std::string& value)
        : name_(name)
    {
        if (const char* old = std::getenv(name))
            previous_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvGuard()
    {
        if (previous_)
            setenv(name_.c_str(), previous_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

class TzGuard {
public:
    explicit TzGuard(const char* zone)
    {
        tz_.emplace("TZ", zone);
        tzset();
    }
    ~TzGuard()
    {
        tz_.reset();  // the previous zone back before the library reads it again
        tzset();
    }
    TzGuard(const TzGuard&) = delete;
    TzGuard& operator=(const TzGuard&) = delete;

private:
    std::optional<EnvGuard> tz_;
};

}  // namespace velmora::test
