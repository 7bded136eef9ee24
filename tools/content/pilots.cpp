/*
 * Gives the writers two fixed sets of data: a list of name, number and picture rows, and one
 * control record per entry of the engine's ControlFunctionDefs table.
 */
#include "content/pilots.h"

#include "core/controls/controls.h"
#include "writers/pilotwriter.h"
#include "writers/ppicswriter.h"

namespace h3content {

std::vector<uint8_t> content_PilotPictures() {
    return h3writers::ppics_BuildArchive({{"Blake", 101, "blake1.tga"},
                                          {"Blake", 102, "blake2.tga"},
                                          {"Blake", 103, "blake3.tga"},
                                          {"Mara", 200, "mara.tga"},
                                          {"Oskar", 300, "oskar.tga"},
                                          {"Tove", 400, "tove.tga"}});
}

std::vector<uint8_t> content_ControlPreset() {
    h3writers::PilotFileDesc d;
    d.name = "Classic";
    // Walking the engine's own table keeps the preset in step with it: a function added there gets
    // its record here, in table order.
    for (const ControlFunctionDef &def : ControlFunctionDefs) {
        h3writers::PilotControlDesc c;
        c.id = def.id;
        c.kinds[0] = def.source_kind[0];
        c.kinds[1] = def.source_kind[1];
        // Both controller slots are packed as CTL_NO_CONTROLLER, so only the elements come from
        // the defaults.
        c.binding = ctl_Pack(CTL_NO_CONTROLLER, CTL_NO_CONTROLLER, def.element[0], def.element[1]);
        c.flags[0] = def.flags[0];
        c.flags[1] = def.flags[1];
        d.controls.push_back(c);
    }
    return h3writers::pilot_Build(d);
}

} // namespace h3content
