// The program's setup file on the host: $XDG_CONFIG_HOME/taq/TAQ_.cfg, or
// ~/.config/taq/TAQ_.cfg when XDG_CONFIG_HOME is unset, empty or not absolute.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Host path of the setup file; empty when neither XDG_CONFIG_HOME nor a home directory
// can be found.
std::string config_file_path();
// Reads at most `limit` bytes of the setup file. False when it does not exist or cannot
// be read (`bytes` is then empty).
bool config_read(std::vector<uint8_t>& bytes, size_t limit);
// Writes the setup file, making its directories (mode 0700) on first save. The new file
// replaces the old one in one rename, so a crash never leaves half a setup. True when
// it was written.
bool config_write(const std::vector<uint8_t>& bytes);
