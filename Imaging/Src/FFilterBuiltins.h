// The filters of the imaging library, registered into the shared registry
// on its first use.
#pragma once

class FFilterRegistry;

namespace FFilterBuiltins
{
void RegisterAll(FFilterRegistry& registry);
} // namespace FFilterBuiltins
