/*
 * Parses "major.minor.patch" version strings and decides how well a model file's version is
 * supported. A mutex-guarded list of checkers starts with the core checker, which compares against
 * the earliest and latest supported file versions. Other code may add checkers, and
 * is_version_supported returns the highest level any of them gives. verify_config_version turns
 * that level into an exception, a warning on stderr, or silence.
 */
#include "nam/version.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace nam
{
namespace
{
int parse_component(const std::string& part, const std::string& whole)
{
  int value = 0;
  try
  {
    // stoi skips leading whitespace and stops at the first non-digit, so "3abc" gives 3. Its
    // errors are rethrown with the whole version string.
    value = std::stoi(part, nullptr, 10);
  }
  catch (const std::out_of_range&)
  {
    throw std::out_of_range("Version string out of range: " + whole);
  }
  catch (const std::invalid_argument&)
  {
    throw std::invalid_argument("Invalid version string: " + whole);
  }
  // "-1" parses to -1 and is refused here.
  if (value < 0)
    throw std::invalid_argument("Negative version component: " + whole);
  return value;
}

bool is_lower(const Version& a, const Version& b)
{
  // Compares in lexicographic order: 0.5.9 is lower than 0.6.0 because the minors differ.
  if (a.major != b.major)
    return a.major < b.major;
  if (a.minor != b.minor)
    return a.minor < b.minor;
  return a.patch < b.patch;
}

// The same test as the ECMAScript pattern ^\d+\.\d+\.\d+$ on the whole string, written out by hand: a
// backtracking regex recurses once per character and overflows the stack on long untrusted strings.
bool has_three_digit_runs(const std::string& s)
{
  int runs = 0;
  size_t i = 0;
  while (true)
  {
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
      ++i;
    // An empty run rejects "1..2" and ".1.2.3".
    if (i == start)
      return false;
    ++runs;
    if (runs == 3)
      return i == s.size();
    if (i == s.size() || s[i] != '.')
      return false;
    ++i;
  }
}

class CoreVersionSupportChecker : public IVersionSupportChecker
{
public:
  int support(const std::string& version) const override
  {
    // Checks the format first, so malformed strings get "unsupported" rather than a parse
    // exception.
    if (!has_three_digit_runs(version))
      return kVersionUnsupported;
    const Version v = ParseVersion(version);
    const Version earliest = ParseVersion(EARLIEST_SUPPORTED_NAM_FILE_VERSION);
    const Version latest = ParseVersion(LATEST_FULLY_SUPPORTED_NAM_FILE_VERSION);
    if (is_lower(v, earliest))
      return kVersionUnsupported;
    if (v.major > latest.major)
      return kVersionUnsupported;
    if (v.minor > latest.minor)
      return kVersionUnsupported;
    // Same major and minor as the latest, but a higher patch, is accepted as partially supported.
    if (v.major == latest.major && v.minor == latest.minor && v.patch > latest.patch)
      return kVersionPartiallySupported;
    return kVersionFullySupported;
  }
};

std::mutex& checkers_mutex()
{
  static std::mutex mutex;
  return mutex;
}

// Guarded by checkers_mutex().
std::vector<std::shared_ptr<const IVersionSupportChecker>>& checkers()
{
  // Built on first use, with the core checker always first.
  static std::vector<std::shared_ptr<const IVersionSupportChecker>> registered{
      std::make_shared<const CoreVersionSupportChecker>()};
  return registered;
}
} // namespace

Version ParseVersion(const std::string& s)
{
  const size_t first_dot = s.find('.');
  // Without a first dot there can be no second; parts left empty then fail in parse_component.
  const size_t second_dot = first_dot == std::string::npos ? std::string::npos : s.find('.', first_dot + 1);
  std::string parts[3];
  parts[0] = s.substr(0, first_dot);
  if (first_dot != std::string::npos)
    parts[1] = s.substr(first_dot + 1,
                        second_dot == std::string::npos ? std::string::npos : second_dot - first_dot - 1);
  if (second_dot != std::string::npos)
  {
    // The patch ends at a newline if there is one, otherwise at the end of the string.
    const size_t end = s.find('\n', second_dot + 1);
    parts[2] = s.substr(second_dot + 1, end == std::string::npos ? std::string::npos : end - second_dot - 1);
  }
  Version version{};
  version.major = parse_component(parts[0], s);
  version.minor = parse_component(parts[1], s);
  version.patch = parse_component(parts[2], s);
  return version;
}

void register_version_support_checker(std::shared_ptr<const IVersionSupportChecker> checker)
{
  // A null checker is refused before the lock is taken.
  if (!checker)
    throw std::invalid_argument("version support checker cannot be null");
  std::lock_guard<std::mutex> lock(checkers_mutex());
  checkers().push_back(std::move(checker));
}

int is_version_supported(std::string version)
{
  // The lock is held while checkers run, so a checker must not call
  // register_version_support_checker or is_version_supported.
  std::lock_guard<std::mutex> lock(checkers_mutex());
  int level = kVersionUnsupported;
  for (const auto& checker : checkers())
    level = std::max(level, checker->support(version));
  return level;
}

void verify_config_version(std::string version)
{
  const int level = is_version_supported(version);
  if (level == kVersionUnsupported)
    throw std::runtime_error("Model config is an unsupported version " + version + ".");
  // Partial support writes a warning to stderr and returns normally.
  if (level == kVersionPartiallySupported)
  {
    std::cerr << "Model config is a partially-supported version " << version
              << ". Continuing with partial support." << std::endl;
  }
}
} // namespace nam
