#pragma once
// The Plexa dataflow engine: units with named, typed outlets joined by pipelines, run by a process
// manager on the main thread, on threads of their own or as one copy per processor.
#include "PXBoxedValue.h"
#include "PXClass.h"
#include "PXColor.h"
#include "PXDebug.h"
#include "PXException.h"
#include "PXObject.h"
#include "PXOutlet.h"
#include "PXPipeline.h"
#include "PXUnarchiveManager.h"
#include "PXUniversalArchiver.h"
#include "PXUnit.h"
#include "PXUnitProcess.h"
#include "PXUnitProcessManager.h"
#include "PXUnitProcessOperation.h"
#include "PXValue.h"
