#include "register_parsers.h"

#include "nam/registry.h"
#include "nam/wavenet/slimmable.h"

namespace quenby_sound::cli
{
namespace
{
// Registration is skipped for names a unit's static initialiser already took.
[[maybe_unused]] void registerParserIfNeeded(const std::string& name, nam::ConfigParser parser)
{
  auto& registry = nam::ConfigParserRegistry::instance();
  if (!registry.has(name))
    registry.registerParser(name, std::move(parser));
}
} // namespace

void registerParsers()
{
  // Architectures that register themselves statically need nothing here.
  registerParserIfNeeded("SlimmableWavenet", nam::slimmable_wavenet::create_config);
}
} // namespace quenby_sound::cli
