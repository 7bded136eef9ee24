// Rain, snow and lightning.
#pragma once

void weather_RunFrame();
