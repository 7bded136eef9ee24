#include "core/ddio/input.h"

#include "core/trace.h"

// TODO: keyboard, mouse and joysticks come with the input devices; the key state and queue here do the least
// the frame's key dispatch needs.
namespace {
unsigned char KeyDown[256];
int Queue[16];
int QueueRead = 0, QueueWrite = 0;
} // namespace

void ddio_PollInput() { trace_Record("ddio_PollInput"); }

void ddio_KeyEvent(int key, bool down) {
    key &= 0xFF;
    if (!down) {
        KeyDown[key] = 0;
        return;
    }
    if (!KeyDown[key]) {
        int code = key;
        if (KeyDown[0x2A] || KeyDown[0x36])
            code |= KeyModShift;
        if (KeyDown[0x38] || KeyDown[0xB8])
            code |= KeyModAlt;
        if (KeyDown[0x1D] || KeyDown[0x9D])
            code |= KeyModCtrl;
        int next = (QueueWrite + 1) % 16;
        if (next != QueueRead) {
            Queue[QueueWrite] = code;
            QueueWrite = next;
        }
    }
    KeyDown[key] = 1;
}

int ddio_NextQueuedKey() {
    if (QueueRead == QueueWrite)
        return 0;
    int code = Queue[QueueRead];
    QueueRead = (QueueRead + 1) % 16;
    return code;
}

void ddio_FlushKeys() {
    trace_Record("ddio_FlushKeys");
    QueueRead = QueueWrite = 0;
    for (unsigned char &k : KeyDown)
        k = 0;
}
