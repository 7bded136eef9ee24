// The serial motion-device output.
#pragma once

// TODO: the motion device comes with the serial layer.
void serialout_Open(int port);
void serialout_SendGameState(int state);
