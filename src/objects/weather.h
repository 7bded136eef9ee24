// Rain, snow and lightning over outdoor levels: drops on the glass, streaks and splashes, flakes, and flashes
// with thunder, all as short-lived visual effects around the viewer.
#pragma once

#include <cstdint>

// Weather flags (named apart from the weapon flags, which hold a lightning bit of their own).
enum : uint32_t { WEATHER_RAIN = 0x1, WEATHER_LIGHTNING = 0x2, WEATHER_SNOW = 0x4 };

struct WeatherState {
    uint32_t weather_flags;
    float snow_density;
    // 0..1: more drops on the glass the higher it is.
    float rain_density;
    // 0 nothing pending, 1 a flash is due, 2 the bolt is due; the sky drawing advances it.
    uint8_t lightning_state;
    float last_lightning_time;
    float lightning_interval;
    // The chance of a flash per check is (lightning_chance + 1) / 32768.
    int32_t lightning_chance;
};
extern WeatherState Weather;
// The fields the sky drawing reads by name.
inline uint32_t &weather_flags = Weather.weather_flags;
inline uint8_t &lightning_state = Weather.lightning_state;

// A new level: no weather.
void weather_Reset();
void weather_SetRain(bool on, float density);
void weather_SetSnow(bool on, float density);
void weather_SetLightning(bool on, float interval, int chance);
void weather_RunFrame();
void weather_DoRain();
void weather_DoSnow();

struct Object;
// Whether the viewer sees the sky: outdoors, or in a room with a portal to nowhere or to an outside room.
bool weather_SkyVisible(const Object *viewer);
// One drop on the glass in about this many frames for the viewer: fewer the faster it flies forward, 8000
// upside down.
int weather_DropInterval(const Object *viewer);

// The weather state as the 44 bytes saved games keep: flags, snow and rain densities, the lightning's
// state byte, last time, interval and chance, the rest reserved. Decoding refuses a value that is not
// finite and leaves the state as it was.
constexpr int WEATHER_STATE_BYTES = 44;
void weather_EncodeState(uint8_t out[WEATHER_STATE_BYTES]);
bool weather_DecodeState(const uint8_t in[WEATHER_STATE_BYTES]);
