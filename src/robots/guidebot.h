// The guide-bot's commands.
#pragma once

struct AiCommand;

// A multiplayer client sends a guide-bot command to the server.
void guidebot_SendCommand(const AiCommand *command);
// Shows the guide-bot command window and carries out the chosen command.
void guidebot_ShowCommandMenu();
