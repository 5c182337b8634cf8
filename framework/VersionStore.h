// The per-user version store, standing in for the system registry.
//
// A UTF-8 text file, $XDG_CONFIG_HOME/splicora/registry (by default
// ~/.config/splicora/registry), one value per line as "<key>=<value>":
// the key path with backslashes ("Software\Splicora\Version" names that key's
// default value), then "=", then the value to the end of the line. Blank
// lines and lines starting with "#" are ignored; the last line for a key wins.
// The installer writes the product version there.
#pragma once

#include <QString>

#include <optional>
#include <string>

namespace fw {

inline constexpr const char* kVersionKey = "Software\\Splicora\\Version";

QString versionStorePath();

// The value of `key`, or nothing when the file or the key is missing or the
// value does not fit in `capacity` bytes with its terminator.
std::optional<std::string> RegQueryValue(const QString& key, size_t capacity = 512);

}  // namespace fw
