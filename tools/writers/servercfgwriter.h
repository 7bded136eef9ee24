// Writes dedicated-server configuration files: the header line "[server config file]", then one line of a
// variable's name, a tab and its value for each variable, in the order given. A value cannot hold "," or
// ";" (the reader ends a value there) nor a line end.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace h3writers {

using ServerCfgVars = std::vector<std::pair<std::string, std::string>>;

std::vector<uint8_t> servercfg_Build(const ServerCfgVars &vars);

} // namespace h3writers
