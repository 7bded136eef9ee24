// Writes music themes: a first line, then lines of items, each a keyword and a value joined and followed by
// whatever the caller gives, so that bad themes are as easy to make as good ones.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace h3writers {

struct KmfItem {
    KmfItem(std::string k, std::string v = {}, std::string j = " ", std::string s = ", ")
        : keyword(std::move(k)), value(std::move(v)), join(std::move(j)), separator(std::move(s)) {}
    std::string keyword;
    std::string value;
    // Between keyword and value (a blank, tab, "=" or ":"), and after the item ("," or ";"; the line's
    // last item is written without it).
    std::string join;
    std::string separator;
};

using KmfLine = std::vector<KmfItem>;

struct KmfTheme {
    std::string header = "[theme file]";
    std::vector<KmfLine> lines;

    // Appends a line of the items.
    KmfTheme &Line(KmfLine items) {
        lines.push_back(std::move(items));
        return *this;
    }
    // Appends a line holding one item.
    KmfTheme &Item(const std::string &keyword, const std::string &value = {}) {
        return Line({{keyword, value}});
    }
};

std::string kmf_Text(const KmfTheme &theme);
bool kmf_Write(const std::string &path, const KmfTheme &theme);

} // namespace h3writers
