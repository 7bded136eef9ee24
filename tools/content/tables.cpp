#include "content/tables.h"

#include "content/sounds.h"

#include <algorithm>
#include <string>

#include "writers/tablewriter.h"

namespace h3content {

using namespace h3writers;

namespace {

std::vector<uint8_t> Texture(const char *name, const char *image, float red = 0, float green = 0,
                             float blue = 0, int32_t flags = 0, const char *destroyed = "") {
    TexturePageDesc d;
    d.name = name;
    d.image = image;
    d.red = red;
    d.green = green;
    d.blue = blue;
    d.flags = flags;
    d.destroyed = destroyed;
    return table_Page(TABLE_TEXTURE, table_TextureBody(d));
}

std::vector<uint8_t> Shaded(const char *name, const char *image, float alpha, float slide_u, float slide_v) {
    TexturePageDesc d;
    d.name = name;
    d.image = image;
    d.alpha = alpha;
    d.slide_u = slide_u;
    d.slide_v = slide_v;
    return table_Page(TABLE_TEXTURE, table_TextureBody(d));
}

std::vector<uint8_t> Mirror() {
    TexturePageDesc d;
    d.name = "Mirror glass";
    d.image = "mirror.kgf";
    d.alpha = 0.4f;
    d.flags = 0x400000;
    return table_Page(TABLE_TEXTURE, table_TextureBody(d));
}

// A fire of rising sparks and bolts over a dark field.
std::vector<uint8_t> Fire() {
    TexturePageDesc d;
    d.name = "Plasma fire";
    d.image = "lightpanel.kgf";
    d.flags = 0x1000000;
    d.red = 1.0f;
    d.green = 0.5f;
    d.blue = 0.2f;
    for (int i = 0; i < 255; i++) {
        float f = static_cast<float>(i) / 254.0f;
        int r = static_cast<int>(31 * std::min(1.0f, f * 2.0f)),
            g = static_cast<int>(31 * std::max(0.0f, f * 2.0f - 0.6f));
        d.palette[i] =
            static_cast<uint16_t>(0x8000 | r << 10 | std::min(g, 31) << 5 | static_cast<int>(8 * f));
    }
    d.heat = 210;
    d.elements = {{4, 0, 120, 30, 40, 120, 0, 0},  {4, 0, 120, 30, 88, 120, 0, 0},
                  {1, 2, 3, 0, 20, 110, 108, 110}, {6, 0, 80, 18, 64, 70, 0, 0},
                  {10, 3, 0, 0, 30, 100, 0, 0},    {11, 3, 0, 0, 98, 100, 0, 0}};
    return table_Page(TABLE_TEXTURE, table_TextureBody(d));
}

// Water rippling under rain, lit by its slopes.
std::vector<uint8_t> Water() {
    TexturePageDesc d;
    d.name = "Rippling water";
    d.image = "water.kgf";
    d.flags = 0x1000000 | 0x2000000;
    d.light = 2;
    d.thickness = 4;
    d.osc_time = 6.0f;
    d.osc_value = 6;
    d.elements = {{3, 0, 30, 50, 64, 64, 0, 0}, {4, 9, 40, 40, 64, 64, 0, 0}, {2, 40, 120, 8, 64, 64, 0, 0}};
    return table_Page(TABLE_TEXTURE, table_TextureBody(d));
}

std::vector<uint8_t> Laser() {
    WeaponPageDesc d;
    d.name = "Laser";
    d.image = "laser.kgf"; // the bitmap the inventory and the HUD show
    d.icon_texture = "Weapon icon";
    d.flight_image = "laserbolt.kof"; // a model in flight
    d.explosion_texture = "LightFlare";
    d.scorch_texture = "Scorch";
    d.size = 0.5f;
    d.lifetime = 3.0f;
    d.player_damage = d.generic_damage = 10.0f;
    d.impact_size = 2.0f;
    d.impact_time = 0.2f;
    d.impact_player_damage = d.impact_generic_damage = 2.0f;
    d.explosion_size = 2.0f;
    d.explosion_time = 0.4f;
    d.physics.mass = 0.1f;
    d.physics.drag = 0.0f;
    d.physics.forward_velocity = 150.0f;
    d.light.distance = 15.0f;
    d.light.green = 1.0f;
    d.light.red = d.light.blue = 0.3f;
    d.light.green2 = 1.0f;
    d.sounds[1] = "HitWall";
    d.sounds[2] = "Laser fire";
    d.sounds[3] = "HitWall";
    return table_Page(TABLE_WEAPON, table_WeaponBody(d));
}

// The fixed weapons other than the laser: bolts and missiles that differ in speed, punch, reach and colour.
struct StockWeapon {
    const char *name;
    float speed, damage, lifetime, size;
    float red, green, blue;
};
// What sets a weapon apart in play: its flags, its flight, its children.
struct Behaviour {
    const char *name;
    int32_t flags, physics;
    float thrust, thrust_time;
    const char *child;
    int child_count;
    const char *impact_object;
};
const Behaviour Behaviours[] = {
    // A missile that finds its own target, and one the player steers, seen through its own camera.
    {"Homing", 0x4, 0x40 | 0x80000, 60.0f, 4.0f, "", 0, ""},
    {"Guided", 0x4 | 0x4000, 0x40, 50.0f, 8.0f, "", 0, ""},
    // A slug at constant speed with a tracer to where it ends.
    {"Mass Driver", 0x80, 0x800, 0, 0, "", 0, ""},
    // A bomb that waits to be set off, bursting into bolts.
    {"Mega", 0x8 | 0x10000, 0, 0, 0, "Plasma", 6, ""},
    // A beam that drains what it touches.
    {"Omega", 0x10, 0x80000, 0, 0, "", 0, ""},
    // Shrapnel when it hits a wall; a ring of bolts when its time runs out; a ball that grows.
    {"Frag", 0x8000, 0, 0, 0, "Laser", 5, ""},
    {"Smart", 0x10000 | 0x20000000, 0, 0, 0, "Plasma", 5, ""},
    {"Napalm", 0x200 | 0x100000, 0, 0, 0, "", 0, ""},
    // The flare: a countermeasure whose end leaves a chaff chunk for missiles to chase.
    {"Yellow Flare", 0x1000000 | 0x800000 | 0x4000000, 0, 0, 0, "", 0, "ChaffChunk"},
};
const StockWeapon StockWeapons[] = {
    {"Concussion", 90, 16, 4, 0.6f, 1.0f, 0.6f, 0.2f},   {"Vauss", 300, 6, 2, 0.3f, 1.0f, 1.0f, 0.6f},
    {"Plasma", 160, 12, 2.5f, 0.6f, 0.3f, 1.0f, 0.3f},   {"Homing", 80, 18, 6, 0.6f, 1.0f, 0.4f, 0.2f},
    {"Microwave", 120, 4, 1.2f, 0.4f, 0.8f, 0.8f, 1.0f}, {"Fusion", 140, 20, 2, 0.8f, 0.7f, 0.2f, 1.0f},
    {"Super Laser", 170, 14, 3, 0.5f, 1.0f, 0.9f, 0.2f}, {"Impact Mortar", 70, 40, 4, 0.9f, 1.0f, 0.3f, 0.1f},
    {"Napalm", 60, 8, 1.5f, 0.7f, 1.0f, 0.5f, 0.0f},     {"EMD Gun", 200, 10, 2, 0.4f, 0.3f, 0.6f, 1.0f},
    {"Omega", 250, 8, 0.5f, 0.3f, 0.4f, 0.9f, 1.0f},     {"Smart", 80, 30, 4, 0.8f, 0.9f, 0.9f, 0.4f},
    {"Mega", 60, 80, 5, 1.2f, 1.0f, 0.2f, 0.2f},         {"Frag", 90, 24, 3, 0.7f, 1.0f, 0.7f, 0.3f},
    {"Guided", 60, 20, 8, 0.6f, 0.2f, 1.0f, 0.4f},       {"Napalm Rocket", 80, 26, 4, 0.7f, 1.0f, 0.4f, 0.1f},
    {"Cyclone", 70, 22, 5, 0.8f, 0.6f, 1.0f, 0.9f},      {"Black Shark", 50, 90, 6, 1.0f, 0.5f, 0.1f, 0.7f},
    {"Yellow Flare", 40, 1, 8, 0.5f, 1.0f, 1.0f, 0.1f},  {"Mass Driver", 600, 35, 1, 0.2f, 0.4f, 0.7f, 1.0f},
};

std::vector<uint8_t> Stock(const StockWeapon &w) {
    WeaponPageDesc d;
    d.name = w.name;
    d.image = "laser.kgf";
    d.icon_texture = "Weapon icon";
    d.flight_image = "laserbolt.kof";
    d.explosion_texture = "LightFlare";
    d.scorch_texture = "LightFlare";
    d.size = w.size;
    d.lifetime = w.lifetime;
    d.player_damage = d.generic_damage = w.damage;
    d.impact_size = w.size * 4;
    d.impact_time = 0.2f;
    d.explosion_size = w.size * 4;
    d.explosion_time = 0.5f;
    d.physics.mass = 0.2f;
    d.physics.drag = 0.0f;
    d.physics.forward_velocity = w.speed;
    d.light.distance = 10.0f + w.size * 10;
    d.light.red = d.light.red2 = w.red;
    d.light.green = d.light.green2 = w.green;
    d.light.blue = d.light.blue2 = w.blue;
    d.sounds[1] = "HitWall";
    d.sounds[2] = "Laser fire";
    for (const Behaviour &b : Behaviours) {
        if (std::string(b.name) != w.name) continue;
        d.flags |= b.flags;
        d.physics.flags = b.physics;
        d.physics.full_thrust = b.thrust;
        d.physics.full_rotational_thrust = b.thrust > 0 ? 4000.0f : 0.0f;
        d.physics.drag = b.thrust > 0 ? 1.0f : 0.0f;
        d.thrust_time = b.thrust_time;
        d.child = b.child;
        d.child_count = b.child_count;
        d.impact_object = b.impact_object;
        d.smoke_texture = b.flags & 0x4 ? "LightFlare" : "";
    }
    return table_Page(TABLE_WEAPON, table_WeaponBody(d));
}

// The ball an EMD gun throws: it lives 1.7 seconds whatever its page says.
std::vector<uint8_t> EmdBlob() {
    WeaponPageDesc d;
    d.name = "EMDBlob";
    d.image = "laser.kgf";
    d.flight_image = "laserbolt.kof";
    d.size = 0.8f;
    d.lifetime = 5.0f;
    d.player_damage = d.generic_damage = 12.0f;
    d.physics.forward_velocity = 90.0f;
    d.physics.drag = 0;
    d.light.distance = 20;
    d.light.blue = d.light.blue2 = 1.0f;
    return table_Page(TABLE_WEAPON, table_WeaponBody(d));
}

// The countermeasure the chaff powerup stocks: a slow cloud dropped behind the ship that glows for a while.
std::vector<uint8_t> Chaff() {
    WeaponPageDesc d;
    d.name = "Chaff";
    d.image = "laser.kgf";
    d.flight_image = "laserbolt.kof";
    d.size = 1.5f;
    d.lifetime = 4.0f;
    d.physics.forward_velocity = 8.0f;
    d.physics.drag = 0.8f;
    d.light.distance = 15;
    d.light.red = d.light.red2 = 1.0f;
    d.light.green = d.light.green2 = 0.8f;
    return table_Page(TABLE_WEAPON, table_WeaponBody(d));
}

std::vector<uint8_t> Sentry() {
    GenericPageDesc d;
    d.type = 2;
    d.name = "Sentry";
    d.models[0] = "sentry.kof";
    d.size = 3.0f;
    d.hit_points = 60;
    d.score = 300;
    d.flags = 0x01 | 0x02 | 0x04; // AI, moves by physics, can be destroyed
    d.impact_size = 8.0f;
    d.impact_time = 0.5f;
    d.impact_damage = 10.0f;
    d.physics.mass = 5.0f;
    d.physics.drag = 0.5f;
    d.physics.full_thrust = 40.0f;
    // It fights at forty units: comes for its target, circles and strafes, turns its turret and fires by
    // itself, chooses its targets, dodges shots it sees coming and flinches when hit.
    d.ai_class = 1;
    d.ai_type = 2;
    d.movement_kind = 1;      // flies
    d.movement[0] = 30.0f;    // top speed
    d.movement[1] = 40.0f;    // change of speed a second
    d.movement[2] = 16000.0f; // turn rate
    d.movement[4] = 1.0f;     // speed when closing in
    d.movement[5] = 1.5f;     // fleeing speed
    d.movement[6] = 1.2f;     // dodging speed
    d.movement[7] = 40.0f;    // circle distance
    d.movement[8] = 0.3f;     // dodge chance
    d.ai_flags = 0x100 | 0x400 | 0x80 | 0x200;
    d.event_mask = 1 << 4 | 1 << 8 | 1 << 14; // sight, shots fired, hits
    d.aiming[0] = 0.0f;                       // sees ninety degrees either way
    d.aiming[1] = 4.0f;                       // keeps clear of friends by four units
    d.aiming[4] = 0.2f;                       // fear
    d.aiming[5] = 0.5f;                       // aggression
    d.aiming[6] = 0.2f;                       // aim error
    d.aiming[9] = 0.8f;                       // leads four fifths of its target's travel
    d.aiming[13] = 1.0f;                      // hears noises as far as they carry
    d.ai_sounds[0] = "Default";
    d.ai_sounds[1] = "Default";
    d.ai_sounds[3] = "HitWall";
    // Idle: the sensor arm nods; the flinch is its first part, fast.
    d.anim[1][0] = {0, 100, 2.0f};
    d.anim[1][10] = {0, 100, 3.0f};
    d.anim[1][12] = {0, 40, 0.4f};
    d.batteries[0].masks[0] = 0x01;
    // A shot a second: a pilot who keeps moving takes a few hits from one sentry, not a
    // stream.
    d.batteries[0].fire_waits[0] = 1.0f;
    // The turret's own firing animation: the barrel kicks up and settles, the shot leaving at frame 108.
    d.batteries[0].flags = 0x2;
    d.batteries[0].anim_time[0] = 0.4f;
    d.batteries[0].anim_start[0] = 100;
    d.batteries[0].anim_fire[0] = 108;
    d.batteries[0].anim_end[0] = 130;
    d.guns[0][0] = "Laser";
    d.fire_sounds[0][0] = "Laser fire";
    d.contents[0] = {0, 0.5f, 1, "Shield orb"};
    d.deaths = {{1, 0.2f, 0.6f, 100}};
    return table_Page(TABLE_GENERIC, table_GenericBody(d));
}

// A powerup; ammo is the count it carries (rounds of a weapon it gives).
std::vector<uint8_t> Powerup(const char *name, const char *model, const char *description, int32_t flags = 0,
                             int ammo = 0) {
    GenericPageDesc d;
    d.flags = flags;
    d.type = 7;
    d.name = name;
    d.ammo = ammo;
    d.models[0] = model;
    d.size = 1.5f;
    d.has_description = true;
    d.description = description;
    d.icon = name;
    d.sounds[0] = "Powerup pickup";
    d.light.distance = 10.0f;
    d.light.blue = 1.0f;
    d.light.red = d.light.green = 0.4f;
    for (BatteryBlockDesc &b : d.batteries)
        b.masks[0] = 0;
    return table_Page(TABLE_GENERIC, table_GenericBody(d));
}

// Weapon powerups, named as the powerup give knows them.
std::vector<uint8_t> Vauss() {
    return Powerup("Vauss", "laserpow.kof", "The Vauss cannon with 200 rounds.", 0, 200);
}
std::vector<uint8_t> FourPackConc() {
    return Powerup("4PackConc", "orb.kof", "Four concussion missiles.", 0, 4);
}
std::vector<uint8_t> ShieldPowerup() {
    return Powerup("Shield", "orb.kof", "Twelve shield points, more on the easier levels.");
}

// The key the mine's vault door takes; the level script hands it to the player who touches it.
std::vector<uint8_t> VaultKey() {
    return Powerup("Vault key", "laserpow.kof", "The key of the Vault Mine's vault door.");
}

std::vector<uint8_t> Crate() {
    GenericPageDesc d;
    d.type = 11;
    d.name = "Crate";
    d.models[0] = "crate.kof";
    d.size = 2.5f;
    d.hit_points = 30;
    d.flags = 0x02;
    d.physics.mass = 4.0f;
    d.physics.drag = 0.8f;
    for (BatteryBlockDesc &b : d.batteries)
        b.masks[0] = 0;
    return table_Page(TABLE_GENERIC, table_GenericBody(d));
}

std::vector<uint8_t> Mast() {
    GenericPageDesc d;
    d.type = 11;
    d.name = "Radio mast";
    d.models[0] = "mast.kof";
    d.size = 18.0f;
    d.hit_points = 400;
    d.light.distance = 25.0f;
    d.light.red = 1.0f;
    d.light.green = 0.25f;
    d.light.blue = 0.15f;
    for (BatteryBlockDesc &b : d.batteries)
        b.masks[0] = 0;
    return table_Page(TABLE_GENERIC, table_GenericBody(d));
}

// A building: the network arena's power pylons, which its players can shoot down.
std::vector<uint8_t> Pylon() {
    GenericPageDesc d;
    d.type = 16;
    d.name = "Pylon";
    d.models[0] = "mast.kof";
    d.size = 6.0f;
    d.hit_points = 250;
    for (BatteryBlockDesc &b : d.batteries)
        b.masks[0] = 0;
    return table_Page(TABLE_GENERIC, table_GenericBody(d));
}

// The game code names three definitions by their fixed places: the guide-bot, the chaff a ship drops
// to draw missiles, and the rival team's guide-bot.
std::vector<uint8_t> GuideBot(const char *name) {
    GenericPageDesc d;
    d.type = 2;
    d.name = name;
    d.models[0] = "sentry.kof";
    d.size = 3.0f;
    d.hit_points = 100;
    d.flags = 0x01 | 0x02 | 0x04; // AI, moves by physics, destroyable
    d.physics.mass = 2.0f;
    d.physics.drag = 1.0f;
    d.physics.full_thrust = 60.0f;
    // On the players' side and echoing its player's shots; it never fires by itself.
    d.ai_class = 1;
    d.ai_type = 4;
    d.movement_kind = 1;
    d.movement[0] = 45.0f; // top speed
    d.movement[1] = 60.0f;
    d.movement[2] = 20000.0f;
    d.ai_flags = 0x10 | 0x10000 | 0x800000;
    d.aiming[0] = -1.0f;
    d.anim[1][0] = {0, 100, 2.0f};
    d.anim[1][10] = {0, 100, 3.0f};
    for (BatteryBlockDesc &b : d.batteries)
        b.masks[0] = 0;
    return table_Page(TABLE_GENERIC, table_GenericBody(d));
}

std::vector<uint8_t> ChaffChunk() {
    GenericPageDesc d;
    d.type = 11;
    d.name = "ChaffChunk";
    d.models[0] = "orb.kof";
    d.size = 0.5f;
    // An AI object on the players' side that never moves or fires: robots' missiles are drawn to it.
    d.flags = 0x01 | 0x02;
    d.ai_type = 4;
    d.ai_flags = 0x10000 | 0x800000;
    d.physics.mass = 0.2f;
    d.physics.drag = 0.5f;
    for (BatteryBlockDesc &b : d.batteries)
        b.masks[0] = 0;
    return table_Page(TABLE_GENERIC, table_GenericBody(d));
}

// The ships a pilot may fly: the same frame, each a little bigger and heavier than the one before.
std::vector<uint8_t> Ship(const char *name = "Zivo-VU", float scale = 1.0f, uint32_t flags = 0x01) {
    ShipPageDesc d;
    d.name = name;
    d.cockpit = "pyrogl.cki";
    d.model = "pyrogl.kof";
    d.dying_model = "INVALID IMAGE NAME";
    d.size = 4.0f * scale;
    d.armor = scale;
    d.flags = flags;
    // Thrust-driven and banking into turns. Drag over mass sets how fast speed follows the keys: a
    // time constant of 0.4 s reaches 90 % of the top speed of 50 units a second (thrust over drag) in
    // 0.92 s and, let go, falls below a tenth as soon. Turning follows within 0.125 s: 160 degrees a
    // second at full turn (the pitch keys give three quarters of it, 120), stopped 0.3 s after the keys
    // are let go. The bank is a lean into the turn, some 8 degrees at full turn, so the view stays level
    // enough to aim.
    d.physics.flags = 0x40 | 0x1;
    d.physics.mass = 2.0f * scale;
    d.physics.drag = 5.0f * scale;
    d.physics.full_thrust = 250.0f * scale;
    d.physics.rotational_drag = 16.0f;
    d.physics.full_rotational_thrust = 466000.0f;
    d.physics.max_turn_roll_rate = 4000.0f;
    d.physics.turn_roll_ratio = 0.05f;
    // One battery per weapon slot, the slot's fixed weapon on both guns: primaries fire both at once on
    // energy (the Vauss and the Mass Driver on ammunition), secondaries one gun after the other.
    static const char *const slotWeapons[21] = {
        "Laser",  "Vauss",   "Microwave", "Plasma",        "Fusion",  "Super Laser",   "Mass Driver",
        "Napalm", "EMD Gun", "Omega",     "Concussion",    "Homing",  "Impact Mortar", "Smart",
        "Mega",   "Frag",    "Guided",    "Napalm Rocket", "Cyclone", "Black Shark",   "Yellow Flare"};
    for (int slot = 0; slot < 21; slot++) {
        ShipSlotDesc &s = d.slots[slot];
        s.guns[0] = s.guns[1] = slotWeapons[slot];
        s.fire_sound = "Laser fire";
        s.step_sounds[0] = s.step_sounds[1] = "Laser fire";
        BatteryBlockDesc &b = s.battery;
        if (slot < 10) {
            b.masks[0] = 0x03;
            b.fire_waits[0] = 0.2f + 0.05f * slot;
            bool ammo = slot == 1 || slot == 6;
            b.energy_usage = ammo ? 0.0f : 0.5f + 0.25f * (slot % 4);
            b.ammo_usage = ammo ? 1.0f : 0.0f;
            s.max_ammo = slot == 1 ? 400 : slot == 6 ? 60 : 0;
        } else if (slot < 20) {
            b.firing_steps = 2;
            b.masks[0] = 0x01;
            b.masks[1] = 0x02;
            b.fire_waits[0] = b.fire_waits[1] = 0.6f + 0.1f * (slot % 5);
            b.ammo_usage = 1.0f;
            s.max_ammo = slot == 14 || slot == 19 ? 5 : 20;
        } else {
            b.masks[0] = 0x01;
            b.fire_waits[0] = 0.5f;
            b.energy_usage = 1.0f;
        }
    }
    d.slots[0].powerup = "Laser powerup";
    d.slots[2].battery.flags = 0x1;    // the microwave sprays a stream
    d.slots[16].battery.flags = 0x10;  // the player steers the last guided missile
    d.slots[14].battery.flags = 0x100; // the mega bomb waits for the player to set it off
    d.slots[9].battery.flags = 0x40;   // the omega beam fires while held
    d.slots[4].flags = 0x1;            // the fusion cannon charges while held
    d.slots[6].flags = 0x4;            // the mass driver zooms
    return table_Page(TABLE_SHIP, table_ShipBody(d));
}

} // namespace

std::vector<uint8_t> content_DoorPage() {
    DoorPageDesc door;
    door.name = "Sliding door";
    door.model = "door01.kof";
    door.open_time = 1.0f;
    door.close_time = 1.0f;
    door.wait_time = 3.0f;
    door.open_sound = "Door open";
    door.close_sound = "Door close";
    return table_Page(TABLE_DOOR, table_DoorBody(door));
}

std::vector<uint8_t> content_Level1ObjectPages() {
    return table_Join({Sentry(), Vauss(), FourPackConc(), ShieldPowerup(), VaultKey()});
}

std::vector<uint8_t> content_MainTable() {
    MegacellPageDesc grid;
    grid.name = "Wall with lights";
    grid.width = grid.height = 2;
    grid.textures = {"Stone wall", "Light panel", "Stone wall", "Stone wall"};
    // Every sound first, each on its own sample.
    std::vector<std::vector<uint8_t>> pages = content_SoundPages();
    const std::vector<std::vector<uint8_t>> rest = {
        Texture("Stone wall", "stonewall.kgf"),
        Texture("Metal floor", "floorplate.kgf"),
        Texture("Ceiling panel", "ceiling.kgf"),
        // A light that breaks: shot, it turns into its broken form and stops shining.
        Texture("Light panel", "lightpanel.kgf", 1.0f, 0.95f, 0.8f, 0x80, "Broken light"),
        Texture("Broken light", "brokenlight.kgf"),
        Texture("Crate side", "crate.kgf"),
        // A pane of half-clear glass, and a panel whose pattern flows along it every four seconds.
        Shaded("Glass window", "multicolor.kgf", 0.5f, 0, 0),
        Shaded("Flowing panel", "floorplate.kgf", 1.0f, 4.0f, 0),
        // A mirror, half silvered over its reflection; metals that shine: widest, wide, tight and smooth.
        Mirror(),
        Texture("Shiny steel", "shiny.kgf", 0, 0, 0, 0x4),
        Texture("Polished brass", "shiny.kgf", 0, 0, 0, 0x8),
        Texture("Chrome", "shiny.kgf", 0, 0, 0, 0x10),
        Texture("Smooth enamel", "shiny.kgf", 0, 0, 0, static_cast<int32_t>(0x80000004u)),
        // The orbiting spheres of a ship and the bubble over a typing player.
        Texture("WhiteGlowingBall", "lightflare.kgf", 0, 0, 0, 0x2000),
        Texture("TypingIndicator", "sign1.kgf"),
        Texture("LightFlare", "lightflare.kgf", 0, 0, 0, 0x2000),
        Texture("LightFlareStar", "lightflare.kgf", 0, 0, 0, 0x2000),
        // The mass driver's tracer line.
        Texture("CloakRing.tga1", "lightflare.kgf", 0.4f, 0.6f, 1.0f, 0x2000),
        Texture("MultiColor", "multicolor.kgf"),
        Texture("Night sky", "nightsky.kgf"),
        Texture("Moon", "moon.kgf", 0, 0, 0, 0x2000),
        Texture("Grass", "grass.kgf"),
        // Animated: a warning light from a kaf clip, an exit sign from a frame list.
        Texture("Warning light", "flicker.kaf", 1.0f, 0.6f, 0.0f),
        // The noise a small view shows when its object is lost, and the mark a laser hit leaves.
        Texture("Static", "static.kaf"),
        Texture("Scorch", "scorch.kgf"),
        Texture("Exit sign", "sign.ifl", 0.1f, 0.8f, 0.2f, 0x40000),
        // The bolts of a matter centre making a robot.
        Texture("Matcen Lightning", "LightningOriginA.kgf", 0.5f, 0.7f, 1.0f, 0x2000),
        // The team bases' floors, painted over at a network level start.
        Texture("RedBase", "multicolor.kgf", 1.0f, 0.2f, 0.2f),
        Texture("BlueBase", "multicolor.kgf", 0.2f, 0.3f, 1.0f),
        Texture("GreenBase", "multicolor.kgf", 0.2f, 1.0f, 0.3f),
        Texture("YellowBase", "multicolor.kgf", 1.0f, 0.9f, 0.2f),
        // The glare over the TelCom's monitors, six pieces on the main one and eight on the small one, and
        // the line of light of a monitor powering up.
        Texture("hilite0", "hilite.kgf"),
        Texture("hilite1", "hilite.kgf"),
        Texture("hilite2", "hilite.kgf"),
        Texture("hilite3", "hilite.kgf"),
        Texture("hilite4", "hilite.kgf"),
        Texture("hilite5", "hilite.kgf"),
        Texture("smhilite01", "smhilite.kgf"),
        Texture("smhilite11", "smhilite.kgf"),
        Texture("smhilite21", "smhilite.kgf"),
        Texture("smhilite31", "smhilite.kgf"),
        Texture("smhilite41", "smhilite.kgf"),
        Texture("smhilite51", "smhilite.kgf"),
        Texture("smhilite61", "smhilite.kgf"),
        Texture("smhilite71", "smhilite.kgf"),
        Texture("TelcomPowerbar", "telcompowerbar.kgf"),
        // What the weapon monitors and the inventory show of a weapon.
        Texture("Weapon icon", "weaponicon.kgf"),
        Fire(),
        Water(),
        content_DoorPage(),
        table_Page(TABLE_MEGACELL, table_MegacellBody(grid)),
        // The fixed weapons, out of their fixed order: the table load puts each in its place.
        Stock(StockWeapons[0]),
        Stock(StockWeapons[1]),
        Stock(StockWeapons[2]),
        Stock(StockWeapons[3]),
        Stock(StockWeapons[4]),
        Stock(StockWeapons[5]),
        Stock(StockWeapons[6]),
        Stock(StockWeapons[7]),
        Stock(StockWeapons[8]),
        Laser(),
        Stock(StockWeapons[9]),
        Stock(StockWeapons[10]),
        Stock(StockWeapons[11]),
        Stock(StockWeapons[12]),
        Stock(StockWeapons[13]),
        Stock(StockWeapons[14]),
        Stock(StockWeapons[15]),
        Stock(StockWeapons[16]),
        Stock(StockWeapons[17]),
        Stock(StockWeapons[18]),
        Stock(StockWeapons[19]),
        EmdBlob(),
        Chaff(),
        Sentry(),
        GuideBot("GuideBot"),
        ChaffChunk(),
        GuideBot("GuideBotRed"),
        Powerup("Shield orb", "orb.kof", "Restores 25 shield points."),
        Powerup("Laser powerup", "laserpow.kof", "A laser cannon for a ship that has none."),
        // Carried in the inventory: the converter is used from it, the chaff stocks the countermeasures.
        Powerup("Converter", "orb.kof", "Turns energy into shields while it is used.", 0x08 | 0x20),
        Powerup("Chaff", "orb.kof", "Four chaff charges: clouds that draw homing missiles away.", 0),
        Vauss(),
        FourPackConc(),
        ShieldPowerup(),
        VaultKey(),
        Crate(),
        Mast(),
        Pylon(),
        Ship(),
        Ship("Darerev", 1.25f),
        // Not allowed by default: a pilot chooses between the other two.
        Ship("Rizuve-ZAV", 1.5f, 0),
        table_Page(TABLE_GAMEFILE, table_GameFileBody({"Laser zap", "laserzap.wav"})),
        table_Page(TABLE_GAMEFILE, table_GameFileBody({"Door slide", "doorslide.wav"})),
    };
    pages.insert(pages.end(), rest.begin(), rest.end());
    return table_Join(pages);
}

} // namespace h3content
