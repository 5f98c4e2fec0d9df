#pragma once

#include <memory>
#include <string>

namespace nam
{
// Model-file format versions this engine reads fully; later patch levels of the latest minor version
// are read with a warning.
inline constexpr char LATEST_FULLY_SUPPORTED_NAM_FILE_VERSION[] = "0.7.0";
inline constexpr char EARLIEST_SUPPORTED_NAM_FILE_VERSION[] = "0.5.0";

struct Version
{
  int major;
  int minor;
  int patch;
};

// Splits at the first two dots (the last part ends at a newline) and converts each part as a base-10
// int. Throws std::invalid_argument ("Invalid version string: ", "Negative version component: ") or
// std::out_of_range ("Version string out of range: "), each followed by the string.
Version ParseVersion(const std::string& s);

// Support levels reported by IVersionSupportChecker::support.
enum VersionSupportLevel : int
{
  kVersionUnsupported = 0,
  kVersionPartiallySupported = 1,
  kVersionFullySupported = 2,
};

class IVersionSupportChecker
{
public:
  virtual ~IVersionSupportChecker() = default;
  // 0 unsupported, 1 partially supported, 2 fully supported.
  virtual int support(const std::string& version) const = 0;
};

// Adds a checker to the process-wide registry (thread-safe). Throws std::invalid_argument for null.
void register_version_support_checker(std::shared_ptr<const IVersionSupportChecker> checker);
// The highest level any registered checker reports (thread-safe).
int is_version_supported(std::string version);
// Throws std::runtime_error for an unsupported version; warns on the standard error stream for a
// partially supported one.
void verify_config_version(std::string version);
} // namespace nam
