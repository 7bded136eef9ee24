// The dialog toolkit's art: frame pieces, buttons, screens and gadget parts, bevelled metal drawn in code.
#pragma once

#include <cstdint>
#include <vector>

#include "content/content.h"

namespace h3content {

struct UiArtFile {
    const char *name;
    int width, height;
};
// Every art file the toolkit loads by name, with its size.
const std::vector<UiArtFile> &content_UiArtFiles();
// One file of the list drawn; empty for a name not in it.
std::vector<uint8_t> content_UiArt(const char *name);
// Manifest items for every file of the list.
std::vector<Item> content_UiArtItems();

} // namespace h3content
