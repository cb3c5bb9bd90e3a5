// Version of the Plexa engine library.
extern "C" const char* PXVersionString() { return "1.0"; }
