// The program's one data module `DataModul`: created first at start-up, before the
// main window, and alive until the program ends. Pages reach the shop tables
// through it (DataModul->items, ...).
#pragma once

#include "database/datamodul.h"

// Set by the program entry; nullptr before that (and in tests that make their own).
extern TDataModul* DataModul;
