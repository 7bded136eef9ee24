// Music theme text.
#include "writers/kmfwriter.h"

#include <fstream>

namespace h3writers {

std::string kmf_Text(const KmfTheme &theme) {
    std::string out = theme.header + "\n";
    for (const KmfLine &line : theme.lines) {
        for (size_t i = 0; i < line.size(); i++) {
            const KmfItem &item = line[i];
            out += item.keyword;
            // The reader skips separators before a value, so an empty one needs a blank of its own, or the
            // next item would become it.
            out += item.join + (item.value.empty() ? std::string(" ") : item.value);
            if (i + 1 < line.size()) out += item.separator;
        }
        out += "\n";
    }
    return out;
}

bool kmf_Write(const std::string &path, const KmfTheme &theme) {
    std::ofstream f(path, std::ios::binary);
    const std::string text = kmf_Text(theme);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(f);
}

} // namespace h3writers
