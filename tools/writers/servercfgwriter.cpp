/*
 * Joins the variables into one text in memory and returns its bytes, with nothing escaped.
 */
#include "writers/servercfgwriter.h"

namespace h3writers {

std::vector<uint8_t> servercfg_Build(const ServerCfgVars &vars) {
    std::string text = "[server config file]\n";
    for (const auto &[name, value] : vars)
        text += name + "\t" + value + "\n";
    return {text.begin(), text.end()};
}

} // namespace h3writers
