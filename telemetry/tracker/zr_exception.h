#pragma once
// The one exception type of telemetry. It never leaves telemetry: the tracker
// wrapper and the installer's report functions catch it.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace korvel::telemetry {

class ZrException : public std::exception {
 public:
  ZrException(std::string file, std::string function, int32_t line, std::string message)
      : file(std::move(file)),
        function(std::move(function)),
        line(line),
        message(std::move(message)) {}

  const char* what() const noexcept override { return message.c_str(); }

  std::string file;  // source unit: "EventTrackerImpl", "ZrContextProperties", "NativeUserTracker"
  std::string function;  // operation, e.g. "setProperty"
  int32_t line;
  int32_t code = -1;
  int32_t subCode = -1;
  std::string message;  // UTF-8
};

}  // namespace korvel::telemetry
