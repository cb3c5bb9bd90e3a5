#pragma once
// The private library of the test plug-in.
extern "C" __attribute__((visibility("default"))) int testPluginOffset();
