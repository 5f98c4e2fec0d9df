#pragma once

#include <stdexcept>
#include <string>

namespace nam
{
// Counts, per thread, the model files being loaded inside other model files (condition models, container
// submodels). A file nested beyond kMaxDepth is refused rather than allowed to exhaust the stack.
class NestedLoadGuard
{
public:
  static constexpr int kMaxDepth = 16;

  explicit NestedLoadGuard(const char* owner)
  {
    if (depth() >= kMaxDepth)
      throw std::runtime_error(std::string(owner) + ": model files nested more than " +
                               std::to_string(kMaxDepth) + " deep");
    ++depth();
  }
  ~NestedLoadGuard() { --depth(); }
  NestedLoadGuard(const NestedLoadGuard&) = delete;
  NestedLoadGuard& operator=(const NestedLoadGuard&) = delete;

private:
  static int& depth()
  {
    thread_local int value = 0;
    return value;
  }
};
} // namespace nam
