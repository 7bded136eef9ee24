// Polygon models.
#pragma once

constexpr int MAX_POLY_MODELS = 1000;

// TODO: models, their files and their page-in come with game data.
void polymodel_ClearAll();
void polymodel_PageIn(int model);
void polymodel_FreeData(int model);
