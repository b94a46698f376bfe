// What a platform call that can fail yields: its value, or the platform's error.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orvane {

// A failed platform call. The tool uses only the error's default textual
// description, and only inside the failure texts that carry one.
struct PlatformError {
    std::string description;
};

template <typename T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(PlatformError error) : state_(std::move(error)) {}

    explicit operator bool() const { return std::holds_alternative<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    const PlatformError& error() const { return std::get<PlatformError>(state_); }

private:
    std::variant<T, PlatformError> state_;
};

}  // namespace orvane
