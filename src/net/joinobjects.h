// The server's description of its objects to a joining client: the destroyed buildings, every joinable
// object with its definition, place and orientation, the objects carrying the top object flag, and the
// client's sweep of the level objects the server did not confirm.
#pragma once

#include <cstdint>

#include "h3net.h"
#include "objects/object.h"

struct Matrix3;

// A JoinObjects message holds at most this many entries and stays under the byte limit.
constexpr int MULTI_JOIN_ENTRIES = 50;
constexpr int MULTI_JOIN_MESSAGE_LIMIT = 508;
// One JoinObjects entry is never longer than this (a dormant marker with its text).
constexpr int MULTI_JOIN_ENTRY_MAX = 2 + 2 + 4 + 18 + 12 + 2 + 1 + 1 + 1 + 40;
// Indices per ObjectList and per JoinObjectFlags message: a 512-byte message holds no more.
constexpr int MULTI_OBJECT_LIST_INDICES = 250;

// The server indices of kept objects that JoinObjects put in place (the kept list and the destroyed
// buildings are the network level start's).
extern uint16_t MultiConfirmedObjects[MAX_OBJECTS];
extern int MultiConfirmedCount;
// Set once JoinObjectFlags came: ObjectCreate carries its trailing flag byte from then on.
extern bool MultiCreateCarriesFlags;

// Empties the kept, confirmed and destroyed lists and the flag above (a new network level).
void multi_ResetJoinObjectLists();

// Nine 16-bit values, the right, up and forward rows, each element × 32767 cut toward zero.
void multi_PackMatrix(const Matrix3 *m, uint8_t out[18]);
void multi_UnpackMatrix(const uint8_t in[18], Matrix3 *m);

// Whether JoinObjects describes objects of this (real) type.
bool multi_IsJoinableType(int type);
// Writes one JoinObjects entry for the object into buffer (size bytes); its length, 0 when it does not fit.
int multi_BuildJoinObject(const Object *obj, uint8_t *buffer, int size);

// The server's messages: each fills buffer (MULTI_SEND_BUFFER bytes) and returns its length.
// ObjectList with the destroyed buildings from slot *from on; *from moves past the ones written.
int multi_BuildObjectList(uint8_t *buffer, int *from);
// JoinObjectFlags with the flagged objects from slot *from on.
int multi_BuildJoinObjectFlags(uint8_t *buffer, int *from);

// The client's receivers.
void multi_DoObjectList(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoObjectListEnd(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void DoJoinObjects(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoJoinObjectFlags(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoJoinObjectsEnd(const uint8_t *message, int length, int sender, const NetworkAddress *from);
