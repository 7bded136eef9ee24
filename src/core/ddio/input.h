// The input core: start, stop and poll every input device; key state and the key queue.
#pragma once

// Modifier bits of the codes taken from the key queue.
enum : int { KeyModShift = 0x100, KeyModAlt = 0x200, KeyModCtrl = 0x400 };

void ddio_PollInput();
// The keyboard layer reports every press and release here.
void ddio_KeyEvent(int key, bool down);
// The oldest queued key code, 0 when the queue is empty.
int ddio_NextQueuedKey();
void ddio_FlushKeys();
