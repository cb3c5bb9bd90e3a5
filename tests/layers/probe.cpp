// Compiled with one library's include paths only: whether it builds tells whether that library may
// include the header named by TONKARA_LAYER_PROBE_HEADER.
#include TONKARA_LAYER_PROBE_HEADER
