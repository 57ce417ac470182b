/*
 * Defines the program-wide data module pointer, null until the entry sets it.
 */
#include "editor/datamodulinstance.h"

TDataModul* DataModul = nullptr;
