#pragma once

// Plain types only: this header is shared by a file that sees the VST 3 SDK and one that sees
// the framework, which must not meet in one translation unit.
#include <string>
#include <vector>

namespace zefthost::detail
{
struct RawClass
{
    std::string name, vendor, version, category, subCategories;
};

bool readFactory (const std::string& modulePath, std::vector<RawClass>& out, std::string& error);
} // namespace zefthost::detail
