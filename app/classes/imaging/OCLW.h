#pragma once
// The OpenCL C interface as the wrapper classes use it: the 1.2 entry points, so that the same code
// runs on the ICD loader with any driver (PoCL's CPU device included).
#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>
