// The input core: start, stop and poll every input device.
#pragma once

void ddio_PollInput();
