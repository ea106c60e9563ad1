#pragma once

#include <array>

#include <quorvane/config/config.hpp>
#include <quorvane/config/toml_value.hpp>

// The upgrade steps of older configuration documents: entry i brings version i + 1 to i + 2.
namespace quorvane::config::migrations {

using Step = void (*)(TomlTable& document, const Config& defaults);

void v02(TomlTable& document, const Config& defaults);
void v03(TomlTable& document, const Config& defaults);
void v04(TomlTable& document, const Config& defaults);
void v05(TomlTable& document, const Config& defaults);

inline constexpr std::array<Step, 4> MIGRATIONS = {v02, v03, v04, v05};

// A TOML array of the two values widened to double precision.
TomlValue pair_value(float first, float second);

}  // namespace quorvane::config::migrations
