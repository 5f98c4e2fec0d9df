#pragma once

namespace quenby_sound::cli
{
// Makes every architecture the tool can load available, also those without a static registration.
// Called once at start-up, before any model is loaded.
void registerParsers();
} // namespace quenby_sound::cli
