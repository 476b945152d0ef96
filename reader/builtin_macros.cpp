/*
 * A call here returns at once and leaves the macro table unchanged.
 */
#include "reader/builtin_macros.h"

void defineBuiltinMacros() {}
