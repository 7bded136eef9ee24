// How each kind of TelCom effect draws itself, once a frame, at its monitor's origin.
#pragma once

#include <cstdint>

#include "graphics/bitmap/bitmain.h"

// The drawing calls share one signature: effect is an index into TelcomEffects, left and top are
// an origin added to the effect's own place, and frameTime moves its clock on.
void telcom_DrawPlainText(int effect, float frameTime, int left, int top, bool started);
void telcom_DrawTypedText(int effect, float frameTime, int left, int top, bool started);
void telcom_DrawFadeText(int effect, float frameTime, int left, int top, bool started);
void telcom_DrawPlainBitmap(int effect, float frameTime, int left, int top, bool started);
// Before it has started, a picture on its way out is drawn whole unless TC_NO_EARLY_RENDER is set;
// the scan does the same.
void telcom_DrawBlurBitmap(int effect, float frameTime, int left, int top, bool started);
void telcom_DrawScanBitmap(int effect, float frameTime, int left, int top, bool started);
void telcom_DrawInvertBitmap(int effect, float frameTime, int left, int top, bool started);
void telcom_DrawStretchBitmap(int effect, float frameTime, int left, int top, bool started);
void telcom_DrawFill(int effect, float frameTime, int left, int top, bool started);
void telcom_DrawMovie(int effect, float frameTime, int left, int top, bool started);
void telcom_DrawPolyModel(int effect, float frameTime, int left, int top, bool started);
void telcom_DrawSound(int effect, float frameTime, int left, int top, bool started);
// left and top are ignored: a button is placed by its own x and y.
void telcom_DrawButton(int effect, float frameTime, int left, int top, bool started);

void telcom_DrawChunkedAt(int x, int y, const ChunkedBitmap *chunked);
void telcom_FlagChunksChanged(const ChunkedBitmap *chunked);
// The block must lie inside both bitmaps; nothing here clips it.
void telcom_AverageBlock(BitmapHandle source, BitmapHandle work, int blockWidth, int blockHeight, int x,
                         int y, int rowLength);
// The work bitmap's pixels into the chunks of the chunked picture.
void telcom_CopyToChunks(const uint16_t *pixels, int width, int height, const ChunkedBitmap *chunked);
