/*
 * Temporarily changes process environment variables: each set() records the variable's current
 * value, or its absence, before changing it, and the destructor replays those records backwards to
 * put everything back.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qb::test {

// Sets environment variables for the life of the object and puts the old values back. An empty
// optional unsets the variable.
class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values)
            set(name, value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        // Recorded even when this object already set the same name, so a second set() keeps both
        // the original and the intermediate value.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ~ScopedEnvironment() {
        // Reverse order matters for repeated names: after set(A, x) then set(A, y), saved_ holds
        // A's original value followed by x, so x is restored first and the original is restored
        // last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace qb::test
