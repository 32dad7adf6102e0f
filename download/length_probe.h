#pragma once
// The one length probe of the libcurl downloaders: a HEAD request that
// follows redirects and reads the final URL, the announced length, the status
// and the validators of the last response. Blocks; ends within about a second
// of a stop request.

#include <cstdint>
#include <string>

#include "util/stop_token.h"

namespace download {

// The smallest package a downloader accepts: a shorter answer is an error
// page or a cut-off file, never an installation package.
constexpr int64_t kMinPackageLength = 1048576;

struct ProbedResource {
  int code = -1;         // libcurl result of the request (or of its options); -1: no handle
  int lengthQuery = -1;  // libcurl result of reading the announced length
  std::string finalUrl;  // after redirects; "" when unknown
  int64_t length = -1;   // announced length; -1 when none
  long status = 0;       // HTTP status of the last response; 0 when none
  std::string etag;      // validators of the last response, cleaned; "" when absent
  std::string lastModified;

  bool StatusAccepted() const { return status >= 200 && status <= 399; }
  // A package may be fetched from finalUrl.
  bool Usable() const {
    return code == 0 && !finalUrl.empty() && StatusAccepted() && length >= kMinPackageLength;
  }
};

ProbedResource ProbeResource(const std::string& requestUrl, const Utils::StopToken& stop);

}  // namespace download
