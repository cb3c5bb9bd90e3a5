/*
 * Supplies the constant the plug-in's unit adds, turning 10 into 101.
 */
#include "TestPluginHelper.h"

int testPluginOffset() { return 1; }
