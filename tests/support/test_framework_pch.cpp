// Only the precompiled header of the test programs is wanted of this
// program; it has the test framework's main and no tests.
