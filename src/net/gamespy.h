// The server query responder.
#pragma once

// Answers pending queries and sends heartbeats.
void gspy_DoFrame();
// Starts the server-query responder.
void gspy_Init();
