#pragma once

// Fills the macro table with the built-in vocabulary, in the order that prefix lookups need.
void defineBuiltinMacros();
