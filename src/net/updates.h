// The server's per-frame updates to its clients: powerups, fire rooms, moving objects, players' positions,
// visibility, connection speed and shield changes.
#pragma once

// TODO: the updates come with the server's per-client updates; until then each call is traced and sends
// nothing.
void multi_RespawnPowerups();
void multi_SendPowerupPositions();
void multi_UpdateFireRooms();
void multi_CollectMovingObjects(int slot);
void multi_SendPlayerUpdates(int slot);
void multi_SendObjectUpdates(int slot);
void multi_SendConnectionSpeedRequest(int slot);
