#include "robots/inventory.h"

void Inventory::RemoveByMode(int, int) {}
