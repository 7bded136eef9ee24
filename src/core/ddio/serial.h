// The serial motion-device output.
#pragma once

struct PlayerControls;

// TODO: the motion device comes with the serial layer.
void serialout_Open(int port);
void serialout_SendGameState(int state);
// The steering packet from the frame's heading and pitch.
void serialout_SendControls(const PlayerControls *controls);
