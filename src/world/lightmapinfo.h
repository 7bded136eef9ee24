// Lightmap-information records and special faces.
#pragma once

// TODO: the pools come with the world.
void lightmapinfo_Init();
void specialface_Init();
