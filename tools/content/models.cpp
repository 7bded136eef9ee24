#include "content/models.h"

#include <algorithm>
#include <cmath>

#include "writers/kgfwriter.h"

namespace h3content {

using namespace h3writers;

namespace {

KofSubobject Part(const char *name, int parent, Vector3 offset, const char *props = "") {
    KofSubobject s;
    s.name = name;
    s.parent = parent;
    s.offset = offset;
    s.props = props;
    return s;
}

// A regular outline of n points of the given radii in the x-y plane.
std::vector<Vector3> Outline(int n, float rx, float ry, float turn = 0) {
    std::vector<Vector3> points;
    for (int i = 0; i < n; i++) {
        float a = turn + 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        points.push_back({rx * std::cos(a), ry * std::sin(a), 0});
    }
    return points;
}

} // namespace

KofModel content_ShipModelDesc() {
    KofModel m;
    m.version = 2300;
    m.textures = {"Metal floor", "Light panel", "LightFlare"};
    // The hull: a long hexagonal body, nose forward (+z).
    KofSubobject hull = Part("hull", -1, {0, 0, 0});
    KofAddPrism(hull, Outline(6, 1.1f, 0.6f, 0.5236f), -3.0f, 2.5f, 0);
    KofAddBox(hull, {-0.5f, -0.4f, 2.5f}, {0.5f, 0.3f, 3.6f}, 0);   // the nose
    KofAddBox(hull, {-0.7f, -0.5f, -3.4f}, {0.7f, 0.5f, -3.0f}, 2); // the engine block
    // The wings: flat, swept boxes on either side.
    KofSubobject left = Part("left wing", 0, {-1.0f, -0.1f, -0.5f});
    KofAddPrism(left, {{0, -0.12f, 0}, {-3.2f, -0.12f, 0}, {-3.2f, 0.12f, 0}, {0, 0.12f, 0}}, -1.5f, 0.8f, 0);
    KofSubobject right = Part("right wing", 0, {1.0f, -0.1f, -0.5f});
    KofAddPrism(right, {{0, -0.12f, 0}, {3.2f, -0.12f, 0}, {3.2f, 0.12f, 0}, {0, 0.12f, 0}}, -1.5f, 0.8f, 0);
    // The cockpit canopy: see-through, over the front of the hull.
    KofSubobject cockpit = Part("cockpit", 0, {0, 0.8f, 0.8f});
    KofAddPrism(cockpit, Outline(5, 0.5f, 0.35f, 1.5708f), -0.9f, 0.9f, 1);
    cockpit.alphas.assign(cockpit.verts.size(), 0.6f);
    // The thruster glow behind the engine.
    KofSubobject thruster = Part("thruster", 0, {0, 0, -3.45f}, "$thruster=1.0, 0.6, 0.2, 0.8");
    KofAddQuad(thruster, {0, 0, 0}, 0.4f, 0.4f, 2);
    thruster.faces[0].normal = {0, 0, -1};
    // The pilot's logo, on either flank in front of the wings and on top of each wing: drawn only with a
    // custom texture, which takes the place of the plates' own.
    KofSubobject logo = Part("logo", 0, {0, 0, 0}, "$custom");
    KofAddPlate(logo, {-0.97f, 0, 1.0f}, {0, 0, -0.28f}, {0, 0.28f, 0}, {-1, 0, 0}, 0);
    KofAddPlate(logo, {0.97f, 0, 1.0f}, {0, 0, 0.28f}, {0, 0.28f, 0}, {1, 0, 0}, 0);
    KofAddPlate(logo, {-2.4f, 0.03f, -0.85f}, {0.7f, 0, 0}, {0, 0, 0.7f}, {0, 1, 0}, 0);
    KofAddPlate(logo, {2.4f, 0.03f, -0.85f}, {0.7f, 0, 0}, {0, 0, 0.7f}, {0, 1, 0}, 0);
    m.subobjects = {hull, left, right, cockpit, thruster, logo};
    m.guns = {{1, {-2.6f, 0, 0.8f}, {0, 0, 1}}, {2, {2.6f, 0, 0.8f}, {0, 0, 1}}};
    m.batteries = {{{0, 1}, {}}};
    m.attaches = {{0, {0, -0.6f, 0}, {0, -1, 0}}};
    m.attachUps = {{0, 0, 1}};
    m.grounds = {{0, {0, -0.6f, 0}, {0, -1, 0}}};
    return m;
}

KofModel content_RobotModelDesc() {
    KofModel m;
    m.version = 2200;
    m.textures = {"Metal floor", "Light panel", "Ceiling panel"};
    KofSubobject body = Part("body", -1, {0, 0, 0});
    // An octagon with flat top and bottom, the battery housing standing on the top.
    KofAddPrism(body, Outline(8, 1.6f, 1.6f, 0.3927f), -1.4f, 1.4f, 0);
    KofAddBox(body, {-0.5f, -0.3f, 1.4f}, {0.5f, 0.3f, 1.7f}, 1); // the eye
    // The battery housing on top and the turret on it, turning about the vertical axis.
    KofSubobject housing = Part("battery", 0, {0, 1.48f, 0});
    KofAddBox(housing, {-0.8f, 0, -0.8f}, {0.8f, 0.5f, 0.8f}, 2);
    KofSubobject turret = Part("turret", 1, {0, 0.5f, 0}, "$fov=360, 1, 0");
    KofAddBox(turret, {-0.5f, 0, -0.5f}, {0.5f, 0.6f, 0.5f}, 0);
    turret.rotKeys = {{0, {0, 1, 0}, 0}, {100, {0, 1, 0}, 0}};
    turret.rotFirst = 0;
    turret.rotLast = 100;
    KofSubobject barrel = Part("barrel", 2, {0, 0.3f, 0.5f});
    KofAddBox(barrel, {-0.12f, -0.12f, 0}, {0.12f, 0.12f, 1.3f}, 2);
    // The firing animation of the battery, ticks 100..130: the shot leaves the straight barrel at tick 108,
    // then the barrel kicks up and settles.
    barrel.rotKeys = {
        {100, {1, 0, 0}, 0}, {108, {1, 0, 0}, 0}, {116, {1, 0, 0}, -1800}, {130, {1, 0, 0}, 1800}};
    barrel.rotFirst = 100;
    barrel.rotLast = 130;
    // A radar bar on top of the turret, spinning once every two seconds.
    KofSubobject rotor = Part("radar", 2, {0, 0.65f, 0}, "$rotate=2");
    KofAddBox(rotor, {-0.7f, -0.05f, -0.12f}, {0.7f, 0.05f, 0.12f}, 1);
    rotor.rotKeys = {{0, {0, 1, 0}, 0}, {100, {0, 1, 0}, 0}};
    rotor.rotFirst = 0;
    rotor.rotLast = 100;
    // A sensor arm at the side that nods and slides out over ticks 0..100.
    KofSubobject arm = Part("sensor arm", 0, {1.6f, 0.3f, 0});
    KofAddBox(arm, {0, -0.15f, -0.15f}, {1.0f, 0.15f, 0.15f}, 2);
    arm.rotKeys = {{0, {0, 0, 1}, 0}, {40, {0, 0, 1}, 4096}, {100, {0, 0, 1}, -4096}};
    arm.rotFirst = 0;
    arm.rotLast = 100;
    arm.posKeys = {{0, {0, 0, 0}}, {50, {0.3f, 0, 0}}, {100, {0, 0, 0}}};
    arm.posFirst = 0;
    arm.posLast = 100;
    m.subobjects = {body, housing, turret, barrel, rotor, arm};
    m.guns = {{3, {0, 0, 1.3f}, {0, 0, 1}}};
    m.batteries = {{{0}, {2}}};
    return m;
}

KofModel content_PowerupModelDesc() {
    KofModel m;
    m.version = 1900;
    m.textures = {"Light panel", "LightFlare"};
    KofSubobject crystal = Part("crystal", -1, {0, 0, 0});
    KofAddPrism(crystal, Outline(6, 0.7f, 0.7f), -0.35f, 0.35f, 0);
    KofAddPrism(crystal, Outline(6, 0.35f, 0.35f), -0.9f, -0.35f, 0);
    KofAddPrism(crystal, Outline(6, 0.35f, 0.35f), 0.35f, 0.9f, 0);
    KofSubobject halo = Part("halo", 0, {0, 0, 0}, "$facing");
    KofAddQuad(halo, {0, 0, 0}, 1.2f, 1.2f, 1);
    m.subobjects = {crystal, halo};
    return m;
}

KofModel content_DoorModelDesc() {
    KofModel m;
    m.version = 1900;
    m.textures = {"Metal floor", "Stone wall"};
    KofSubobject frame = Part("frame", -1, {0, 0, 0});
    KofAddBox(frame, {-10.5f, 9.5f, -0.6f}, {10.5f, 10.5f, 0.6f}, 1);
    KofAddBox(frame, {-10.5f, -10.5f, -0.6f}, {10.5f, -9.5f, 0.6f}, 1);
    KofSubobject left = Part("left panel", 0, {-5, 0, 0});
    KofAddBox(left, {-5, -9.5f, -0.4f}, {5, 9.5f, 0.4f}, 0);
    left.posKeys = {{0, {0, 0, 0}}, {0, {-9.5f, 0, 0}}};
    KofSubobject right = Part("right panel", 0, {5, 0, 0});
    KofAddBox(right, {-5, -9.5f, -0.4f}, {5, 9.5f, 0.4f}, 0);
    right.posKeys = {{0, {0, 0, 0}}, {0, {9.5f, 0, 0}}};
    m.subobjects = {frame, left, right};
    return m;
}

KofModel content_MarkerModelDesc() {
    KofModel m;
    m.version = 1900;
    m.textures = {"Light panel"};
    KofSubobject beacon = Part("beacon", -1, {0, 0, 0});
    KofAddPrism(beacon, Outline(4, 0.5f, 0.5f, 0.7854f), -0.5f, 0.5f, 0);
    KofSubobject light = Part("light", 0, {0, 0.9f, 0}, "$glow=0.2, 1.0, 0.3, 0.6");
    KofAddQuad(light, {0, 0, 0}, 0.2f, 0.2f, 0);
    m.subobjects = {beacon, light};
    return m;
}

KofModel content_LaserPowerupModelDesc() {
    KofModel m = content_PowerupModelDesc();
    m.textures = {"Ceiling panel", "LightFlare"};
    return m;
}

KofModel content_CrateModelDesc() {
    KofModel m;
    m.version = 1900;
    m.textures = {"Crate side"};
    KofSubobject box = Part("crate", -1, {0, 0, 0});
    KofAddBox(box, {-1.5f, -1.5f, -1.5f}, {1.5f, 1.5f, 1.5f}, 0);
    m.subobjects = {box};
    return m;
}

// A radio mast for the outpost's ground: a footing, a tall shaft with cross-arms, a dish and a red
// beacon on top. About 36 units tall, so it counts among the large objects of the terrain.
KofModel content_MastModelDesc() {
    KofModel m;
    m.version = 1900;
    m.textures = {"Metal floor", "Crate side", "LightFlare"};
    KofSubobject mast = Part("mast", -1, {0, 0, 0});
    KofAddBox(mast, {-4, -18, -4}, {4, -15, 4}, 1);
    KofAddBox(mast, {-0.8f, -15, -0.8f}, {0.8f, 15, 0.8f}, 0);
    for (float y : {-6.0f, 4.0f, 12.0f})
        KofAddBox(mast, {-3.5f, y, -0.3f}, {3.5f, y + 0.6f, 0.3f}, 0);
    KofSubobject dish = Part("dish", 0, {0, 9, 0.8f});
    KofAddPrism(dish, Outline(10, 2.6f, 2.6f), 0, 0.5f, 0);
    KofSubobject beacon = Part("beacon", 0, {0, 15.5f, 0}, "$glow=1.0, 0.2, 0.1, 1.5");
    KofAddBox(beacon, {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}, 2);
    m.subobjects = {mast, dish, beacon};
    return m;
}

KofModel content_LaserBoltModelDesc() {
    KofModel m;
    m.version = 1900;
    m.textures = {"LightFlare"};
    KofSubobject bolt = Part("bolt", -1, {0, 0, 0});
    KofAddPrism(bolt, Outline(4, 0.12f, 0.12f, 0.7854f), -0.8f, 0.8f, 0);
    KofSubobject glow = Part("glow", 0, {0, 0, 0.8f}, "$glow=0.3, 1.0, 0.3, 0.5");
    KofAddQuad(glow, {0, 0, 0}, 0.1f, 0.1f, 0);
    m.subobjects = {bolt, glow};
    return m;
}

std::vector<uint8_t> content_ThrustBall() {
    KgfImage image;
    image.type = 122;
    image.name = "thrustball.kgf";
    image.width = image.height = 32;
    std::vector<uint16_t> pixels;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            float dx = (x - 15.5f) / 16.0f, dy = (y - 15.5f) / 16.0f;
            float v = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            int level = static_cast<int>(v * v * 31.0f + 0.5f);
            pixels.push_back(static_cast<uint16_t>(level ? 0x8000 | level << 10 | level << 5 | level : 0));
        }
    image.levels = {pixels};
    return WriteKgf(image);
}

std::vector<uint8_t> content_LaserPowerupModel() {
    return WriteKof(content_LaserPowerupModelDesc());
}
std::vector<uint8_t> content_CrateModel() {
    return WriteKof(content_CrateModelDesc());
}
std::vector<uint8_t> content_MastModel() {
    return WriteKof(content_MastModelDesc());
}
std::vector<uint8_t> content_LaserBoltModel() {
    return WriteKof(content_LaserBoltModelDesc());
}
std::vector<uint8_t> content_ShipModel() {
    return WriteKof(content_ShipModelDesc());
}
std::vector<uint8_t> content_RobotModel() {
    return WriteKof(content_RobotModelDesc());
}
std::vector<uint8_t> content_PowerupModel() {
    return WriteKof(content_PowerupModelDesc());
}
std::vector<uint8_t> content_DoorModel() {
    return WriteKof(content_DoorModelDesc());
}
std::vector<uint8_t> content_MarkerModel() {
    return WriteKof(content_MarkerModelDesc());
}

KofModel content_AutomapShipModelDesc() {
    KofModel m;
    m.version = 1900;
    m.textures = {"Light panel"};
    // A shaft and a head narrowing in steps towards the nose.
    KofSubobject arrow = Part("arrow", -1, {0, 0, 0});
    KofAddBox(arrow, {-0.3f, -0.2f, -2.0f}, {0.3f, 0.2f, 1.0f}, 0);
    KofAddBox(arrow, {-1.2f, -0.2f, 1.0f}, {1.2f, 0.2f, 1.6f}, 0);
    KofAddBox(arrow, {-0.7f, -0.2f, 1.6f}, {0.7f, 0.2f, 2.2f}, 0);
    KofAddBox(arrow, {-0.25f, -0.2f, 2.2f}, {0.25f, 0.2f, 2.8f}, 0);
    m.subobjects = {arrow};
    return m;
}

std::vector<uint8_t> content_AutomapShipModel() {
    return WriteKof(content_AutomapShipModelDesc());
}

} // namespace h3content
