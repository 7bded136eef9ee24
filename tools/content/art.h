// The pictures of the sample data set, drawn in code: the textures of walls, floors, ceilings and lights,
// and the weapons' images.
#pragma once

#include <cstdint>
#include <vector>

namespace h3content {

// 128 × 128 textures with their mip levels, as kgf files.
std::vector<uint8_t> content_StoneWall();
std::vector<uint8_t> content_MetalFloor();
std::vector<uint8_t> content_CeilingPanel();
std::vector<uint8_t> content_LightPanel();
std::vector<uint8_t> content_ShieldBitmap(); // "ShieldBitmap.kgf"
// The mouse cursor of the menus, 32 × 32 with a clear field ("StdCursor.kgf").
std::vector<uint8_t> content_StdCursor();
std::vector<uint8_t> content_BrokenLight();
std::vector<uint8_t> content_Crate();
// A silvered pane for mirrors, and brushed metal whose 4-4-4-4 alpha marks where it shines.
std::vector<uint8_t> content_MirrorGlass();
std::vector<uint8_t> content_ShinyMetal();
// A soft round glow for light flares and explosions.
std::vector<uint8_t> content_LightFlare();
std::vector<uint8_t> content_NightSky();
std::vector<uint8_t> content_Moon();
std::vector<uint8_t> content_Grass();
// The laser's 32 × 32 image: a bright bolt on a clear field.
std::vector<uint8_t> content_LaserImage();
std::vector<uint8_t> content_WeaponIcon();
// Bands of every hue, for "MultiColor".
std::vector<uint8_t> content_MultiColor();
// Deep blue water with light caustics, the picture a water texture ripples.
std::vector<uint8_t> content_Water();
// A 32 × 32 eye on a clear field, stamped into lit water.
std::vector<uint8_t> content_FreakyEye();
// A warning light pulsing through four frames, as a kaf clip.
std::vector<uint8_t> content_FlickerClip();
// The three frames of a blinking exit sign, and the frame list naming them.
std::vector<uint8_t> content_SignFrame1();
std::vector<uint8_t> content_SignFrame2();
std::vector<uint8_t> content_SignFrame3();
std::vector<uint8_t> content_SignList();
// The loading screen's picture, 512 × 512: a lit tunnel into the distance.
std::vector<uint8_t> content_TunnelLoad();

} // namespace h3content
