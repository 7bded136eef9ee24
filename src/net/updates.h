// The server's per-frame messages to one client beside its updates: connection speed and shield changes.
#pragma once

// TODO: come with the connection-speed and shield messages; until then each call is traced and sends
// nothing.
void multi_SendConnectionSpeedRequest(int slot);
