// The post-render list: faces, objects and effects sorted far to near.
#pragma once

void postrender_Reset();
void postrender_Draw();
