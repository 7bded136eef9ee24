// The list of what the sample data set holds. Later formats add their items here.
#include "content/content.h"

#include <utility>

#include "content/art.h"
#include "content/custom.h"
#include "content/effects.h"
#include "content/fonts.h"
#include "content/hud.h"
#include "content/models.h"
#include "content/movies.h"
#include "content/music.h"
#include "content/pilots.h"
#include "content/radio.h"
#include "content/levels.h"
#include "content/scripts.h"
#include "content/sounds.h"
#include "content/screens.h"
#include "content/missions.h"
#include "content/strings.h"
#include "content/tables.h"
#include "content/telcom.h"
#include "content/uiart.h"

namespace h3content {

// Hands out one list that describes the whole sample data set: for each entry its name, where it
// goes, a line on its purpose and the function that makes its bytes. The list is put together at
// the first call and kept for the life of the program. Fixed entries come first, then those the
// other content modules supply through their own lists, and the joined list passes through
// content_WithEffectImages, whose result is what callers see. Builders are stored, not run, so
// reading the manifest makes none of the fixed entries' files. A new kind of content joins by
// adding an entry or a loop here.
const std::vector<Item> &content_Manifest() {
    // A lambda run on the spot lets the list grow by loops and still end up const. The static is
    // initialised once, even when several threads arrive together; if a builder of the list
    // throws, nothing is kept and the next call tries again. None of the functions called inside
    // may call content_Manifest themselves, since entering a static's initialiser again while it
    // runs is undefined.
    static const std::vector<Item> items = [] {
        // The place decides how the rest of an entry reads. H3Hog entries carry a bare file name,
        // Loose ones a path with forward slashes where they lie in a subdirectory, and Directory
        // entries have nullptr for a builder, so the place has to be looked at before the builder
        // is called. Directories don't come ahead of their files: "missions/netarena.mn3" stands
        // before "missions". Code that walks the list in order therefore can't count on an earlier
        // entry having made the directory. Among the directories a parent does come first, as
        // "custom" before "custom/cache".
        std::vector<Item> list = {
            {"h3.str", Place::H3Hog, "the main string table: every text the player sees, by number",
             content_MainStringTable},
            {"briefing.fnt", Place::H3Hog, "font of the briefing texts", content_BriefingFont},
            {"bbriefing.fnt", Place::H3Hog, "large font of the briefing titles", content_BigBriefingFont},
            {"newmenu.fnt", Place::H3Hog, "font of the menus", content_MenuFont},
            {"smallui.fnt", Place::H3Hog, "small font of the dialogs and the start-up progress screen",
             content_SmallUiFont},
            {"largeui.fnt", Place::H3Hog, "large font of the dialogs", content_LargeUiFont},
            {"lohud.fnt", Place::H3Hog, "font of the HUD on screens narrower than 1,024", content_LowHudFont},
            {"hihud.fnt", Place::H3Hog, "font of the HUD on screens 1,024 wide and more",
             content_HighHudFont},
            {"hud.inf", Place::H3Hog,
             "the full HUD's items: shields, energy, afterburner, weapons, inventory, ship, warnings",
             content_HudFile},
            {"Table.gam", Place::H3Hog,
             "the game-data table: a page of every kind (sounds, textures, a door, a megacell, a weapon, a "
             "robot, "
             "powerups, a crate, a ship, game files)",
             content_MainTable},
            {"stonewall.kgf", Place::H3Hog, "texture of stone block walls", content_StoneWall},
            {"floorplate.kgf", Place::H3Hog, "texture of riveted steel floors", content_MetalFloor},
            {"ceiling.kgf", Place::H3Hog, "texture of tiled ceilings", content_CeilingPanel},
            {"lightpanel.kgf", Place::H3Hog, "texture of a glowing light panel", content_LightPanel},
            {"ShieldBitmap.kgf", Place::H3Hog, "the shield emblem of the cinematics' jump transition",
             content_ShieldBitmap},
            {"StdCursor.kgf", Place::H3Hog, "the mouse cursor of the menus and dialogs", content_StdCursor},
            {"brokenlight.kgf", Place::H3Hog, "the light panel once shot", content_BrokenLight},
            {"crate.kgf", Place::H3Hog, "texture of a wooden crate", content_Crate},
            {"lightflare.kgf", Place::H3Hog, "glow of light flares and explosions", content_LightFlare},
            {"mirror.kgf", Place::H3Hog, "the silvered pane of mirrors", content_MirrorGlass},
            {"shiny.kgf", Place::H3Hog, "brushed metal whose alpha marks its shine (4-4-4-4)",
             content_ShinyMetal},
            {"nightsky.kgf", Place::H3Hog, "the terrain's sky dome, zenith at the centre", content_NightSky},
            {"moon.kgf", Place::H3Hog, "a moon over the terrain", content_Moon},
            {"grass.kgf", Place::H3Hog, "texture of grassy ground", content_Grass},
            {"laser.kgf", Place::H3Hog, "the laser's image", content_LaserImage},
            {"weaponicon.kgf", Place::H3Hog, "the weapons' icon on the monitors", content_WeaponIcon},
            {"multicolor.kgf", Place::H3Hog, "bands of every hue, the \"MultiColor\" texture",
             content_MultiColor},
            {"water.kgf", Place::H3Hog, "the picture the water texture ripples", content_Water},
            {"FreakyEye.kgf", Place::H3Hog, "the eye that light stamps into water", content_FreakyEye},
            {"flicker.kaf", Place::H3Hog, "a warning light pulsing through four frames", content_FlickerClip},
            {"sign.ifl", Place::H3Hog, "the frame list of the blinking exit sign", content_SignList},
            {"sign1.kgf", Place::H3Hog, "exit sign, lit", content_SignFrame1},
            {"sign2.kgf", Place::H3Hog, "exit sign, dimming", content_SignFrame2},
            {"sign3.kgf", Place::H3Hog, "exit sign, dark", content_SignFrame3},
            {"ambient.dat", Place::H3Hog,
             "the rooms' ambient sound patterns: drips, a machine's hum and distant clanks",
             content_AmbientPatterns},
            {"radio.ksf", Place::H3Hog,
             "a streamed radio transmission (chirps, a carrier and filtered noise) that level 1 plays as it "
             "starts",
             content_RadioTransmission},
            {"mainmenu.kmf", Place::H3Hog, "the menus' music theme: one idle section looping its stream",
             content_MenuTheme},
            {"menu.ksf", Place::H3Hog, "the menus' music: slow pads, a bass and sparse arpeggios in E minor",
             content_MenuStream},
            {"pyrogl.kof", Place::H3Hog, "the player's ship: hull, wings with guns, cockpit and thruster",
             content_ShipModel},
            {"sentry.kof", Place::H3Hog,
             "the sentry robot: a turret on its battery with a spinning radar, and a sensor arm",
             content_RobotModel},
            {"orb.kof", Place::H3Hog, "the shield orb powerup: a crystal with a halo", content_PowerupModel},
            {"laserpow.kof", Place::H3Hog, "the laser powerup: a crystal with a halo",
             content_LaserPowerupModel},
            {"crate.kof", Place::H3Hog, "a wooden crate", content_CrateModel},
            {"mast.kof", Place::H3Hog, "the outpost's radio mast with its dish and beacon",
             content_MastModel},
            {"laserbolt.kof", Place::H3Hog, "the laser's bolt in flight", content_LaserBoltModel},
            {"door01.kof", Place::H3Hog, "the sliding door's two panels and frame", content_DoorModel},
            {"marker.kof", Place::H3Hog, "the marker beacon", content_MarkerModel},
            {"automapship.kof", Place::H3Hog, "the arrow that stands for the ship on the automap",
             content_AutomapShipModel},
            {"tunnelload.kgf", Place::H3Hog, "the loading screen's picture of a lit tunnel",
             content_TunnelLoad},
            {"thrustball.kgf", Place::H3Hog, "the glow of model lights and thruster trails",
             content_ThrustBall},

            {"missions/netarena.mn3", Place::Loose,
             "the network mission: the mine with eight starts over two team bases, its doors, glass, "
             "sentries "
             "and powerups",
             content_NetMission},
            {"server.cfg", Place::Loose,
             "the dedicated server's configuration: Anarchy on the network mission over Direct TCP~IP "
             "(\"-dedicated server.cfg\")",
             content_ServerConfig},
            {"netgames/anarchy.h3m", Place::Loose,
             "the game type \"Anarchy\" wrapped in an archive, as a download brings one into the data "
             "directory",
             content_AnarchyArchive},
            {"online/direct tcp~ip.h3c", Place::Loose,
             "the connection \"Direct TCP~IP\" wrapped in an archive, as a download brings one",
             content_DirectIpArchive},
            {"missions/h3.mn3", Place::Loose,
             "the campaign New Game plays after training, \"Sample Run\": the mine of ten rooms, then the "
             "terrain with its bunker; its description, the levels' goal texts, briefings and music, level "
             "1's end movie and the mission's addon table",
             content_CampaignMission},
            {"missions/h3voice1.hog", Place::Loose,
             "the campaign's and training's voice archive, empty: found, so no disc is asked for",
             content_CampaignVoices},
            {"missions/training.mn3", Place::Loose,
             "the training mission \"Pilot Training\": the mine alone, a new pilot's first game",
             content_TrainingMission},
            {"movies/intro.mve", Place::Loose,
             "the intro movie: the title over a moving starfield, 16-bit colour with compressed stereo sound",
             content_IntroMovie},
            {"movies/sampleend.mv8", Place::Loose,
             "level 1's end movie: the exit opening onto the stars, paletted, with mono sound",
             content_EndMovie},
            {"movies/sampleend.msb", Place::Loose, "the subtitles of level 1's end movie",
             content_EndSubtitles},
            {"PPics.Hog", Place::Loose,
             "the pilot face pictures with their index: three under \"Blake\", one each under a few other "
             "names",
             content_PilotPictures},
            {"Classic.pld", Place::Loose, "a control preset offered to a new pilot: the default bindings",
             content_ControlPreset},
            {"custom", Place::Directory, "the player's own graphics, sounds and settings", nullptr},
            {"custom/cache", Place::Directory, "the temporary directory (locked while the game runs)",
             nullptr},
            {"custom/graphics", Place::Directory,
             "custom pilot pictures and textures, searched before the archives", nullptr},
            {"custom/sounds", Place::Directory, "custom taunts and sounds, searched before the archives",
             nullptr},
            {"custom/settings", Place::Directory, "saved multiplayer and controller settings", nullptr},
            {"savegame", Place::Directory, "saved games", nullptr},
            {"demo", Place::Directory, "recorded demos", nullptr},
            {"missions", Place::Directory, "mission archives", nullptr},
            {"movies", Place::Directory, "movies", nullptr},
            {"netgames", Place::Directory, "multiplayer game-type modules", nullptr},
            {"online", Place::Directory, "multiplayer connection modules", nullptr},
        };
        // These files bring their own name, purpose and builder, and only the place is set here:
        // Loose, whatever the file is. c_str() points into the string held by content_CustomFiles'
        // list, so that string must stay alive and unchanged for as long as the pointer is in use.
        // The same holds for the image names below.
        for (const CustomFile &file : content_CustomFiles())
            list.push_back({file.name.c_str(), Place::Loose, file.purpose, file.build});
        // A NamedImage supplies just a name and a builder here, so all of these entries share one
        // purpose text. Two images named "a.kgf" and "b.kgf" would give two entries that differ in
        // name and builder alone. Nothing in this function looks for duplicates, so a name must
        // not repeat one from the fixed entries above or from another list.
        for (const NamedImage &image : content_HudImages())
            list.push_back(
                {image.name.c_str(), Place::H3Hog, "a HUD image or a part of the reticle", image.build});
        // The cockpit's entries are kept together: the model, then its info file, then the
        // pictures of its gauges.
        list.push_back({"cockpit.kof", Place::H3Hog,
                        "the sample ship's cockpit: a dashboard of seven monitors", content_CockpitModel});
        // Shares its stem with the ship model "pyrogl.kof". As it describes the cockpit's model
        // and images, a change to one of their names in the manifest has to be matched in what
        // content_CockpitInfo writes.
        list.push_back({"pyrogl.cki", Place::H3Hog,
                        "the sample ship's cockpit info file: its model, images and items",
                        content_CockpitInfo});
        // Handled like the HUD images: one shared purpose text, and names that must be unique
        // across the whole archive, not just among the gauges.
        for (const NamedImage &image : content_CockpitImages())
            list.push_back(
                {image.name.c_str(), Place::H3Hog, "a picture of the cockpit's gauges", image.build});
        // A .kaf clip like "flicker.kaf" above, not a single .kgf picture.
        list.push_back({"static.kaf", Place::H3Hog, "the static noise of a small view that lost its object",
                        content_StaticClip});
        list.push_back(
            {"scorch.kgf", Place::H3Hog, "the mark a laser hit leaves on a wall", content_ScorchMark});
        // Name, purpose and builder come from the sample itself, but the place is fixed: a sample
        // that should lie loose on disk can't be listed through this loop.
        for (const SampleItem &sample : content_SampleItems())
            list.push_back({sample.name, Place::H3Hog, sample.purpose, sample.build});
        // From here on the modules deliver finished items, copied unchanged. Each module thus
        // chooses the place of its own entries too, and a directory or loose file could come from
        // it without a change here.
        for (const Item &item : content_UiArtItems())
            list.push_back(item);
        // Order between these three lists matters only for where their entries stand in the
        // manifest; none of the loops looks at what an earlier one added.
        for (const Item &item : content_ScreenItems())
            list.push_back(item);
        for (const Item &item : content_TelComItems())
            list.push_back(item);
        // Has to stay the last step: content_WithEffectImages receives the complete list, and an
        // entry pushed after this point would never pass through it. What it returns, not the list
        // built above, becomes the manifest. The move gives the list away, which is fine as
        // nothing reads it afterwards.
        return content_WithEffectImages(std::move(list));
    }();
    // Every call returns the same vector, so references and pointers to its items stay valid
    // between calls. Being const, it can't be extended by a caller; someone who needs more entries
    // has to work on a copy.
    return items;
}

} // namespace h3content
